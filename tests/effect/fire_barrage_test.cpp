// The falling stone that fails to load, the fire barrage's alternating
// blasts and its one late sound, a fire blast of each size and debris
// thrown without spread.
#include "vortex_harness.h"

#include "effect/skills/fire_barrage.h"
#include "effect/skills/smoke.h"

#include <algorithm>
#include <set>

namespace fire_barrage_test {

using namespace effecttest;
using namespace efEffect;

using FireBarrage = vortex_harness;

// Runs a barrage from start to end, and checks its building blocks (a blast, debris and the
// explosion sheet) by calling each once and reading the pieces it made. The barrage is followed by
// comparing what is alive before and after each step, as it keeps only a running count of blasts.
// That count also decides their kind: even numbers are small, odd ones big, and a big one brings a
// CExplode.
const D3DXVECTOR3 kAt(1.0f, 2.0f, 3.0f);

// A missing mesh does not stop the constructor: the stone still takes its place in the table, and
// its first update removes it, leaving no mesh reference and no draw.
TEST_F(FireBarrage, AStoneWithoutItsMeshEndsAtItsFirstUpdateAndDrawsNothing) {
    new CCatasStone("effect\\no_such_stone", D3DXVECTOR3(1, 1, 1), kAt, 5.0f, 3.0f, 1.0);
    EXPECT_EQ(effect_count(), 1);
    step(0.0);
    EXPECT_EQ(effect_count(), 0);
    EXPECT_TRUE(take_draws().empty());
    EXPECT_EQ(mesh_count(), 0u);
}

TEST_F(FireBarrage, BlastsAlternateSmallAndBigAndTheLateSoundPlaysOnce) {
    for (const double fps : {60.0, 15.0}) {
        sounds().clear();
        new CSpecialFire(kAt, 1.0f, -0.4712389f);
        std::vector<bool> big;
        double late_sound_at = -1.0;
        int frames = 0;
        // The frame limit keeps a barrage that never ends from hanging the test.
        while (!live<CSpecialFire>().empty() && frames < 200) {
            const auto before = live<CExplode>();
            // Remembers the explosions already alive, so that only those made by this step are
            // counted.
            const std::set<CExplode*> old(before.begin(), before.end());
            const int blasts = live<CSpecialFire>()[0]->blasts;
            const size_t heard = sounds().size();
            step(frames == 0 ? 0.0 : 1.0 / fps);
            if (!live<CSpecialFire>().empty()) {
                const CSpecialFire* fire = live<CSpecialFire>()[0];
                if (fire->blasts > blasts) {
                    int made = 0;
                    for (CExplode* e : live<CExplode>()) made += old.count(e) == 0;
                    // At 15 fps a frame can hold one of each.
                    for (int b = blasts; b < fire->blasts; ++b) big.push_back(b % 2 == 1);
                    // Halving both counts gives the number of odd blasts between them: from 1 to 3
                    // blasts, numbers 1 and 2 were made, and 3/2 - 1/2 is the one big blast among
                    // them.
                    EXPECT_EQ(made, (fire->blasts / 2) - (blasts / 2)) << fps;
                }
                for (size_t i = heard; i < sounds().size(); ++i)
                    if (sounds()[i] == "ef077b") late_sound_at = fire->elapsed;
            }
            ++frames;
        }
        EXPECT_TRUE(live<CSpecialFire>().empty()) << fps;
        ASSERT_GE(big.size(), 2u) << fps;
        EXPECT_FALSE(big[0]);
        EXPECT_TRUE(big[1]);
        EXPECT_EQ(std::count(sounds().begin(), sounds().end(), "ef077b"), 1) << fps;
        // The sound is due at 2.0 s but can play only in an update, so it may come up to one frame
        // late: 1/15 s at the lower rate.
        EXPECT_GE(late_sound_at, 2.0) << fps;
        EXPECT_LT(late_sound_at, 2.0 + 1.0 / fps + 1e-9) << fps;
        EXPECT_EQ(sounds()[0], "ef147");
        EXPECT_EQ(sounds()[1], "ef148");
        ReleaseAllEffects();
        EXPECT_EQ(texture_refs(), 0);
    }
}

// The flag picks one of two sets of pieces: big gives 16 stones and an explosion but no sparks,
// small gives 8 sparks and neither of the others.
TEST_F(FireBarrage, ABigBlastThrowsStonesAndExplodesASmallOneSparks) {
    ASSERT_TRUE(SpawnFireBlast(kAt, true, 0.6, 2.0f, 10.0f, 0));
    EXPECT_EQ(pieces(2, "stone_01").size(), 16u);
    EXPECT_EQ(live<CExplode>().size(), 1u);
    EXPECT_EQ(pieces(5, "ball_02").size(), 0u);
    const auto pillar = pieces(5, "ball_05");
    ASSERT_EQ(pillar.size(), 1u);
    EXPECT_EQ(pillar[0]->anchor, D3DXVECTOR2(0.0f, 1.0f));
    ReleaseAllEffects();
    // The first blast's pieces are released above, so the zero counts here belong to the small
    // blast alone.
    ASSERT_TRUE(SpawnFireBlast(kAt, false, 0.6, 2.0f, 10.0f, 1));
    EXPECT_EQ(pieces(2, "stone_01").size(), 0u);
    EXPECT_TRUE(live<CExplode>().empty());
    EXPECT_EQ(pieces(5, "ball_02").size(), 8u);
    EXPECT_EQ(pieces(5, "circle_10").size(), 1u);
    for (const CBillboard* spark : pieces(5, "ball_02")) {
        EXPECT_GE(spark->colour >> 24, 140u);
        EXPECT_EQ(spark->colour & 0xFFFFFFu, 0xC86432u);
    }
}

// The track is relative to the start: the point's x is 1, yet the x term is 0. With no spread only
// the upward term is left, between 2 and 4 for a lift of 2, against a fixed downward term of -4.
TEST_F(FireBarrage, DebrisWithoutSpreadStartsAtThePointAndOnlyRises) {
    const float lift = 2.0f;
    ASSERT_TRUE(SpawnDebrisParticles("stone_01", kAt, 1.0f, 0.0f, lift, 0xFFC86432u, 2, 6, 1, 0.25));
    const auto stones = pieces(2, "stone_01");
    ASSERT_EQ(stones.size(), 6u);
    for (const CBillboard* s : stones) {
        EXPECT_EQ(s->position, kAt);
        const BillboardTrack& path = s->tracks[kTrackPosition];
        EXPECT_EQ(path.a[0], 0.0f);
        EXPECT_EQ(path.a[2], 0.0f);
        EXPECT_GE(path.a[1], lift);
        EXPECT_LE(path.a[1], 2.0f * lift);
        EXPECT_EQ(path.b[1], -2.0f * lift);
        // The last argument is a delay here, so the stones begin at -0.25 s.
        EXPECT_DOUBLE_EQ(s->elapsed, -0.25);
    }
}

// The sheet is drawn twice, in pass 2 and in pass 5. Its last argument is a head start, not a
// delay: 0.1 leaves elapsed at +0.1, the opposite sign to the debris above.
TEST_F(FireBarrage, TheExplosionSheetHoldsItsLastCell) {
    ASSERT_TRUE(SpawnExplosionSprite(kAt, 0.6, 3.0f, 0, 0.1));
    const auto sheets = pieces(2, "explo_16");
    ASSERT_EQ(sheets.size(), 1u);
    ASSERT_EQ(pieces(5, "explo_16").size(), 1u);
    const auto* sheet = dynamic_cast<const CBBSprite*>(sheets[0]);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->sheet.loop_mode, 2);
    EXPECT_EQ(sheet->sheet.frame_count, 16u);
    EXPECT_DOUBLE_EQ(sheet->elapsed, 0.1);
    EXPECT_EQ(sheet->z_enable, 0);
}

}  // namespace fire_barrage_test
