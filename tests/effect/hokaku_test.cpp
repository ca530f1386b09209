// The capture rings' pieces and end, the converging motes and streaks, and
// the charm seal's colours and landing times.
#include "drain_harness.h"

#include "effect/catalogue/effect_catalogue.h"
#include "effect/skills/hokaku.h"

namespace hokaku_test {

using namespace effecttest;
using namespace efEffect;

using Hokaku = drain_harness;

TEST_F(Hokaku, ARingOfOneSecondEndsAtOneSecondAfterItsTenthPiece) {
    auto* ring = new CHokaku(D3DXVECTOR3(0.0f, 0.0f, 0.0f), 0x6432C832u, -1.0f, 1.0, 2.0f);
    step(0.0);
    // The pieces are summed frame by frame as they appear, since an early one may be gone by the
    // end and a single count then would miss it.
    int made = 0;
    for (int frame = 1; frame <= 60; ++frame) {
        // The ring has to be there before each of the 60 frames and gone after the last, which
        // pins its end to the frame reaching 1.0 s and not an earlier one.
        ASSERT_EQ(live<CHokaku>().size(), 1u) << frame;
        step(1.0 / 60.0);
        made += fresh(5, "s_ring0");
    }
    EXPECT_EQ(made, 10);
    EXPECT_TRUE(live<CHokaku>().empty()) << "ended at 1.0 s";
    static_cast<void>(ring);
    const std::vector<CBillboard*> rings = pieces(5, "s_ring0");
    // The batcher reuses freed places: the newest piece is the youngest.
    const CBillboard* last = rings.front();
    // The smallest elapsed marks the piece made last, whatever place it was given.
    for (const CBillboard* r : rings)
        if (r->elapsed < last->elapsed) last = r;
    EXPECT_NEAR(last->param.rotation, -1.0f, 1e-5f);
    EXPECT_NEAR(last->tracks[kTrackRotation].a[0], -1.2f, 1e-5f);
    EXPECT_EQ(last->param.position.y, 0.3f);
    EXPECT_EQ(last->param.colour, 0x6432C832u);
}

TEST_F(Hokaku, TheConvergingMotesAndStreaksComeOneHundredthApart) {
    // The last argument is a delay of 0.5 s that shifts motes and streaks alike.
    SpawnCaptureConverge(D3DXVECTOR3(0.0f, 0.0f, 0.0f), 0x6432C832u, 2.0f, 0.5);
    const std::vector<CBillboard*> motes = pieces(5, "ball_02");
    const std::vector<CBillboard*> streaks = pieces(5, "ball_03");
    ASSERT_EQ(motes.size(), 60u);
    ASSERT_EQ(streaks.size(), 60u);
    // The motes take the colour's RGB but 0.6 of its alpha: 0x64 is 100 and 0x3C is 60.
    EXPECT_EQ(motes[0]->colour, 0x3C32C832u);
    // The 60th mote waits for the delay and 59 gaps: 0.5 + 59 × 0.01 = 1.09 s.
    EXPECT_NEAR(motes[59]->elapsed, -1.09, 1e-12);
    EXPECT_NEAR(streaks[0]->elapsed, -0.5, 1e-12);
    EXPECT_EQ(motes[0]->tracks[kTrackPosition].a[1], 0.0f) << "falls onto the ground";
    EXPECT_GE(motes[0]->position.y, 16.0f);
}

TEST_F(Hokaku, ElementsOutsideOneToSevenSealInWhite) {
    // 1 and 7 are the ends of the coloured range; 0, 8 and -1 lie outside it and must give white.
    const std::pair<int32_t, D3DCOLOR> cases[] = {{0, 0xFFFFFFFFu}, {1, 0xFFFA5A32u}, {7, 0xFF64B4FAu},
                                                  {8, 0xFFFFFFFFu}, {-1, 0xFFFFFFFFu}};
    for (const auto& [element, colour] : cases) EXPECT_EQ(CharmSealColour(element), colour) << element;
    // The value returned is the 0.7 s a charm takes to land, the same gap that separates the
    // incoming charm from the resting one in the next test.
    EXPECT_EQ(SpawnCharmSeal(D3DXVECTOR3(0.0f, 0.0f, 0.0f), 8, false, 0.0, 1.0f), 0.7);
    for (const CBillboard* charm : pieces(2, "fuda")) EXPECT_EQ(charm->colour, 0xFFFFFFFFu);
}

TEST_F(Hokaku, TheThirdCharmOfASealLandsSixteenHundredthsAfterTheFirst) {
    EffectParam record;
    record.number = 656;
    record.variant = 2;
    record.scale = D3DXVECTOR3(2.0f, 2.0f, 2.0f);
    record.value = EffectValue::FromFloat(1.0f);  // sealed
    static_cast<void>(play_effect_by_number(record));  // spawners keep nothing
    // Nothing is stepped, so no place has been freed and taken again, and the indexing by threes
    // below can rely on the order of creation.
    const std::vector<CBillboard*> charms = pieces(2, "fuda");
    // Per charm: the incoming one, then the resting one and its glow.
    ASSERT_EQ(charms.size(), 9u);
    const double incoming[] = {0.0, 0.08, 0.16};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(charms[3 * i]->elapsed, -incoming[i], 1e-12) << i;
        // The resting charm and its glow wait until the incoming one has landed, 0.7 s after its
        // start. For the third charm that is 0.16 + 0.7 = 0.86 s.
        EXPECT_NEAR(charms[3 * i + 1]->elapsed, -(incoming[i] + 0.7), 1e-12) << i;
        EXPECT_NEAR(charms[3 * i + 2]->elapsed, -(incoming[i] + 0.7), 1e-12) << i;
        EXPECT_EQ(charms[3 * i]->colour, 0xFF5A5AFFu);
        // The glow has the charm's RGB at about half the alpha, 0x80 against 0xFF.
        EXPECT_EQ(charms[3 * i + 2]->colour, 0x805A5AFFu);
    }
    const std::vector<CBillboard*> flashes = pieces(5, "cross_01");
    ASSERT_EQ(flashes.size(), 6u);
    // The last flash comes 0.08 s after the third charm has landed at 0.86 s, so at 0.94 s.
    EXPECT_NEAR(flashes[5]->elapsed, -(0.7 + 0.16 + 0.08), 1e-12);
}

}  // namespace hokaku_test
