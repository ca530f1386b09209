// The demo story's shop (content/demo/script/camp.scb), opened as the
// running game opens it (Ctrl with the camp key): its twelve goods fill two
// pages of the goods list; the list pages forward, a good from the second
// page is bought, a belonging is sold, and on leaving the shop reports
// "Result" 3 (bought and sold).
#include "battle/main/main_links.h"
#include "camp/camp_system.h"
#include "camp/menus/command_menu.h"
#include "camp/facilities.h"
#include "camp/menus/itemlike_menu.h"
#include "camp/items/shop_menus.h"
#include "data/item_list.h"
#include "data/sections.h"
#include "demo_floor_fixture.h"
#include "engine/input_services.h"
#include "script/host/script_vars.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace camp_shop_pages_demo_test {

using namespace dunvel;

// The goods the story's shop lists, in the story's order.
const std::vector<int32_t> kStoryGoods = {0x2000301, 0x2000302, 0x2000201, 0x2000303, 0x2000304, 0x2000305,
                                          0x2000306, 0x2000307, 0x2000314, 0x2000329, 0x2000429, 0x2000316};

// What the goods list calls them.
const std::map<int32_t, std::string> kGoodsNames = {
    {0x2000301, "Healing Herb"}, {0x2000302, "Tonic"},          {0x2000201, "Plate Armour"},
    {0x2000303, "Strong Tonic"}, {0x2000304, "Healing Salve"},  {0x2000305, "Warp Scroll"},
    {0x2000306, "Cure-all"},     {0x2000307, "Forgetting Scroll"}, {0x2000314, "Binding Net"},
    {0x2000329, "Throwing Stone"}, {0x2000429, "Lens of Insight"}, {0x2000316, "Refining Scroll"}};

class ProgramCampShopPages : public programtest::demo_floor_fixture {
protected:
    void TearDown() override {
        camp::camp_process().release_body();
        demo_floor_fixture::TearDown();
    }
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
    // The items of the list's data rows on the page shown.
    static std::vector<int32_t> shown_goods(camp::itemlike_menu_t& list) {
        std::vector<int32_t> out;
        list.widget->for_each_row([&](const any::CAny& v, menu2::CMenu2Item&, menu2::CMenu2Item*) {
            if (!v.holds<camp::data_value_t>()) return true;
            if (const auto* row = dynamic_cast<const camp::item_data_t*>(v.get<camp::data_value_t>()->first.get()))
                out.push_back(row->item.id);
            return true;
        });
        return out;
    }
    // The label text of each data row on the page shown, by item.
    static std::vector<std::pair<int32_t, std::string>> shown_names(camp::itemlike_menu_t& list) {
        std::vector<std::pair<int32_t, std::string>> out;
        list.widget->for_each_row([&](const any::CAny& v, menu2::CMenu2Item& label, menu2::CMenu2Item*) {
            if (!v.holds<camp::data_value_t>()) return true;
            if (const auto* row = dynamic_cast<const camp::item_data_t*>(v.get<camp::data_value_t>()->first.get()))
                out.emplace_back(row->item.id, label.text);
            return true;
        });
        return out;
    }
    static any::CAny row_of(camp::itemlike_menu_t& list, int32_t id) {
        any::CAny out;
        list.widget->for_each_row([&](const any::CAny& v, menu2::CMenu2Item&, menu2::CMenu2Item*) {
            if (!v.holds<camp::data_value_t>()) return true;
            const auto* row = dynamic_cast<const camp::item_data_t*>(v.get<camp::data_value_t>()->first.get());
            if (!row || row->item.id != id) return true;
            out = v;
            return false;
        });
        return out;
    }

    testsupport::data_folder folder;  // empty: everything comes from the archive
};

TEST_F(ProgramCampShopPages, TheStorysShopPagesBuysFromItsSecondPageSellsAndReportsBoth) {
    data::items_mut().records.clear();
    data::items_mut().limit = 20;
    data::set_ivalue(3, 5000);
    data::kdl_party_get().value.insert(10);
    data::set_ivalue(0, 10);
    SetScriptVar("Result", 7);

    BYTE& ctrl = input_services::devices().keys[0xA2];
    ctrl = 0x80;
    std::shared_ptr<battle::field_io_i> field_io;
    const std::weak_ptr<const void> opened = battle::main_links().open_facility(1, 0, field_io);
    ctrl = 0;
    ASSERT_FALSE(opened.expired());
    auto* shop = dynamic_cast<camp::shop_t*>(camp::current_camp()->facilitator_ref);
    ASSERT_NE(shop, nullptr);
    EXPECT_EQ(shop->goods.size(), kStoryGoods.size());
    auto* commands = top<camp::command_menu_t>();
    ASSERT_NE(commands, nullptr);
    choose(*commands, any::CAny(int64_t(43)));
    auto* goods = top<camp::itemlike_menu_t>();
    ASSERT_NE(goods, nullptr);
    ASSERT_EQ(goods->pages(), 2) << "twelve goods, ten a page";
    const std::vector<int32_t> first = shown_goods(*goods);
    EXPECT_EQ(first.size(), 10u);
    std::vector<std::pair<int32_t, std::string>> names = shown_names(*goods);

    // The right key on the list turns to the second page.
    EXPECT_EQ(goods->filter_input(4, false, false), -1);
    EXPECT_EQ(goods->page(), 1);
    const std::vector<int32_t> second = shown_goods(*goods);
    ASSERT_EQ(second.size(), 2u);
    // Every good shows its name after the row's icon.
    for (auto& named : shown_names(*goods)) names.push_back(std::move(named));
    ASSERT_EQ(names.size(), kStoryGoods.size());
    for (const auto& [id, text] : names) {
        const size_t icon_end = text.find('}');
        const std::string name = icon_end == std::string::npos ? text : text.substr(icon_end + 1);
        EXPECT_EQ(name, kGoodsNames.at(id)) << std::hex << id << ": " << text;
    }
    std::set<int32_t> all(first.begin(), first.end());
    all.insert(second.begin(), second.end());
    EXPECT_EQ(all, std::set<int32_t>(kStoryGoods.begin(), kStoryGoods.end())) << "every good once";

    // Buy one of a good from the second page.
    choose(*goods, row_of(*goods, second[0]));
    auto* buying = top<camp::sell_menu_t>();
    ASSERT_NE(buying, nullptr);
    const int32_t price = -buying->kept().price;
    choose(*buying, any::CAny(int64_t(1)));
    EXPECT_EQ(data::ivalue(3), 5000 - price);
    ASSERT_EQ(data::items().value.records.size(), 1u);
    EXPECT_EQ(data::items().value.records[0].id, second[0]);
    advance_info in;
    in.accept_input = 1;
    goods->cancel(in, false);

    // Sell it back.
    commands = top<camp::command_menu_t>();
    ASSERT_NE(commands, nullptr);
    choose(*commands, any::CAny(int64_t(44)));
    auto* belongings = top<camp::itemlike_menu_t>();
    ASSERT_NE(belongings, nullptr);
    choose(*belongings, row_of(*belongings, second[0]));
    auto* selling = top<camp::buy_menu_t>();
    ASSERT_NE(selling, nullptr);
    choose(*selling, any::CAny(int64_t(1)));
    EXPECT_TRUE(data::items().value.records.empty());

    camp::camp_process().release_body();
    EXPECT_EQ(GetScriptVar("Result"), 3) << "bought and sold";
}

}  // namespace camp_shop_pages_demo_test
