// The showcase's walk window in the running demo: Z opens it over the demo
// field, whose collision mesh the figure walks on; it stays on the mesh,
// turns at the walls and keeps moving, and Z closes it again. The program
// runs as in the end-to-end play (demo_program.h), driven through the
// platform's key events.
#include "demo_program.h"
#include "play_driver.h"
#include "play_log.h"

#include "app/showcase/showcase_walk.h"
#include "app/showcase/sound_showcase.h"
#include "engine/process.h"
#include "field/collision_mesh.h"
#include "field/field_obj.h"
#include "platform/testing.h"
#include "script/host/story_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace demo_walk_test {

using namespace playtest;

constexpr int kSecond = 60;
constexpr int kZ = 0x1D;  // keyboard usage code

// The null device keeps no record of the draws: two field windows a frame
// for seconds would pile them up.
class DemoWalk : public demo_program_test {
protected:
    void SetUp() override {
        demo_program_test::SetUp();
        platform::testing::record_null_draws(false);
    }
    void TearDown() override {
        platform::testing::record_null_draws(true);
        demo_program_test::TearDown();
    }
};

bool page_waits() { return Story().click_wait != 0 && CProcess::IsTopProcess("Script"); }

play_t walk_the_field(driver_t& d) {
    PLAY_UNTIL(d, page_waits(), 600);
    dunvel::startup::PushSoundShowcase();
    for (int i = 0; i < 2 * kSecond; ++i) co_await d.frame();
    EXPECT_EQ(dunvel::startup::ShownShowcaseWalk(), nullptr);
    d.tap(kZ);
    co_await d.frame();
    co_await d.frame();
    const dunvel::startup::showcase_walk_t* walk = dunvel::startup::ShownShowcaseWalk();
    EXPECT_NE(walk, nullptr);
    if (!walk) co_return;
    if (!walk->collision() || !walk->field()) {
        ADD_FAILURE() << "the walk window lacks its collision mesh or its field";
        co_return;
    }
    EXPECT_NE(walk->collision()->name.find("field01wayB.x"), std::string::npos);
    EXPECT_EQ(walk->collision()->FaceCount(), 668u);
    EXPECT_EQ(walk->field()->maps.size(), 1u);
    const D3DXVECTOR3 start = walk->body().position;
    int turns = 0;
    float heading_x = 0.0f;
    D3DXVECTOR3 last = start;
    for (int i = 0; i < 12 * kSecond; ++i) {
        co_await d.frame();
        const dunvel::field::CollisionBody& body = walk->body();
        EXPECT_TRUE(walk->collision()->ValidFace(body.face)) << "frame " << i;
        // Inside the field's floor, a radius from its edge.
        EXPECT_LE(std::fabs(body.position.x), 9.4f + 0.05f);
        EXPECT_LE(std::fabs(body.position.z), 9.4f + 0.05f);
        const float dx = body.position.x - last.x;
        if (std::fabs(dx) > 1e-4f && (dx > 0) != (heading_x > 0)) ++turns;
        if (std::fabs(dx) > 1e-4f) heading_x = dx;
        last = body.position;
    }
    EXPECT_GT(turns, 0);
    const D3DXVECTOR3 moved = last - start;
    EXPECT_GT(D3DXVec3Length(&moved), 1.0f);
    d.tap(kZ);
    co_await d.frame();
    co_await d.frame();
    EXPECT_EQ(dunvel::startup::ShownShowcaseWalk(), nullptr);
    EXPECT_EQ(dunvel::field::CurrentCollision(), nullptr);
}

TEST_F(DemoWalk, TheFigureWalksOnTheCollisionMeshAndTurnsAtWalls) {
    play_log_t log;
    driver_t driver(&walk_the_field);
    run(driver, 60 * 60 * 3);
    EXPECT_TRUE(driver.finished());
    EXPECT_NO_LOG_FAULTS(log);
}

}  // namespace demo_walk_test
