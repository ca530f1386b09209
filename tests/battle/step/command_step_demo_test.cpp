// The command step on the demo content as the build packed it: a hundred
// world-only steps on the second demo floor with its spawn interval and
// counts, the default hooks spawning through the battle system.
#include "demo_floor_fixture.h"

#include "battle/orders/act_orders.h"
#include "battle/main/battle_main.h"
#include "data/bt_text.h"
#include "battle/step/command_step.h"
#include "battle/floor/enemy_spawn.h"
#include "battle/floor/floor_setup.h"
#include "battle/floor/party_setup.h"
#include "battle/floor/player_unit.h"
#include "data/dungeon_body.h"
#include "data/floor_tables.h"
#include "data/sections.h"
#include "data/unit_table.h"
#include "data/valets.h"
#include "engine/archive.h"
#include "support/data_folder.h"
#include "support/demo_archive.h"

#include <gtest/gtest.h>

#include <set>

namespace command_step_demo_test {

using namespace dunvel;
using namespace dunvel::battle;

using StepDemo = battletest::demo_floor_fixture;

TEST_F(StepDemo, AHundredWorldOnlyStepsOnTheSecondFloor) {
    system_t* opened = open_second_floor(true);
    ASSERT_TRUE(opened);
    system_t& system = *opened;
    // The schedule check at the end of the test divides by this same 8, so a changed interval in
    // the demo data has to be followed in both places.
    ASSERT_EQ(logic::floor_spawn_interval(system), 8);
    const auto player = system.party.current_player_unit();
    ASSERT_TRUE(player);

    auto living_enemies = [&system] {
        int n = 0;
        for (const auto& [id, unit] : system.units) n += unit->enemy_byte() != 0 && unit->alive();
        return n;
    };
    const uint32_t player_turn = system.turn.player, world_turn = system.turn.enemy;
    int spawned = 0;
    std::set<uint32_t> spawn_turns;
    for (int step = 0; step < 100; ++step) {
        // Read before the step, because the step advances this counter and the spawn is judged on
        // the value it starts with. A step that begins at turn 16 and spawns is recorded as 16,
        // though the counter reads 17 afterwards.
        const uint32_t turn = system.turn.enemy;
        const size_t units = system.units.size();
        const act::order_list_t orders = logic::step_command(*player, {}, false, true);
        ASSERT_FALSE(orders.empty());
        const auto* end = dynamic_cast<const act::turnend_t*>(orders.back().get());
        ASSERT_NE(end, nullptr) << "step " << step;
        EXPECT_FALSE(end->player_turn);
        EXPECT_TRUE(end->world_turn);
        size_t added = 0;
        // A failed cast yields null, so the sum counts just the orders that bring in a new actor.
        for (const auto& order : orders) added += dynamic_cast<const act::add_unit_actor_t*>(order.get()) != nullptr;
        EXPECT_EQ(system.units.size(), units + added) << "every new enemy comes with its actor order";
        if (added) {
            spawned += static_cast<int>(added);
            spawn_turns.insert(turn);
        }
        // Three living enemies still allow a spawn under a cap of 3, and the newcomer makes four,
        // hence a bound of 4 and not 3.
        EXPECT_LE(living_enemies(), 4) << "a spawn needs at most as many living enemies as the cap (2 or 3)";
    }
    EXPECT_EQ(system.turn.enemy, world_turn + 100);
    EXPECT_EQ(system.turn.player, player_turn);
    // Without at least one spawn the set would be empty and the loop below would check nothing.
    EXPECT_GT(spawned, 0);
    for (const uint32_t turn : spawn_turns) EXPECT_EQ(turn % 8, 0u) << "spawns only every eighth world turn";
}

}  // namespace command_step_demo_test
