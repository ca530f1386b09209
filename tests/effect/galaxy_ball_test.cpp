// The galaxy ball's opening, crackle and discs; the held energy ball and
// magma; the hold-until track.
#include "galaxy_harness.h"

#include "effect/catalogue/catalogue_effects.h"
#include "effect/lightning.h"
#include "effect/skills/galaxy_ball.h"
#include "effect/skills/smoke.h"
#include "effect/tracks.h"

#include <cmath>
#include <memory>

namespace galaxy_ball_test {

using namespace effecttest;
using namespace efEffect;

using GalaxyBall = galaxy_harness;

const D3DXVECTOR3 kAt(0.0f, 0.0f, 0.0f);

TEST_F(GalaxyBall, TheOpeningIsMadeAtOnceWithTheMotesStaggered) {
    CreateGalaxyBall(kAt, true, 1.0f, 3.0);
    const auto motes = pieces(5, "ball_05");
    ASSERT_EQ(motes.size(), 101u) << "a hundred motes and the core";
    // Motes, core, 3 rings, 2 fountains, 48 bolts, 16 flashes, 16 thunder balls.
    const size_t made = motes.size() + live<CEffectModel>().size() + live<CConcentrate>().size() +
                        live<::CLightningVolt>().size() + pieces(5, "circle_11").size() + live<CThunderBall>().size();
    // The sum is 101 + 3 + 2 + 48 + 16 + 16. The core is not added again, because it shares the
    // motes' texture and is already among the 101.
    EXPECT_EQ(made, 186u);
    EXPECT_EQ(live<::CLightningVolt>().size(), 48u);
    // A negative elapsed is a delay still to run. Mote i waits i * duration / 150, so at 3 s mote
    // 1 waits 0.02 s and mote 99 waits 1.98 s, which is the 0.66 of the duration checked next.
    for (int i : {0, 1, 99}) EXPECT_NEAR(motes[i]->elapsed, -i * 3.0 / 150.0, 1e-9) << i;
    EXPECT_NEAR(motes[99]->elapsed, -0.66 * 3.0, 1e-9);
    auto balls = live<CGalaxyBall>();
    ASSERT_EQ(balls.size(), 1u);
    EXPECT_NEAR(balls[0]->elapsed, -0.7, 1e-9);
    EXPECT_EQ(balls[0]->centre, D3DXVECTOR3(0.0f, 12.0f, 0.0f));
    // 0.9 of 3 s is 2.7 s; the middle of 2.8 with a tolerance of 0.1 admits delays from 2.7 to 2.9
    // s.
    EXPECT_NEAR(live<CThunderBall>()[0]->elapsed, -2.8, 0.1 + 1e-9) << "the finale at 0.9 of the duration";
}

TEST_F(GalaxyBall, TheCrackleQuickensAndGrowsThenStops) {
    CGalaxyBall ball(kAt, 1.0f, true, 3.0);
    // The ball lives on the stack, so it must leave the effect list before anything there could
    // update or delete it.
    ball.Unregister();
    EXPECT_DOUBLE_EQ(ball.CrackleInterval(0.0), 0.3);
    // The interval halves from 0.3 to 0.15 s by 1.8 s, while the size factor grows from 0.05 to
    // 0.35. The 5 belongs to scale 1; at scale 2 the disc test below uses 10.
    EXPECT_NEAR(ball.CrackleInterval(1.8), 0.15, 1e-6);
    EXPECT_FLOAT_EQ(ball.CrackleSize(0.0), 0.05f * 5.0f);
    EXPECT_FLOAT_EQ(ball.CrackleSize(2.5), 0.35f * 5.0f);
    // A frame past the cut-off (0.98 D - 0.2) starts no bolt.
    const size_t before = live<::CLightningVolt>().size();
    // The cut-off for 3 s is 0.98 * 3 - 0.2 = 2.74, so 2.9 lies past it. The step of 0.3 is as
    // long as the widest interval, so without the cut-off a bolt would be due.
    ball.elapsed = 2.9;
    EXPECT_TRUE(ball.Update(0.3));
    EXPECT_EQ(live<::CLightningVolt>().size(), before);
    // Before it, a frame crossing one interval starts three.
    ball.elapsed = 0.3;
    // Elapsed is the time after the step, so this frame runs from 0.2 to 0.3 s.
    EXPECT_TRUE(ball.Update(0.1));
    EXPECT_EQ(live<::CLightningVolt>().size(), before + 3);
    // Reaching the duration exactly already ends the ball: Update returns false at 3.0, not only
    // beyond it.
    ball.elapsed = 3.0;
    EXPECT_FALSE(ball.Update(0.01));
}

TEST_F(GalaxyBall, BoltsKeepTheirOwnTextureOnlyInTheVariant) {
    for (const bool variant : {true, false}) {
        ReleaseAllEffects();
        auto* ball = new CGalaxyBall(kAt, 1.0f, variant, 3.0);
        // The frame from 0.25 to 0.35 s crosses one crackle interval and so makes one volley of
        // three bolts.
        ball->elapsed = 0.35;
        static_cast<void>(ball->Update(0.1));
        const auto bolts = live<::CLightningVolt>();
        ASSERT_EQ(bolts.size(), 3u);
        for (const ::CLightningVolt* bolt : bolts) {
            EXPECT_TRUE(bolt->tapered);
            // Both sides are booleans: the variant's bolts must not carry thunder_04, and a bolt
            // without a texture counts as not carrying it, while the plain ball's bolts must.
            EXPECT_EQ(bolt->texture && stem(bolt->texture->path) == "thunder_04", !variant) << variant;
        }
    }
}

TEST_F(GalaxyBall, FourDiscsTheFirstDarkAndStill) {
    auto* ball = new CGalaxyBall(kAt, 2.0f, false, 3.0);
    ball->elapsed = 0.02;
    static_cast<void>(ball->Update(0.02));
    // The dark disc is alone in pass 2; the three turning ones are drawn in pass 5 with another
    // texture.
    ASSERT_EQ(pieces(2, "circle_02").size(), 1u);
    const CBillboard* still = pieces(2, "circle_02")[0];
    EXPECT_EQ(still->tracks[kTrackRotation].callback, TrackNoChange);
    EXPECT_EQ(still->colour, 0xC8000000u);
    // The step of 0.02 s began at zero, and the disc is as old as the ball, not new at the end of
    // the frame.
    EXPECT_DOUBLE_EQ(still->elapsed, 0.02);
    const auto turning = pieces(5, "galaxy01");
    ASSERT_EQ(turning.size(), 3u);
    for (const CBillboard* disc : turning) EXPECT_EQ(disc->tracks[kTrackRotation].callback, TrackLerp1);
    EXPECT_FLOAT_EQ(turning[2]->tracks[kTrackHalfSize].a[0], 1.2f * 10.0f);
}

TEST_F(GalaxyBall, TheHoldUntilTrackReachesItsValueEarlyAndHoldsIt) {
    const float base[2] = {1.0f, 2.0f}, a[2] = {4.0f, 8.0f}, b[2] = {0.6f, 0.0f};
    float out[2];
    struct Case {
        double t;
        float x;
    };
    // b[0] is the share of the duration at which the value is reached. With 0.6 of 1 s, t = 0.3 is
    // half way from 1 to 4 and gives 2.5; from 0.6 on it stays 4, even past the duration.
    for (const Case c : {Case{0.0, 1.0f}, Case{0.3, 2.5f}, Case{0.6, 4.0f}, Case{0.9, 4.0f}, Case{5.0, 4.0f}}) {
        EXPECT_TRUE(TrackLerp2Until(out, base, c.t, 1.0, EaseLinear, a, b)) << c.t;
        EXPECT_FLOAT_EQ(out[0], c.x) << c.t;
    }
    // out still holds the result of the last case, t = 5.
    EXPECT_FLOAT_EQ(out[1], 8.0f);
}

// ---- the held orbs ----

EffectParam orb_record(int32_t variant, float scale = 2.0f) {
    EffectParam record;
    record.position = D3DXVECTOR3(1.0f, 2.0f, 3.0f);
    record.scale = D3DXVECTOR3(scale, scale, scale);
    record.variant = variant;
    return record;
}

TEST_F(GalaxyBall, TheEnergyBallSchemes) {
    EXPECT_EQ(EnergyBallColours(1).mote, 0xC6C85032u);
    EXPECT_EQ(EnergyBallColours(7).discs[1], 0xB487CDEBu);
    // Variants without a scheme of their own, negative and large ones included, must fall back to
    // the same colours.
    for (const int32_t other : {0, 2, 3, 6, 8, -1, 100}) {
        EXPECT_EQ(EnergyBallColours(other).mote, 0xB432C832u) << other;
        EXPECT_EQ(EnergyBallColours(other).discs[2], 0xA0145014u) << other;
    }
}

TEST_F(GalaxyBall, TheEnergyBallSpawnsByTimeAndMovesOnlyNewMotes) {
    std::unique_ptr<CEffect> orb(BuildEnergyBall(orb_record(4)));
    orb->Register(1);
    // The unique_ptr owns the orb, so the flag has to keep the manager from deleting it as well.
    orb->flags |= CEffect::flag_keep;
    UpdateAllEffects(0.0);
    mark_pieces();
    UpdateAllEffects(0.3);
    // Motes come one every 0.02 s: 0.3 / 0.02 = 15. Disc sets come every 0.25 s, so this step
    // crosses just the first.
    EXPECT_EQ(fresh(5, "ball_05"), 15);
    EXPECT_EQ(fresh(2, "circle_02"), 1) << "one set of discs";
    EXPECT_EQ(fresh(5, "galaxy01"), 3);
    // Taken before the move, to show below that SetPosition leaves motes already in flight alone.
    const CBillboard* old_mote = pieces(5, "ball_05")[0];
    const float moved[3] = {-5.0f, 0.0f, 0.0f};
    orb->SetPosition(moved);
    mark_pieces();
    UpdateAllEffects(0.25);  // 0.3 .. 0.55 crosses 0.5 only
    EXPECT_EQ(fresh(2, "circle_02"), 1);
    EXPECT_EQ(old_mote->tracks[kTrackPosition].a[0], 1.0f) << "a flying mote keeps its target";
    for (const CBillboard* mote : pieces(5, "ball_05")) {
        if (is_fresh(mote)) {
            EXPECT_EQ(mote->tracks[kTrackPosition].a[0], -5.0f);
        }
    }
    mark_pieces();
    UpdateAllEffects(0.5);  // 0.55 .. 1.05 crosses 0.75 and 1.0
    EXPECT_EQ(fresh(2, "circle_02"), 2);
    EXPECT_TRUE(orb->Update(0.0));
    // The orb must leave the list before the unique_ptr frees it, or the list would keep a
    // dangling pointer.
    orb->Unregister();
}

TEST_F(GalaxyBall, MagmaBlobsRiseEvenWhenThrownDown) {
    // Scale 18: a lift of 40 to 80 against a throw of at most 5 either way.
    std::unique_ptr<CEffect> magma(BuildMagma(orb_record(0, 18.0f)));
    magma->Register(1);
    magma->flags |= CEffect::flag_keep;
    UpdateAllEffects(0.0);
    UpdateAllEffects(0.1);
    EXPECT_EQ(pieces(5, "ball_02").size(), 8u);
    EXPECT_EQ(pieces(5, "circle_02").size(), 1u);
    EXPECT_EQ(pieces(2, "circle_02").size(), 1u);
    UpdateAllEffects(0.5);
    const auto blobs = pieces(5, "ball_02");
    // Blobs come at 80 a second: 8 after 0.1 s and 48 after 0.6 s, with none gone yet.
    ASSERT_EQ(blobs.size(), 48u);
    for (const CBillboard* blob : blobs) {
        // The worst case is the smallest lift against the strongest downward throw: 40 - 5 = 35.
        EXPECT_GT(blob->tracks[kTrackPosition].a[1], 35.0f);
        EXPECT_EQ(blob->tracks[kTrackPosition].b[1], -30.0f);
        // The top byte of the colour is its alpha, which has to lie from 140 to 254.
        EXPECT_GE(blob->colour >> 24, 140u);
        EXPECT_LT(blob->colour >> 24, 255u);
    }
    EXPECT_TRUE(magma->Update(0.0));
    magma->Unregister();
}

}  // namespace galaxy_ball_test
