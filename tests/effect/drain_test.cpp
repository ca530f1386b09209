// The drain head: where it goes, when it arrives, what it leaves behind
// and how often; the volleys' delays and sounds; the rising motes.
#include "drain_harness.h"

#include "effect/lightning.h"
#include "effect/skills/drain.h"

#include <cmath>

namespace drain_test {

using namespace effecttest;
using namespace efEffect;

using Drain = drain_harness;

// The origin, so a receiver placed on one axis has its coordinate as the distance to travel.
const D3DXVECTOR3 kFrom(0.0f, 0.0f, 0.0f);

// Rejects infinities as well as NaN in each component; a direction taken over a zero distance
// could give either.
bool finite(const D3DXVECTOR3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Source and receiver coincide, so the way to the receiver has no length to normalise. The
// zero-length first update must still make the beam, end the head and leave finite points.
TEST_F(Drain, ASourceOnTheReceiverArrivesAtOnceAndTheBeamFadesWithoutNaN) {
    auto* head = new CDrain(kFrom, kFrom, 0.9f, 1.0, kDrainBlue, true, 0.0);
    UpdateAllEffects(0.0);
    EXPECT_TRUE(live<CDrain>().empty()) << "arrived in its first run";
    ASSERT_EQ(live<CEffectBeam>().size(), 1u);
    CEffectBeam* beam = live<CEffectBeam>()[0];
    EXPECT_LE(beam->newest, 1);
    // newest is an index, not a count, so the loop includes it.
    for (int i = 0; i <= beam->newest; ++i) EXPECT_TRUE(finite(beam->points[i])) << i;
    static_cast<void>(head);  // deleted by the table
    // Ten frames are 0.17 s, inside the 0.3 s fade; the twenty that follow bring it to 0.5 s, past
    // its end.
    run(60.0, 10);
    EXPECT_EQ(live<CEffectBeam>().size(), 1u) << "the glow fades over 0.3 s";
    run(60.0, 20);
    EXPECT_TRUE(live<CEffectBeam>().empty());
}

// Arrival includes equality: with a step of 1, a distance of 1.0 is reached and 1.001 is not. The
// first update has dt = 0, so its step is 0 and the head must still be there after it.
TEST_F(Drain, ADistanceOfExactlyOneFramesStepArrives) {
    struct Case {
        float distance;
        bool arrives;
    };
    for (const Case c : {Case{1.0f, true}, Case{1.001f, false}}) {
        SCOPED_TRACE(c.distance);
        new CDrain(kFrom, D3DXVECTOR3(c.distance, 0.0f, 0.0f), 0.3f, 1.0, kDrainBlue, true, 0.0);
        UpdateAllEffects(0.0);
        ASSERT_EQ(live<CDrain>().size(), 1u);
        UpdateAllEffects(1.0 / 60.0);  // a step of 60 · dt = 1
        EXPECT_EQ(live<CDrain>().empty(), c.arrives);
        ReleaseAllEffects();
    }
}

// A frame of 1/15 s is worth four steps at 60 frames a second, yet the beam gains one point and
// one mote, not four. Points and motes go by the update, not by the time passed.
TEST_F(Drain, ALongFramePushesOnePointAndOneMote) {
    new CDrain(kFrom, D3DXVECTOR3(100.0f, 0.0f, 0.0f), 0.3f, 1.0, kDrainBlue, true, 0.0);
    step(0.0);
    ASSERT_EQ(live<CEffectBeam>().size(), 1u);
    EXPECT_EQ(live<CEffectBeam>()[0]->newest, 0);
    step(1.0 / 15.0);
    EXPECT_EQ(live<CEffectBeam>()[0]->newest, 1);
    EXPECT_EQ(fresh(5, "ball_02"), 1);
}

// The head's move in one frame late in its flight: straight at the
// receiver once the steering is done.
bool heads_straight_at(double time_scale, double at) {
    // At most 61 frames of one unit each are run, so with the receiver 200 away the head cannot
    // have arrived and the pointer to it stays valid.
    const D3DXVECTOR3 receiver(0.0f, 0.0f, 200.0f);
    auto* head = new CDrain(kFrom, receiver, 0.3f, time_scale, kDrainBlue, true, 0.0);
    UpdateAllEffects(0.0);
    // Rounded, not truncated, so a product such as 0.4 · 60 cannot lose a frame to floating point.
    const int frames = static_cast<int>(std::lround(at * 60.0));
    for (int i = 0; i < frames; ++i) UpdateAllEffects(1.0 / 60.0);
    const D3DXVECTOR3 before = head->head;
    UpdateAllEffects(1.0 / 60.0);
    const D3DXVECTOR3 moved = head->head - before;
    D3DXVECTOR3 way = receiver - before;
    D3DXVec3Normalize(&way, &way);
    // The normalised way can be compared with the move directly because a frame of 1/60 s moves
    // the head one unit. That holds for both time scales used here: the scale hastens the
    // steering, not the travel.
    const D3DXVECTOR3 off = moved - way;
    const bool straight = D3DXVec3Length(&off) < 1e-4f;
    ReleaseAllEffects();
    return straight;
}

TEST_F(Drain, TheSteeringEndsAfterOneSecondOfScaledTime) {
    EXPECT_TRUE(heads_straight_at(2.0, 0.5));
    EXPECT_FALSE(heads_straight_at(2.0, 0.4));
    EXPECT_FALSE(heads_straight_at(1.0, 0.5));
    EXPECT_TRUE(heads_straight_at(1.0, 1.0));
}

TEST_F(Drain, TheBeamOutlivesTheHeadAndEndsWithItsGlow) {
    new CDrain(kFrom, D3DXVECTOR3(0.0f, 0.0f, 5.0f), 0.3f, 1.0, kDrainPurple, false, 0.0);
    int frames = 0;
    UpdateAllEffects(0.0);
    // The cap of 600 frames turns a head that never arrives into a failed assertion below instead
    // of an endless loop.
    while (!live<CDrain>().empty() && frames < 600) {
        UpdateAllEffects(1.0 / 60.0);
        ++frames;
    }
    ASSERT_TRUE(live<CDrain>().empty());
    ASSERT_EQ(live<CEffectBeam>().size(), 1u);
    CEffectBeam* beam = live<CEffectBeam>()[0];
    EXPECT_EQ(beam->colour, 0xC8B428B4u);
    ASSERT_EQ(beam->billboards.size(), 1u);
    EXPECT_EQ(beam->billboards[0]->colour, 0x78FF3CFFu);
    EXPECT_EQ(beam->points[beam->newest], D3DXVECTOR3(0.0f, 0.0f, 5.0f)) << "the last point on the receiver";
    // Twelve frames are 0.2 s and twenty-four 0.4 s, one on each side of the glow's 0.3 s.
    run(60.0, 12);
    EXPECT_EQ(live<CEffectBeam>().size(), 1u);
    run(60.0, 12);
    EXPECT_TRUE(live<CEffectBeam>().empty());
}

TEST_F(Drain, ABeamThatCannotBeMadeIsTriedAgainNextFrame) {
    // Static so that the lambda can use it without a capture; set again on the next line because
    // the initialiser runs only once per process, even if the test is repeated.
    static int refusals = 0;
    refusals = 1;
    // The first call compares 1 <= 0 and refuses, leaving 0; the next compares 0 <= 0 and lets the
    // beam be made.
    DrainBeamGate() = [] { return refusals-- <= 0; };
    new CDrain(kFrom, D3DXVECTOR3(50.0f, 0.0f, 0.0f), 0.3f, 1.0, kDrainBlue, true, 0.0);
    UpdateAllEffects(0.0);
    EXPECT_EQ(live<CDrain>().size(), 1u);
    EXPECT_TRUE(live<CEffectBeam>().empty());
    EXPECT_EQ(live<CDrain>()[0]->head, kFrom) << "nothing moves without a beam";
    UpdateAllEffects(1.0 / 60.0);
    // The gate is shared by the whole process, so it is taken out before another test makes a
    // drain.
    DrainBeamGate() = nullptr;
    EXPECT_EQ(live<CEffectBeam>().size(), 1u);
}

TEST_F(Drain, AVolleyStartsItsHeadsAndSoundsAtTheirDelays) {
    using timed = std::vector<std::pair<std::string, double>>;
    SpawnDrainBlue(kFrom, D3DXVECTOR3(10.0f, 0.0f, 0.0f), 2.0f);
    EXPECT_EQ(timed_sounds(), (timed{{"ef048", 0.0}, {"ef048", 0.1}, {"ef048", 0.2}, {"ef104", 0.0}}));
    ASSERT_EQ(live<CDrain>().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // A delay is a negative elapsed time: the three heads start at 0, -0.1 and -0.2 and wait
        // until they count up to 0.
        EXPECT_NEAR(live<CDrain>()[i]->elapsed, -0.1 * i, 1e-12);
        EXPECT_FLOAT_EQ(live<CDrain>()[i]->size, 0.6f);
        EXPECT_GT(live<CDrain>()[i]->launch.y, 0.8f) << "upward";
    }
    EXPECT_NE(live<CDrain>()[0]->launch, live<CDrain>()[1]->launch);
    ReleaseAllEffects();
    timed_sounds().clear();
    // The extra 0.5 s shifts every head and sound alike, so the third head waits 0.5 + 0.2 = 0.7
    // s.
    SpawnDrainGreenDelayed(kFrom, D3DXVECTOR3(10.0f, 0.0f, 0.0f), 1.0f, 0.5);
    EXPECT_EQ(timed_sounds(), (timed{{"ef048", 0.5}, {"ef048", 0.6}, {"ef048", 0.7}, {"ef098", 0.5}, {"ef103", 0.5}}));
    EXPECT_EQ(live<CDrain>()[2]->beam_colour, 0xC828B428u);
    EXPECT_NEAR(live<CDrain>()[2]->elapsed, -0.7, 1e-12);
    ReleaseAllEffects();
    // Here the rotation field carries an offset, not an angle: the head starts at x = 1 + 3 · 2 =
    // 7 and travels back to the record's position.
    EffectParam record;
    record.position = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
    record.scale = D3DXVECTOR3(2.0f, 2.0f, 2.0f);
    record.rotation.x = 3.0f;
    record.value = EffectValue::FromFloat(2.0f);
    record.value2 = EffectValue::FromFloat(4.0f);
    SpawnDrainFromOffset(record);
    ASSERT_EQ(live<CDrain>().size(), 6u);
    EXPECT_EQ(live<CDrain>()[5]->head, D3DXVECTOR3(7.0f, 4.0f, 0.0f));
    EXPECT_EQ(live<CDrain>()[5]->receiver, record.position);
    EXPECT_EQ(live<CDrain>()[5]->time_scale, 2.0);
    EXPECT_FLOAT_EQ(live<CDrain>()[5]->size, 0.3f);
}

TEST_F(Drain, RisingMotesTakeASquaredShareOfTheAlphaAndRiseOneByOne) {
    SpawnRisingMotes(D3DXVECTOR3(0.0f, 0.0f, 0.0f), static_cast<int32_t>(0xC8643296u), 2.0f, 2);
    const std::vector<CBillboard*> motes = pieces(2, "ball_02");
    ASSERT_EQ(motes.size(), 120u);
    // 200 · 200 / 255 = 156, · 0.6 = 93.
    EXPECT_EQ(motes[0]->colour, 0x5D643296u);
    // The motes start 0.01 s apart, so the last of 120 waits 119 · 0.01 = 1.19 s.
    EXPECT_NEAR(motes[119]->elapsed, -1.19, 1e-12);
    for (const CBillboard* m : motes) {
        // The start positions lie within a horizontal disc of the given radius 2; the small
        // allowance is for float rounding.
        EXPECT_LE(std::hypot(m->position.x, m->position.z), 2.0f + 1e-5f);
        EXPECT_GE(m->tracks[kTrackPosition].a[1], 2.0f);
    }
    EXPECT_EQ(sounds(), std::vector<std::string>{"ef077b"});
}

}  // namespace drain_test
