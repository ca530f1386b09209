// The fire bottle, the fire and the moving fire: rings only with a ring
// size, the fire's ember and ring times, the trail's fractions at steady
// and long frames, a path of no time, and a smoke puff without spread.
#include "launch_harness.h"

#include "effect/catalogue/effect_catalogue.h"
#include "effect/skills/burning.h"

#include <cmath>
#include <vector>

namespace burning_test {

using namespace effecttest;
using namespace efEffect;

using Burning = launch_harness;

// The path runs 8 units along x from the origin, so x / 8 is the fraction travelled: a point at x
// = 2 lies at 0.25.
const D3DXVECTOR3 kAt(0.0f, 0.0f, 0.0f);
const D3DXVECTOR3 kEnd(8.0f, 0.0f, 0.0f);

// The last constructor argument is the ring size. Zero and a negative value must both suppress the
// rings and leave the rest of the effect alone.
TEST_F(Burning, ABottleWithoutRingSizeMakesNoRingsButItsSmokeAndEmbers) {
    for (const float v : {0.0f, -1.0f}) {
        // The checks count everything live, so the previous round's effects have to go first.
        ReleaseAllEffects();
        new CMolotov(kAt, 0.4f, 6.0f, 12, 0x786464C8u, 0xC83232C8u, 0, 0.04, 1.2, 2.0f, v);
        step(0.0);
        for (int i = 0; i < 60; ++i) step(1.0 / 60.0);
        EXPECT_EQ(live<CEffectModel>().size(), 0u) << v;
        EXPECT_EQ(pieces(5, "circle_18").size(), 0u) << v;
        // After one second the pieces still number 12, the count handed to the constructor.
        EXPECT_EQ(pieces(5, "ball_03").size(), 12u) << v;
        EXPECT_FALSE(pieces(5, "smoke_00").empty()) << v;
    }
}

TEST_F(Burning, TheFireOfSixtyAtScaleSixTimesItsEmbersAndRings) {
    EffectParam record;
    record.number = 60;
    record.position = kAt;
    record.scale = D3DXVECTOR3(6.0f, 6.0f, 6.0f);
    static_cast<void>(play_effect_by_number(record));
    ASSERT_EQ(live<CFire>().size(), 1u);
    // The pointer is good only while the fire lives, so its fields are read before the loop that
    // runs it to its end.
    const CFire* fire = live<CFire>()[0];
    EXPECT_EQ(fire->ember_count, 13);
    EXPECT_FLOAT_EQ(fire->ring_size, 3.0f);
    EXPECT_TRUE(fire->depth);
    step(0.0);
    std::vector<int> embers, rings;
    int ms = 0;
    // Time is kept in whole milliseconds so the expected times compare exactly; the 1000 ms cap
    // stops the loop if the fire never ends.
    while (!live<CFire>().empty() && ms < 1000) {
        // Taken before the step, so that a higher count afterwards marks a ring made in that step.
        const size_t models = live<CEffectModel>().size();
        step(0.005);
        ms += 5;
        if (!fresh_pieces(5, "ball_03").empty()) embers.push_back(ms);
        if (live<CEffectModel>().size() > models) rings.push_back(ms);
    }
    // One entry is stored per step with a new ember, not per ember. Thirteen entries from 35 to
    // 455 ms fit one every 35 ms, since 13 times 35 is 455.
    ASSERT_EQ(embers.size(), 13u);
    EXPECT_EQ(embers.front(), 35);
    EXPECT_EQ(embers.back(), 455);
    EXPECT_EQ(rings, (std::vector<int>{100, 200}));
    EXPECT_EQ(ms, 500);
}

// The trail points made in the frame: the fire smokes that live 0.4 s.
std::vector<float> fresh_fractions(const std::vector<CBillboard*>& smoke) {
    // The lifetime tells the trail points from other fire smoke. Dividing x by kEnd.x turns the
    // position into a fraction, which may exceed 1.
    std::vector<float> out;
    for (const CBillboard* b : smoke)
        if (std::fabs(b->lifetime - 0.4) < 1e-9) out.push_back(b->param.position.x / kEnd.x);
    return out;
}

TEST_F(Burning, TheMovingFireDropsOnePointAFrameAtSteadyFramesAndEndsInTheFifth) {
    new CMoveFire(kAt, kEnd, 0xA0C85032u, 0.1, 1.0f);
    step(0.0);
    std::vector<float> fractions;
    int frames = 0;
    while (!live<CMoveFire>().empty() && frames < 20) {
        // A step of 0.025 s is a quarter of the 0.1 s path. The first frame drops the point at 0,
        // so the point at 1 needs a fifth frame.
        step(0.025);
        ++frames;
        const std::vector<float> made = fresh_fractions(fresh_pieces(5, "smoke"));
        ASSERT_EQ(made.size(), 1u) << frames;
        fractions.push_back(made[0]);
    }
    EXPECT_EQ(frames, 5);
    const float expected[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    ASSERT_EQ(fractions.size(), 5u);
    for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(fractions[i], expected[i], 1e-5f) << i;
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef044", "ef064"}));
}

TEST_F(Burning, ALongFrameDropsSeveralPointsFromThePreviousTimeBeyondTheEnd) {
    new CMoveFire(kAt, kEnd, 0xA0C85032u, 0.08, 1.0f);
    step(0.0);
    step(0.1);  // four multiples: fractions 0, 0.3125, 0.625, 0.9375
    std::vector<float> made = fresh_fractions(fresh_pieces(5, "smoke"));
    ASSERT_EQ(made.size(), 4u);
    EXPECT_NEAR(made[3], 0.9375f, 1e-5f);
    // 0.1 s is already past the 0.08 s travel time, but the points so far stop at 0.9375, so the
    // fire stays live for one more frame.
    EXPECT_EQ(live<CMoveFire>().size(), 1u);
    step(0.1);  // from 0.1: 1.25 lies beyond the end on the same line, and ends it
    made = fresh_fractions(fresh_pieces(5, "smoke"));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_NEAR(made[0], 1.25f, 1e-5f);
    EXPECT_TRUE(live<CMoveFire>().empty());
}

TEST_F(Burning, AMovingFireWithoutTravelTimeDropsOnePointAtTheEndAndEnds) {
    // With a travel time of 0 a plain time / travel would give no usable fraction. One point at
    // fraction 1 is expected instead, and the last check looks for infinite or NaN positions in
    // the whole pass.
    new CMoveFire(kAt, kEnd, 0xA0C85032u, 0.0, 1.0f);
    step(0.0);
    step(0.1);
    const std::vector<float> made = fresh_fractions(fresh_pieces(5, "smoke"));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_FLOAT_EQ(made[0], 1.0f);
    EXPECT_TRUE(live<CMoveFire>().empty());
    for (const CBillboard* b : all(5)) EXPECT_TRUE(std::isfinite(b->param.position.x));
}

TEST_F(Burning, APuffWithoutSpreadRisesStraightUp) {
    CBillboard* puff = SpawnSmokeCloud(kAt, 0xA0C85032u, 2.0f, 0.5, false, 0.0, 0.0f, 5);
    ASSERT_NE(puff, nullptr);
    const BillboardTrack& track = puff->tracks[kTrackPosition];
    // Compared exactly, because without spread x and z must get no drift at all, and a NaN would
    // fail here too.
    EXPECT_EQ(track.a[0], 0.0f);
    EXPECT_EQ(track.a[2], 0.0f);
    EXPECT_EQ(track.b[0], 0.0f);
    EXPECT_EQ(track.b[2], 0.0f);
    // With the arguments above that is 2.0 / 0.5 = 4.
    EXPECT_FLOAT_EQ(track.a[1], 4.0f) << "k / L";
    EXPECT_FALSE(puff->z_enable);
}

}  // namespace burning_test
