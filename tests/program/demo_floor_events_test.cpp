// The demo's hall as a player meets its floor objects and events: the floor
// holds a pressure plate and the stairs; a kotodama the battle hands over is
// answered by the story while the floor runs; the plate gives way under the
// player's feet and the battle log says so; the stairs ask before the floor
// ends.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"
#include "play_log.h"
#include "battle/floor/lower.h"
#include "battle/floor/lower_index.h"
#include "battle/floor/player_unit.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_presentation.h"
#include "battle/main/battle_main.h"
#include "data/run_records.h"
#include "engine/process.h"
#include "interface/hud/cockpit.h"
#include "interface/implement.h"
#include "interface/screen.h"
#include "script/host/script_vars.h"
#include "support/drawn_text_recorder.h"
#include "ui/framed_menu.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace demo_floor_events_test {

using namespace playtest;
using namespace demo_steps;
namespace battle = dunvel::battle;

constexpr int32_t kPlate = 0x1000A28;

cell_t object_of_floor(int32_t kind) {
    for (const auto& entry : battle::lowers_of(*battle::running_system()).entries())
        if (entry.object && entry.object->info_id() == kind) return {entry.object->x, entry.object->z};
    return {-1, -1};
}

play_t play_floor_events(driver_t& d) {
    TAKE_THE_RIGHT_ROAD(d);
    PLAY_UNTIL(d, floor_with_player() != nullptr && player_may_act(), 900);
    const cell_t plate = object_of_floor(kPlate);
    PLAY_ASSERT(plate.x >= 0);
    PLAY_ASSERT(object_of_floor(kStairs).x >= 0);

    // A kotodama granted on the floor (number 5, grade 10) is handed over.
    dunvel::data::dungeon2_data().kotodama.push_back({0x08A00005, 0});
    PLAY_UNTIL(d, GetScriptVar("BtlArg0") == 5, 600);
    EXPECT_EQ(GetScriptVar("BtlArg1"), 10);
    EXPECT_TRUE(dunvel::data::dungeon2_data().kotodama.empty());
    PLAY_UNTIL(d, player_may_act(), 600);

    // The plate under the player's feet.
    if (!(cell_of(*player()) == plate)) WALK_ONTO(d, plate);
    PLAY_UNTIL(d, battle_log().find("The pressure plate") != std::string::npos, 600);
    EXPECT_NE(battle_log().find("gave way underfoot"), std::string::npos) << battle_log();
    PLAY_UNTIL(d, player_may_act(), 600);

    // The stairs ask; yes ends the floor, and the story answers the kotodama.
    const cell_t stairs = object_of_floor(kStairs);
    WALK_ONTO(d, stairs);
    PLAY_UNTIL(d, main_object() && !main_object()->wait_list.empty(), 120);
    // The box shows its question and both answers: what the fonts were
    // handed while it stood open.
    dunvel::testing_support::drawn_text_recorder drawn;
    for (int i = 0; i < 10; ++i) co_await d.frame();
    for (const char* row : {"  Take the stairs down? The way back up is lost once you go.", "  Yes, go down", "  No"})
        EXPECT_TRUE(drawn.drew_since(0, row)) << row << " among " << ::testing::PrintToString(drawn.texts_since(0));
    d.tap(kEnter);
    PLAY_UNTIL(d, GetScriptVar("EventHeard") == 5, 600);
}

class DemoFloorEvents : public demo_program_test {};

TEST_F(DemoFloorEvents, ThePlateGivesWayAndTheStoryAnswersAKotodama) {
    play_log_t log;
    driver_t driver(&play_floor_events);
    run(driver, 60 * 60 * 10);
    EXPECT_TRUE(driver.finished());
    EXPECT_NO_LOG_FAULTS(log);
}

}  // namespace demo_floor_events_test
