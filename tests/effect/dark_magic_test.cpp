// The dark magic burst: without vortices only the ring and the central
// vortex; the vortices lie on a disc facing the camera (flat for a camera
// straight down or up), 0.05 s apart; the flash's sounds; a duration of 0
// bursting in the first frame that advances time.
#include "bomb_harness.h"

#include "effect/skills/dark_magic.h"
#include "support/effect_creator_recorder.h"

#include <cmath>

namespace dark_magic_test {

using namespace effecttest;
using namespace efEffect;
using testsupport::effect_creator_recorder;

class DarkMagic : public bomb_harness {
protected:
    // Starts with an update of no time, then steps at the given rate until the burst effect has
    // gone or 3 s have passed. It stops there, so the pieces made by the burst are still present
    // to be counted.
    static void run_out(double fps) {
        UpdateAllEffects(0.0);
        for (double t = 0.0; t < 3.0 && !live<CDarkMagic>().empty(); t += 1.0 / fps) UpdateAllEffects(1.0 / fps);
    }
};

const D3DXVECTOR3 kAt(1.0f, 2.0f, 3.0f);

TEST_F(DarkMagic, WithoutVorticesOnlyTheRingAndTheCentralVortex) {
    // The recorder notes the calls made to the effect creators, so the tests can read the
    // parameters of each vortex from its record.
    effect_creator_recorder recorder;
    new CDarkMagic(kAt, false, 0, false, 1.0, 2.0f);
    // These two sounds are due on construction, before any update. The list at the end of the test
    // holds them again, followed by the three of the burst.
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef075", "ef109"}));
    run_out(60.0);
    const auto vortices = recorder.calls_of(EffectCreator::CBlackHole);
    ASSERT_EQ(vortices.size(), 1u);
    EXPECT_EQ(vortices[0].record.position, kAt);
    EXPECT_FLOAT_EQ(vortices[0].record.scale.x, 2.0f);
    EXPECT_FLOAT_EQ(vortices[0].record.value.AsFloat(), 2.0f);
    EXPECT_EQ(vortices[0].record.start, 0.0);
    EXPECT_EQ(pieces(5, "circle_11").size(), 1u);
    EXPECT_TRUE(pieces(6, "circle_04").empty());
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef075", "ef109", "ef098", "ef153", "ef073"}));
}

TEST_F(DarkMagic, TheVorticesLieOnADiscFacingTheCamera) {
    // The first two views are straight down and straight up, where the disc must lie flat; the
    // others are level or slanted. Each has length 1: for the last, 0.2304 + 0.36 + 0.4096 = 1.
    const D3DXVECTOR3 views[] = {{0.0f, -1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.6f, -0.8f, 0.0f},
                                 {0.48f, 0.6f, -0.64f}};
    for (const D3DXVECTOR3& view : views) {
        SCOPED_TRACE(testing::Message() << view.x << " " << view.y << " " << view.z);
        ReleaseAllEffects();
        effect_creator_recorder recorder;
        GetEffectView().direction = view;
        new CDarkMagic(kAt, true, 16, false, 1.0, 2.0f);
        run_out(60.0);
        const auto vortices = recorder.calls_of(EffectCreator::CBlackHole);
        ASSERT_EQ(vortices.size(), 17u);
        // Sixteen of the seventeen calls are the vortices on the disc. The last one is left out of
        // these checks.
        for (size_t i = 0; i < 16; ++i) {
            const D3DXVECTOR3 offset = vortices[i].record.position - kAt;
            // A dot product of 0 with the view direction means that the offset lies in the plane
            // facing the camera; the length check then keeps it within the radius of 2.
            EXPECT_NEAR(D3DXVec3Dot(&offset, &view), 0.0f, 1e-4f);
            EXPECT_LE(D3DXVec3Length(&offset), 2.0f + 1e-4f);
            if (view.x == 0.0f && view.z == 0.0f) {
                EXPECT_FLOAT_EQ(offset.y, 0.0f) << "flat";
            }
            // A negative start is a wait, so the vortices follow each other in call order: the
            // first starts at once and the sixteenth after 0.75 s.
            EXPECT_NEAR(vortices[i].record.start, -0.05 * static_cast<double>(i), 1e-12);
            EXPECT_GE(vortices[i].record.scale.x, 0.6f);
            EXPECT_LT(vortices[i].record.scale.x, 0.8f + 1e-6f);
        }
    }
}

TEST_F(DarkMagic, TheFlashAddsItsSoundsAndItsWhiteRing) {
    effect_creator_recorder recorder;
    new CDarkMagic(kAt, true, 20, true, 1.0, 2.0f);
    run_out(15.0);
    // Twenty vortices on the disc and the central one.
    EXPECT_EQ(recorder.calls_of(EffectCreator::CBlackHole).size(), 21u);
    EXPECT_EQ(pieces(6, "circle_04").size(), 1u);
    // The flash adds ef104 ahead of the burst's three sounds and five more after them, so the
    // order matters here as well as the names.
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef075", "ef109", "ef104", "ef098", "ef153", "ef073", "ef931",
                                                  "ef077b", "ef044", "ef082", "ef147"}));
}

TEST_F(DarkMagic, ADurationOfNothingBurstsInTheFirstFrameThatAdvances) {
    // A negative duration must act like 0.
    for (const double duration : {0.0, -1.0}) {
        SCOPED_TRACE(duration);
        ReleaseAllEffects();
        effect_creator_recorder recorder;
        new CDarkMagic(kAt, false, 0, false, duration, 2.0f);
        UpdateAllEffects(0.0);
        // Even repeated updates of no time must leave the effect alive and nothing created; the
        // burst waits for the first step above 0.
        UpdateAllEffects(0.0);
        EXPECT_EQ(live<CDarkMagic>().size(), 1u);
        EXPECT_TRUE(recorder.calls.empty());
        UpdateAllEffects(1.0 / 60.0);
        EXPECT_TRUE(live<CDarkMagic>().empty());
        EXPECT_EQ(recorder.calls_of(EffectCreator::CBlackHole).size(), 1u);
    }
}

TEST_F(DarkMagic, ItBurstsInTheFrameThatReachesItsDuration) {
    for (const double fps : {60.0, 15.0}) {
        SCOPED_TRACE(fps);
        ReleaseAllEffects();
        effect_creator_recorder recorder;
        new CDarkMagic(kAt, false, 0, false, 1.0, 2.0f);
        UpdateAllEffects(0.0);
        double t = 0.0;
        while (!live<CDarkMagic>().empty() && t < 2.0) {
            // Checked before each step, so a vortex created ahead of the burst fails here rather
            // than being hidden in the final count.
            EXPECT_TRUE(recorder.calls.empty());
            UpdateAllEffects(1.0 / fps);
            t += 1.0 / fps;
        }
        // One second is a whole number of frames at both rates, 60 and 15, so the burst should
        // fall on 1.0 exactly; the margin covers the rounding of the repeated additions.
        EXPECT_NEAR(t, 1.0, 1e-9);
        EXPECT_EQ(recorder.calls.size(), 1u);
    }
}

}  // namespace dark_magic_test
