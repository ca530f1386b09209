// The demo's skills and items that show a catalogue effect through their
// motion: each motion's effect part names a row of the effect table, and the
// row the catalogue number; the healing salve used from the bag plays its
// healing over the leader in the running floor; the bat's bite poisons.
#include "demo_floor_fixture.h"

#include "battle/exec/command_entry.h"
#include "battle/exec/rule_executor.h"
#include "battle/floor/floor_setup.h"
#include "battle/floor/placement.h"
#include "battle/floor/player_unit.h"
#include "battle/system/system_units.h"
#include "battle/main/battle_main.h"
#include "battle/main/dungeon_io.h"
#include "battle/orders/motion_parts.h"
#include "battle/orders/motion_table.h"
#include "camp/facilities.h"
#include "data/game_data.h"
#include "data/item_list.h"
#include "data/skill_tables.h"
#include "data/unit_table.h"
#include "effect/catalogue/effect_catalogue.h"
#include "effect/effect.h"
#include "interface/battle_showcase.h"
#include "interface/effects/effect_table.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace demo_effect_links_test {

using namespace dunvel;

// The effect rows a motion's parts name, over every schedule.
std::set<int32_t> effect_rows(uint32_t motion) {
    std::set<int32_t> rows;
    const battle::act::motion_script_t* script = battle::act::find_motion(motion, 0);
    if (!script) return rows;
    for (const battle::act::part_schedule_t* schedule :
         {&script->common, &script->hooked, &script->overridden, &script->plain, &script->user_moved,
          &script->user_unmoved})
        for (const auto& [base, times] : *schedule)
            for (const auto& [time, parts] : times)
                for (const auto& part : parts)
                    if (const auto* effect = dynamic_cast<const battle::act::effect_t*>(part.get()))
                        rows.insert(effect->effect);
    return rows;
}

// The motion a skill or item record shows: its action, or its own id where
// the action says so.
uint32_t shown_motion(int32_t record_id) {
    const info::skillinf_t row = info::find_skillinf(record_id);
    if (!row) return 0;
    const auto action = static_cast<uint32_t>(row.action_id());
    return action == 0x23FFFFFFu ? static_cast<uint32_t>(record_id) : action;
}

class DemoEffectLinks : public programtest::demo_floor_fixture {
protected:
    void SetUp() override {
        demo_floor_fixture::SetUp();
        battle::act::reset_motion_table();
        Interface::advance_battle_showcase(1.0 / 60.0);
    }
    void TearDown() override {
        battle::act::reset_motion_table();
        demo_floor_fixture::TearDown();
    }
    testsupport::data_folder folder;  // empty: everything comes from the archive
};

TEST_F(DemoEffectLinks, EachSkillAndItemShowsItsCatalogueNumber) {
    struct link_t {
        const char* what;
        int32_t record;  // the skill or item record used
        std::set<int32_t> numbers;  // the catalogue numbers its motion plays
    };
    const link_t links[] = {
        {"Twin Slash: a knife flurry and a cross slash", 0x22000002, {66, 456}},
        {"Dark Pact: a thunder strike and an explosion", 0x22000006, {52, 264}},
        {"the poisoning attack: a poison cloud", 0x22000007, {29}},
        {"the bomber's throw: the lime bomb", 0x22000016, {211}},
        {"the trapper's ring of plates: the web of a set trap", 0x22000119, {278}},
        {"the healing salve: the blue healing", 0x2000304, {392}},
        {"the cure-all: the cure shower", 0x2000306, {28}},
    };
    for (const link_t& link : links) {
        const uint32_t motion = shown_motion(link.record);
        std::set<int32_t> numbers;
        for (const int32_t id : effect_rows(motion)) {
            const Interface::effectinf_t row = Interface::find_effectinf(id);
            ASSERT_TRUE(row) << link.what << ": row " << id;
            numbers.insert(row.effect());
        }
        EXPECT_EQ(numbers, link.numbers) << link.what << ": motion " << motion;
    }
}

// The numbers the catalogue was asked for, through a recording recipe.
std::vector<int32_t>& asked() {
    static std::vector<int32_t> list;
    return list;
}
CEffect* note_number(const EffectParam& record) {
    asked().push_back(record.number);
    return nullptr;
}

TEST_F(DemoEffectLinks, TheSalveUsedFromTheBagPlaysTheBlueHealing) {
    battle::system_t* system = battle::running_system();
    ASSERT_NE(system, nullptr);
    battle::drive_main(*system);
    const data::item_list_t saved = data::items().value;
    data::item_t salve(info::find_unitinf(0x2000304), 2);
    salve.flags = (salve.flags & ~0x18u) | 0x10u;
    salve.count_or_owner = 1;
    data::items_mut().records = {salve};

    const camp::dungeon_io_source_t source = camp::set_dungeon_io_source(nullptr);
    (void)camp::set_dungeon_io_source(source);
    ASSERT_TRUE(source);
    const auto io = std::dynamic_pointer_cast<battle::io_t>(source());
    ASSERT_NE(io, nullptr);

    asked().clear();
    ASSERT_TRUE(SetEffectRecipe(392, &note_number));
    EXPECT_EQ(io->use(0, 0, nullptr, nullptr), battle::io_t::handed_to_turn);
    // The showcase's HUD requests (aura, DP gauge, six seconds of alert) run
    // first in the sub lane the salve's presentation waits in.
    for (int i = 0; i < 720 && asked().empty(); ++i) {
        battle::drive_main(*system);
        Interface::advance_battle_showcase(1.0 / 60.0);
    }
    ResetEffectRecipes();
    data::items_mut() = saved;
    EXPECT_EQ(asked().size(), 1u) << "the salve's motion plays its effect row once";
}

TEST_F(DemoEffectLinks, TheBatsBitePoisonsTheLeader) {
    constexpr int32_t kSteps[8][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};
    battle::system_t* system = battle::running_system();
    ASSERT_NE(system, nullptr);
    battle::drive_main(*system);
    const auto player = battle::party_of(*system).current_player_unit();
    ASSERT_NE(player, nullptr);
    const battle::unit::rect_t at = player->cell_area();
    std::shared_ptr<battle::unit::unit_t> bat;
    int32_t dir = 0;
    for (; dir < 8 && !bat; ++dir)
        if (battle::logic::can_place(system, {at.x0 + kSteps[dir][0], at.z0 + kSteps[dir][1]}, 0, 1, 1, false))
            bat = battle::spawner_of(*system)
                      .add_enemy(info::find_unitinf(104), {at.x0 + kSteps[dir][0], at.z0 + kSteps[dir][1]}, 6, 0, 1,
                                 false, false, true, {}, false, 0)
                      .unit;
    ASSERT_NE(bat, nullptr);
    EXPECT_EQ(bat->basic_action().skill_id, 0x22000007) << "the bat bites with the poisoning attack";
    bat->set_dir((dir - 1 + 4) % 8);  // towards the leader
    ASSERT_FALSE(player->kind_has_id(0x24000001));
    battle::logic::use_t use(info::find_skillinf(bat->basic_action().skill_id), 0, 0, {}, false);
    battle::logic::orders_t orders;
    EXPECT_EQ(battle::logic::execute_command_fresh(orders, *bat, use, nullptr, false), 1);
    EXPECT_TRUE(player->kind_has_id(0x24000001)) << "the leader is poisoned";
}

}  // namespace demo_effect_links_test
