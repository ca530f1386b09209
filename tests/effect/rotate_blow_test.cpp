// The rotating blow: its end 0.3 s before its duration (in the first run for
// a duration of 0.3 or less), its spark streaks through the frame that
// passes half the duration, its discs lifted by the progress at each tick,
// and its two schemes.
#include "blow_harness.h"

#include "effect/skills/rotate_blow.h"
#include "effect/skills/smoke.h"

namespace rotate_blow_test {

using namespace effecttest;
using namespace efEffect;

using RotateBlow = blow_harness;

const D3DXVECTOR3 kAt(0.0f, 0.0f, 0.0f);

TEST_F(RotateBlow, EndsAtDurationLessThreeTenthsWithStreaksThroughItsFirstHalf) {
    // Two frame rates show that the end hangs on time, not on a count of frames: 0.6 s is 36
    // frames at 60 and 30 at 50. Half the duration, 0.45 s, is frame 27 at 60 but 22.5 frames at
    // 50, so the streaks last through frame 23.
    for (const double fps : {60.0, 50.0}) {
        ReleaseAllEffects();
        new CRotateBlow(kAt, 1.0f, 2.0f, false, 0.9);
        step(0.0);
        int frame = 0, last_streaks = 0;
        // The limit of 120 frames stops the loop if the blow never ends, and the frame check below
        // then fails.
        while (!live<CRotateBlow>().empty() && frame < 120) {
            step(1.0 / fps);
            ++frame;
            if (fresh(5, "spark_ball") > 0) last_streaks = frame;
        }
        EXPECT_EQ(frame, fps == 60.0 ? 36 : 30) << "the first frame at 0.6 s, " << fps;
        EXPECT_EQ(last_streaks, fps == 60.0 ? 27 : 23) << "the frame reaching 0.45 s, " << fps;
    }
}

TEST_F(RotateBlow, AShortBlowEndsInItsFirstRun) {
    // The end lies at the duration less 0.3, so at 0, -0.2 and -0.3 s here. A step of no time at
    // all already reaches each of them.
    for (const double duration : {0.3, 0.1, 0.0}) {
        new CRotateBlow(kAt, 1.0f, 2.0f, true, duration);
        step(0.0);
        EXPECT_TRUE(live<CRotateBlow>().empty()) << duration;
        EXPECT_TRUE(pieces(5, "wind_00").empty()) << "no disc in the first run";
        ReleaseAllEffects();
    }
}

TEST_F(RotateBlow, DiscsRiseWithTheProgressAtEachTick) {
    new CRotateBlow(kAt, 1.0f, 2.0f, false, 0.9);
    step(0.0);
    // Five steps bring the blow to 0.25 s. The sixth is made apart, so that is_fresh picks out
    // just the discs of its two ticks from the older ones.
    for (int i = 0; i < 5; ++i) step(0.05);
    step(0.05);  // 0.25 .. 0.3 s: the ticks at 0.275 and 0.3
    std::vector<float> heights;
    for (const CBillboard* disc : pieces(5, "wind_00"))
        if (is_fresh(disc)) heights.push_back(disc->param.position.y);
    ASSERT_EQ(heights.size(), 2u);
    // 1 + 2 r p with p = (0.25 + 0.025 i) / 0.9.
    EXPECT_NEAR(heights[0], 2.1111111f, 1e-5);
    // Each disc takes the progress at the start of its 0.025 s tick: 1 + 2 × 2 × 0.275 / 0.9 =
    // 2.2222 for the second, where the first used 0.25.
    EXPECT_NEAR(heights[1], 2.2222222f, 1e-5);
    for (const CBillboard* disc : pieces(5, "wind_00")) {
        EXPECT_GE(disc->param.colour >> 24, 100u);
        EXPECT_LT(disc->param.colour >> 24, 150u);
        EXPECT_EQ(disc->param.colour & 0x00FFFFFFu, 0x00FFFFFFu);
    }
}

TEST_F(RotateBlow, EachSchemeTurnsItsBandsApartAndColoursItsStreaks) {
    // The band is a full colour with its alpha, while the streaks' entry has no alpha, because
    // theirs varies from streak to streak and is checked as a range.
    const struct {
        bool blue;
        D3DCOLOR band, streak_rgb;
    } cases[] = {{false, 0xC8C83232u, 0xC84146u}, {true, 0xC83232C8u, 0x4641C8u}};
    for (const auto& c : cases) {
        ReleaseAllEffects();
        auto* blow = new CRotateBlow(kAt, 1.0f, 2.0f, c.blue, 0.9);
        EXPECT_EQ(blow->colour, c.band);
        std::vector<float> turns;
        for (const CEffectModel* m : live<CEffectModel>()) {
            // The lifetime of 0.6 marks out the two bands among the live models, and the others
            // are passed over.
            if (m->lifetime != 0.6) continue;
            turns.push_back(m->rotation_track.a[0]);
            EXPECT_EQ(m->param.colour_a, (c.band & 0x00FFFFFFu) | 0xFF000000u);
            // Both band colours share the scheme's rgb and differ in alpha, which is full in
            // colour_a and 0x32 in colour_b. The 0xC8 alpha of the blow's own colour is masked
            // off.
            EXPECT_EQ(m->param.colour_b, (c.band & 0x00FFFFFFu) | 0x32000000u);
            EXPECT_EQ(m->scale_track.a[0], 2.4f);
        }
        // The turns are 0.3 π, or 54 degrees, one each way. They are compared in the order the
        // bands were made.
        EXPECT_EQ(turns, (std::vector<float>{0.9424778f, -0.9424778f}));
        ASSERT_EQ(live<CSmoke>().size(), 1u);
        // The smoke is made 0.2 s into its life; this is read before any step has run.
        EXPECT_EQ(live<CSmoke>()[0]->elapsed, 0.2);
        step(0.0);
        step(1.0 / 60.0);
        // Without this check the loop below would pass on an empty list.
        ASSERT_FALSE(pieces(5, "spark_ball").empty());
        for (const CBillboard* streak : pieces(5, "spark_ball")) {
            EXPECT_EQ(streak->param.colour & 0x00FFFFFFu, c.streak_rgb);
            EXPECT_GE(streak->param.colour >> 24, 160u);
            EXPECT_LT(streak->param.colour >> 24, 240u);
        }
    }
}

}  // namespace rotate_blow_test
