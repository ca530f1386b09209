// The twinkle burst, the upper hits, the slash, slam and lightning-pillar
// compositions, the directional cones and the down hits: their timelines,
// the long-frame and direction cases, and what each catalogue number hands
// back.
#include "launch_harness.h"

#include "effect/catalogue/catalogue_effects.h"
#include "effect/catalogue/effect_catalogue.h"
#include "effect/lightning.h"
#include "effect/skills/ground_blows.h"
#include "effect/skills/launch_hits.h"
#include "effect/skills/smoke.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>
#include <map>
#include <tuple>
#include <utility>

namespace launch_hits_test {

using namespace effecttest;
using namespace efEffect;

using LaunchHits = launch_harness;

// The origin, so every position a test reads back is a plain offset from where the effect was
// started.
const D3DXVECTOR3 kAt(0.0f, 0.0f, 0.0f);

// Packs a catalogue record the way the tests need it: one scale for all three axes, the direction
// in rotation.x, the length in value and the delay in value2, both stored as floats. Length and
// delay are 0 unless a test gives them.
EffectParam record_of(int32_t number, float scale, float direction, float length = 0.0f, float delay = 0.0f) {
    EffectParam record;
    record.number = number;
    record.position = kAt;
    record.scale = D3DXVECTOR3(scale, scale, scale);
    record.rotation = D3DXVECTOR3(direction, 0.0f, 0.0f);
    record.value = EffectValue::FromFloat(length);
    record.value2 = EffectValue::FromFloat(delay);
    return record;
}

// The skill effects' lightning volt (effect/skills/thunder.h), told by its
// type's name: that header's class would clash with the framework's volt
// in the test batches.
bool is_slam_volt(const CEffect* made) {
    // The null test must come first, since typeid of a dereferenced null polymorphic pointer
    // throws std::bad_typeid. The text is the mangled form, in which each name follows its length
    // (CLightningVolt has 14 letters). With the namespace in front, a global class of the same
    // name does not match.
    return made && std::strstr(typeid(*made).name(), "efEffect14CLightningVolt") != nullptr;
}

// ---- the twinkle burst ----

TEST_F(LaunchHits, ATwinkleBurstWithoutDurationEndsAtOnceAfterItsQuads) {
    // The result of new is dropped because the constructor itself enters the effect in the table,
    // where step and the look-ups find it.
    new CTwinkleBom(kAt, 0x80C86432u, 1.0f, 0.0, 1.0f);
    step(0.0);
    EXPECT_EQ(pieces(5, "explo_00").size(), 2u);
    EXPECT_EQ(pieces(5, "ball_02").size(), 0u) << "an interval of 0 makes no sparkles";
    // The two quads outlive the burst that made them: they still sit in pass 5 while the table of
    // effects is already empty.
    EXPECT_EQ(effect_count(), 0);
}

TEST_F(LaunchHits, ATwinkleBurstSparklesAtItsStepsFromSixTenthsOfItsDuration) {
    // With D = 0.4 the sparkles are due at 0.24, 0.30 and 0.36 s. Frame 14 ends at 0.233 s and
    // frame 15 at 0.25 s, so the first batch falls in frame 15; likewise 0.36 s lies between frame
    // 21 (0.35 s) and frame 22 (0.367 s).
    new CTwinkleBom(kAt, 0x80C86432u, 1.0f, 0.4, 1.0f);
    step(0.0);
    std::map<int, size_t> sparkles;  // by frame (1/60 s each)
    int frames = 0;
    // The cap of 40 frames keeps a burst that never ends from hanging the test; the frame count
    // below then fails instead.
    while (effect_count() > 0 && frames < 40) {
        step(1.0 / 60.0);
        ++frames;
        // Frames without sparkles leave no entry, so comparing the whole map also proves that no
        // other frame made one.
        if (const size_t n = fresh_pieces(5, "ball_02").size()) sparkles[frames] = n;
    }
    // Steps of 0.15 D (in single precision a hair above 0.06 s) from 0.6 D:
    // 0.24, just past 0.3 (the frame after 0.3 s), and 0.36 in the frame that
    // ends it.
    EXPECT_EQ(sparkles, (std::map<int, size_t>{{15, 20}, {19, 20}, {22, 20}}));
    EXPECT_EQ(frames, 22) << "ends at 0.9 of its duration";
}

// ---- the upper hits ----

TEST_F(LaunchHits, AnUpperHitMakesSixBurstsAndEndsAtAboutAThirdOfASecondWithoutRaysInItsLastFrame) {
    new CUpperHitEx(kAt, 0, 1, 1, 1.0f, 2.0f);
    EXPECT_EQ(live<CSmoke>().size(), 1u) << "smoke only upward";
    EXPECT_EQ(pieces(5, "ball_02").size(), 24u);
    step(0.0);
    int frames = 0;
    // Starts at 1 so that the final check for 0 cannot pass unless the loop has really run and
    // counted a last frame.
    size_t last_rays = 1;
    while (!live<CUpperHitEx>().empty() && frames < 60) {
        step(1.0 / 60.0);
        ++frames;
        last_rays = fresh_pieces(5, "spark_ball").size();
    }
    EXPECT_EQ(frames, 18) << "0.3 s at 60 fps";
    EXPECT_EQ(live<CTwinkleBom>().size(), 6u);
    EXPECT_EQ(last_rays, 0u);
}

TEST_F(LaunchHits, ALongFrameTakesEveryColumnStepFromTheSamePreviousTime) {
    // One frame of 0.2 s must give the same column as several short ones. The burst at u = 0.3,
    // for example, has size 0.75 - 0.12 = 0.63 and x = 0.55 × 0.3 = 0.165, although all four were
    // made in the same step.
    new CUpperHitEx(kAt, 0, 1, 1, 1.0f, 1.0f);
    step(0.0);
    step(0.2);  // four steps, u 0, 0.1, 0.2, 0.3
    const std::vector<CTwinkleBom*> bursts = live<CTwinkleBom>();
    ASSERT_EQ(bursts.size(), 4u);
    for (size_t i = 0; i < bursts.size(); ++i) {
        const float u = 0.1f * static_cast<float>(i);
        EXPECT_NEAR(bursts[i]->size, 0.75f - 0.4f * u, 1e-5f) << i;
        EXPECT_NEAR(bursts[i]->position.x, 0.55f * u, 1e-5f) << i;
    }
}

TEST_F(LaunchHits, TheDownwardPurpleHitFallsAndDriftsWithoutSmoke) {
    static_cast<void>(play_effect_by_number(record_of(156, 2.0f, 1.0f)));
    EXPECT_EQ(live<CSmoke>().size(), 0u);
    step(0.0);
    for (int i = 0; i < 10; ++i) step(1.0 / 60.0);
    const std::vector<CTwinkleBom*> bursts = live<CTwinkleBom>();
    ASSERT_FALSE(bursts.empty());
    for (const CTwinkleBom* b : bursts) {
        EXPECT_EQ(b->colour, 0x80964B96u);
        EXPECT_LE(b->position.y, 0.0f);
        EXPECT_GE(b->position.x, 0.0f);
    }
    // The first burst may lie exactly at the start, which is why the loop allows 0; the last one
    // must have fallen below it.
    EXPECT_LT(bursts.back()->position.y, 0.0f);
    // 1.5 s a per unit of u, the size falling by 0.4 s per unit.
    const float u = (0.75f * 2.0f - bursts.back()->size) / (0.4f * 2.0f);
    // Working u back from the burst's own size makes the check independent of how many steps have
    // run. At scale 2 the size is 1.5 - 0.8 u and x is 3 u, so a burst of size 1.42 stands at u =
    // 0.1 and must lie at x = 0.3.
    EXPECT_NEAR(bursts.back()->position.x, 1.5f * 2.0f * u, 1e-4f);
}

TEST_F(LaunchHits, WithoutADirectionTheRaysTiltOnlyByTheirRandomFifthOfPi) {
    new CUpperHitEx(kAt, 0, 1, 1, 0.0f, 2.0f);
    step(0.0);
    for (int i = 0; i < 12; ++i) step(1.0 / 60.0);
    const std::vector<CBillboard*> rays = pieces(5, "spark_ball");
    ASSERT_FALSE(rays.empty());
    // A fifth of pi is 36 degrees to either side; the small extra allows for single-precision
    // rounding.
    for (const CBillboard* ray : rays) EXPECT_LE(std::fabs(ray->param.rotation), 3.1415927f / 5.0f + 1e-6f);
    for (const CTwinkleBom* b : live<CTwinkleBom>()) EXPECT_EQ(b->position.x, 0.0f) << "straight up";
}

// ---- the compositions ----

TEST_F(LaunchHits, TheSlamVoltLaysABurstEveryThreeUnitsAndAlwaysItsVolt) {
    struct Case {
        float length, direction;
        size_t bursts;
    };
    // The burst count is the whole number of threes in the length: 2.9 gives none and 30 gives
    // ten. The last of the ten lies at 27, not at 30, and the direction of -1 mirrors the row to
    // negative x.
    for (const Case c : {Case{2.9f, 1.0f, 0}, Case{30.0f, 1.0f, 10}, Case{30.0f, -1.0f, 10}}) {
        SCOPED_TRACE(c.length);
        // Effects of the previous case would otherwise be counted again by live.
        ReleaseAllEffects();
        CEffect* made = play_effect_by_number(record_of(136, 2.0f, c.direction, c.length));
        ASSERT_TRUE(is_slam_volt(made));
        EXPECT_TRUE(made->flags & CEffect::flag_registered);
        const std::vector<CTwinkleBom*> bursts = live<CTwinkleBom>();
        ASSERT_EQ(bursts.size(), c.bursts);
        for (size_t j = 0; j < bursts.size(); ++j) {
            EXPECT_NEAR(bursts[j]->position.x, 3.0f * static_cast<float>(j) * c.direction, 1e-4f);
            // A negative elapsed time is a delayed start. Each burst waits 0.04 s longer than the
            // one before, so the tenth begins 0.36 s after the volt.
            EXPECT_NEAR(bursts[j]->elapsed, -0.04 * static_cast<double>(j), 1e-12);
        }
    }
}

TEST_F(LaunchHits, TheSlamCentresItsRaysUpToScaleFourAndMovesThemBackAbove) {
    // Scale 4 is the last one that keeps the rays centred, and scale 6 shows the shift of 4 units
    // against the direction. The rays are turned a quarter in both cases.
    for (const auto& [scale, x] : {std::pair{4.0f, 0.0f}, std::pair{6.0f, -4.0f}}) {
        ReleaseAllEffects();
        EXPECT_EQ(play_effect_by_number(record_of(135, scale, 1.0f, 5.0f)), nullptr);
        const std::vector<CBillboard*> rays = pieces(5, "spark_ball");
        ASSERT_EQ(rays.size(), 12u);
        for (const CBillboard* ray : rays) {
            EXPECT_FLOAT_EQ(ray->param.position.x, x) << scale;
            EXPECT_FLOAT_EQ(ray->param.rotation, 3.1415927f / 2.0f);
        }
        EXPECT_EQ(live<CSmoke>().size(), 4u);
    }
}

TEST_F(LaunchHits, UnturnedSlashRaysAreUprightAtFullLengthAroundTheirPoint) {
    EXPECT_EQ(play_effect_by_number(record_of(130, 2.0f, 0.0f)), nullptr);
    const std::vector<CBillboard*> rays = pieces(5, "spark_ball");
    ASSERT_EQ(rays.size(), 12u);
    for (const CBillboard* ray : rays) {
        EXPECT_EQ(ray->param.rotation, 0.0f);
        const float reach = std::hypot(ray->param.position.x, ray->param.position.z);
        EXPECT_LE(reach, 3.0f + 1e-5f);
        // The full length (1.6 .. 2.6) × 1.6 × 0.35 S, drawn at 0.7 of it.
        EXPECT_GE(ray->param.half_size.y, 0.7f * 1.6f * 1.6f * 0.35f * 2.0f - 1e-5f);
    }
    ReleaseAllEffects();
    // The same slash turned to +1. Its rays may reach at most 1.68, because even the longest is
    // cut by 0.4 for each radian of 0.43633232 (25 degrees), a factor of about 0.825.
    static_cast<void>(play_effect_by_number(record_of(130, 2.0f, 1.0f)));
    for (const CBillboard* ray : pieces(5, "spark_ball"))
        EXPECT_LE(ray->param.half_size.y, 0.7f * (1.0f - 0.4f * 0.43633232f) * 2.6f * 1.6f * 0.35f * 2.0f + 1e-4f)
            << "shorter toward +a";
}

TEST_F(LaunchHits, TheLightningPillarsDelayHoldsBackOnlyItsFlashAndLightning) {
    static_cast<void>(play_effect_by_number(record_of(151, 2.0f, 1.0f, 10.0f, 0.5f)));
    const std::vector<CLightningRun*> runs = live<CLightningRun>();
    ASSERT_EQ(runs.size(), 11u) << "a fan of eight and a pillar of three";
    for (const CLightningRun* run : runs) EXPECT_EQ(run->elapsed, -0.5);
    // A flash piece may start later than the delay but not before it, whereas the rays below wait
    // at most 0.2 s of their own and ignore the 0.5 s.
    for (const CBillboard* b : pieces(5, "shine_00")) EXPECT_LE(b->elapsed, -0.5);
    for (const CBillboard* ray : pieces(5, "spark_ball")) EXPECT_GE(ray->elapsed, -0.2);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef153", "ef931", "ef061", "ef933"}));
}

TEST_F(LaunchHits, OnlyTheVoltNumbersHandSomethingBack) {
    for (const int32_t n : {130, 131, 132, 133, 134, 135, 136, 150, 151, 152, 153, 156}) {
        CEffect* made = play_effect_by_number(record_of(n, 2.0f, 1.0f, 9.0f));
        const bool volt = n == 136 || n == 153;
        EXPECT_EQ(is_slam_volt(made), volt) << n;
        // For 131, 133 and 156 the test only requires that the result is no slam volt; whether
        // they return null is left open.
        if (!volt && n != 131 && n != 133 && n != 156) {
            EXPECT_EQ(made, nullptr) << n;
        }
        ReleaseAllEffects();
    }
}

// ---- cones and down hits ----

TEST_F(LaunchHits, TheSpikeLimitHoldsBeforeEverySpike) {
    // The counter is set by hand to one below the limit. Two spikes fall due in the long step, but
    // the limit is tested before each, so the first brings the count to 4 and the second is not
    // made. Stream cones have their own clock and still get all three of theirs.
    auto* impact = new CDirImpact(kAt, D3DXVECTOR3(0.0f, 0.0f, 1.0f), 2.0f);
    step(0.0);
    impact->spikes = 3;
    step(0.15);  // crosses 0.07 and 0.14
    EXPECT_EQ(impact->spikes, 4);
    EXPECT_EQ(fresh_pieces(5, "circle_11").size(), 1u);
    EXPECT_EQ(impact->stream_cones, 3);
}

TEST_F(LaunchHits, ADirectionalImpactEndsWithItsEighthStreamCone) {
    new CDirImpact(kAt, D3DXVECTOR3(1.0f, 0.0f, 0.0f), 2.0f);
    step(0.0);
    int frames = 0;
    while (!live<CDirImpact>().empty() && frames < 100) {
        step(0.01);
        ++frames;
    }
    // Eight cones, one each 0.04 s, make 0.32 s or 32 steps of 0.01 s.
    EXPECT_EQ(frames, 32);
}

TEST_F(LaunchHits, TheWaveImpactLaysItsSecondFlashATenthOfASecondLaterAndEnds) {
    static_cast<void>(play_effect_by_number(record_of(551, 6.0f, 0.0f)));
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef073"}));
    ASSERT_EQ(live<efEffect::CWaveImpact>().size(), 1u);
    const size_t flashes = live<CEffectModel>().size();
    EXPECT_EQ(flashes, 1u);
    step(0.0);
    int frames = 0;
    while (!live<efEffect::CWaveImpact>().empty() && frames < 20) {
        step(0.02);
        ++frames;
    }
    EXPECT_EQ(frames, 5) << "0.1 s";
    // Both flashes are still alive when the impact that laid them has gone.
    EXPECT_EQ(live<CEffectModel>().size(), 2u);
}

TEST_F(LaunchHits, TheDownHitRunsItsFountainFromScaleTwoAndAHalf) {
    for (const auto& [scale, sound_count, streaks] : {std::tuple{2.5f, 5u, true}, std::tuple{2.4f, 3u, false}}) {
        SCOPED_TRACE(scale);
        ReleaseAllEffects();
        // The sound log is not emptied by releasing the effects, so it is cleared by hand before
        // each case.
        sounds().clear();
        new CDownHitEx(kAt, scale);
        EXPECT_EQ(sounds().size(), sound_count);
        const size_t sparks = pieces(5, "ball_02").size();
        EXPECT_EQ(sparks, 24u);
        step(0.0);
        for (int i = 0; i < 6; ++i) step(0.02);
        EXPECT_EQ(!pieces(2, "ball_03").empty(), streaks);
        // After 0.12 s the smaller hit is over, while the one with the fountain is still running.
        EXPECT_EQ(live<CDownHitEx>().empty(), !streaks);
    }
}

TEST_F(LaunchHits, ImpactRingsWithoutAScaleTakeSix) {
    static_cast<void>(play_effect_by_number(record_of(627, 0.0f, 0.0f)));
    ASSERT_EQ(live<CDownHitEx>().size(), 1u);
    // The default of 6 shows here as half of it: the hit at the centre has scale 3.
    EXPECT_EQ(live<CDownHitEx>()[0]->scale, 3.0f);
    // The delayed pieces by ring k (their start 0.15 k late): each ring has
    // pieces at its points, 6 k from the centre.
    std::map<int, int> at_radius;
    for (int32_t pass = 0; pass < kBillboardPassCount; ++pass) {
        for (const CBillboard* b : all(pass)) {
            if (b->elapsed >= 0.0) continue;  // the centre's pieces start at once
            const double k = -b->elapsed / 0.15;
            const int ring = static_cast<int>(std::lround(k));
            // Pieces with a further delay of their own fall between the multiples of 0.15 s and
            // are passed over. One that starts 0.3 s late gives k = 2 and must then lie 12 units
            // out.
            if (std::fabs(k - ring) > 1e-6) continue;
            const float radius = std::hypot(b->param.position.x, b->param.position.z);
            if (std::fabs(radius - 6.0f * static_cast<float>(ring)) < 1e-3f) ++at_radius[ring];
        }
    }
    // The size is checked before the loop below, because operator[] there would add an entry for a
    // missing ring.
    EXPECT_EQ(at_radius.size(), 3u);
    for (const int ring : {1, 2, 3}) EXPECT_GE(at_radius[ring], 8) << ring;
}

}  // namespace launch_hits_test
