// The turn boundary on the demo content as the build packed it: the player
// walks a hundred steps on the second demo floor, each followed by the
// start of its next turn; hunger takes satiety away and regeneration gives
// hit points back.
#include "demo_floor_fixture.h"

#include "battle/main/battle_main.h"
#include "battle/rules/cell_rules.h"
#include "battle/floor/floor_setup.h"
#include "battle/step/move_step.h"
#include "battle/floor/party_setup.h"
#include "battle/floor/player_unit.h"
#include "battle/step/turn_ends.h"
#include "data/dungeon_body.h"
#include "data/floor_tables.h"
#include "data/sections.h"
#include "data/unit_table.h"
#include "data/valets.h"
#include "engine/archive.h"
#include "support/data_folder.h"
#include "support/demo_archive.h"

#include <gtest/gtest.h>

namespace turn_demo_test {

using namespace dunvel;
using namespace dunvel::battle;

using TurnDemo = battletest::demo_floor_fixture;

TEST_F(TurnDemo, AHundredStepsCostSatietyAndRegenerate) {
    system_t* opened = open_second_floor(false);
    ASSERT_TRUE(opened);
    system_t& system = *opened;
    const auto player = system.party.current_player_unit();
    ASSERT_TRUE(player);
    data::latest_result().value.latest = -1;

    set_player_satiety(50);
    const double max_hp = player->max_hp();
    ASSERT_GT(max_hp, 4.0);
    (void)player->set_hp(std::floor(max_hp / 2.0), true);
    const double hp_before = player->hp();

    int32_t dir = 0, moved = 0;
    for (int step = 0; step < 100; ++step) {
        for (int turn = 0; turn < 8 && !logic::can_step(*player, dir, 0); ++turn) dir = (dir + 3) % 8;
        act::order_list_t orders;
        if (logic::can_step(*player, dir, 0)) {
            (void)logic::move_step(orders, *player, 0, 0, dir, true);
            ++moved;
        }
        act::order_list_t turn_orders = logic::player_turn_start(system);
        (void)turn_orders;
    }
    EXPECT_GT(moved, 50);
    EXPECT_LT(player_satiety(), 50) << "hunger";
    EXPECT_GE(player_satiety(), 40) << "one point per ten upkeeps at most";
    EXPECT_GT(player->hp(), hp_before) << "regeneration";
    EXPECT_LE(player->effective_hp(), max_hp);
}

}  // namespace turn_demo_test
