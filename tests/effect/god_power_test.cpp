// The god power: its release at 0.15 s a pulse with the streak burst, the
// thrust and six sounds; no release at all without pulses; release funnels
// at the point only for a burst exactly straight up; and a long frame's
// sparkles in the table's order.
#include "blow_harness.h"

#include "effect/skills/god_power.h"
#include "effect/skills/thrust.h"

#include <cmath>

namespace god_power_test {

using namespace effecttest;
using namespace efEffect;

using GodPower = blow_harness;

// The funnels' checks add their offsets to this point, and its y of 0 is also the height they
// close onto.
const D3DXVECTOR3 kAt(1.0f, 0.0f, -2.0f);
const D3DXVECTOR3 kUp(0.0f, 1.0f, 0.0f);

TEST_F(GodPower, TwoPulsesChargeThenReleaseAtThreeTenths) {
    // The pointer is not kept, because the effect leaves the live list by itself. The tests look
    // it up there to learn that it has ended.
    new CGodPower(kAt, kUp, 2.0f, 2);
    // The charge funnels, the second 0.15 s late, and their sounds on the same delays.
    std::vector<double> starts;
    for (const CEffectModel* m : live<CEffectModel>()) {
        EXPECT_EQ(m->param.scale, D3DXVECTOR3(7.2f, -2.0f, 7.2f));
        EXPECT_EQ(m->param.colour_a >> 24, 0u);
        EXPECT_EQ(m->param.colour_b >> 24, 150u);
        starts.push_back(m->elapsed);
    }
    // A negative elapsed time is a wait still to run, so the sounds below carry the same delays
    // with a positive sign.
    EXPECT_EQ(starts, (std::vector<double>{0.0, -0.15}));
    const std::vector<std::pair<std::string, double>> charge = {
        {"ef109", 0.0}, {"ef70z", 0.0}, {"ef109", 0.15}, {"ef70z", 0.15}};
    EXPECT_EQ(timed_sounds(), charge);
    // A first update without time leaves the clock at 0, so frame n below stands for n / 60 s.
    step(0.0);
    int frame = 0;
    while (live<CHitThrust2>().empty() && frame < 60) {
        step(1.0 / 60.0);
        ++frame;
    }
    // Two pulses of 0.15 s make 0.3 s, which is 18 frames of 1 / 60 s.
    EXPECT_EQ(frame, 18) << "released in the frame reaching 0.3 s";
    ASSERT_EQ(live<CHitThrust2>().size(), 1u);
    EXPECT_EQ(live<CHitThrust2>()[0]->scale, 1.0f);
    EXPECT_EQ(live<CHitThrust2>()[0]->direction, kUp);
    EXPECT_EQ(fresh(5, "spark_ball"), 24) << "the streak burst";
    const std::vector<std::string> release = {"ef044", "ef048", "ef082", "ef703", "ef931", "ef933"};
    // The log still starts with the four charge sounds, so only its last six entries are compared.
    EXPECT_EQ(std::vector<std::string>(sounds().end() - 6, sounds().end()), release);
    // Sparkles and funnels follow on their own ticks, and it ends.
    while (!live<CGodPower>().empty() && frame < 120) {
        step(1.0 / 60.0);
        ++frame;
    }
    // The count carries on from the release at frame 18. 23 gaps of 0.02 s after 0.3 s give 0.76
    // s, and frame 46, at 0.767 s, is the first to pass it.
    EXPECT_EQ(frame, 46) << "the first sparkle with the release, the 24th at 0.76 s";
}

TEST_F(GodPower, WithoutPulsesThereIsNoReleaseButTheSprayStillEnds) {
    // A negative count must behave like zero, even though its release time comes out at -0.45 s.
    for (const int pulses : {0, -3}) {
        ReleaseAllEffects();
        sounds().clear();
        auto* power = new CGodPower(kAt, kUp, 1.0f, pulses);
        step(0.0);
        int frame = 0, sparkles = 0;
        while (!live<CGodPower>().empty() && frame < 60) {
            // The pointer is read only while the loop condition has just found the effect live.
            // The release time has to stay as computed and not be reset on the way.
            EXPECT_EQ(power->release_time, 0.15 * pulses);
            step(1.0 / 60.0);
            sparkles += fresh(5, "ball_02");
            ++frame;
        }
        // 24 intervals of 0.02 s end at 0.48 s, and frame 29, at 0.483 s, is the first past that.
        // Zero and negative pulses take equally long.
        EXPECT_EQ(frame, 29) << pulses;
        EXPECT_TRUE(sounds().empty()) << pulses;
        EXPECT_TRUE(live<CHitThrust2>().empty()) << pulses;
        EXPECT_TRUE(pieces(5, "spark_ball").empty()) << pulses;
        EXPECT_EQ(sparkles, 24) << pulses;
    }
}

TEST_F(GodPower, ReleaseFunnelsStartAtThePointOnlyStraightUp) {
    const struct {
        D3DXVECTOR3 direction;
        // Except straight up, the start lies 1.6 along the direction, 0.8 times the size of 2. The
        // second case is almost vertical and still gets its offset: 1.6 × 0.0045 = 0.0072 in z.
        D3DXVECTOR3 start;  // of the funnels, the size 2
    } cases[] = {
        {{0.0f, 1.0f, 0.0f}, kAt},
        {{0.0f, 0.99999f, 0.0045f}, kAt + D3DXVECTOR3(0.0f, 1.5999838f, 0.0072f)},
        {{1.0f, 0.0f, 0.0f}, kAt + D3DXVECTOR3(1.6f, 0.0f, 0.0f)},
    };
    for (const auto& c : cases) {
        ReleaseAllEffects();
        // Without pulses there are no charge funnels, so the ones gathered below belong to the
        // spray.
        new CGodPower(kAt, c.direction, 2.0f, 0);
        step(0.0);
        std::vector<CEffectModel*> funnels;
        for (int i = 0; i < 30; ++i) {
            step(1.0 / 60.0);
            for (CEffectModel* m : fresh_models()) funnels.push_back(m);
        }
        ASSERT_EQ(funnels.size(), 3u);
        for (const CEffectModel* f : funnels) {
            EXPECT_NEAR(f->param.position.x, c.start.x, 1e-5);
            EXPECT_NEAR(f->param.position.y, c.start.y, 1e-5);
            EXPECT_NEAR(f->param.position.z, c.start.z, 1e-5);
            EXPECT_EQ(f->position_track.a[1], kAt.y) << "they close onto the point";
            EXPECT_EQ(f->lifetime, 0.4);
        }
    }
}

TEST_F(GodPower, ALongFrameMakesThreeOrFourSparklesInTheTablesOrder) {
    new CGodPower(kAt, kUp, 1.0f, 0);
    step(0.0);
    std::vector<D3DCOLOR> colours;
    while (!live<CGodPower>().empty() && colours.size() < 30) {
        // A frame of 1 / 15 s spans 3.33 intervals of 0.02 s, hence three or four sparkles at a
        // time.
        step(1.0 / 15.0);
        std::vector<D3DCOLOR> made;
        for (const CBillboard* b : pieces(5, "ball_02"))
            if (is_fresh(b)) made.push_back(b->param.colour);
        // The frame that completes the 24 is exempt because it may be short: seven frames reach
        // 0.467 s and 23 sparkles, which leaves one for the eighth.
        if (colours.size() + made.size() < 24) {
            EXPECT_GE(made.size(), 3u);
            EXPECT_LE(made.size(), 4u);
        }
        colours.insert(colours.end(), made.begin(), made.end());
    }
    const D3DCOLOR table[12] = {0x64FFFFFFu, 0x6464FA14u, 0x6432C832u, 0x646464C8u, 0x643232C8u, 0x64643296u,
                                0x64969632u, 0x64C86432u, 0x64C85032u, 0x64C83232u, 0x64C86496u, 0x64FFFFFFu};
    ASSERT_EQ(colours.size(), 24u);
    // The table is walked twice. Its first and last entries are equal, so sparkles 11 and 12 share
    // a colour where it wraps.
    for (size_t i = 0; i < colours.size(); ++i) EXPECT_EQ(colours[i], table[i % 12]) << i;
}

}  // namespace god_power_test
