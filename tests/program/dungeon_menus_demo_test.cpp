// The camp's menus over the demo floor, in the program's composition: the
// camp the battle opens gets the dungeon's item interface, so its skill
// list shows the reach of the skill under the cursor, its belongings list
// puts a salve down, uses one and throws a stone as the leader's turns, and
// the list of what lies at the leader's feet picks the salve up again.
#include "battle/floor/floor_setup.h"
#include "battle/floor/player_unit.h"
#include "battle/main/battle_main.h"
#include "battle/main/dungeon_io.h"
#include "camp/items/belongings_menu.h"
#include "camp/camp_system.h"
#include "camp/facilities.h"
#include "camp/menus/itemlike_menu.h"
#include "camp/menus/lower_menu.h"
#include "data/item_list.h"
#include "data/sections.h"
#include "demo_floor_fixture.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace dungeon_menus_demo_test {

using namespace dunvel;

constexpr int32_t kHerb = 0x2000301, kSalve = 0x2000304, kStone = 0x2000329;

class ProgramDungeonMenus : public programtest::demo_floor_fixture {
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
    static data::item_t item(int32_t id, int32_t count) {
        data::item_t r(info::find_unitinf(id), 2);
        r.flags = (r.flags & ~0x18u) | 0x10u;
        r.count_or_owner = count;
        return r;
    }
    static int32_t index_of(int32_t id) {
        const auto& records = data::items().value.records;
        for (size_t i = 0; i < records.size(); ++i)
            if (records[i].id == id) return int32_t(i);
        return -1;
    }
    static int32_t count_of(int32_t id) {
        const int32_t at = index_of(id);
        return at < 0 ? 0 : data::items().value.records[size_t(at)].count_or_owner;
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
    // The data rows of a list, in order.
    static std::vector<any::CAny> data_rows(camp::itemlike_menu_t& list) {
        std::vector<any::CAny> out;
        list.widget->for_each_row([&](const any::CAny& v, menu2::CMenu2Item&, menu2::CMenu2Item*) {
            if (v.holds<camp::data_value_t>()) out.push_back(v);
            return true;
        });
        return out;
    }
    // The camp over the floor, with the interface the battle gives it, at its command menu.
    camp::menu_node_t* open_camp() {
        camp::camp_process().release_body();
        if (camp::open_facility(battle::make_io(), 1, 0).expired()) return nullptr;
        return top<camp::menu_node_t>();
    }
    // Belongings (33), the stack of `id`, then its command `command`.
    void from_belongings(int32_t id, int32_t command) {
        camp::menu_node_t* commands = open_camp();
        ASSERT_NE(commands, nullptr);
        choose(*commands, any::CAny(int64_t(33)));
        auto* list = top<camp::itemlike_menu_t>();
        ASSERT_NE(list, nullptr);
        any::CAny row;
        for (const any::CAny& v : data_rows(*list)) {
            const auto* data = dynamic_cast<const camp::item_data_t*>(v.get<camp::data_value_t>()->first.get());
            if (data && data->holding() && data->holding()->index == index_of(id)) row = v;
        }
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

TEST_F(ProgramDungeonMenus, TheSkillListShowsTheReachOfTheSkillUnderTheCursor) {
    camp::menu_node_t* commands = open_camp();
    ASSERT_NE(commands, nullptr);
    choose(*commands, any::CAny(int64_t(36)));
    auto* list = top<camp::itemlike_menu_t>();
    ASSERT_NE(list, nullptr);
    const std::vector<any::CAny> rows = data_rows(*list);
    ASSERT_FALSE(rows.empty()) << "the leader's skills";
    std::vector<std::shared_ptr<void>> extras;
    rows.front().get<camp::data_value_t>()->first->on_cursor(extras);
    EXPECT_FALSE(extras.empty()) << "the skill's reach is drawn over the floor";
}

TEST_F(ProgramDungeonMenus, TheBelongingsPutDownUseAndThrowAndTheFeetListPicksUp) {
    data::items_mut().records = {item(kSalve, 2), item(kStone, 3)};
    data::items_mut().limit = 20;
    const std::shared_ptr<battle::io_t> io = battle::make_io();
    ASSERT_NE(io, nullptr);

    // Put down: one salve lies at the leader's feet.
    from_belongings(kSalve, camp::belongings_menu_t::put_down_id);
    EXPECT_EQ(count_of(kSalve), 1);
    ASSERT_EQ(io->underfoot().items.size(), 1u);

    // The feet list (35) offers it, and picking it up brings it back.
    camp::menu_node_t* commands = open_camp();
    ASSERT_NE(commands, nullptr);
    choose(*commands, any::CAny(int64_t(35)));
    auto* feet = top<camp::lower_menu_t>();
    ASSERT_NE(feet, nullptr) << "what lies at the feet is listed";
    choose(*feet, any::CAny(int64_t(camp::lower_menu_t::pick_id)));
    EXPECT_EQ(count_of(kSalve), 2);
    EXPECT_TRUE(io->underfoot().items.empty());

    // Used as the leader's turn: one of the two is gone, the other kept.
    from_belongings(kSalve, camp::belongings_menu_t::use_id);
    EXPECT_EQ(count_of(kSalve), 1);

    // Thrown: one stone leaves the bag.
    from_belongings(kStone, camp::belongings_menu_t::throw_id);
    EXPECT_EQ(count_of(kStone), 2);
}

// The healing herb the shop sells is offered for use in the belongings (its
// Use is not greyed) and is used as the leader's turn; its healing is
// item_use_test's.
TEST_F(ProgramDungeonMenus, TheHerbIsUsedFromTheBelongings) {
    data::items_mut().records = {item(kHerb, 2)};
    data::items_mut().limit = 20;
    const std::shared_ptr<battle::io_t> io = battle::make_io();
    ASSERT_NE(io, nullptr);
    EXPECT_TRUE(io->can_use_belonging(index_of(kHerb))) << "Use is offered for the herb";
    from_belongings(kHerb, camp::belongings_menu_t::use_id);
    EXPECT_EQ(count_of(kHerb), 1);
}

}  // namespace dungeon_menus_demo_test
