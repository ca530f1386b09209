// The demo's trade facilities through the program's camp services: the shop
// the story opens (two goods and an armour) sells two of a good and buys one
// back; the refinery raises the short sword; the storage takes a belonging
// and gives it back; the delivery box hands a good to the belongings. The
// shop compares its armour with what the player wears in the status panel.
// Ctrl and Shift with the floor's camp key open the refinery, the storage and
// the delivery box in turn, as the running game does; the box hands one row
// of the story's parcel to the belongings and the rest to the storage.
#include "battle/main/main_links.h"
#include "camp/camp_system.h"
#include "camp/menus/command_menu.h"
#include "camp/facilities.h"
#include "camp/menus/itemlike_menu.h"
#include "camp/viewers/money_viewer.h"
#include "camp/items/refine_menu.h"
#include "camp/items/shop_menus.h"
#include "camp/viewers/status_viewer.h"
#include "camp/items/storage_menus.h"
#include "data/bt_text.h"
#include "data/item_list.h"
#include "data/sections.h"
#include "data/unit_params.h"
#include "demo_floor_fixture.h"
#include "engine/input_services.h"
#include "interface/boxes/msgbox.h"
#include "support/data_folder.h"
#include "ui/font_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace camp_trade_demo_test {

using namespace dunvel;

constexpr int32_t kHerb = 0x2000301, kTonic = 0x2000302, kCoat = 0x2000201, kSword = 0x2000011;

class ProgramCampTrade : public programtest::demo_floor_fixture {
protected:
    void TearDown() override {
        camp::camp_process().release_body();
        demo_floor_fixture::TearDown();
    }
    static data::item_t item(int32_t id, int32_t count = 1) {
        data::item_t r(info::find_unitinf(id), 2);
        if (!r.is_equipment()) r.count_or_owner = count;
        return r;
    }
    // The live menu most recently focused, when it is a `Menu`.
    template <class Menu> static Menu* top() {
        auto& stack = camp::menu_focus_stack();
        for (auto it = stack.rbegin(); it != stack.rend(); ++it)
            if (auto node = it->lock()) return dynamic_cast<Menu*>(node.get());
        return nullptr;
    }
    static void choose(camp::menu_node_t& menu, const any::CAny& value) {
        advance_info in;
        in.accept_input = 1;
        menu.decide(nullptr, value, in, false);
    }
    static void leave(camp::menu_node_t& menu) {
        advance_info in;
        in.accept_input = 1;
        menu.cancel(in, false);
    }
    // The list's first data row of item `id` (0: of any item).
    static any::CAny row_of(camp::itemlike_menu_t& list, int32_t id) {
        any::CAny out;
        list.widget->for_each_row([&](const any::CAny& v, menu2::CMenu2Item&, menu2::CMenu2Item*) {
            if (!v.holds<camp::data_value_t>()) return true;
            const auto* row = dynamic_cast<const camp::item_data_t*>(v.get<camp::data_value_t>()->first.get());
            if (!row || (id != 0 && row->item.id != id)) return true;
            out = v;
            return false;
        });
        return out;
    }
    // From the command menu on top: the list of `command`, its row of `id`.
    static camp::itemlike_menu_t* open_first_row(int32_t command, int32_t id = 0) {
        auto* commands = top<camp::command_menu_t>();
        EXPECT_NE(commands, nullptr) << command;
        if (!commands) return nullptr;
        choose(*commands, any::CAny(int64_t(command)));
        auto* list = top<camp::itemlike_menu_t>();
        EXPECT_NE(list, nullptr) << command;
        if (!list) return nullptr;
        choose(*list, row_of(*list, id));
        return list;
    }
    static int32_t money() { return data::ivalue(3); }
    static std::vector<int32_t> counts(const data::item_list_t& list) {
        std::vector<int32_t> out;
        for (const data::item_t& r : list.records) out.push_back(r.count_or_owner);
        return out;
    }
    // The first box of type Box the running camp holds, or null.
    template <class Box> static Box* box_of() {
        camp::system_t* system = camp::current_camp();
        if (!system) return nullptr;
        for (const auto& entry : system->keep_alive().entries)
            if (auto* box = dynamic_cast<Box*>(entry.get())) return box;
        return nullptr;
    }
    // Decides a box's row through the box menu's own input path.
    static void decide_row(widget::menu::menu_t& menu, int32_t row) {
        menu.refresh();
        (void)menu.list().SetCursor({0, row}, false);
        menu.inputs.push_back({menu2::INPUT_DECIDE, false, false});
        advance_info info;
        info.accept_input = 1;
        menu.input(info);
    }
    // In the open delivery box: one tonic from its row to the belongings,
    // then everything else to the storage through the receive-all row, its
    // question answered yes in the screen's own box.
    static void receive_the_parcel() {
        const size_t held = data::items().value.records.size();
        camp::itemlike_menu_t* box = open_first_row(47, kTonic);
        ASSERT_NE(box, nullptr);
        ASSERT_EQ(data::items().value.records.size(), held + 1) << "one row received";
        EXPECT_EQ(data::items().value.records.back().id, kTonic);
        EXPECT_EQ(data::items().value.records.back().count_or_owner, 1);
        EXPECT_EQ(counts(data::delivery().value), (std::vector<int32_t>{2, 2}));

        EXPECT_EQ(camp::delivery_menu_t::refusal(), 0) << "receive-all is offered";
        choose(*box, any::CAny::boxed(camp::command_value_t{camp::delivery_menu_t::receive_all_id, true}));
        auto* query = box_of<Interface::query_msgbox_t>();
        ASSERT_NE(query, nullptr) << "receive-all asks first";
        EXPECT_EQ(data::delivery().value.records.size(), 2u) << "nothing moves before the answer";
        decide_row(*query->menu, 0);
        EXPECT_TRUE(data::delivery().value.records.empty()) << "the box is empty";
        const std::vector<int32_t> stored = ids(data::strage().value);
        EXPECT_EQ(std::count(stored.begin(), stored.end(), kTonic), 1);
        EXPECT_EQ(std::count(stored.begin(), stored.end(), kHerb), 1);
        auto* notice = box_of<Interface::notice_msgbox_t>();
        ASSERT_NE(notice, nullptr) << "the box tells what it did";
        decide_row(*notice->menu, 0);
        EXPECT_EQ(box_of<Interface::notice_msgbox_t>(), nullptr);
    }
    static std::vector<int32_t> ids(const data::item_list_t& list) {
        std::vector<int32_t> out;
        for (const data::item_t& r : list.records) out.push_back(r.id);
        return out;
    }

