// Shortcuts in the program's composition, on the demo floor: the camp opened
// over the battle registers a goods item from the belongings and a skill
// from the skill list through the registration the lists use, and the
// dungeon's shortcut facility lists both and uses the goods. The traveller
// plays the shortcut owner, unit 10, whose skills are the demo's skill-key
// skills.
#include "battle/floor/battle_system.h"
#include "battle/floor/floor_setup.h"
#include "battle/main/battle_main.h"
#include "battle/main/dungeon_io.h"
#include "camp/camp_services.h"
#include "camp/camp_system.h"
#include "camp/facilities.h"
#include "camp/itemlike_menu.h"
#include "camp/shortcut_register.h"
#include "camp/shortcuts_menu.h"
#include "camp/skill_menus.h"
#include "data/item_list.h"
#include "data/sections.h"
#include "demo_floor_fixture.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <memory>

namespace camp_shortcuts_demo_test {

using namespace dunvel;

constexpr int32_t kGoods = 0x2000303;

class ProgramCampShortcuts : public programtest::demo_floor_fixture {
protected:
    void SetUp() override {
        demo_floor_fixture::SetUp();
        Interface::advance_battle_showcase(1.0 / 60.0);
        system = battle::running_system();
        ASSERT_NE(system, nullptr);
        battle::drive_main(*system);
        saved_items = data::items().value;
        saved_player = data::ivalue(0);
    }
    void TearDown() override {
        camp::camp_process().release_body();
        data::items_mut() = saved_items;
        data::set_ivalue(0, saved_player);
        demo_floor_fixture::TearDown();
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
    static std::vector<camp::data_value_t> rows_of(camp::itemlike_menu_t& list) {
        std::vector<camp::data_value_t> out;
        list.widget->for_each_row([&](const any::CAny& v, menu2::CMenu2Item&, menu2::CMenu2Item*) {
            if (v.holds<camp::data_value_t>()) out.push_back(*v.get<camp::data_value_t>());
            return true;
        });
        return out;
    }
    // The list's first data row goes onto `slot` through the register menu.
    static void register_first_row(camp::itemlike_menu_t& list, int32_t slot) {
        const auto rows = rows_of(list);
        ASSERT_FALSE(rows.empty());
        ASSERT_TRUE(camp::services().open_register_menu(list, slot, rows.front().first->key()));
        auto* editor = top<camp::register_shortcut_menu_t>();
        ASSERT_NE(editor, nullptr);
        EXPECT_NE(editor->viewer, nullptr);
        choose(*editor, any::CAny::boxed(std::pair<int32_t, int32_t>{76, camp::shortcut_owner}));
        EXPECT_EQ(camp::shortcut_slot(slot), rows.front().first->key());
    }

    testsupport::data_folder folder;  // empty: everything comes from the archive
    battle::system_t* system = nullptr;
    data::item_list_t saved_items;
    int32_t saved_player = 0;
};

TEST_F(ProgramCampShortcuts, RegisterGoodsAndASkillThenUseTheGoodsFromTheShortcuts) {
    data::item_t goods(info::find_unitinf(kGoods), 2);
    goods.count_or_owner = 2;
    data::items_mut().records = {goods};
    data::items_mut().limit = 20;

    // The shortcuts belong to unit 10: the demo's traveller plays it here.
    data::set_ivalue(0, camp::shortcut_owner);
    std::shared_ptr<camp::io_t> dungeon = battle::make_io();
    ASSERT_NE(dungeon, nullptr);
    ASSERT_FALSE(camp::open_facility(dungeon, 1, 0).expired());
    // The command menu stays; the lists open over it.
    const std::shared_ptr<camp::node_t> command_node = camp::menu_focus_stack().back().lock();
    auto* commands = dynamic_cast<camp::menu_node_t*>(command_node.get());
    ASSERT_NE(commands, nullptr);
    choose(*commands, any::CAny(int64_t(33)));
    auto* belongings = top<camp::itemlike_menu_t>();
    ASSERT_NE(belongings, nullptr);
    register_first_row(*belongings, 0);
    choose(*belongings, any::CAny(int64_t(camp::itemlike_menu_t::exit_id)));

    choose(*commands, any::CAny(int64_t(36)));
    auto* skills = top<camp::itemlike_menu_t>();
    ASSERT_NE(skills, nullptr);
    ASSERT_NE(dynamic_cast<camp::skill_menu_t::plugin_t*>(skills->plugin.get()), nullptr);
    register_first_row(*skills, 1);
    camp::camp_process().release_body();

    ASSERT_FALSE(camp::open_facility(dungeon, 10, 0).expired());
    auto* shortcuts = top<camp::itemlike_menu_t>();
    ASSERT_NE(shortcuts, nullptr);
    const auto rows = rows_of(*shortcuts);
    ASSERT_EQ(rows.size(), 10u);
    auto* held = dynamic_cast<const camp::shortcuts_menu_t::have_data_t*>(rows[0].first.get());
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->item.id, kGoods);
    EXPECT_NE(dynamic_cast<const camp::shortcuts_menu_t::skill_data_t<camp::skill_menu_t>*>(rows[1].first.get()),
              nullptr);
    EXPECT_NE(held->state(), 1) << "the goods can be used";
    choose(*shortcuts, any::CAny::boxed(rows[0]));
    EXPECT_EQ(top<camp::menu_node_t>(), nullptr) << "using it closed every camp menu";
}

}  // namespace camp_shortcuts_demo_test
