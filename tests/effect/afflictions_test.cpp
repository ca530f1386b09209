// The poison cloud's tick clock and phases, the bubble sheet, the fountain's
// alpha, the vortex's order; the blindness bursts, the bubbles and smoke,
// the whirlwind's end wisps and the failed item's sounds; the stat-down
// streaks per tick and after a move, and the cross fall's first cross.
#include "affliction_harness.h"

#include "effect/catalogue/catalogue_effects.h"
#include "effect/skills/afflictions.h"
#include "effect/skills/smoke.h"

#include <algorithm>
#include <cmath>

namespace afflictions_test {

using namespace effecttest;
using namespace efEffect;

using Afflictions = affliction_harness;

// Away from the origin on x and z, so a piece placed without the given position shows up in the
// distance checks.
const D3DXVECTOR3 kAt(1.0f, 0.0f, -2.0f);

// Leaves out the height, because streaks and bubbles are spread around the centre in the ground
// plane while their y varies on its own.
float horizontal(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

TEST_F(Afflictions, PoisonTicksCountPerFrameAndTheFrameReachingSixTenthsMakesBubbles) {
    new CBatPoison(kAt, 1.0f, 0.6f, 0xA032C832u, 0x7832C832u, 5);
    step(0.0);
    EXPECT_EQ(fresh(2, "smoke_00"), 0) << "the first run";
    step(0.1);  // 0.04 and 0.08: two trios of three puffs
    EXPECT_EQ(fresh(2, "smoke_00"), 6);
    step(0.01);
    EXPECT_EQ(fresh(2, "smoke_00"), 0) << "no mark crossed";
    step(0.39);  // 0.5
    // The marks from 0.12 to 0.48 are ten ticks of 0.04 s, all made in this one frame with three
    // puffs each.
    EXPECT_EQ(fresh(2, "smoke_00"), 3 * 10);
    step(0.1);  // 0.52, 0.56 and 0.6, all bubbles
    // The phase is chosen once for the frame, from the time at its end. The marks 0.52 and 0.56
    // lie before the change at 0.6 and still make bubbles, one per tick where smoke made three.
    EXPECT_EQ(fresh(2, "smoke_00"), 0);
    EXPECT_EQ(fresh(5, "bubble_00"), 3);
    step(0.58);  // 1.18
    EXPECT_EQ(live<CBatPoison>().size(), 1u);
    step(0.02);  // 1.2: its tick still made, then it ends
    EXPECT_EQ(fresh(5, "bubble_00"), 1);
    EXPECT_TRUE(live<CBatPoison>().empty());
}

TEST_F(Afflictions, TheBubbleShowsFourCellsInASecondAndHoldsTheFourth) {
    auto* poison = new CBatPoison(kAt, 1.0f, 0.6f, 0xA032C832u, 0x7832C832u, 2);
    step(0.0);
    // Moves the clock straight to the bubble phase. The step after it makes one bubble, for the
    // mark at 0.64: ticks are counted over the frame's own span, so the marks jumped over are not
    // made up.
    poison->elapsed = 0.6;
    step(0.04);
    const auto bubbles = pieces(2, "bubble_00");
    ASSERT_EQ(bubbles.size(), 1u);
    // Only the sprite type has a sheet, and pieces returns plain billboards.
    auto* sprite = dynamic_cast<CBBSprite*>(bubbles[0]);
    ASSERT_NE(sprite, nullptr);
    struct Case {
        double t;
        float u0, v0;
    };
    // The sheet is two cells by two, each shown for 0.25 s: 0.3 s is the second cell at (0.5, 0),
    // and 0.5 s, exactly on a border, is already the third at (0, 0.5). From 0.75 s on the last
    // cell stays, with no wrap back to the first.
    for (const Case& c : {Case{0.1, 0.0f, 0.0f}, Case{0.3, 0.5f, 0.0f}, Case{0.5, 0.0f, 0.5f}, Case{0.9, 0.5f, 0.5f},
                          Case{1.5, 0.5f, 0.5f}, Case{3.0, 0.5f, 0.5f}}) {
        float rect[4];
        SpriteFrameRect(sprite->sheet, c.t, rect);
        EXPECT_FLOAT_EQ(rect[0], c.u0) << c.t;
        EXPECT_FLOAT_EQ(rect[1], c.v0) << c.t;
    }
}

TEST_F(Afflictions, TheFountainStartsAtSixTenthsOfItsAlphaAndBrightensToIt) {
    SpawnBallFountain(kAt, 0xFF20C840u, 1.0f, 5, 0.2);
    const auto glows = pieces(5, "ball_02");
    ASSERT_EQ(glows.size(), 30u);
    std::vector<double> starts;
    for (const CBillboard* g : glows) {
        // The alpha 0xFF is 255, and 0.6 of it is 153, or 0x99; the other channels stay.
        EXPECT_EQ(g->param.colour, 0x9920C840u);
        // The colour track aims at the full alpha, 1.0, in its fourth entry. The green 0xC8 is
        // 200, hence 200 / 255 in the second.
        EXPECT_FLOAT_EQ(g->tracks[kTrackColour].a[3], 1.0f);
        EXPECT_FLOAT_EQ(g->tracks[kTrackColour].a[1], 200.0f / 255.0f);
        starts.push_back(-g->elapsed);
    }
    std::sort(starts.begin(), starts.end());
    // Sorted, the waits run from 0.2 s, the delay passed in, to 0.49 s in steps of 0.01, so no two
    // glows start together.
    for (size_t i = 0; i < starts.size(); ++i) EXPECT_NEAR(starts[i], 0.2 + 0.01 * static_cast<double>(i), 1e-12);
}

TEST_F(Afflictions, TheVortexShowsItsOutermostSmokeFirstAndTheCentreAfterTheDelay) {
    SpawnSmokeVortex(kAt, 3.0f, 4.0f, 6.2831855f, 0.9);
    std::vector<std::pair<double, float>> dark;  // (start, distance out)
    for (const CBillboard* b : pieces(2, "smoke_00")) {
        const D3DXVECTOR3 out = b->param.position - kAt;
        dark.push_back({-b->elapsed, D3DXVec3Length(&out)});
    }
    ASSERT_EQ(dark.size(), 400u);
    // Pairs sort by start and then by distance, so puffs with the same start come nearest first.
    std::sort(dark.begin(), dark.end());
    EXPECT_DOUBLE_EQ(dark.front().first, 0.0);
    EXPECT_NEAR(dark.front().second, 4.0f, 1e-4f);
    // The delay is shared out over 200 steps, so the last puffs start at 0.8955 s, one step before
    // the two clouds at 0.9.
    EXPECT_NEAR(dark.back().first, 0.9 * 199.0 / 200.0, 1e-6);
    EXPECT_LT(dark.back().second, 0.03f);
    // Later puffs are never further out. The small tolerance covers puffs of one start, whose
    // distances may differ by rounding.
    for (size_t i = 1; i < dark.size(); ++i) EXPECT_LE(dark[i].second, dark[i - 1].second + 1e-4f);
    const auto clouds = live<CBatPoison>();
    ASSERT_EQ(clouds.size(), 2u);
    for (const CBatPoison* c : clouds) EXPECT_DOUBLE_EQ(c->elapsed, -0.9);
    ReleaseAllEffects();
    SpawnSmokeVortex(kAt, 3.0f, 4.0f, 6.2831855f, 0.0);
    for (const CBillboard* b : anywhere("smoke_00")) EXPECT_EQ(b->elapsed, 0.0) << "the whole spiral at once";
}

TEST_F(Afflictions, BlindnessBurstsOnceAFrameAndEndsWithTheTenth) {
    EffectParam record;
    record.position = kAt;
    record.scale = D3DXVECTOR3(2, 2, 2);
    static_cast<void>(BuildBatBlind(record));
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef072", "ef103", "ef098", "ef077b"}));
    int frames = 0;
    // The bound of 30 ends the loop even if the effect never does, and the count below then fails.
    while (!live<CBatBlind>().empty() && frames < 30) {
        step(frames == 0 ? 0.0 : 0.2);
        ++frames;
        EXPECT_EQ(fresh_anywhere("bubble_00"), 0);
    }
    // The number of frames decides the end, not the time: a frame of 0.2 s and the first one of
    // zero each count for one burst.
    EXPECT_EQ(frames, 10);
}

TEST_F(Afflictions, BubblesGrowFromTheCentreAndACountOfNoneMakesOnlySmoke) {
    // None and a negative count behave alike: no bubbles, but the two plain smoke pieces and the
    // four smoke effects all the same.
    for (const int32_t count : {0, -3}) {
        SpawnBubblesAndSmoke(kAt, 0xA032C832u, 3.0f, count);
        EXPECT_TRUE(anywhere("bubble_00").empty()) << count;
        EXPECT_EQ(anywhere("smoke").size(), 2u) << count;
        const auto smokes = live<CSmoke>();
        ASSERT_EQ(smokes.size(), 4u) << count;
        // A positive start means the smoke is already 0.4 s into its life when it appears.
        for (const CSmoke* s : smokes) EXPECT_DOUBLE_EQ(s->elapsed, 0.4);
        ReleaseAllEffects();
    }
    SpawnBubbleCloud(kAt, 3.0f);
    const auto bubbles = pieces(5, "bubble_00");
    ASSERT_EQ(bubbles.size(), 60u);
    // The bubble without a wait is the first to show, and it must sit right over the centre.
    const CBillboard* first = *std::find_if(bubbles.begin(), bubbles.end(), [](const CBillboard* b) {
        return b->elapsed == 0.0;
    });
    EXPECT_FLOAT_EQ(first->param.position.x, kAt.x);
    EXPECT_FLOAT_EQ(first->param.position.z, kAt.z);
    for (const CBillboard* b : bubbles) EXPECT_LE(horizontal(b->param.position, kAt), 4.0f + 1e-5f);
    // The list is not cleared after the loop above, so it also shows that bubbles and smoke alone
    // play nothing.
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef072", "ef807z", "ef098", "ef077b"}));
}

TEST_F(Afflictions, TheWhirlwindsEndWispsOnlyFade) {
    SpawnWhirlwindColumn(kAt, 2.0f, 5.0f, 0.0);
    const auto wisps = pieces(5, "wind_00");
    ASSERT_EQ(wisps.size(), 120u);
    // The first two pieces are the ends of the column, at its foot and 5 above it. With size and
    // orbit radius at zero in both start and track, nothing but their alpha can change.
    for (const CBillboard* w : {wisps[0], wisps[1]}) {
        EXPECT_EQ(w->param.half_size, D3DXVECTOR2(0.0f, 0.0f));
        EXPECT_EQ(w->tracks[kTrackHalfSize].a[0], 0.0f);
        EXPECT_EQ(w->tracks[kTrackPosition].a[2], 0.0f) << "orbit radius";
        EXPECT_EQ(w->tracks[kTrackPosition].b[2], 0.0f);
    }
    EXPECT_FLOAT_EQ(wisps[0]->param.position.y, kAt.y);
    EXPECT_FLOAT_EQ(wisps[1]->param.position.y, kAt.y + 5.0f);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef073", "ef810", "ef098"}));
    // A wisp starts unseen; the fade brings it in.
    EXPECT_EQ(wisps[0]->colour >> 24, 0u);
    step(0.0);
    step(0.1);
    EXPECT_GT(wisps[0]->colour >> 24, 0u);
    EXPECT_FLOAT_EQ(wisps[0]->position.x, kAt.x);
    EXPECT_FLOAT_EQ(wisps[0]->position.z, kAt.z);
}

TEST_F(Afflictions, TheFailedItemPlaysItsSoundsOnceAndSmokesTwiceAsOften) {
    new CBatFailItem(kAt, 1.0f, 0.8f, 0xA0B4B4B4u, 0x78B4B4B4u);
    step(0.0);
    step(0.005);
    EXPECT_TRUE(sounds().empty());
    step(0.005);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef072", "ef103", "ef098"}));
    // The clock goes from 0.01 to 0.04 and crosses two marks of 0.02 s, where the poison cloud
    // would cross one. Each mark gives three puffs.
    step(0.03);  // 0.02 and 0.04
    EXPECT_EQ(fresh(2, "smoke_00"), 6);
    step(1.2);
    EXPECT_EQ(sounds().size(), 3u);
    EXPECT_TRUE(live<CBatFailItem>().empty());
}

TEST_F(Afflictions, StreaksComeOnePerTickAndAMoveShiftsOnlyLaterOnes) {
    auto* downer = new CDowner(kAt, 3.0f, 2.0f, 0xC8C83232u);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef064", "ef098"}));
    step(0.0);
    step(0.075);
    const auto first = pieces(2, "ball_02");
    // A streak every 0.015 s makes five by 0.075 s.
    EXPECT_EQ(first.size(), 5u);
    std::vector<D3DXVECTOR3> where;
    for (const CBillboard* b : first) {
        EXPECT_LE(horizontal(b->param.position, kAt), 2.0f + 1e-5f);
        where.push_back(b->param.position);
    }
    // More than 40 away from the old place, far beyond the spread of 2, so no earlier streak can
    // be counted as near the new one.
    const D3DXVECTOR3 moved(30.0f, 0.0f, 30.0f);
    downer->SetPosition(&moved.x);
    step(0.03);
    int near_moved = 0;
    for (const CBillboard* b : pieces(2, "ball_02")) near_moved += horizontal(b->param.position, moved) <= 2.0f;
    EXPECT_EQ(near_moved, 2);
    for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i]->param.position, where[i]);
    // The sixtieth streak ends it, the rest of its frame's ticks dropped.
    int made = 7;
    step(0.4);
    made += fresh(2, "ball_02");
    EXPECT_EQ(live<CDowner>().size(), 1u);
    // By 0.505 s there are 33 streaks. This step spans far more ticks than the 27 left, so the
    // total stays at 60 only if the effect stops within the frame.
    step(2.0);
    made += fresh(2, "ball_02");
    EXPECT_TRUE(live<CDowner>().empty());
    EXPECT_EQ(made, CDowner::kStreaks);
}