    testsupport::data_folder folder;  // empty: everything comes from the archive
};

TEST_F(ProgramCampTrade, TheShopTheRefineryTheStorageAndTheDeliveryBox) {
    data::items_mut().records.clear();
    data::items_mut().limit = 20;
    data::set_ivalue(3, 2000);

    // The story's traveller (unit 10) is in the party and leads it.
    data::kdl_party_get().value.insert(10);
    data::set_ivalue(0, 10);

    // The shop: buy two of the first good, sell one back.
    ASSERT_NE(camp::start_process(camp::make_camp_io(), camp::make_shop(0, {kHerb, kTonic, kCoat})), 0);
    camp::itemlike_menu_t* goods = open_first_row(43, kHerb);
    ASSERT_NE(goods, nullptr);
    ASSERT_NE(dynamic_cast<camp::sell_menu_t::plugin_t*>(goods->plugin.get()), nullptr);
    auto* buying = top<camp::sell_menu_t>();
    ASSERT_NE(buying, nullptr);
    EXPECT_EQ(btText::text(0, 115).str(), "Buy %d");
    const int32_t price = -buying->kept().price;
    ASSERT_GT(price, 0);
    choose(*buying, any::CAny(int64_t(2)));
    EXPECT_EQ(money(), 2000 - 2 * price);
    ASSERT_EQ(ids(data::items().value), std::vector<int32_t>{kHerb});
    EXPECT_EQ(data::items().value.records[0].count_or_owner, 2);
    // The coat compared with what the player wears: the status panel shows
    // the equipment part with its deltas coloured by their sign.
    {
        auto* status = dynamic_cast<camp::status_viewer_t*>(camp::current_camp()->status_viewer.get());
        ASSERT_NE(status, nullptr);
        std::vector<std::shared_ptr<void>> hover;
        const any::CAny coat = row_of(*goods, kCoat);
        goods->on_row(&coat, hover);
        ASSERT_FALSE(status->previews.empty());
        const auto part = status->previews.back().lock();
        ASSERT_NE(part, nullptr);
        EXPECT_GE(part->sequence, 1);
        EXPECT_EQ(status->shown_serial, part->sequence);
        EXPECT_NE(part->deltas, (std::array<int32_t, 4>{})) << "the coat changes the player's parameters";
        bool coloured = false;
        for (const auto& w : status->widgets)
            if (auto* t = dynamic_cast<widget::font_text_t*>(w.get()))
                coloured |= t->text.str().rfind("[6ab5ff]", 0) == 0 || t->text.str().rfind("[ff796a]", 0) == 0;
        EXPECT_TRUE(coloured);
    }
    leave(*goods);
    ASSERT_NE(open_first_row(44), nullptr);
    auto* selling = top<camp::buy_menu_t>();
    ASSERT_NE(selling, nullptr);
    choose(*selling, any::CAny(int64_t(1)));
    EXPECT_EQ(money(), 2000 - 2 * price + selling->kept().price);
    // The herb costs 500 and sells back for half: a shop cannot be farmed.
    EXPECT_EQ(price, 500);
    EXPECT_EQ(selling->kept().price, 250);
    EXPECT_EQ(data::items().value.records[0].count_or_owner, 1);
    camp::camp_process().release_body();

    // The refinery raises the short sword by one level for its price.
    data::items_mut().records = {item(kSword)};
    const int32_t cost = data::level_cost(1);
    EXPECT_EQ(cost, 100) << "a level the story's purse of 1,000 can pay";
    data::set_ivalue(3, cost + 7);
    ASSERT_NE(camp::start_process(camp::make_camp_io(), std::make_shared<camp::refinery_t>()), 0);
    ASSERT_NE(open_first_row(42), nullptr);
    auto* refining = top<camp::refine_menu_t>();
    ASSERT_NE(refining, nullptr);
    choose(*refining, any::CAny(int64_t(1)));
    EXPECT_EQ(data::items().value.records[0].level_int(), 1);
    EXPECT_EQ(money(), 7);
    camp::camp_process().release_body();

    // The storage takes the sword and gives it back.
    data::strage_mut().records.clear();
    data::strage_mut().limit = 10;
    ASSERT_NE(camp::start_process(camp::make_camp_io(), camp::make_storage()), 0);
    EXPECT_NE(dynamic_cast<camp::static_money_viewer_t*>(camp::money_viewer_of(*camp::current_camp())), nullptr)
        << "the storage shows the party's money";
    camp::itemlike_menu_t* entrust = open_first_row(45);
    ASSERT_NE(entrust, nullptr);
    EXPECT_EQ(ids(data::strage().value), std::vector<int32_t>{kSword});
    EXPECT_TRUE(data::items().value.records.empty());
    leave(*entrust);
    ASSERT_NE(open_first_row(46), nullptr);
    EXPECT_EQ(ids(data::items().value), std::vector<int32_t>{kSword});
    camp::camp_process().release_body();

    // The delivery box hands a good to the belongings.
    data::delivery_mut().records = {item(kTonic, 3)};
    data::delivery_mut().limit = 50;
    ASSERT_NE(camp::start_process(camp::make_camp_io(), camp::make_delivery()), 0);
    ASSERT_NE(open_first_row(47), nullptr);
    EXPECT_EQ(ids(data::items().value), (std::vector<int32_t>{kSword, kTonic}));
    EXPECT_EQ(data::delivery().value.records.at(0).count_or_owner, 2);
}

