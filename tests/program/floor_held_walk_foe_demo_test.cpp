// A held arrow on the demo's first floor walks on with a foe beside the
// player and following it: the floor's turns, the foe's steps and the
// pause when another foe comes into sight slow the walk, but the hold goes
// on stepping until the way ends, through the platform's key events.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"

#include <gtest/gtest.h>


namespace floor_held_walk_foe_demo_test {

using namespace playtest;
using namespace demo_steps;

struct outcome_t {
    int open = 0;          // free cells ahead of the player as the hold began
    int walked = 0;        // cells the hold walked
    int foe_behind = 0;    // the nearest foe's distance as the hold ended
    bool foe_beside = false;
};
outcome_t g_outcome;

play_t walk_with_a_foe(driver_t& d) {
    TAKE_THE_RIGHT_ROAD(d);
    PLAY_UNTIL(d, floor_with_player() != nullptr && player_may_act(), 900);
    for (int i = 0; i < 30; ++i) co_await d.frame();
    // Up to the nearest foe, until it stands beside the player.
    for (int turn = 0; turn < 40; ++turn) {
        const auto foe = nearest_enemy();
        PLAY_ASSERT(foe != nullptr);
        if (distance(cell_of(*foe), cell_of(*player())) <= 1) break;
        const arrow_t* toward = arrow_along_way(cell_of(*foe));
        if (!toward) toward = arrow_toward(cell_of(*foe));
        PLAY_ASSERT(toward != nullptr);
        STEP(d, *toward);
    }
    g_outcome.foe_beside = distance(cell_of(*nearest_enemy()), cell_of(*player())) <= 1;
    // Away along the longest straight way.
    const arrow_t* away = nullptr;
    for (int f = 0; f < 8; f += 2) {
        int open = 0;
        while (open < 12 && free_cell({cell_of(*player()).x + (open + 1) * kArrows[f].step.x,
                                       cell_of(*player()).z + (open + 1) * kArrows[f].step.z}))
            ++open;
        if (open > g_outcome.open) g_outcome.open = open, away = &kArrows[f];
    }
    PLAY_ASSERT(away != nullptr);
    const cell_t from = cell_of(*player());
    d.press(away->key);
    for (int i = 0; i < 5 * 60 && distance(from, cell_of(*player())) < g_outcome.open; ++i) co_await d.frame();
    d.release(away->key);
    PLAY_UNTIL(d, player_may_act(), 600);
    g_outcome.walked = distance(from, cell_of(*player()));
    g_outcome.foe_behind = distance(cell_of(*nearest_enemy()), cell_of(*player()));
}

class FloorHeldWalkFoe : public demo_program_test {};

TEST_F(FloorHeldWalkFoe, AHeldArrowWalksOnWithAFoeFollowing) {
    g_outcome = {};
    driver_t driver(&walk_with_a_foe);
    run(driver, 60 * 60 * 2);
    EXPECT_TRUE(driver.finished());
    EXPECT_TRUE(g_outcome.foe_beside);
    ASSERT_GE(g_outcome.open, 6) << "a way long enough to show a walk";
    EXPECT_EQ(g_outcome.walked, g_outcome.open) << "the hold stopped short of the way's end";
    EXPECT_LE(g_outcome.foe_behind, 2) << "the foe followed";
}

}  // namespace floor_held_walk_foe_demo_test
