// Single steps on the demo's first floor with the arrow keys, through the
// platform's key events: a press the key buffer saw gives one step even
// when it was let go before the next poll; a tap as a player makes it (one
// to fifteen frames) gives exactly one; a held key takes its first step at
// once, pauses longer than a tap before the second, and then walks on at a
// steady pace a player can stop.
#include "demo_program.h"
#include "demo_steps.h"
#include "floor_keys_play.h"
#include "play_driver.h"

#include "battle/floor/player_unit.h"
#include "battle/main/battle_main.h"
#include "engine/process.h"
#include "interface/implement.h"
#include "interface/screen.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace floor_step_keys_demo_test {

using namespace playtest;
using namespace demo_steps;


std::vector<std::string> g_faults;
std::vector<int> g_held_steps;

play_t step_by_taps(driver_t& d) {
    TAKE_THE_RIGHT_ROAD(d);
    PLAY_UNTIL(d, floor_with_player() != nullptr && player_may_act(), 900);
    for (int i = 0; i < 30; ++i) co_await d.frame();
    clear_enemies();
    const std::optional<int32_t> facing = open_facing(8);
    PLAY_ASSERT(facing.has_value());
    // Each tap goes out along the open line and the next comes back.
    int32_t direction = *facing;
    auto report = [&](const std::string& what, int steps, int wanted) {
        if (steps != wanted) g_faults.push_back(what + ": " + std::to_string(steps) + " steps, not " + std::to_string(wanted));
    };
    {
        // Down and up again between two polls.
        const cell_t from = cell_of(*player());
        const int key = kArrows[direction].key;
        platform::testing::inject_key(dunvel::startup::AppState().main_window, key, true);
        platform::testing::inject_key(dunvel::startup::AppState().main_window, key, false);
        for (int i = 0; i < 60; ++i) co_await d.frame();
        PLAY_UNTIL(d, player_may_act(), 600);
        report("a press let go before the next poll", distance(from, cell_of(*player())), 1);
        direction = (direction + 4) % 8;
    }
    for (const int frames : {1, 2, 4, 6, 9, 15}) {
        const cell_t from = cell_of(*player());
        const int key = kArrows[direction].key;
        d.press(key);
        for (int i = 0; i < frames; ++i) co_await d.frame();
        d.release(key);
        for (int i = 0; i < 60; ++i) co_await d.frame();
        PLAY_UNTIL(d, player_may_act(), 600);
        report("a tap of " + std::to_string(frames) + " frame(s)", distance(from, cell_of(*player())), 1);
        direction = (direction + 4) % 8;
    }
    // Held out along the open line: the frames each step of the hold took.
    {
        const int key = kArrows[*facing].key;
        cell_t at = cell_of(*player());
        int since = 0;
        d.press(key);
        for (int i = 0; i < 60 && g_held_steps.size() < 5; ++i) {
            co_await d.frame();
            ++since;
            if (!(cell_of(*player()) == at)) {
                g_held_steps.push_back(since);
                since = 0;
                at = cell_of(*player());
            }
        }
        d.release(key);
    }
}

class FloorStepKeys : public demo_program_test {};

TEST_F(FloorStepKeys, ATapIsOneStepAndAHoldWalksAtAPace) {
    driver_t driver(&step_by_taps);
    run(driver, 60 * 60 * 2);
    EXPECT_TRUE(driver.finished());
    EXPECT_TRUE(g_faults.empty()) << ::testing::PrintToString(g_faults);
    // Frames from the press to the first step, then between steps: the
    // first as a tap's, the second after a pause, the rest evenly spaced
    // at no more than eight cells a second.
    ASSERT_EQ(g_held_steps.size(), 5u) << ::testing::PrintToString(g_held_steps);
    EXPECT_LE(g_held_steps[0], 6);
    EXPECT_GE(g_held_steps[1], 15);
    for (size_t i = 2; i < g_held_steps.size(); ++i) {
        EXPECT_GE(g_held_steps[i], 7) << i;
        EXPECT_LE(g_held_steps[i], 9) << i;
    }
}

}  // namespace floor_step_keys_demo_test
