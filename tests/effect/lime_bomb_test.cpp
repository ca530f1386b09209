// The lime bomb: the meteor's single impact (also when one frame crosses
// its end), its trail points (from above only from half the flight, one a
// frame however long), its impact without a trail, the ring easings, a
// fire's flash only for a fuse of at least half a second, and the 33 fires
// of the blast with sounds only on the outer sixteen.
#include "bomb_harness.h"

#include "effect/lightning.h"
#include "effect/skills/explosion.h"
#include "effect/skills/lime_bomb.h"

#include <cmath>

namespace lime_bomb_test {

using namespace effecttest;
using namespace efEffect;

using LimeBomb = bomb_harness;

// Sits at the world origin, so the tests can read absolute coordinates as offsets: the trail
// heights of 30 and the blast's radii of 10 and 5 are compared without subtracting the centre.
const D3DXVECTOR3 kAt(0.0f, 0.0f, 0.0f);

// A single frame of 2.0 s jumps over both the strike at 1.0 s and the end at 1.6 s, so the meteor
// has to strike before it is removed, and must not strike again.
TEST_F(LimeBomb, TheMeteorStrikesOnceEvenWhenTheFrameAlsoEndsIt) {
    for (const bool above : {false, true}) {
        SCOPED_TRACE(above);
        // The checks below are absolute counts, so the second pass must start with no pieces and
        // no sounds left from the first.
        ReleaseAllEffects();
        sounds().clear();
        new CLimeBombMeteo(kAt, 1.0, 1.0f, 30.0f, above, true);
        UpdateAllEffects(0.0);
        // Marked after the zero-length first update, so that fresh() counts what the long frame
        // makes and not what the meteor made at its start.
        mark_pieces();
        UpdateAllEffects(2.0);  // past T and T + 0.6
        EXPECT_TRUE(live<CLimeBombMeteo>().empty());
        EXPECT_EQ(fresh(5, "circle_11"), 1);
        EXPECT_EQ(fresh(5, "ball_03"), above ? 2 : 0);
        // From above, the impact brings a CExplosion, and ef060 and ef061 stay out of the sound
        // list.
        EXPECT_EQ(live<CExplosion>().size(), above ? 1u : 0u);
        const std::vector<std::string> expected =
            above ? std::vector<std::string>{"ef933"} : std::vector<std::string>{"ef933", "ef060", "ef061"};
        EXPECT_EQ(sounds(), expected);
    }
}

TEST_F(LimeBomb, FromAboveTheSecondPointWaitsForHalfTheFlight) {
    auto* meteor = new CLimeBombMeteo(kAt, 1.0, 1.0f, 30.0f, true, false);
    CEffectBeam* trail = meteor->trail;
    ASSERT_NE(trail, nullptr);
    EXPECT_EQ(trail->newest, 0);
    EXPECT_EQ(trail->points[0], D3DXVECTOR3(0.0f, 30.0f, 0.0f));
    UpdateAllEffects(0.0);
    for (int frame = 1; frame < 40; ++frame) {
        UpdateAllEffects(1.0 / 60.0);
        // Thirty sums of 1/60 may end a hair on either side of 0.5, so the test asks the meteor's
        // own clock instead of counting frames.
        if (meteor->elapsed < 0.5) {
            ASSERT_EQ(trail->newest, 0) << meteor->elapsed;
            continue;
        }
        EXPECT_EQ(trail->newest, 1);
        // The tolerance covers a point pushed one frame late: 30 × sin(π × 31/60) is about 29.96,
        // which is 0.04 below the top.
        EXPECT_NEAR(trail->points[1].y, 30.0f, 0.05f) << "the top of the arc";
        return;
    }
    FAIL() << "never reached half the flight";
}

TEST_F(LimeBomb, ALongFramePushesOnePoint) {
    auto* meteor = new CLimeBombMeteo(kAt, 1.0, 1.0f, 30.0f, false, false);
    CEffectBeam* trail = meteor->trail;
    ASSERT_NE(trail, nullptr);
    UpdateAllEffects(0.0);
    UpdateAllEffects(0.1);  // six sixtieths
    EXPECT_EQ(trail->newest, 1);
    // The point belongs to the frame's end, not to a sixtieth passed on the way: 0.1 s into a
    // flight of 1 s the height is 30 × sin(0.1π), about 9.27.
    EXPECT_NEAR(trail->points[1].y, 30.0f * std::sin(3.1415927f * 0.1f), 1e-3f);
    UpdateAllEffects(0.001);  // no sixtieth crossed
    EXPECT_EQ(trail->newest, 1);
}

TEST_F(LimeBomb, WithoutATrailTheMeteorStillStrikesAndEndsOnTime) {
    // Must be set before the meteor is built, since the constructor is where the trail is made or
    // left null.
    MeteorTrailGate() = [] { return false; };
    auto* meteor = new CLimeBombMeteo(kAt, 1.0, 1.0f, 30.0f, false, true);
    EXPECT_EQ(meteor->trail, nullptr);
    UpdateAllEffects(0.0);
    double t = 0.0, struck = -1.0;
    // The 3 s limit keeps a meteor that never ends from hanging the test; the check on t below
    // then fails instead.
    while (!live<CLimeBombMeteo>().empty() && t < 3.0) {
        UpdateAllEffects(1.0 / 60.0);
        t += 1.0 / 60.0;
        if (struck < 0.0 && played("ef060") == 1) struck = t;
    }
    EXPECT_NEAR(struck, 1.0, 1.0 / 60.0);
    EXPECT_NEAR(t, 1.6, 1.0 / 60.0);
    EXPECT_TRUE(live<CEffectBeam>().empty());
    EXPECT_EQ(played("ef060"), 1);
}

TEST_F(LimeBomb, TheRingEasings) {
    // The first curve stays at 0 up to 0.2 and is full at 0.5, so 0.35 gives 0.15 / 0.3 = 0.5. The
    // second follows the square root of x / 0.2 and is full from 0.2 on, so 0.1 gives the root of
    // one half.
    const struct {
        double x;
        float late_rise, sqrt_quick;
    } cases[] = {{0.0, 0.0f, 0.0f},  {0.1, 0.0f, std::sqrt(0.5f)}, {0.2, 0.0f, 1.0f}, {0.35, 0.5f, 1.0f},
                 {0.5, 1.0f, 1.0f},  {0.8, 1.0f, 1.0f},             {1.0, 1.0f, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_NEAR(EaseLateRise20(c.x), c.late_rise, 1e-6f);
        EXPECT_NEAR(EaseSqrtQuick20(c.x), c.sqrt_quick, 1e-6f);
    }
}

TEST_F(LimeBomb, AFireFlashesOnlyWhenItsFuseIsHalfASecondOrMore) {
    const struct {
        double fuse;
        // The flash falls half a second before the fuse runs out: a fuse of 0.6 flashes at 0.1 s,
        // one of 1.0 at 0.5 s.
        size_t flashes;
    } cases[] = {{0.4, 0}, {0.5, 0}, {0.6, 1}, {1.0, 1}};  // a flash at 0 s would never be crossed
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fuse);
        ReleaseAllEffects();
        new CLimeBombFire(kAt, 1.0f, c.fuse, false, true);
        UpdateAllEffects(0.0);
        // Stops on the frame in which the fire goes, while the meteor it leaves behind is still
        // alive to be counted.
        for (double t = 0.0; !live<CLimeBombFire>().empty() && t < 2.0; t += 1.0 / 60.0) UpdateAllEffects(1.0 / 60.0);
        EXPECT_EQ(pieces(5, "ball_03").size(), c.flashes);
        EXPECT_EQ(live<CLimeBombMeteo>().size(), 1u);
    }
}

