// The demo's target items through the camp's menus, in the program's
// composition: on the demo floor the camp opened over the battle appraises
// the unknown ring with the appraisal scroll (belongings, use, the ring in
// the appraisal list); in the camp proper the whetstone raises the known
// ring through the extra list, and the ring is put on; the short sword, worn,
// raises Attack.
#include "battle/floor/floor_setup.h"
#include "battle/floor/player_unit.h"
#include "battle/main/battle_main.h"
#include "battle/main/dungeon_io.h"
#include "camp/items/belongings_menu.h"
#include "camp/camp_system.h"
#include "camp/facilities.h"
#include "camp/menus/itemlike_menu.h"
#include "camp/items/target_menus.h"
#include "camp/viewers/balloon_viewer.h"
#include "data/camp_io.h"
#include "data/item_list.h"
#include "data/sections.h"
#include "demo_floor_fixture.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include <memory>

namespace camp_items_demo_test {

using namespace dunvel;

constexpr int32_t kScroll = 0x2000152, kWhetstone = 0x2000252, kRing = 0x2000352;
constexpr int32_t kSword = 0x2000011, kSunstone = 0x620000B, kStone = 0x2000329, kHerb = 0x2000301;

class ProgramCampItems : public programtest::demo_floor_fixture {
protected:
    void SetUp() override {
        demo_floor_fixture::SetUp();
        Interface::advance_battle_showcase(1.0 / 60.0);
        system = battle::running_system();
        ASSERT_NE(system, nullptr);
        battle::drive_main(*system);
        saved_items = data::items().value;
    }
    void TearDown() override {
        camp::camp_process().release_body();
        data::items_mut() = saved_items;
        demo_floor_fixture::TearDown();
    }
    static data::item_t item(int32_t id, uint32_t known = 0x10) {
        data::item_t r(info::find_unitinf(id), 2);
        r.flags = (r.flags & ~0x18u) | known;
        if (!r.is_equipment()) r.count_or_owner = 1;
        return r;
    }
    static int32_t index_of(int32_t id) {
        const auto& records = data::items().value.records;
        for (size_t i = 0; i < records.size(); ++i)
            if (records[i].id == id) return int32_t(i);
        return -1;
    }
    template <class Menu> static Menu* top() {
        auto& stack = camp::menu_focus_stack();
        return stack.empty() ? nullptr : dynamic_cast<Menu*>(stack.back().lock().get());
    }
    static void choose(camp::menu_node_t& menu, const any::CAny& value) {
        advance_info in;
        in.accept_input = 1;
        menu.decide(nullptr, value, in, false);
    }
    // The value of the list's data row of belongings record `index`.
    static any::CAny row_of(camp::itemlike_menu_t& list, int32_t index) {
        any::CAny out;
        list.widget->for_each_row([&](const any::CAny& v, menu2::CMenu2Item&, menu2::CMenu2Item*) {
            if (v.holds<camp::data_value_t>()) {
                const auto* data = dynamic_cast<const camp::item_data_t*>(v.get<camp::data_value_t>()->first.get());
                if (data && data->holding() && data->holding()->index == index) out = v;
            }
            return true;
        });
        return out;
    }
    // Belongings (33), the row of `id`, then its command `command`.
    void use_from_belongings(int32_t id, int32_t command) {
        auto* commands = top<camp::menu_node_t>();
        ASSERT_NE(commands, nullptr);
        choose(*commands, any::CAny(int64_t(33)));
        auto* list = top<camp::itemlike_menu_t>();
        ASSERT_NE(list, nullptr);
        const any::CAny row = row_of(*list, index_of(id));
        ASSERT_TRUE(row.holds<camp::data_value_t>()) << std::hex << id;
        choose(*list, row);
        auto* actions = top<camp::belongings_menu_t>();
        ASSERT_NE(actions, nullptr);
        choose(*actions, any::CAny(int64_t(command)));
    }

