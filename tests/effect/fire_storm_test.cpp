// The fire storm: the opening alone in the first frame, a long frame's
// spiral steps and puffs, the step and ember counters capped, the small
// storm's scale and time; the ember burst and the rising smoke.
#include "column_harness.h"

#include "effect/skills/fire_storm.h"

namespace fire_storm_test {

using namespace effecttest;
using namespace efEffect;

using FireStorm = column_harness;

// Drives the storm with frames of chosen length and checks what it spawns and how far its counters
// get. A zero-length step comes first in the longer runs, so the opening is done before time
// counts. The storm leaves the live list when it ends, so its counters must be read while it is
// still there. The last tests call the ember burst and the rising smoke directly and read their
// tracks.
const D3DXVECTOR3 kAt(0.0f, 0.0f, 0.0f);

TEST_F(FireStorm, TheFirstFramePlaysTheOpeningOnly) {
    new CFireStorm(kAt, true, 1.0f);
    step(1.0 / 60.0);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef077", "ef933", "ef803", "ef063", "ef064", "ef072"}));
    // The three models are staggered by 0.1 s; sorting the delays keeps the check independent of
    // the order in which they were made.
    std::vector<double> delays;
    for (CEffectModel* m : live<CEffectModel>()) delays.push_back(m->elapsed);
    std::sort(delays.begin(), delays.end());
    ASSERT_EQ(delays.size(), 3u);
    EXPECT_NEAR(delays[0], -0.2, 1e-12);
    EXPECT_NEAR(delays[1], -0.1, 1e-12);
    EXPECT_NEAR(delays[2], 0.0, 1e-12);
    EXPECT_TRUE(pieces(5, "wind_00").empty());
    EXPECT_TRUE(pieces(5, "smoke_00").empty());
}

// One long frame must catch up on the spiral steps it spans instead of making just one: 15 steps
// of three wisps give 45.
TEST_F(FireStorm, AFifteenthOfASecondMakesFifteenStepsAndNinePuffs) {
    auto* storm = new CFireStorm(kAt, false, 1.0f);
    step(0.0);
    step(1.0 / 15.0);
    EXPECT_EQ(storm->steps_done, 15);
    EXPECT_EQ(fresh(5, "wind_00"), 45) << "three wisps a step";
    EXPECT_EQ(fresh(5, "smoke_00"), 9);
    EXPECT_EQ(storm->ember_bursts, 0u);
    for (const CBillboard* b : pieces(5, "wind_00")) {
        EXPECT_EQ(b->tracks[kTrackPosition].a[2], 0.3f) << "the orbit radius, width / 20";
        EXPECT_GE(b->param.position.y, 0.0f);
        // A wisp's height follows the step it belongs to: after 15 of 36 steps it lies below 12 ×
        // 15 / 36 = 5.
        EXPECT_LT(b->param.position.y, 12.0f * 15.0f / 36.0f);
    }
}

TEST_F(FireStorm, TheCountersStopAtTheTotalAndAtSixBursts) {
    struct Case {
        float scale;
        int32_t total;
        uint32_t bursts;
    };
    // The total is 36 times the scale, cut to a whole number: 5.0 gives 180, and 0.02 gives 0.72
    // and so 0 steps. The large storm would have time for more bursts but stops at six.
    for (const Case c : {Case{1.0f, 36, 5}, Case{5.0f, 180, 6}, Case{0.02f, 0, 3}}) {
        auto* storm = new CFireStorm(kAt, false, c.scale);
        EXPECT_EQ(storm->steps_total, c.total);
        int32_t steps = 0;
        uint32_t bursts = 0;
        step(0.0);
        while (!live<CFireStorm>().empty()) {
            // Copies the counters before the step, because that step may end the storm and the
            // pointer must not be read afterwards.
            steps = storm->steps_done;
            bursts = storm->ember_bursts;
            EXPECT_LE(steps, c.total);
            EXPECT_LE(bursts, 6u);
            step(1.0 / 15.0);
        }
        EXPECT_EQ(steps, c.total) << c.scale;
        // The storm without steps ends at 0.4 s, in the frame of its fourth
        // burst or the one after, as the summed steps round.
        EXPECT_NEAR(bursts, c.bursts, c.total == 0 ? 1u : 0u) << c.scale;
        ReleaseAllEffects();
    }
}

// The small storm takes a record scale of 7 as its own scale 1, and so gets the 36 steps of a full
// storm.
TEST_F(FireStorm, TheSmallStormOfScaleSevenTakesThirtySixStepsAndAHalfSecond) {
    EffectParam record;
    record.scale = D3DXVECTOR3(7.0f, 7.0f, 7.0f);
    CFireStorm* storm = CreateFireStormSmall(record);
    EXPECT_EQ(storm->scale, 1.0f);
    EXPECT_EQ(storm->steps_total, 36);
    EXPECT_FALSE(storm->blue);
    int frames = 0;
    step(0.0);
    while (!live<CFireStorm>().empty()) {
        step(1.0 / 60.0);
        ++frames;
    }
    // 0.544 × 60 is 32.6, so the storm ends in the 33rd frame; the zero-length step is not
    // counted.
    EXPECT_EQ(frames, 33) << "0.544 s at 60 fps";
}

TEST_F(FireStorm, AnEmberBurstShootsAGlowUpAndThrowsEightEmbers) {
    SpawnEmberBurst(kAt, true, 1.0f, 9.0f, 1.0);
    const auto glows = pieces(5, "ball_05");
    ASSERT_EQ(glows.size(), 1u);
    EXPECT_EQ(glows[0]->param.colour, 0x646464C8u);
    EXPECT_EQ(glows[0]->param.anchor, D3DXVECTOR2(0.0f, 1.0f));
    // The glow's height comes from the 9.0 passed in.
    EXPECT_EQ(glows[0]->tracks[kTrackHalfSize].a[1], 9.0f);
    const auto embers = pieces(5, "ball_02");
    ASSERT_EQ(embers.size(), 8u);
    for (const CBillboard* e : embers) {
        // The low three bytes hold the blue tint, which is the same for the eight embers; only the
        // alpha above them is drawn at random.
        EXPECT_EQ(e->param.colour & 0xFFFFFFu, 0x6464C8u);
        EXPECT_GE(e->param.colour >> 24, 140u);
        EXPECT_LE(e->param.colour >> 24, 254u);
        EXPECT_EQ(e->tracks[kTrackPosition].b[1], -30.0f);
        // With h = 9 the smallest rise is 20 × 9 / 18 = 10, and the random part can take up to 5
        // off it.
        EXPECT_GE(e->tracks[kTrackPosition].a[1], 10.0f - 5.0f) << "a rise of (20 .. 40) × h / 18 beside f·v.y";
    }
}

TEST_F(FireStorm, RisingSmokeGrowsStretchedAndRises) {
    CBillboard* puff = SpawnRisingSmoke(kAt, 0x64C83232u, 0.4, 2.0f, 4.0f, 10.0f);
    ASSERT_NE(puff, nullptr);
    // The width is drawn at random, so the growth below is measured against the value this puff
    // got: a width of 1.0 would grow to a height of 24.
    const float w = puff->param.half_size.x;
    EXPECT_GE(w, 0.8f);
    EXPECT_LT(w, 1.2f);
    EXPECT_EQ(puff->tracks[kTrackPosition].a[1], 4.0f);
    EXPECT_FLOAT_EQ(puff->tracks[kTrackHalfSize].a[1], 2.4f * w * 10.0f);
}

}  // namespace fire_storm_test