TEST_F(LimeBomb, TheBlastSetsThirtyThreeFiresAndOnlyTheOuterSixteenSound) {
    new CLimeBomb(kAt, 10.0f, 1.0);
    UpdateAllEffects(0.0);
    for (double t = 0.0; !live<CLimeBomb>().empty() && t < 1.0; t += 1.0 / 60.0) UpdateAllEffects(1.0 / 60.0);
    ASSERT_TRUE(live<CLimeBomb>().empty());
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef063", "ef064", "ef077"}));
    const auto fires = live<CLimeBombFire>();
    // The shortest fuse is 0.3 s, and all the fires must still burn when the bomb itself has gone,
    // or this count falls short.
    ASSERT_EQ(fires.size(), 33u);
    int outer = 0, inner = 0, centre = 0;
    for (const CLimeBombFire* f : fires) {
        // The horizontal distance from the centre tells the two rings apart; what lies on neither
        // counts as the centre fire, which has its sounds on like the outer ring.
        const float r = std::hypot(f->position.x, f->position.z);
        if (std::fabs(r - 10.0f) < 1e-3f) {
            ++outer;
            EXPECT_TRUE(f->sounds);
        } else if (std::fabs(r - 5.0f) < 1e-3f) {
            ++inner;
            EXPECT_FALSE(f->sounds);
        } else {
            ++centre;
            EXPECT_TRUE(f->sounds);
            EXPECT_TRUE(f->from_above);
            EXPECT_FLOAT_EQ(f->size, 3.0f);
            EXPECT_DOUBLE_EQ(f->fuse, 0.8);
            // Skips the ring checks below, because the centre fire differs in size, fuse and
            // direction.
            continue;
        }
        EXPECT_FALSE(f->from_above);
        EXPECT_FLOAT_EQ(f->size, 1.0f);
        // Ring fuses are spread over 0.3 to 0.7 s, on both sides of the half second a flash needs.
        EXPECT_GE(f->fuse, 0.3);
        EXPECT_LT(f->fuse, 0.7);
    }
    EXPECT_EQ(outer, 16);
    EXPECT_EQ(inner, 16);
    EXPECT_EQ(centre, 1);
}

}  // namespace lime_bomb_test