TEST_F(Afflictions, TheCrossFallStartsItsFirstCrossAtOnceInTheHighestBand) {
    const float s = 2.0f;
    SpawnCrossFall(kAt, s);
    const auto crosses = pieces(5, "cross_01");
    ASSERT_EQ(crosses.size(), 40u);
    // Each cross waits 0.02 s longer than the one before, from none for the first to 0.78 s for
    // the last.
    for (size_t i = 0; i < crosses.size(); ++i) EXPECT_NEAR(crosses[i]->elapsed, -0.02 * static_cast<double>(i), 1e-12);
    const float y0 = crosses[0]->param.position.y - kAt.y;
    // With a scale of 2 the first cross starts between 5.12 and 9.6 above the centre and the last
    // below 4.16, so their bands do not overlap.
    EXPECT_GE(y0, 0.8f * 3.2f * s);
    EXPECT_LE(y0, 1.2f * 4.0f * s);
    EXPECT_LT(crosses[39]->param.position.y - kAt.y, 0.52f * 4.0f * s);
    const auto downers = live<CDowner>();
    ASSERT_EQ(downers.size(), 1u);
    EXPECT_EQ(downers[0]->colour, 0xC86464C8u);
    EXPECT_FLOAT_EQ(downers[0]->spread_unit, s + 1.0f);
}

}  // namespace afflictions_test