// Every count list of the camp reads the same way round: the largest count
// on top, so Up (and Right, a page up) raises the count and Down lowers it.
TEST_F(ProgramCampTrade, TheShopsAndTheRefinerysCountsRiseUpwards) {
    data::items_mut().limit = 20;
    data::kdl_party_get().value.insert(10);
    data::set_ivalue(0, 10);
    const auto counts_from_the_top = [](camp::menu_node_t& menu) {
        std::vector<int64_t> out;
        menu.widget->for_each_row([&](const any::CAny& v, menu2::CMenu2Item&, menu2::CMenu2Item*) {
            if (v.kind() == any::CAny::kInt64) out.push_back(v.int64());
            return true;
        });
        return out;
    };

    data::items_mut().records.clear();
    data::set_ivalue(3, 3 * 500);
    ASSERT_NE(camp::start_process(camp::make_camp_io(), camp::make_shop(0, {kHerb})), 0);
    ASSERT_NE(open_first_row(43, kHerb), nullptr);
    auto* buying = top<camp::sell_menu_t>();
    ASSERT_NE(buying, nullptr);
    EXPECT_EQ(counts_from_the_top(*buying), (std::vector<int64_t>{3, 2, 1}));
    camp::camp_process().release_body();

    data::items_mut().records = {item(kSword)};
    data::set_ivalue(3, data::level_cost(1) + data::level_cost(2) + data::level_cost(3));
    ASSERT_NE(camp::start_process(camp::make_camp_io(), std::make_shared<camp::refinery_t>()), 0);
    ASSERT_NE(open_first_row(42), nullptr);
    auto* refining = top<camp::refine_menu_t>();
    ASSERT_NE(refining, nullptr);
    const std::vector<int64_t> levels = counts_from_the_top(*refining);
    ASSERT_GE(levels.size(), 2u);
    EXPECT_TRUE(std::is_sorted(levels.rbegin(), levels.rend())) << ::testing::PrintToString(levels);
    EXPECT_EQ(levels.back(), 1);
    EXPECT_EQ(refining->widget->cursor_row(), 0) << "on the most levels the purse pays";
}

