// Shortcuts and the skill list in the program's composition, on the demo floor: the camp opened
// over the battle registers a goods item from the belongings and a skill
// from the skill list through the registration the lists use, and the
// dungeon's shortcut facility lists both and uses the goods; the floor's
// shortcut key opens that list on its slot. The traveller is the shortcut
// owner, unit 10.
// The traveller's skill list previews its throw with the red arrow.
#include "battle/floor/floor_setup.h"
#include "battle/system/system_run.h"
#include "battle/main/battle_main.h"
#include "battle/main/dungeon_io.h"
#include "camp/camp_services.h"
#include "camp/camp_system.h"
#include "camp/facilities.h"
#include "camp/menus/itemlike_menu.h"
#include "camp/skills/shortcut_register.h"
#include "camp/skills/shortcuts_menu.h"
#include "camp/skills/skill_menus.h"
#include "data/item_list.h"
#include "data/sections.h"
#include "engine/has_3d.h"
#include "interface/effects/arrow.h"
#include "demo_floor_fixture.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace camp_shortcuts_demo_test {

using namespace dunvel;

// Both goods tests stock this id and expect it back from a shortcut slot. It is also the first
// half of the goods' shortcut key, as in {kGoods, 0}.
constexpr int32_t kGoods = 0x2000303;

// The item list and ivalue 0 live outside the fixture, so it copies both in SetUp and writes them
// back in TearDown. The helpers drive the menus through the global focus stack, so a test has to
// open a camp before calling them.
class ProgramCampShortcuts : public programtest::demo_floor_fixture {
protected:
    // The order matters: one showcase frame of 1/60 s runs first, then the running system is
    // fetched and checked, since drive_main takes it by reference. The data is saved last, after
    // the floor has been driven.
    void SetUp() override {
        demo_floor_fixture::SetUp();
        Interface::advance_battle_showcase(1.0 / 60.0);
        system = battle::running_system();
        ASSERT_NE(system, nullptr);
        battle::drive_main(*system);
        saved_items = data::items().value;
        saved_player = data::ivalue(0);
    }
    // The camp goes first, so the belongings are not replaced under a list that is still open. The
    // base fixture is torn down last.
    void TearDown() override {
        camp::camp_process().release_body();
        data::items_mut() = saved_items;
        data::set_ivalue(0, saved_player);
        demo_floor_fixture::TearDown();
    }
    // Looks at the last entry of the focus stack alone. Null means the stack is empty, that entry
    // has expired, or it is not a `Menu`. The pointer owns nothing, because the lock ends with the
    // return.
    template <class Menu> static Menu* top() {
        auto& stack = camp::menu_focus_stack();
        return stack.empty() ? nullptr : dynamic_cast<Menu*>(stack.back().lock().get());
    }
    // Hands the value straight to the menu without moving its cursor. The value must have the type
    // that menu's rows carry: an int64 for a command, a boxed data_value_t for a list row, a boxed
    // pair for the register menu.
    static void choose(camp::menu_node_t& menu, const any::CAny& value) {
        advance_info in;
        in.accept_input = 1;
        menu.decide(nullptr, value, in, false);
    }
    static std::vector<camp::data_value_t> rows_of(camp::itemlike_menu_t& list) {
        std::vector<camp::data_value_t> out;
        // Rows holding another kind of value are skipped, so an index into the result counts data
        // rows only. Returning true keeps the walk going.
        list.widget->for_each_row([&](const any::CAny& v, menu2::CMenu2Item&, menu2::CMenu2Item*) {
            if (v.holds<camp::data_value_t>()) out.push_back(*v.get<camp::data_value_t>());
            return true;
        });
        return out;
    }
    // The list's first data row (with `id`, its row of that entry) goes onto
    // `slot` through the register menu.
    static void register_row(camp::itemlike_menu_t& list, int32_t slot, int32_t id = 0) {
        // This copy shares ownership of the row data, so the key can still be read after the
        // register menu has opened over the list and closed.
        const auto rows = rows_of(list);
        // Only the first half of the key is compared. An id of 0 accepts whichever data row comes
        // first.
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [id](const camp::data_value_t& r) { return id == 0 || r.first->key().first == id; });
        ASSERT_NE(row, rows.end()) << std::hex << id;
        ASSERT_TRUE(camp::services().open_register_menu(list, slot, row->first->key()));
        auto* editor = top<camp::register_shortcut_menu_t>();
        ASSERT_NE(editor, nullptr);
        EXPECT_NE(editor->viewer, nullptr);
        // The decision itself writes the slot, which the next line reads back and compares with
        // the row's full key, both halves.
        choose(*editor, any::CAny::boxed(std::pair<int32_t, int32_t>{76, camp::shortcut_owner}));
        EXPECT_EQ(camp::shortcut_slot(slot), row->first->key());
    }

    testsupport::data_folder folder;  // empty: everything comes from the archive
    // Borrowed from the running battle; the fixture does not free it.
    battle::system_t* system = nullptr;
    data::item_list_t saved_items;
    int32_t saved_player = 0;
};

