// The thrust hit: nothing in its first frame and the cones at 0.005 s, two
// tubes and rings in a long frame (the count running past four), a start
// delay shifting pieces and sounds alike, the later waves opening less,
// a failed cylinder ending it, a direction of length 0 making nothing; the
// streak burst's colours and the blue and thunder spawners.
#include "column_harness.h"

#include "effect/skills/hit_thrust.h"
#include "support/effect_creator_recorder.h"

#include "platform/testing.h"

#include <utility>

namespace hit_thrust_test {

using namespace effecttest;
using namespace efEffect;

using HitThrust = column_harness;

const D3DXVECTOR3 kAt(0.0f, 0.0f, 0.0f);
const D3DXVECTOR3 kAlongX(1.0f, 0.0f, 0.0f);

// The sound watch set below is a lambda without captures, so it reaches its list through this
// function. The list outlives a test, and whoever uses it must clear it first.
std::vector<std::pair<std::string, double>>& timed_sounds() {
    static std::vector<std::pair<std::string, double>> played;
    return played;
}

TEST_F(HitThrust, NothingInTheFirstFrameAndTheConesAtFiveThousandths) {
    new CHitThrust3(kAt, kAlongX, false, 1.0f);
    EXPECT_TRUE(sounds().empty());
    step(0.0);
    // The two steps stop on either side of the 0.005 s mark: 0.004 s brings no cone, 0.006 s
    // brings both.
    step(0.004);
    // The cones are told from the other models by their life of 0.3 s.
    EXPECT_EQ(models_with_lifetime(0.3), 0);
    step(0.002);
    EXPECT_EQ(models_with_lifetime(0.3), 2);
    for (CEffectModel* cone : live<CEffectModel>()) {
        // The cones stand 2.25 behind the hit point, against the direction of the thrust.
        EXPECT_EQ(cone->param.position, D3DXVECTOR3(-2.25f, 0.0f, 0.0f));
        EXPECT_EQ(cone->axis, kAlongX);
        EXPECT_EQ(cone->up_axis, 1);
        EXPECT_EQ(cone->param.colour_a >> 24, 100u);
    }
}

// Tubes and rings come every 0.035 s, and a frame of 1/15 s is nearly two of those ticks. The
// frames end at about 0.067, 0.133 and 0.2 s, so they hold one, two and two ticks.
TEST_F(HitThrust, ALongFrameOverTwoTicksMakesTwoTubesAndTwoRings) {
    auto* thrust = new CHitThrust3(kAt, kAlongX, true, 1.0f);
    step(0.0);
    step(1.0 / 15.0);  // 0.035
    EXPECT_EQ(thrust->ring_count, 1u);
    step(1.0 / 15.0);  // 0.07 and 0.105
    EXPECT_EQ(static_cast<int>(fresh_models().size()), 2 + 1) << "two tubes and a wave";
    EXPECT_EQ(fresh(5, "circle_11"), 2);
    EXPECT_EQ(thrust->ring_count, 3u);
    step(1.0 / 15.0);  // 0.14 and 0.175: the check is made once, before the frame's ticks
    // Three rings were out when the frame began, so it was let through and both of its ticks ran,
    // taking the count to 5. A check before each tick would have stopped it at 4.
    EXPECT_EQ(thrust->ring_count, 5u);
    for (const CBillboard* ring : pieces(5, "circle_11")) EXPECT_EQ(ring->param.colour, 0x646464C8u) << "blue";
}

TEST_F(HitThrust, AStartDelayShiftsThePiecesAndTheSoundsAlike) {
    // This watch keeps the delay beside the name, which the plain list from sounds() doesn't show.
    PlaySEWatch() = [](const char* name, int32_t, double delay) { timed_sounds().push_back({name, delay}); };
    timed_sounds().clear();
    CHitThrust3* thrust = PlayHitThrust3(kAt, kAlongX, 2.0f, 0.1);
    ASSERT_NE(thrust, nullptr);
    EXPECT_FALSE(thrust->blue);
    // The size passed in is 2, and the thrust gets half of it.
    EXPECT_EQ(thrust->size, 1.0f);
    EXPECT_EQ(timed_sounds(), (std::vector<std::pair<std::string, double>>{{"ef704", 0.1}, {"ef044", 0.1}}));
    int frames = 0;
    // The cones mark the thrust's first tick. The bound of 60 frames makes a thrust that never
    // starts fail the checks below rather than hang the test.
    while (models_with_lifetime(0.3) == 0 && frames < 60) {
        step(1.0 / 60.0);
        ++frames;
    }
    // 0.1 s of delay (six frames, the sixth the first run; one more when the
    // sum falls short by a rounding), then the frame that crosses 0.005 s.
    EXPECT_GE(frames, 7);
    EXPECT_LE(frames, 8);
}

TEST_F(HitThrust, WavesMarchAlongAndOpenAtMostHalfFromTwoHundredSixtyTwoThousandths) {
    auto* thrust = new CHitThrust3(kAt, kAlongX, false, 1.0f);
    int waves = 0;
    for (int i = 0; i < 40 && !live<CHitThrust3>().empty(); ++i) {
        // The time this frame will reach is worked out before the step, because the thrust may end
        // during it and its elapsed could no longer be read.
        const double at = thrust->elapsed + (i == 0 ? 0.0 : 1.0 / 60.0);
        step(i == 0 ? 0.0 : 1.0 / 60.0);
        for (CEffectModel* m : fresh_models()) {
            // The waves are the models with a life of 0.225 s; cones and tubes are passed over.
            if (m->lifetime != 0.225) continue;
            ++waves;
            const float wide = m->scale_track.a[0];
            // At 60 frames a second 0.2625 s lies between frames 15 (0.25 s) and 16 (0.267 s), so
            // rounding can't put a frame on the wrong side.
            if (at >= 0.2625) {
                EXPECT_LE(wide, 1.0f + 1e-5f) << at;
            } else {
                EXPECT_GT(wide, 1.0f) << at;
            }
            EXPECT_GE(m->param.position.x, 0.0f);
            EXPECT_LE(m->param.position.x, 3.0f);
        }
    }
    // Seven gaps of 0.045 s come to 0.315 s; an eighth would be 0.36 s, past the end.
    EXPECT_EQ(waves, 7) << "0.045 s apart until 0.35 s";
}

TEST_F(HitThrust, AFailedCylinderEndsIt) {
    new CHitThrust3(kAt, kAlongX, false, 1.0f);
    step(0.0);
    // The failure is armed after the first frame and before the one that crosses 0.005 s, so it
    // hits the buffer of the first cone.
    platform::testing::d3d9_fail_next_buffer(platform::testing::d3d9_buffer_step::create);
    step(0.01);
    // Clearing it keeps a failure that wasn't used up from reaching a later test.
    platform::testing::d3d9_clear_buffer_failures();
    EXPECT_TRUE(live<CHitThrust3>().empty());
    EXPECT_EQ(models_with_lifetime(0.3), 0) << "the failed cone deleted, the second not made";
}

TEST_F(HitThrust, ADirectionOfLengthZeroMakesNothingAndEndsInTime) {
    // A zero vector can't be turned into a heading, so no model or ring may come of it, yet the
    // thrust's clock still has to run out.
    new CHitThrust3(kAt, D3DXVECTOR3(0.0f, 0.0f, 0.0f), false, 1.0f);
    int frames = 0;
    while (!live<CHitThrust3>().empty() && frames < 100) {
        step(1.0 / 60.0);
        ++frames;
    }
    EXPECT_EQ(frames, 22) << "ends at 0.35 s";
    EXPECT_TRUE(live<CEffectModel>().empty());
    EXPECT_TRUE(pieces(5, "circle_11").empty());
}

TEST_F(HitThrust, TheStreakBurstIsWhiteForColourZeroElseTakesTheRgb) {
    struct Case {
        int32_t colour;
        D3DCOLOR rgb;
    };
    // The second colour carries 0x7F in its top byte to show that this byte is dropped: the
    // streaks take C83232 from it and get an alpha of their own, between 160 and 239.
    for (const Case c : {Case{0, 0xFFFFFFu}, Case{0x7FC83232, 0xC83232u}}) {
        SpawnSparkStreakBurst(kAt, c.colour, 1.0f);
        const auto streaks = pieces(5, "spark_ball");
        ASSERT_EQ(streaks.size(), 24u);
        for (const CBillboard* b : streaks) {
            EXPECT_EQ(b->param.colour & 0xFFFFFFu, c.rgb);
            EXPECT_GE(b->param.colour >> 24, 160u);
            EXPECT_LE(b->param.colour >> 24, 239u);
            // The streaks start at scattered times: an elapsed below 0 is a wait, here of less
            // than 0.2 s.
            EXPECT_LE(b->elapsed, 0.0);
            EXPECT_GT(b->elapsed, -0.2);
        }
        ReleaseAllEffects();
    }
}

TEST_F(HitThrust, TheBlueAndThunderThrustsRingStreakAndCallTheLightningSlot) {
    testsupport::effect_creator_recorder recorder;
    SpawnThunderThrust(kAt, 2.0f, 0.0f);
    const auto bursts = recorder.calls_of(EffectCreator::SpawnLightningBurst);
    ASSERT_EQ(bursts.size(), 1u);
    // The size of 2 reaches the parts in different measures: 0.6 for the lightning burst and 1 for
    // the thrust checked below.
    EXPECT_EQ(bursts[0].record.scale.x, 0.6f);
    EXPECT_EQ(bursts[0].record.rotation.x, 0.0f);
    EXPECT_EQ(bursts[0].record.value.AsFloat(), 4.0f);
    EXPECT_EQ(bursts[0].args.ints[0], 1);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef704", "ef933", "ef061", "ef806"}));
    const auto rings = pieces(5, "circle_11");
    ASSERT_EQ(rings.size(), 2u);
    // One ring starts at once and the other at -0.08. Their sum is checked so that the order in
    // which pieces returns them doesn't matter.
    EXPECT_NEAR(rings[0]->elapsed + rings[1]->elapsed, -0.08, 1e-12) << "the second 0.08 s later";
    EXPECT_EQ(pieces(5, "circle_04").size(), 1u);
    EXPECT_EQ(pieces(5, "spark_ball").size(), 24u);
    const auto thrusts = live<CHitThrust3>();
    ASSERT_EQ(thrusts.size(), 1u);
    EXPECT_TRUE(thrusts[0]->blue);
    EXPECT_EQ(thrusts[0]->size, 1.0f);
    // The thrust takes a direction where the spawner takes an angle; 0 points along +z, and both
    // parts of it are exact, so the vectors can be compared for equality.
    EXPECT_EQ(thrusts[0]->direction, D3DXVECTOR3(0.0f, 0.0f, 1.0f)) << "(sin 0, 0, cos 0)";
}

}  // namespace hit_thrust_test
