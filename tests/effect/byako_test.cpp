// The byako head and its beam: one mote however long the frame, the end
// point pushed on arrival, a retried beam, a flight of 0, the beam and glow
// running on after the head; and the rain's timing.
#include "spell_harness.h"

#include "effect/lightning.h"
#include "effect/skills/byako.h"
#include "effect/skills/explosion.h"

#include <algorithm>

namespace byako_test {

using namespace effecttest;
using namespace efEffect;

using Byako = spell_harness;

// The path goes 10 along x and 20 down, so after a fifth of the flight the head is expected at (2,
// 16, 0).
const D3DXVECTOR3 kFrom(0.0f, 20.0f, 0.0f);
const D3DXVECTOR3 kTo(10.0f, 0.0f, 0.0f);

// Installed as ByakoBeamGate, it refuses each beam until the gate is set back to null.
bool refuse_beam() { return false; }

TEST_F(Byako, ALongFrameShedsOneMote) {
    auto* head = new CByako(kFrom, kTo, 0.3, 1.0, 1.0f, 1, 0.0);
    step(0.0);
    ASSERT_NE(head->beam, nullptr);
    EXPECT_EQ(head->beam->billboards.size(), 1u) << "the head glow rides on the beam";
    // 0.2 s times 45 is nine periods in one step, yet only one mote may appear.
    step(0.2);  // nine periods of 1/45 s
    EXPECT_EQ(fresh(5, "ball_02"), 1);
    EXPECT_NEAR(head->head.x, 2.0f, 1e-4);
    EXPECT_NEAR(head->head.y, 16.0f, 1e-4);
}

TEST_F(Byako, TheArrivalFramePushesTheEndPointFadesTheGlowAndEnds) {
    auto* head = new CByako(kFrom, kTo, 0.3, 0.1, 1.0f, 4, 0.0);
    step(0.0);
    CEffectBeam* beam = head->beam;
    ASSERT_NE(beam, nullptr);
    // Beam and glow are fetched while the head lives; after the arrival frame the head can no
    // longer be asked for them.
    CBillboard* glow = beam->billboards.front();
    // Five frames are about 0.083 s, just short of the 0.1 s flight, so the head must still be
    // there.
    for (int i = 0; i < 5; ++i) step(1.0 / 60.0);
    EXPECT_EQ(live<CByako>().size(), 1u);
    // Saved now because the next step ends the head. The glow's new lifetime counts from its own
    // start: about 0.083 + 0.05 + 0.3 = 0.433 s.
    const double before = head->elapsed;
    step(0.05);  // past 0.1 s: arrives
    EXPECT_TRUE(live<CByako>().empty());
    EXPECT_EQ(beam->points[beam->newest], kTo);
    EXPECT_NEAR(glow->lifetime, before + 0.05 + 0.3, 1e-9) << "fades over the fade time from the arrival";
    EXPECT_LE(fresh(5, "ball_02"), 1) << "the arrival frame may still shed a mote";
    // The beam outlives the head and ends by itself once its points aged out.
    EXPECT_EQ(live<CEffectBeam>().size(), 1u);
    int frames = 0;
    // The cap of 120 frames, or 2 s, keeps a beam that never ends from hanging the test.
    while (!live<CEffectBeam>().empty() && frames < 120) {
        step(1.0 / 60.0);
        ++frames;
    }
    EXPECT_TRUE(live<CEffectBeam>().empty());
    EXPECT_GT(frames, 10);
}

TEST_F(Byako, ABeamThatCannotBeMadeIsTriedAgainNextFrame) {
    auto* head = new CByako(kFrom, kTo, 0.3, 1.0, 1.0f, 7, 0.0);
    // The gate is shared state, so it has to be set before the first step, where the beam would be
    // made, and cleared again before the retry.
    ByakoBeamGate() = refuse_beam;
    step(0.0);
    step(0.1);
    EXPECT_EQ(head->beam, nullptr);
    EXPECT_EQ(head->head, kFrom) << "it waits without moving";
    EXPECT_TRUE(live<CEffectBeam>().empty());
    ByakoBeamGate() = nullptr;
    step(1.0 / 60.0);
    ASSERT_NE(head->beam, nullptr);
    EXPECT_EQ(live<CEffectBeam>().size(), 1u);
}

TEST_F(Byako, AFlightOfZeroArrivesAtOnce) {
    for (const double flight : {0.0, -1.0}) {
        auto* head = new CByako(kFrom, kTo, 0.3, flight, 1.0f, 1, 0.0);
        // Update is called directly rather than through step, so the head can still be inspected
        // after it returned false to say it is done.
        EXPECT_FALSE(head->Update(0.0)) << flight;
        EXPECT_TRUE(head->arrived);
        EXPECT_EQ(head->head, kTo);
        ASSERT_NE(head->beam, nullptr);
        EXPECT_EQ(head->beam->points[head->beam->newest], kTo);
        EXPECT_NEAR(head->beam->billboards.front()->lifetime, 0.3, 1e-9) << "the glow fades over the fade time";
        ReleaseAllEffects();
    }
}

TEST_F(Byako, TheRainStrikesThirtyTimesOverTwoAndAQuarterSecondsGlowsOneSecondAhead) {
    SpawnByakoRain(D3DXVECTOR3(0.0f, 0.0f, 0.0f), 1.0f);
    const auto glows = pieces(5, "ball_05");
    const auto heads = live<CByako>();
    const auto blasts = live<CExplosion>();
    ASSERT_EQ(glows.size(), 30u);
    ASSERT_EQ(heads.size(), 60u);
    ASSERT_EQ(blasts.size(), 30u);
    // A negative elapsed is a wait before the start. For i = 10, d is 0.75: the glow waits 0.75 s,
    // its two heads, at indices 20 and 21, 1.75 s, and the blast 1.85 s.
    for (int i = 0; i < 30; ++i) {
        const double d = 0.075 * i;
        EXPECT_NEAR(glows[i]->elapsed, -d, 1e-9) << i;
        for (int k = 0; k < 2; ++k) {
            const CByako* h = heads[2 * i + k];
            EXPECT_NEAR(h->elapsed, -(d + 1.0), 1e-9) << i;
            EXPECT_EQ(h->end, glows[i]->param.position) << "onto its glow";
            EXPECT_EQ(h->start, glows[i]->param.position + D3DXVECTOR3(5.0f, 20.0f, 0.0f));
        }
        EXPECT_NEAR(blasts[i]->elapsed, -(d + 1.1), 1e-9) << i;
        // Only every third blast carries sounds, ten of the thirty.
        EXPECT_EQ(blasts[i]->sounds, i % 3 == 0) << i;
    }
    // No step has run yet, so these sounds were all requested by the spawn call itself.
    EXPECT_EQ(times_played("ef044"), 15);
    EXPECT_EQ(times_played("ef077"), 3);
}

TEST_F(Byako, TheShotFliesItsRecordsTimeAndFlashesOnArrival) {
    SpawnByakoShot(kFrom, kTo, 1.0f, 5, 0.4);
    const auto heads = live<CByako>();
    ASSERT_EQ(heads.size(), 2u);
    for (const CByako* h : heads) {
        EXPECT_DOUBLE_EQ(h->flight_time, 0.4);
        EXPECT_EQ(h->end, kTo);
        EXPECT_EQ(h->variant, 5);
    }
    EXPECT_EQ(ByakoColourSet(5).beam, 0xC87828B4u);
    // Variant 2 stands for the values without a colour set of their own, which share the green
    // one.
    EXPECT_EQ(ByakoColourSet(2).glow, 0x7828DC28u) << "any other variant is green";
}

}  // namespace byako_test
