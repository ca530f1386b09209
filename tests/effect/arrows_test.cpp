// Arrow shots: which shots have an impact, the straight lob, the spin's
// half turns, the trail points at their own times, the streaks and rings
// of the strong shots, and an arrow without its mesh.
#include "thunder_harness.h"

#include "effect/skills/arrows.h"
#include "effect/skills/smoke.h"
#include "effect/skills/thrust.h"

#include <algorithm>
#include <limits>

namespace arrows_test {

using namespace effecttest;
using namespace efEffect;

using Arrows = thunder_harness;

const D3DXVECTOR3 kFrom(0.0f, 0.0f, 0.0f);
// Ten along x, so the x of a point on the path is ten times the share of the flight flown.
const D3DXVECTOR3 kTo(10.0f, 0.0f, 0.0f);

// Runs the table until nothing is left or `seconds` passed.
void fly(double seconds) {
    // The two extra updates make up for the first one, which has no length, and for the fraction
    // dropped by the cast: 0.6 s gives 38 updates.
    for (int i = 0; i < static_cast<int>(seconds * 60.0) + 2; ++i) UpdateAllEffects(i == 0 ? 0.0 : 1.0 / 60.0);
}

TEST_F(Arrows, OnlyALobbedShotWithAnImpactLevelHitsOnArrival) {
    struct Case {
        const char* name;
        int32_t n, m;
        bool shine;
        bool hits;
    };
    const Case cases[] = {
        {"magic n = 1", 1, 0, false, false},
        {"magic n = 1, m = 3", 1, 3, true, false},
        {"lob m = 0 with the shine flag", 0, 0, true, false},
        {"lob m = 1", 0, 1, false, true},
    };
    for (const Case& c : cases) {
        sounds().clear();
        // The midpoint of the line, so the path has no height.
        const D3DXVECTOR3 apex = (kFrom + kTo) / 2.0f;
        auto* arrow = new CArrow(&kFrom, &apex, &kTo, 1.0f, 0.3f, 0.0f, c.n, c.m, false, 0.3);
        // Set after construction and before the first update. Two rows have it on and expect no
        // hit, so shine alone does not bring one.
        arrow->shine = c.shine;
        fly(0.6);
        // The flight lasts 0.3 s and the test runs twice that, so a hit repeated after the arrival
        // would be counted too.
        EXPECT_EQ(std::count(sounds().begin(), sounds().end(), "sb023"), c.hits ? 1 : 0) << c.name;
        EXPECT_EQ(live<CExplode>().size(), 0u) << c.name;
        ReleaseAllEffects();
    }
}

TEST_F(Arrows, ALobOfHeightZeroFliesStraightAndTheSpinCountsHalfTurns) {
    CArrow* arrow = SpawnLobArrow1(kFrom, kTo, 0.0f, 1.0f, 0.5);
    for (const double u : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        const D3DXVECTOR3 p = arrow->PathPoint(u);
        EXPECT_NEAR(p.x, 10.0f * static_cast<float>(u), 1e-5f) << u;
        EXPECT_EQ(p.y, 0.0f) << u;
    }
    CArrow* high = SpawnLobArrow1(kFrom, kTo, 4.0f, 1.0f, 0.5);
    // The height passed in is the one the path really reaches halfway, not just a control point
    // above it.
    EXPECT_NEAR(high->PathPoint(0.5).y, 4.0f, 1e-6f) << "the apex";
    struct Case {
        double duration;
        int turns;
    };
    // A duration too short for a half turn, a negative one and NaN all give 0, and a huge one
    // stops at the limit instead of overflowing the int.
    const Case cases[] = {{0.5, 32}, {0.01, 0}, {-1.0, 0}, {1e12, kMaxArrowHalfTurns},
                          {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const Case& c : cases) EXPECT_EQ(ArrowHalfTurns(c.duration), c.turns) << c.duration;
}

TEST_F(Arrows, AFrameAddsItsTrailPointsEachAtItsOwnTime) {
    CArrow* arrow = SpawnMagicArrow1(kFrom, kTo, 1.0f, false, 1.0);
    ASSERT_NE(arrow->trail, nullptr);
    EXPECT_EQ(arrow->trail->flags & CEffect::flag_registered, 0u) << "the arrow updates and draws its trail";
    EXPECT_EQ(arrow->trail->billboards.size(), 2u);
    EXPECT_TRUE(arrow->Update(0.0));
    // Update is called directly here, so the test moves the clock itself, by the same amount it
    // passes as the frame's length.
    arrow->elapsed = 0.1;
    EXPECT_TRUE(arrow->Update(0.1));
    // newest is the index of the last point, so one more is the count.
    EXPECT_EQ(arrow->trail->newest + 1, 3) << "0.03, 0.06, 0.09";
    arrow->elapsed = 0.2;
    EXPECT_TRUE(arrow->Update(0.1));
    EXPECT_EQ(arrow->trail->newest + 1, 6) << "0.12, 0.15 and 0.18 more";
    const D3DXVECTOR3 second = arrow->trail->points[1];
    // The second point belongs to 0.06 s although its frame ended at 0.1. Placed at the frame's
    // end it would have an x of 1.0 instead of 0.6.
    const D3DXVECTOR3 expected = arrow->PathPoint(0.06);
    EXPECT_NEAR(second.x, expected.x, 1e-5f);
    EXPECT_EQ(arrow->trail->points[arrow->trail->newest], arrow->PathPoint(0.2)) << "the head moved to now";
}

TEST_F(Arrows, StrongShotsLeaveStreaksAndRingsAlongTheFlight) {
    CArrow* arrow = SpawnMagicArrow3(kFrom, kTo, 1.0f, true, 1.0);
    EXPECT_EQ(arrow->mesh, nullptr) << "a blue shot has no mesh";
    EXPECT_EQ(arrow->glow_ball, nullptr);
    EXPECT_TRUE(arrow->Update(0.0));
    // Taken after the first update, so models already there are left out of the ring count.
    const size_t models = live<CEffectModel>().size();
    arrow->elapsed = 0.09;
    EXPECT_TRUE(arrow->Update(0.09));
    EXPECT_EQ(pieces(5, "effect06").size(), 9u) << "three streaks a point";
    EXPECT_EQ(live<CEffectModel>().size() - models, 3u) << "a ring a point";
    // Of the 30 points up to 0.99, the last is within the flight's last 0.03 s.
    arrow->elapsed = 0.99;
    EXPECT_TRUE(arrow->Update(0.9));
    // The last of the 30 new points adds no streaks, which leaves 29 with three each: 9 + 87 = 96.
    EXPECT_EQ(pieces(5, "effect06").size(), 9u + 3u * 29u);
}

TEST_F(Arrows, WithoutItsMeshAnArrowKeepsItsTrailAndGlows) {
    // Overwritten before the arrow is made, so loading the mesh fails in its constructor's path
    // and not in mid-flight.
    content.folder().write("mesh/obj/arrow01.x", "not a mesh");
    CArrow* arrow = SpawnMagicArrow2(kFrom, kTo, 1.0f, false, 0.5);
    EXPECT_EQ(arrow->mesh, nullptr);
    ASSERT_NE(arrow->trail, nullptr);
    ASSERT_NE(arrow->glow_ball, nullptr);
    for (int i = 0; i < 10; ++i) step(1.0 / 60.0);
    EXPECT_GT(arrow->trail->newest, 0);
    EXPECT_GT(pieces(5, "cross_00").size(), 0u) << "the sparkles";
    expect_ends_and_releases(60.0, 1.0);
}

TEST_F(Arrows, TheArrivalsImpactGrowsWithItsLevel) {
    struct Case {
        CArrow* (*make)(const D3DXVECTOR3&, const D3DXVECTOR3&, float, float, double);
        std::vector<std::string> arrival;
        size_t explodes, hits;
    };
    const Case cases[] = {
        {SpawnLobArrow1, {"sb023"}, 0, 0},
        {SpawnLobArrow2, {"sb023", "ef060"}, 1, 0},
        {SpawnLobArrow3, {"sb023", "ef060", "ef803"}, 1, 1},
    };
    for (const Case& c : cases) {
        c.make(kFrom, kTo, 2.0f, 1.0f, 0.2);
        // Twelve updates, the first of no length, reach about 0.183 s, just short of the 0.2 s
        // flight. Clearing the sounds there and running two more frames to about 0.217 s leaves
        // those of the arrival.
        for (int i = 0; i < 12; ++i) UpdateAllEffects(i == 0 ? 0.0 : 1.0 / 60.0);
        sounds().clear();
        for (int i = 0; i < 2; ++i) UpdateAllEffects(1.0 / 60.0);
        ASSERT_GE(sounds().size(), c.arrival.size());
        // Only the start of the list is compared, so further sounds may follow. The size assertion
        // above keeps the range within the list.
        EXPECT_EQ(std::vector<std::string>(sounds().begin(), sounds().begin() + static_cast<long>(c.arrival.size())),
                  c.arrival);
        EXPECT_EQ(live<CExplode>().size(), c.explodes);
        EXPECT_EQ(live<CRotateHit>().size(), c.hits);
        ReleaseAllEffects();
    }
}

}  // namespace arrows_test
