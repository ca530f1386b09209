// The party's defeat in the real program: the demo started headless and
// played by key presses into its first floor, where the leader, kept below
// one slime hit's worth of HP, walks at the slimes until one fells it. The
// fall records the defeat (result 3) and takes the leader off the floor; the
// battle asks its lose question, ends and hands the story back, and the
// story tells the lost ending, runs the staff roll and returns to the title.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"

#include "battle/floor/player_unit.h"
#include "battle/system/system_units.h"
#include "battle/main/battle_main.h"
#include "data/sections.h"
#include "engine/process.h"
#include "script/message/message_log.h"
#include "script/host/script_vars.h"
#include "support/drawn_text_recorder.h"
#include "ui/framed_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace party_defeat_play_test {

using namespace playtest;
using namespace demo_steps;
namespace battle = dunvel::battle;

bool party_defeated() { return dunvel::data::latest_result().value.latest == 3; }

// Whether a page of the message log holds the text.
bool logged(const std::string& part) {
    const MessageLog& log = GetMessageLog();
    for (size_t i = 0; i < log.count(); ++i)
        for (const std::string& line : log.entry(i).lines)
            if (line.find(part) != std::string::npos) return true;
    return false;
}

play_t play_to_defeat(driver_t& d) {
    TAKE_THE_RIGHT_ROAD(d);
    PLAY_UNTIL(d, floor_with_player() != nullptr && player_may_act(), 900);

    // The leader walks at the slimes with 3 HP left each turn; a slime's
    // hit (4) fells it.
    for (int turn = 0; turn < 60 && !party_defeated(); ++turn) {
        PLAY_ASSERT(player() != nullptr && nearest_enemy() != nullptr);
        (void)player()->set_hp(3.0, false);
        const arrow_t* arrow = arrow_toward(cell_of(*nearest_enemy()));
        PLAY_ASSERT(arrow != nullptr);
        const cell_t from = cell_of(*player());
        const uint32_t started = player_turn();
        d.press(arrow->key);
        if (arrow->second) d.press(arrow->second);
        PLAY_UNTIL(d, party_defeated() || !(cell_of(*player()) == from) || player_turn() != started, 120);
        d.release(arrow->key);
        if (arrow->second) d.release(arrow->second);
        PLAY_UNTIL(d, party_defeated() || player_may_act(), 600);
    }
    PLAY_ASSERT(party_defeated());
    EXPECT_EQ(dunvel::data::latest_result().value.value, 100) << "the slime is the defeater";

    // The fallen leader has left the floor: the main object asks its lose
    // question ("... has fallen."); answered, the battle ends once its
    // presentation has played out, and the story takes the lost ending.
    PLAY_UNTIL(d, main_object() == nullptr || !main_object()->wait_list.empty(), 900);
    PLAY_ASSERT(battle::running_system() != nullptr);
    EXPECT_FALSE(battle::party_of(*battle::running_system()).has_player()) << "the leader left the floor";
    {
        // The question and both its answers are on screen.
        dunvel::testing_support::drawn_text_recorder drawn;
        for (int i = 0; i < 10; ++i) co_await d.frame();
        for (const char* row : {"  Hina has fallen. Look back over the battle log?", "  Yes, show the log", "  No"})
            EXPECT_TRUE(drawn.drew_since(0, row)) << row << " among " << ::testing::PrintToString(drawn.texts_since(0));
    }
    for (int answer = 0; answer < 20 && main_object() != nullptr; ++answer) {
        for (int i = 0; i < 15; ++i) co_await d.frame();
        if (main_object() != nullptr) d.tap(kEscape);
    }
    PLAY_UNTIL(d, battle::running_system() == nullptr, 900);
    READ_PAGES_UNTIL(d, logged("The traveller wakes on the road"));
    EXPECT_EQ(GetScriptVar("Won"), 0);
    EXPECT_FALSE(logged("The last stairs lead out"));
    // The lost ending ends as the won one: the staff roll, then the title.
    READ_PAGES_UNTIL(d, CProcess::FindProcess("Staffroll") != nullptr);
    PLAY_UNTIL(d, title_on_top(), 60 * 60);
}

class DemoPartyDefeat : public demo_program_test {};

TEST_F(DemoPartyDefeat, ASlimeFellsTheLeaderAndTheStoryTakesTheLostEnding) {
    driver_t driver(&play_to_defeat);
    run(driver, 60 * 60 * 10);
    EXPECT_TRUE(driver.finished()) << "the play ended within the program's frames";
}

}  // namespace party_defeat_play_test
