// The player's move command in the program's composition: on the demo floor
// it moves the player one cell in the commanded direction and hands back the
// move's orders.
#include "battle/floor/floor_setup.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/stratum_records.h"
#include "battle/system/system_units.h"
#include "battle/main/battle_main.h"
#include "battle/rules/cell_rules.h"
#include "battle/step/command_step.h"
#include "data/floor_tables.h"
#include "data/game_data.h"
#include "data/unit_table.h"
#include "engine/archive.h"
#include "demo_floor_fixture.h"
#include "engine/core_test_support.h"
#include "interface/actors/actor_table.h"
#include "interface/battle_showcase.h"
#include "program/registration.h"
#include "support/data_folder.h"
#include "support/demo_archive.h"

#include <gtest/gtest.h>

namespace {

using namespace dunvel;

class ProgramMove : public programtest::demo_floor_fixture {
protected:
    testsupport::data_folder folder;  // empty: everything comes from the archive
};

TEST_F(ProgramMove, ThePlayersMoveCommandMovesThePlayerOneCell) {
    Interface::advance_battle_showcase(1.0 / 60.0);
    battle::system_t* system = battle::running_system();
    ASSERT_NE(system, nullptr);
    const auto player = battle::party_of(*system).current_player_unit();
    ASSERT_NE(player, nullptr);
    int32_t direction = -1;
    for (int32_t d = 0; d < 8 && direction < 0; ++d)
        if (battle::logic::can_step(*player, d, 0)) direction = d;
    ASSERT_GE(direction, 0) << "the player is walled in";

    const battle::unit::rect_t before = player->cell_area();
    const battle::act::order_list_t orders =
        battle::logic::step_command(*player, battle::move_step_command(*player, direction), false, false);
    // Direction 0 is north (0, -1), then clockwise.
    const int32_t dx[8] = {0, 1, 1, 1, 0, -1, -1, -1}, dz[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
    EXPECT_EQ(player->cell_area().x0 - before.x0, dx[direction]) << "direction " << direction;
    EXPECT_EQ(player->cell_area().z0 - before.z0, dz[direction]) << "direction " << direction;
    EXPECT_FALSE(orders.empty());
}

}  // namespace