TEST_F(ProgramCampShortcuts, RegisterGoodsAndASkillThenUseTheGoodsFromTheShortcuts) {
    data::item_t goods(info::find_unitinf(kGoods), 2);
    goods.count_or_owner = 2;
    // Replacing the whole list leaves one record, so the id-less register_row below can only pick
    // this goods item.
    data::items_mut().records = {goods};
    data::items_mut().limit = 20;

    // The shortcuts belong to unit 10, the demo's traveller.
    ASSERT_EQ(data::ivalue(0), camp::shortcut_owner);
    std::shared_ptr<camp::io_t> dungeon = battle::make_io();
    ASSERT_NE(dungeon, nullptr);
    ASSERT_FALSE(camp::open_facility(dungeon, 1, 0).expired());
    // The command menu stays; the lists open over it.
    const std::shared_ptr<camp::node_t> command_node = camp::menu_focus_stack().back().lock();
    // command_node holds a strong reference, so this raw pointer stays usable while the belongings
    // and then the skill list open over the menu.
    auto* commands = dynamic_cast<camp::menu_node_t*>(command_node.get());
    ASSERT_NE(commands, nullptr);
    choose(*commands, any::CAny(int64_t(33)));
    auto* belongings = top<camp::itemlike_menu_t>();
    ASSERT_NE(belongings, nullptr);
    register_row(*belongings, 0);
    // The belongings are left through their exit row before the next command is chosen on the menu
    // beneath.
    choose(*belongings, any::CAny(int64_t(camp::itemlike_menu_t::exit_id)));

    choose(*commands, any::CAny(int64_t(36)));
    auto* skills = top<camp::itemlike_menu_t>();
    ASSERT_NE(skills, nullptr);
    // The belongings and the skill list are both itemlike_menu_t, so the plugin's type is what
    // tells them apart.
    ASSERT_NE(dynamic_cast<camp::skill_menu_t::plugin_t*>(skills->plugin.get()), nullptr);
    // The traveller's throw, a skill of its own master row.
    register_row(*skills, 1, 0x10000020);
    // The slots outlive the camp that filled them: this one is closed, and facility 10 opens a new
    // one that reads them.
    camp::camp_process().release_body();

    ASSERT_FALSE(camp::open_facility(dungeon, 10, 0).expired());
    auto* shortcuts = top<camp::itemlike_menu_t>();
    ASSERT_NE(shortcuts, nullptr);
    const auto rows = rows_of(*shortcuts);
    // Row n shows slot n, so the goods registered on slot 0 are rows[0] and the skill on slot 1 is
    // rows[1].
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

TEST_F(ProgramCampShortcuts, TheFloorsShortcutKeyOpensTheShortcutsListOnItsSlot) {
    data::item_t goods(info::find_unitinf(kGoods), 2);
    goods.count_or_owner = 2;
    data::items_mut().records = {goods};
    data::items_mut().limit = 20;
    ASSERT_EQ(data::ivalue(0), camp::shortcut_owner) << "the floor's player owns the shortcuts";
    const camp::shortcut_entry_t saved_slot = camp::shortcut_slot(1);
    // Slots count from 0, so index 1 is the slot of the second key. A cursor merely resting on the
    // first row would fail the check below.
    ASSERT_TRUE(camp::set_shortcut_slot(1, {kGoods, 0}));

    const auto main = std::dynamic_pointer_cast<battle::main_t>(battle::driver_of(*system).lock());
    ASSERT_NE(main, nullptr);
    // What the floor does with a press of the key of slot 2.
    advance_info in;
    in.accept_input = 1;
    main->open_shortcut_menu(in, 1);
    auto* shortcuts = top<camp::itemlike_menu_t>();
    ASSERT_NE(shortcuts, nullptr) << "the key opened no camp list";
    auto* plugin = dynamic_cast<camp::shortcuts_menu_t::plugin_t*>(shortcuts->plugin.get());
    ASSERT_NE(plugin, nullptr) << "the camp list is the shortcuts list";
    // One frame runs between the key press and the reading of the cursor row.
    Interface::advance_battle_showcase(1.0 / 60.0);
    EXPECT_EQ(shortcuts->widget->cursor_row(), 1) << "on the slot of the key";
    const auto rows = rows_of(*shortcuts);
    ASSERT_EQ(rows.size(), 10u);
    auto* held = dynamic_cast<const camp::shortcuts_menu_t::have_data_t*>(rows[1].first.get());
    ASSERT_NE(held, nullptr) << "the owner's goods on slot 2";
    EXPECT_EQ(held->item.id, kGoods);
    (void)camp::set_shortcut_slot(1, saved_slot);
}

// The live direction arrows in the battle's render list.
int arrows_on_the_floor(battle::system_t& system) {
    int count = 0;
    // Without a render container the count stays 0.
    render::container_t* renders = battle::layer_of(system).renders;
    if (renders)
        renders->walk([&](render::node_t& node) { count += dynamic_cast<Interface::arrow_t*>(&node) ? 1 : 0; });
    return count;
}

TEST_F(ProgramCampShortcuts, TheSkillListPreviewsTheThrowWithTheRedArrowAlongTheFacing) {
    constexpr int32_t kThrow = 0x10000020, kStrike = 0x22000001;
    ASSERT_FALSE(camp::open_facility(battle::make_io(), 1, 0).expired());
    auto* commands = dynamic_cast<camp::menu_node_t*>(camp::menu_focus_stack().back().lock().get());
    ASSERT_NE(commands, nullptr);
    choose(*commands, any::CAny(int64_t(36)));
    auto* skills = top<camp::itemlike_menu_t>();
    ASSERT_NE(skills, nullptr);
    // Sharing ownership keeps the row data alive after the vector from rows_of is gone.
    std::map<int32_t, std::shared_ptr<const camp::itemlike_data_t>> rows;
    for (const camp::data_value_t& row : rows_of(*skills))
        if (auto* skill = dynamic_cast<const camp::skill_menu_t::data_t*>(row.first.get())) rows[skill->skill] = row.first;
    // Both ids are checked before indexing, because operator[] on a missing id would insert a null
    // pointer that on_cursor is then called through.
    ASSERT_TRUE(rows.count(kThrow)) << "the traveller knows the throw";
    ASSERT_TRUE(rows.count(kStrike));

    // With no arrow beforehand, the one counted after the throw's on_cursor must come from that
    // call.
    EXPECT_EQ(arrows_on_the_floor(*system), 0);
    std::vector<std::shared_ptr<void>> extras;
    rows[kThrow]->on_cursor(extras);
    EXPECT_EQ(arrows_on_the_floor(*system), 1) << "the throw is aimed: its preview points along the facing";
    // The preview lives as long as `extras` holds it. Emptying the vector here also keeps the
    // throw's arrow out of the strike's count, so the counts run 0, 1, 0, 0.
    extras.clear();
    EXPECT_EQ(arrows_on_the_floor(*system), 0) << "the arrow goes with the preview";
    rows[kStrike]->on_cursor(extras);
    EXPECT_EQ(arrows_on_the_floor(*system), 0) << "a strike's preview has no arrow";
}

}  // namespace camp_shortcuts_demo_test
