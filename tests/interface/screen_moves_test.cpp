// The battle screen's motion operations play on the actor: an attack's step
// carries the figure out and brings it home, a toss lifts it and sets it down,
// a dash reaches its turn point and comes back to its cell.
#include "actor_fixture.h"

#include "interface/screen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace screen_moves_test {

using namespace dunvel;
using namespace dunvel::screen_testing;

struct screen_moves : actor_fixture {
    std::shared_ptr<Interface::screen_t> screen =
        std::make_shared<Interface::screen_t>(core.get(), core.get(), &requests, nullptr);
    std::shared_ptr<Interface::actor_t> actor;

    screen_moves() {
        load("1 \"S\" 9 \"\" \"\" 0 0 1 0 0 0 1 1 0\n");
        // Unit 7 on cell (2, 3): world (-15, 0, 0) on the 10 x 8 floor.
        actor = screen->facade().implement->add_actor(init(7, 1, 2, 3));
    }
    ~screen_moves() override {
        actor.reset();
        screen.reset();
    }
    // Starts the command on the main lane and steps frames until it ends;
    // calls `seen` with the figure's position after each frame.
    template <class F> void play(const battle::command_t& command, F seen) {
        screen->facade().main_driver()->push(command);
        for (int i = 0; i < 600 && !command->finished(); ++i) {
            step(1.0 / 60.0);
            seen(actor->logical);
        }
        ASSERT_TRUE(command->finished());
    }
};

TEST_F(screen_moves, AStepLeavesTheCellAndComesHome) {
    ASSERT_TRUE(actor);
    const D3DXVECTOR3 home = actor->logical;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Direction 2 (+x on the grid), 0.45 of a cell: the step point is 2.25
    // world units east of home.
    float farthest = 0.0f;
    play(screen->step(7, {2, 3, 3, 4}, 2, 0, 0.0f, nan, 0.1, 0.3, nan, 0.45f, {}),
         [&](const D3DXVECTOR3& at) { farthest = std::max(farthest, at.x - home.x); });
    EXPECT_GT(farthest, 1.0f);
    EXPECT_LE(farthest, 2.25f + 1e-4f);
    EXPECT_EQ(actor->logical, home);
}

TEST_F(screen_moves, ATossLiftsTheFigureAndSetsItDown) {
    ASSERT_TRUE(actor);
    float highest = 0.0f;
    play(screen->toss(7, 3.0f, 0.0f, 0.0f, 0.25, 0.25),
         [&](const D3DXVECTOR3& at) { highest = std::max(highest, at.y); });
    EXPECT_NEAR(highest, 3.0f, 0.05f);
    EXPECT_NEAR(actor->logical.y, 0.0f, 1e-4f);
}

TEST_F(screen_moves, ADashReachesItsTurnPointAndReturnsToItsCell) {
    ASSERT_TRUE(actor);
    const D3DXVECTOR3 home = actor->logical;
    float farthest = 0.0f;
    // Out to grid point (4, 3), ten world units east, and back.
    play(screen->recipro(7, {2, 3, 3, 4}, {4.0f, 3.0f}, 0.1, 0.05, 0.1),
         [&](const D3DXVECTOR3& at) { farthest = std::max(farthest, at.x - home.x); });
    EXPECT_NEAR(farthest, 10.0f, 1e-3f);
    EXPECT_EQ(actor->logical, home);
}

}  // namespace screen_moves_test
