/*
 * Checks the full-screen flash and the flying item by their timing. A flash is first stepped
 * alone, with its alpha and state read directly, and later put on the core, where the fixture's
 * steps drive it and the test sees only its box among the draw nodes. The item runs on the core
 * from the start, and the recorded figure shows its arc. For effects on the core, weak pointers
 * tell when they have gone, so the test itself must not own them.
 */
#include "actor_fixture.h"

#include "engine/core.h"
#include "interface/effects/screen_flash.h"
#include "ui/widget_boxes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace screen_flash_test {

using namespace dunvel;
using Interface::ScreenFlashSpeed;
using Interface::white_t;

// Steps a flash by `dt` until it is done; the times at which its alpha first
// reached 1, first fell below 1 again and at which it ended.
struct flash_times_t {
    // A value of -1 means not reached; the first time noted is one step, so a real one is not
    // negative.
    double full = -1.0, falling = -1.0, done = -1.0;
};
flash_times_t run_flash(white_t& flash, double dt) {
    flash_times_t out;
    double t = 0.0;
    // The cap makes a flash that never ends return with `done` at -1, which fails the checks
    // instead of hanging.
    for (int i = 0; i < 10000 && out.done < 0.0; ++i) {
        const bool done = flash.step(dt);
        t += dt;
        if (out.full < 0.0 && flash.box->alpha >= 1.0) out.full = t;
        // Needs `full` first: alpha is below 1 while it rises too, and that must not count as the
        // fall.
        if (out.full >= 0.0 && out.falling < 0.0 && flash.box->alpha < 1.0) out.falling = t;
        if (done) out.done = t;
    }
    return out;
}

TEST(ScreenFlash, EachSpeedRisesHoldsAndFadesForItsPhases) {
    const double frame = 1.0 / 60.0;
    // The times add up: normal rises for 0.1 s, holds for 0.1 and fades for the 0.3 passed in,
    // ending at 0.5; slow holds for 0.3 instead.
    const struct {
        ScreenFlashSpeed speed;
        double full, falling, done;
    } cases[] = {
        {ScreenFlashSpeed::normal, 0.1, 0.2, 0.5},
        {ScreenFlashSpeed::slow, 0.1, 0.4, 0.7},
        {ScreenFlashSpeed::sudden, frame, 2 * frame, 0.3},
    };
    for (const auto& c : cases) {
        white_t flash(c.speed, 0.3);
        const flash_times_t got = run_flash(flash, frame);
        // Dropping the time left over at each phase change may cost a frame each.
        EXPECT_NEAR(got.full, c.full, 1.5 * frame) << static_cast<int>(c.speed);
        EXPECT_NEAR(got.falling, c.falling, 3.5 * frame) << static_cast<int>(c.speed);
        EXPECT_NEAR(got.done, c.done, 4.5 * frame) << static_cast<int>(c.speed);
        EXPECT_EQ(flash.box->alpha, 0.0);
        EXPECT_EQ(flash.state, 4);
    }
}

TEST(ScreenFlash, ALongStepEndsOnePhaseOnlyAndAZeroDurationFadesAtOnce) {
    white_t slow(ScreenFlashSpeed::slow, 0.3);
    // 0.25 s is 0.15 more than the rise takes. The excess is dropped, so the hold begins with
    // nothing elapsed.
    EXPECT_FALSE(slow.step(0.25));
    EXPECT_EQ(slow.state, 2);
    EXPECT_EQ(slow.elapsed, 0.0);
    EXPECT_EQ(slow.box->alpha, 1.0);

    white_t sudden(ScreenFlashSpeed::sudden, 0.0);
    EXPECT_TRUE(sudden.step(1.0 / 60.0));
    EXPECT_EQ(sudden.box->alpha, 0.0);
}

struct FlyingItem : screen_testing::actor_fixture {};

TEST_F(FlyingItem, ArcsFiveUnitsUpAtTheMiddleAndLandsAtTheEnd) {
    EffectParam record;
    record.position = D3DXVECTOR3(0.0f, 2.0f, 0.0f);
    record.target = D3DXVECTOR3(10.0f, 2.0f, 4.0f);
    record.value = EffectValue::FromFloat(1.0f);
    record.value2 = EffectValue::FromFloat(5.0f);
    record.scale.x = 1.5f;
    std::weak_ptr<Interface::fly_appearance_t> item = Interface::play_fly_appearance(core.get(), record, "ITEM005");
    ASSERT_EQ(figures.built.size(), 1u);
    EXPECT_EQ(figures.requests, std::vector<std::string>{"S BATTLE\\ITEM 1.5"});
    auto& figure = *figures.built[0];
    EXPECT_EQ(figure.calls.front(), "passive ITEM005 0 0");
    EXPECT_FLOAT_EQ(figure.position.y, 2.0f);
    EXPECT_FLOAT_EQ(figure.scale[0], 1.0f);

    // 50 steps of 0.01 s are half of the 1 s in `value`: x is midway from 0 to 10, and y is 2 plus
    // the 5 in `value2`.
    for (int i = 0; i < 50; ++i) step(0.01);  // half way
    EXPECT_NEAR(figure.position.x, 5.0f, 1e-3f);
    EXPECT_NEAR(figure.position.y, 7.0f, 1e-3f);
    EXPECT_NEAR(figure.scale[0], 1.25f, 1e-4f);
    EXPECT_NEAR(figure.scale[1], 1.25f, 1e-4f);
    EXPECT_FALSE(item.expired());

    for (int i = 0; i < 60 && !item.expired(); ++i) step(0.01);
    EXPECT_TRUE(item.expired());
    EXPECT_EQ(figure.position, record.target);
    EXPECT_NEAR(figure.scale[0], 1.0f, 1e-5f);
}

TEST_F(FlyingItem, AFlashOnTheCoreDrawsItsBoxUntilItHasEnded) {
    Interface::playScreenFlash(core.get(), ScreenFlashSpeed::sudden, 0.1);
    std::weak_ptr<widget::solid_box_t> box;
    for (const auto& entry : core->draw_nodes().entries)
        if (const auto found = std::dynamic_pointer_cast<widget::solid_box_t>(entry.lock())) {
            EXPECT_EQ(found->priority(), white_t::box_priority);
            EXPECT_EQ(found->color, 0xFFFFFFFFu);
            box = found;
        }
    ASSERT_FALSE(box.expired());
    step(1.0 / 60.0, false);  // a step that does not run changes nothing
    // A running step would have brought a sudden flash to alpha 1.
    EXPECT_EQ(box.lock()->alpha, 0.0);
    for (int i = 0; i < 20; ++i) step(1.0 / 60.0);
    EXPECT_TRUE(box.expired());
}

}  // namespace screen_flash_test
