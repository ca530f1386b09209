// The curse rain: its rate, its count limit, its disc, and one drop's
// streak and splash.
#include "galaxy_harness.h"

#include "effect/skills/curse_rain.h"

#include <algorithm>
#include <cmath>

namespace curse_rain_test {

using namespace effecttest;
using namespace efEffect;

using CurseRain = galaxy_harness;

const D3DXVECTOR3 kCentre(1.0f, 0.0f, -2.0f);

TEST_F(CurseRain, DropsFollowTimeAndALongFrameLandsThemTogether) {
    CCurseRain rain(kCentre, 1.0f);
    // The rain is a local variable, so it leaves the table that would otherwise own it, and the
    // test calls Update itself.
    rain.Unregister();
    EXPECT_TRUE(rain.Update(0.0));
    EXPECT_TRUE(pieces(2, "hit2").empty());
    rain.elapsed = 0.1;
    EXPECT_TRUE(rain.Update(0.1));
    const auto streaks = pieces(2, "hit2");
    // A step of 0.1 s brings 35 drops, which is 350 a second. Their elapsed of 0 below shows that
    // they start together and are not spread over the frame.
    ASSERT_EQ(streaks.size(), 35u);
    EXPECT_EQ(rain.drops, 35);
    for (const CBillboard* streak : streaks) {
        EXPECT_EQ(streak->elapsed, 0.0);
        EXPECT_EQ(streak->lifetime, 0.75);
    }
}

TEST_F(CurseRain, TheCountLimitCutsTheLastFrameShort) {
    CCurseRain rain(kCentre, 1.0f);
    rain.Unregister();
    // The step would add 35 drops and reach 725, but the limit is 700, so ten are made and Update
    // returns false to end the rain.
    rain.drops = 690;
    rain.elapsed = 1.1;
    EXPECT_FALSE(rain.Update(0.1));
    EXPECT_EQ(rain.drops, 700);
    EXPECT_EQ(pieces(2, "hit2").size(), 10u);
}

TEST_F(CurseRain, TheDiscHasARadiusOf22WhateverTheSize) {
    for (const float size : {0.5f, 3.0f}) {
        ReleaseAllEffects();
        CCurseRain rain(kCentre, size);
        rain.Unregister();
        // One step of 2 s makes the full 700 drops at once, enough for some to land close to the
        // rim.
        rain.elapsed = 2.0;
        EXPECT_FALSE(rain.Update(2.0));
        float reach = 0.0f;
        for (const CBillboard* streak : pieces(2, "hit2")) {
            const float* q = streak->tracks[kTrackPosition].a;
            EXPECT_FLOAT_EQ(q[1], 0.0f);
            reach = std::max(reach, std::hypot(q[0] - kCentre.x, q[2] - kCentre.z));
        }
        EXPECT_LE(reach, 22.0f + 1e-4f) << size;
        // The lower bound catches a disc that shrinks with the size, as the upper one catches a
        // disc that grows.
        EXPECT_GT(reach, 21.5f) << size;
    }
}

TEST_F(CurseRain, ADropFallsSlantwiseAndSplashesWhereItLands) {
    const D3DXVECTOR3 q(2.0f, 0.0f, 3.0f);
    SpawnCurseDrop(q, 30.0f, 10.0f, CCurseRain::kFallAngle, 0.75, 0.25);
    const auto streaks = pieces(2, "hit2");
    ASSERT_EQ(streaks.size(), 1u);
    // The streak starts 30 from its landing point, tilted 18 degrees from upright: 30 * sin 18° =
    // 9.27 sideways and 30 * cos 18° = 28.53 up.
    EXPECT_NEAR(streaks[0]->position.x - q.x, 9.27f, 0.01f) << "sideways towards +x";
    EXPECT_NEAR(streaks[0]->position.y - q.y, 28.53f, 0.01f) << "above";
    EXPECT_EQ(streaks[0]->elapsed, -0.25);
    const auto rings = pieces(2, "wind_00");
    ASSERT_EQ(rings.size(), 6u);
    // The rings wait for the delay of 0.25 s plus the fall of 0.75 s.
    EXPECT_EQ(rings[0]->elapsed, -1.0) << "when the streak lands";
    EXPECT_EQ(std::fabs(rings[0]->tracks[kTrackRotation].a[0]) >= 0.5f, true);
    EXPECT_EQ(pieces(2, "ball_03").size(), 4u);
    EXPECT_EQ(live<CEffectModel>().size(), 4u);
}

}  // namespace curse_rain_test
