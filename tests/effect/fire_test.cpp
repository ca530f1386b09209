// Fire projectiles: 20 units in 1 s by default, arcs landing at y = 0, the
// shot living on with its flame rows, the fire ball's landing point and
// time, a ball that never comes down, the breath fan, the rotating ball's
// sense, and the burst's eight balls, its turned fan and a level throw.
#include "element_harness.h"

#include "effect/catalogue/catalogue_effects.h"
#include "effect/skills/fire.h"
#include "effect/skills/flames.h"

#include <cmath>
#include <set>

namespace fire_test {

using namespace effecttest;
using namespace efEffect;

using Fire = element_harness;

// Launches shots, balls, breaths and bursts, compares their computed end points and flight times
// with hand-worked values, and in several tests runs frames until the effect has gone. Those loops
// have a time limit, so an effect that does not end fails the test instead of hanging it. Shots
// and balls register themselves when made with new, while a burst comes back unregistered and must
// be registered by the caller. Run times are allowed about a frame of slack, since an end shows
// only at a frame boundary.
TEST_F(Fire, AShotOfNoDistanceAndNoTimeFliesTwentyUnitsInOneSecond) {
    auto* shot = new CFireShoot(D3DXVECTOR3(0.0f, 5.0f, 1.0f), 0xC8C85032u, 0.0f, 0.0, 0.0f, 0, 0.0, 1.0f, 1.0f);
    EXPECT_EQ(shot->flight, 1.0);
    // The start drops the given z of 1 to 0, so the flight stays in the plane z = 0.
    EXPECT_EQ(shot->start, D3DXVECTOR3(0.0f, 5.0f, 0.0f));
    EXPECT_EQ(shot->end, D3DXVECTOR3(20.0f, 5.0f, 0.0f));
    double t = 0.0;
    UpdateAllEffects(0.0);
    while (!live<CFireShoot>().empty() && t < 3.0) {
        UpdateAllEffects(1.0 / 60.0);
        t += 1.0 / 60.0;
        // The shot may have ended in the update just made, so the live list is asked before the
        // pointer is read.
        if (!live<CFireShoot>().empty() && shot->elapsed < 0.99) {
            EXPECT_NEAR(shot->guide->position.x, 20.0 * shot->elapsed, 1e-3);
        }
    }
    EXPECT_NEAR(t, 1.0, 1.0 / 60.0 + 1e-9);
}

// The end height must be exactly 0 even for an angle factor of zero or below, starting from a
// height of 3.
TEST_F(Fire, AnArcLandsAtGroundLevelWhateverItsAngle) {
    for (const float a : {0.0f, 0.5f, 1.0f, 2.0f, -1.0f}) {
        SCOPED_TRACE(a);
        CFireShoot shot(D3DXVECTOR3(0.0f, 3.0f, 0.0f), 0xC8C85032u, 10.0f, 0.5, 5.0f, 0, 0.0, a, 1.0f);
        EXPECT_EQ(shot.end.y, 0.0f);
        // Other bits may be set as well, so only the position bit is compared.
        EXPECT_EQ(shot.guide->continue_mask & ContinueBit(kTrackPosition), ContinueBit(kTrackPosition));
    }
}

TEST_F(Fire, AShotWithGroundFlamesLivesOnUntilBothRowsEnd) {
    auto* shot = new CFireShoot(D3DXVECTOR3(0.0f, 3.0f, 0.0f), 0xC8C85032u, 0.0f, 0.0, 0.0f, 1, 0.0, 1.0f, 2.0f);
    ASSERT_EQ(shot->children.size(), 2u);
    for (const auto& child : shot->children) {
        // The rows wait 0.9 s, so they light shortly before the shot's 1 s flight is over.
        EXPECT_NEAR(child->elapsed, -0.9, 1e-12);
        // The children are held by a base pointer; the cast gives null for another type, and the
        // ASSERT stops before it is used.
        auto* row = dynamic_cast<CGroundFlame*>(child.get());
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->count, 3);
        EXPECT_EQ(row->colour, 0xC8643296u);
        // Half the shot's scale of 2.
        EXPECT_EQ(row->scale, 1.0f);
    }
    // A slot of -1 means the row is not registered on its own: the shot owns it, which is why the
    // shot has to outlive its flight.
    EXPECT_EQ(shot->children[0]->slot, -1);
    double t = 0.0;
    UpdateAllEffects(0.0);
    while (!live<CFireShoot>().empty() && t < 5.0) {
        UpdateAllEffects(1.0 / 60.0);
        t += 1.0 / 60.0;
    }
    // The rows start at 0.9 s and end when their elapsed reaches 1.0 s.
    EXPECT_NEAR(t, 1.9, 1.0 / 60.0 + 1e-9);
}