TEST_F(ProgramCampTrade, CtrlAndShiftWithTheCampKeyOpenTheRefineryTheStorageAndTheDeliveryBoxInTurn) {
    data::items_mut().records = {item(kSword)};
    data::items_mut().limit = 20;
    data::strage_mut().records.clear();
    data::strage_mut().limit = 10;
    data::set_ivalue(3, data::level_cost(1));
    // The story's parcel waits in the delivery box.
    data::delivery_mut().records = {item(kTonic, 3), item(kHerb, 2)};
    data::delivery_mut().limit = -1;
    data::kdl_party_get().value.insert(10);
    data::set_ivalue(0, 10);

    BYTE& ctrl = input_services::devices().keys[0xA2];
    BYTE& shift = input_services::devices().keys[0xA0];
    int refined = 0, stored = 0, delivered = 0;
    for (int press = 0; press < 3; ++press) {
        ctrl = shift = 0x80;
        std::shared_ptr<battle::field_io_i> field_io;
        const bool opened = !battle::main_links().open_facility(1, 0, field_io).expired();
        ctrl = shift = 0;
        ASSERT_TRUE(opened) << press;
        camp::facilitator_t* place = camp::current_camp()->facilitator_ref;
        auto* fixed = dynamic_cast<camp::storage_t*>(place);  // the storage and the delivery box alike
        const int32_t first = fixed && !fixed->commands.empty() ? fixed->commands.front().id : 0;
        if (dynamic_cast<camp::refinery_t*>(place)) {
            ++refined;
            ASSERT_NE(open_first_row(42, kSword), nullptr);
            auto* refining = top<camp::refine_menu_t>();
            ASSERT_NE(refining, nullptr);
            choose(*refining, any::CAny(int64_t(1)));
            EXPECT_EQ(data::items().value.records.at(0).level_int(), 1) << "the sword rose";
            EXPECT_EQ(money(), 0);
        } else if (first == 45) {
            ++stored;
            ASSERT_NE(open_first_row(45, kSword), nullptr);
            EXPECT_EQ(ids(data::strage().value), std::vector<int32_t>{kSword});
        } else {
            ++delivered;
            EXPECT_EQ(first, 47) << "the delivery box";
            receive_the_parcel();
        }
        camp::camp_process().release_body();
    }
    EXPECT_EQ((std::array<int, 3>{refined, stored, delivered}), (std::array<int, 3>{1, 1, 1}));
}

}  // namespace camp_trade_demo_test