    testsupport::data_folder folder;  // empty: everything comes from the archive
    battle::system_t* system = nullptr;
    data::item_list_t saved_items;
};

TEST_F(ProgramCampItems, AppraiseRaiseAndEquipTheRing) {
    data::items_mut().records = {item(kScroll), item(kWhetstone), item(kRing, 0x08)};
    data::items_mut().limit = 20;

    // Over the floor: the appraisal scroll's list offers the unknown ring.
    std::shared_ptr<camp::io_t> dungeon = battle::make_io();
    ASSERT_NE(dungeon, nullptr);
    ASSERT_FALSE(camp::open_facility(dungeon, 1, 0).expired());
    use_from_belongings(kScroll, camp::belongings_menu_t::use_id);
    auto* appraisal = top<camp::itemlike_menu_t>();
    ASSERT_NE(appraisal, nullptr);
    ASSERT_NE(dynamic_cast<camp::appraise_menu_t::plugin_t*>(appraisal->plugin.get()), nullptr);
    choose(*appraisal, row_of(*appraisal, index_of(kRing)));
    ASSERT_GE(index_of(kRing), 0);
    EXPECT_TRUE(data::items().value.records[size_t(index_of(kRing))].is_identified());
    camp::camp_process().release_body();

    // The camp proper: the whetstone raises the ring by 2, then the ring is worn.
    ASSERT_NE(camp::start_process(camp::make_camp_io(), camp::make_camp(1)), 0);
    const int32_t level = data::items().value.records[size_t(index_of(kRing))].level_int();
    use_from_belongings(kWhetstone, camp::belongings_menu_t::use_id);
    auto* extra = top<camp::itemlike_menu_t>();
    ASSERT_NE(extra, nullptr);
    ASSERT_NE(dynamic_cast<camp::extra_menu_t::plugin_t*>(extra->plugin.get()), nullptr);
    choose(*extra, row_of(*extra, index_of(kRing)));
    EXPECT_EQ(data::items().value.records[size_t(index_of(kRing))].level_int(), level + 2);
    EXPECT_EQ(index_of(kWhetstone), -1) << "the whetstone was used up";
    camp::camp_process().release_body();

    ASSERT_NE(camp::start_process(camp::make_camp_io(), camp::make_camp(1)), 0);
    use_from_belongings(kRing, camp::belongings_menu_t::equip_id);
    EXPECT_EQ(data::items().value.records[size_t(index_of(kRing))].count_or_owner, data::ivalue(0))
        << "worn by the player";
}

// The short sword, worn through the camp's belongings, raises the wearer's
// Attack and leaves Speed as it was; the sheet's preview of the sword, as
// the belongings and the refinery show it, says the same before it is worn.
TEST_F(ProgramCampItems, TheShortSwordRaisesAttackNotSpeed) {
    enum { kHp, kAttack, kDefence, kSpeed };
    data::items_mut().records = {item(kSword)};
    data::items_mut().limit = 20;
    ASSERT_NE(camp::start_process(camp::make_camp_io(), camp::make_camp(1)), 0);
    const std::shared_ptr<camp::camp_io_t> io = camp::make_camp_io();
    const int32_t wearer = io->current_player();
    const camp::parameter_sheet_t before = io->equipment_view(wearer, nullptr, true, 0);
    const data::item_t sword = data::items().value.records[size_t(index_of(kSword))];
    const camp::parameter_sheet_t preview = io->equipment_view(wearer, &sword, true, 0);
    EXPECT_GT(preview.deltas[kAttack], 0) << "the preview's Attack";
    EXPECT_EQ(preview.deltas[kSpeed], 0) << "the preview's Speed";

    use_from_belongings(kSword, camp::belongings_menu_t::equip_id);
    ASSERT_TRUE(data::items().value.records[size_t(index_of(kSword))].count_or_owner != 0) << "the sword is worn";
    const camp::parameter_sheet_t after = io->equipment_view(wearer, nullptr, true, 0);
    EXPECT_GT(after.totals[kAttack], before.totals[kAttack]);
    EXPECT_EQ(after.totals[kSpeed], before.totals[kSpeed]);
    EXPECT_EQ(after.totals[kDefence], before.totals[kDefence]);
}

// A worn item carries its wearer's mark in front of its name in the
// belongings, so the player sees what is on; an item nobody wears carries
// the blank mark that keeps the names in line.
TEST_F(ProgramCampItems, AWornItemIsMarkedInTheBelongings) {
    data::items_mut().records = {item(kSword), item(kHerb)};
    data::items_mut().limit = 20;
    ASSERT_NE(camp::start_process(camp::make_camp_io(), camp::make_camp(1)), 0);
    use_from_belongings(kSword, camp::belongings_menu_t::equip_id);
    ASSERT_NE(data::items().value.records[size_t(index_of(kSword))].count_or_owner, 0) << "the sword is worn";
    camp::camp_process().release_body();

    ASSERT_NE(camp::start_process(camp::make_camp_io(), camp::make_camp(1)), 0);
    auto* commands = top<camp::menu_node_t>();
    ASSERT_NE(commands, nullptr);
    choose(*commands, any::CAny(int64_t(33)));
    auto* list = top<camp::itemlike_menu_t>();
    ASSERT_NE(list, nullptr);
    std::map<int32_t, std::string> names;
    list->widget->for_each_row([&](const any::CAny& v, menu2::CMenu2Item& shown, menu2::CMenu2Item*) {
        if (v.holds<camp::data_value_t>())
            if (const auto* data = dynamic_cast<const camp::item_data_t*>(v.get<camp::data_value_t>()->first.get()))
                names[data->item.id] = shown.text;
        return true;
    });
    ASSERT_EQ(names.size(), 2u);
    // The icon code right before the name.
    const auto mark = [&names](int32_t id, const char* name) {
        const std::string& shown = names[id];
        const size_t at = shown.find(name);
        return at == std::string::npos || at < 4 ? std::string() : shown.substr(at - 4, 4);
    };
    EXPECT_EQ(mark(kHerb, "Healing Herb"), "{00}") << names[kHerb];
    const std::string worn = mark(kSword, "Short Sword");
    EXPECT_TRUE(worn.size() == 4 && worn.front() == '{' && worn != "{00}") << "the worn sword is marked: " << names[kSword];
}

// What the action menu offers follows the item's kind: a weapon is worn by
// the story's traveller (no weapon on), goods are thrown, the healing herb
// is used, and a greyed row says in the balloon why it is greyed: a weapon's
// throws that its kind never allows.
TEST_F(ProgramCampItems, TheActionsFollowTheItemsKindAndAGreyedRowSaysWhy) {
    using menu = camp::belongings_menu_t;
    data::items_mut().records = {item(kSword), item(kSunstone), item(kStone), item(kHerb)};
    data::items_mut().limit = 20;
    struct Case {
        int32_t id;
        std::vector<std::pair<int32_t, bool>> commands;
    };
    const Case cases[] = {
        {kSword, {{menu::equip_id, true}, {menu::throw_id, false}, {menu::throw_near_id, false},
                  {menu::throw_far_id, false}, {menu::put_down_id, true}}},
        {kSunstone, {{menu::throw_id, true}, {menu::throw_near_id, true}, {menu::throw_far_id, true},
                     {menu::put_down_id, true}}},
        {kStone, {{menu::throw_id, true}, {menu::throw_near_id, true}, {menu::throw_far_id, true},
                  {menu::put_down_id, true}}},
        // The herb the shop sells heals: its use is offered.
        {kHerb, {{menu::use_id, true}, {menu::throw_id, true}, {menu::throw_near_id, true},
                 {menu::throw_far_id, true}, {menu::put_down_id, true}}},
    };
    std::shared_ptr<camp::io_t> dungeon = battle::make_io();
    ASSERT_NE(dungeon, nullptr);
    ASSERT_FALSE(camp::open_facility(dungeon, 1, 0).expired());
    auto* commands = top<camp::menu_node_t>();
    ASSERT_NE(commands, nullptr);
    choose(*commands, any::CAny(int64_t(33)));
    auto* list = top<camp::itemlike_menu_t>();
    ASSERT_NE(list, nullptr);
    for (const Case& c : cases) {
        const any::CAny row = row_of(*list, index_of(c.id));
        ASSERT_TRUE(row.holds<camp::data_value_t>()) << std::hex << c.id;
        choose(*list, row);
        auto* actions = top<menu>();
        ASSERT_NE(actions, nullptr) << std::hex << c.id;
        EXPECT_EQ(actions->commands, c.commands) << std::hex << c.id;
        for (const auto& [command, on] : actions->commands) {
            if (on) continue;
            std::vector<std::shared_ptr<void>> shown;
            actions->on_row_id(-command, shown);
            ASSERT_FALSE(shown.empty()) << "greyed " << command << " of " << std::hex << c.id;
            camp::balloon_viewer_t* balloon = camp::balloon_of(camp::current_camp());
            ASSERT_NE(balloon, nullptr);
            ASSERT_FALSE(balloon->pages.empty());
            std::string texts;
            for (const auto& part : balloon->pages.rbegin()->second.parts)
                if (auto* t = dynamic_cast<camp::balloon_viewer_t::text_part_t*>(part.get())) texts += t->text.str() + "|";
            // A kind that never flies says so; goods held back say "now".
            const char* why = command == menu::use_id ? "cannot be used now"
                              : c.id == kSword        ? "Only goods can be thrown."
                                                      : "cannot be thrown now";
            EXPECT_NE(texts.find(why), std::string::npos) << command << ": " << texts;
        }
        advance_info in;
        in.accept_input = 1;
        actions->cancel(in, false);
    }
}

}  // namespace camp_items_demo_test