// Falling 10 along (1, -1) also moves the ball 10 in x, from 3 to 13. The path is 14.14 long,
// which at 20 units a second takes 0.707 s.
TEST_F(Fire, AFireBallFromHeightTenAlongDownRightLandsAtXPlusTenAfter0707) {
    auto* ball = new CFireBall(D3DXVECTOR3(3.0f, 10.0f, 1.0f), 0xC8C85032u, 1.0f, -1.0f, 0.0, 1.0f);
    EXPECT_NEAR(ball->flight, std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(ball->end.x, 13.0f, 1e-5);
    EXPECT_EQ(ball->end.y, 0.0f);
    EXPECT_EQ(ball->end.z, 0.0f);
    double t = 0.0;
    UpdateAllEffects(0.0);
    while (!live<CFireBall>().empty() && t < 3.0) {
        UpdateAllEffects(1.0 / 60.0);
        t += 1.0 / 60.0;
    }
    EXPECT_NEAR(t, 0.707, 1.0 / 60.0);
}

// Upward and level throws do not reach the ground, and a nearly level one would take 5 / (0.001 ×
// 20) = 250 s. Such balls fly 20 units in one second instead and end in the air.
TEST_F(Fire, ABallThatNeverComesDownFliesOneSecond) {
    const struct {
        float x, y;
        D3DXVECTOR3 end;
    } cases[] = {{0.0f, 1.0f, D3DXVECTOR3(0.0f, 25.0f, 0.0f)},
                 {1.0f, 0.0f, D3DXVECTOR3(20.0f, 5.0f, 0.0f)},
                 {1.0f, -0.001f, D3DXVECTOR3(20.0f, 4.98f, 0.0f)}};  // it would land after 250 s
    for (const auto& c : cases) {
        // Removes the previous ball, so the loop below waits only for the current one.
        ReleaseAllEffects();
        auto* ball = new CFireBall(D3DXVECTOR3(0.0f, 5.0f, 1.0f), 0xC8C85032u, c.x, c.y, 0.0, 1.0f);
        EXPECT_EQ(ball->flight, 1.0);
        EXPECT_NEAR(ball->end.x, c.end.x, 1e-4);
        EXPECT_NEAR(ball->end.y, c.end.y, 1e-4);
        EXPECT_EQ(ball->end.z, c.end.z);
        double t = 0.0;
        UpdateAllEffects(0.0);
        while (!live<CFireBall>().empty() && t < 3.0) {
            UpdateAllEffects(1.0 / 60.0);
            t += 1.0 / 60.0;
        }
        EXPECT_NEAR(t, 1.0, 1.0 / 60.0 + 1e-9);
    }
}

TEST_F(Fire, ABreathOfHalfASecondIsFiveDirectionsOfTwoStreamsTheSecondLater) {
    CreateFireBreath(D3DXVECTOR3(0.0f, 1.0f, 0.0f), D3DXVECTOR3(0.0f, 1.0f, 50.0f), 1.0f, 2, 0.5);
    const auto streams = live<CFireBreath>();
    ASSERT_EQ(streams.size(), 10u);
    // A set merges the two streams of a direction, so ten streams must leave five entries.
    std::set<float> directions;
    for (size_t i = 0; i < streams.size(); ++i) {
        EXPECT_NEAR(streams[i]->elapsed, i % 2 == 0 ? 0.0 : -0.2, 1e-12);
        EXPECT_NEAR(streams[i]->length, 0.5, 1e-6);
        EXPECT_EQ(streams[i]->colour, 0xC86464C8u);
        // Measures the angle from +z, the aim here, and rounds it to thousandths so that floats
        // can be compared exactly. The directions are π/10 apart: 0.314 becomes 314.
        directions.insert(std::round(std::atan2(streams[i]->to.x, streams[i]->to.z) * 1000.0f));
    }
    EXPECT_EQ(directions, (std::set<float>{-628.0f, -314.0f, 0.0f, 314.0f, 628.0f}));
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef064", "ef063"}));
}

TEST_F(Fire, ARotatingBallTurnsInTheSenseOfItsFactor) {
    for (const float a : {0.25f, -0.25f}) {
        CRotateFireBall ball(D3DXVECTOR3(0.0f, 2.0f, 0.0f), a, 0.0, 1.0f);
        const BillboardTrack& path = ball.guide->tracks[kTrackPosition];
        // The factor is the share of a turn at which the ball starts: 0.25 gives 1.571, a quarter.
        // Its sign also decides which way the full turn runs.
        EXPECT_FLOAT_EQ(path.a[1], 6.2831855f * a);
        EXPECT_FLOAT_EQ(path.b[1] - path.a[1], a > 0.0f ? 6.2831855f : -6.2831855f);
        EXPECT_FLOAT_EQ(path.b[2], 5.0f);
        EXPECT_EQ(ball.flight, 3.0);
    }
}

// Builds the record a burst is made from; the throw angle travels in the value as a float and the
// height in the position.
EffectParam Burst(float angle, float height) {
    EffectParam record;
    record.number = 121;
    record.position = D3DXVECTOR3(0.0f, height, 1.0f);
    record.scale = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
    record.rotation.x = 1.0f;
    record.value = EffectValue::FromFloat(angle);
    return record;
}

TEST_F(Fire, ABurstMakesEightBallsTurnedByAnEighthOfPiAboutHalfTheTime) {
    int turned = 0;
    // The turn is a random choice, so sixteen seeds are tried; the bounds below accept 3 to 13
    // turned bursts and rule out one that turns always or never.
    for (uint32_t seed = 1; seed <= 16; ++seed) {
        SCOPED_TRACE(seed);
        ReleaseAllEffects();
        this->seed(seed);
        sounds().clear();
        CFireBurst* burst = CreateFireBurst(Burst(0.5f, 3.6f), 0xC8C85032u);
        EXPECT_EQ(burst->slot, -1);
        // The new burst is not in the effect list yet, and the updates below would pass it by
        // without this.
        burst->Register(1);
        // The falling ball's pointer turns null once it has burst. Twenty frames are a third of a
        // second, and the ASSERT after the loop catches a fall that takes longer.
        for (int frame = 0; frame < 20 && burst->falling; ++frame) UpdateAllEffects(1.0 / 60.0);
        ASSERT_FALSE(burst->falling);
        ASSERT_EQ(burst->balls.size(), 8u);
        const BillboardTrack& first = burst->balls[0]->tracks[kTrackPosition];
        // The direction from the first ball's starting place to its track's target shows whether
        // the whole fan is turned: either 0 or π/8 = 0.393.
        const float angle = std::atan2(first.a[1] - burst->balls[0]->param.position.y,
                                       first.a[0] - burst->balls[0]->param.position.x);
        EXPECT_TRUE(std::fabs(angle) < 1e-4f || std::fabs(angle - 3.1415927f / 8.0f) < 1e-4f) << angle;
        turned += std::fabs(angle) > 1e-4f;
        EXPECT_EQ(played("ef060"), 1);
    }
    EXPECT_GT(turned, 2);
    EXPECT_LT(turned, 14);
}

// A level throw has no slope to reach the ground by, so the fall must not be computed by dividing
// by it; the path stays finite and lasts 0.2 s.
TEST_F(Fire, ALevelBurstStaysFiniteAndBurstsAfterItsFall) {
    CFireBurst* burst = CreateFireBurst(Burst(0.0f, 3.6f), 0xC8C85032u);
    ASSERT_TRUE(burst->falling);
    const BillboardTrack& path = burst->falling->tracks[kTrackPosition];
    EXPECT_TRUE(std::isfinite(path.a[0]) && std::isfinite(path.a[1]));
    EXPECT_NEAR(burst->falling->lifetime, 0.2, 1e-6);
    burst->Register(1);
    double t = 0.0;
    UpdateAllEffects(0.0);
    while (!live<CFireBurst>().empty() && t < 5.0) {
        UpdateAllEffects(1.0 / 60.0);
        t += 1.0 / 60.0;
    }
    // Fall and burst each end on a frame boundary, hence two frames of slack on 0.2 + 1.5 s.
    EXPECT_NEAR(t, 1.7, 2.0 / 60.0) << "the fall, then the balls' 1.5 s";
}

}  // namespace fire_test
