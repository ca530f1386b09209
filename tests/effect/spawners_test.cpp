// The particle spawners: spark counts and start times, the ball ring's
// sizes and fall by scale, the sparkle hit's sound by scale, the angled
// hit's mirror, a batcher that refuses pieces, the colour tables and the
// smoke burst's start.
#include "particle_harness.h"

#include "effect/skills/spawners.h"

#include <cmath>
#include <numbers>

namespace spawners_test {

using namespace effecttest;
using namespace efEffect;

using Spawners = particle_harness;

const D3DXVECTOR3 kAt(1.0f, 2.0f, 3.0f);

TEST_F(Spawners, HitSparksStartAtRandomWithinTheFirstTwentiethOfTheirLifeFactor) {
    SpawnHitSparks(kAt, 0xF0C83232u, 1.0f, 0, 1.0f, 2.0, 0.5);
    EXPECT_TRUE(all(5).empty());
    SpawnHitSparks(kAt, 0xF0C83232u, 1.0f, 12, 1.0f, 2.0, 0.5);
    const auto sparks = pieces(5, "hit2");
    ASSERT_EQ(sparks.size(), 12u);
    for (const CBillboard* b : sparks) {
        EXPECT_LE(b->elapsed, -0.5);
        EXPECT_GT(b->elapsed, -(0.5 + 0.05 * 2.0));
        EXPECT_DOUBLE_EQ(b->lifetime, 0.35 * 2.0);
        const auto* p = static_cast<const CPrimitive*>(b);
        EXPECT_EQ(p->up_axis, 1);
        EXPECT_EQ(p->camera_facing, 1);
        EXPECT_NEAR(p->axis.z, 0.0f, 1e-6f) << "the vertical plane";
        EXPECT_EQ(b->z_enable, 0);
    }
}

TEST_F(Spawners, TheBallRingHoldsItsSizesToItsScaleRangeButFallsByTheScale) {
    const struct {
        float s;
        float size_factor;
        float fall;
    } cases[] = {{10.0f, 4.5f, 33.0f}, {1.0f, 1.5f, 3.0f}, {3.0f, 3.0f, 23.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.s);
        ReleaseAllEffects();
        SpawnBallRing(kAt, 0xC8C86432u, c.s);
        const auto balls = pieces(5, "ball_03");
        ASSERT_EQ(balls.size(), 16u);
        for (const CBillboard* b : balls) {
            EXPECT_GE(b->param.half_size.x, 0.05f * c.size_factor - 1e-5f);
            EXPECT_LT(b->param.half_size.x, 0.12f * c.size_factor + 1e-5f);
            EXPECT_FLOAT_EQ(b->tracks[kTrackPosition].b[1], -c.fall);
            EXPECT_GE(b->lifetime, 0.25);
            EXPECT_LT(b->lifetime, 0.35);
        }
    }
}

TEST_F(Spawners, TheSparkleHitSoundsSmallUpToScaleThree) {
    SpawnSparkleHit(kAt, 0xC8C86432u, 3.0f, 0x00C86432u, 0x00C83232u);
    SpawnSparkleHit(kAt, 0xC8C86432u, 3.01f, 0x00C86432u, 0x00C83232u);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"sb002", "sb000"}));
    EXPECT_EQ(pieces(5, "ball_03").size(), 2u * (16u + 1u)) << "sparkles and the flash's core";
    EXPECT_EQ(pieces(5, "shine_00").size(), 4u);
}

TEST_F(Spawners, ANegativeFacingMirrorsTheAngledHit) {
    const struct {
        float angle, facing, degrees;
    } cases[] = {{-90.0f, -1.0f, 90.0f}, {-90.0f, 1.0f, 270.0f}, {30.0f, -1.0f, 330.0f}, {30.0f, 0.0f, 30.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        ReleaseAllEffects();
        EffectParam record;
        record.position = kAt;
        record.scale = D3DXVECTOR3(1, 1, 1);
        record.value = EffectValue::FromFloat(c.angle);
        record.rotation.x = c.facing;
        SpawnAngledHit(record, 0.0);
        const float rho = c.degrees * std::numbers::pi_v<float> / 180.0f;
        const auto streak = pieces(5, "hit2");
        ASSERT_EQ(streak.size(), 1u);
        EXPECT_NEAR(streak[0]->param.rotation, rho, 1e-5f);
        EXPECT_NEAR(streak[0]->tracks[kTrackPosition].a[0], kAt.x + 4.0f * std::sin(rho), 1e-4f);
        EXPECT_NEAR(streak[0]->tracks[kTrackPosition].a[1], kAt.y + 4.0f * std::cos(rho), 1e-4f);
    }
}

TEST_F(Spawners, APieceTheBatcherRefusesIsSkippedAndTheRestAreMade) {
    static int offered;
    offered = 0;
    PieceGate() = [](const CBillboard*) { return ++offered % 3 != 0; };
    SpawnHitSparks(kAt, 0xF0C83232u, 1.0f, 12, 1.0f, 1.0, 0.0);
    EXPECT_EQ(pieces(5, "hit2").size(), 8u);
    SpawnSmokeBurst(kAt, 0x78FFFFFFu, 1.0f, nullptr, -0.1, 1.0);
    EXPECT_EQ(pieces(2, "smoke_00").size(), 2u);
    SpawnCircleFlash(kAt, 0xF0C83232u, 1.0f, 3, 1.0f, 0.0);
    EXPECT_EQ(offered, 12 + 3 + 6 + 6);
    EXPECT_FALSE(CreateCircleRing(kAt, 1.0, 0.0f, 1.0f, 0xFFFFFFFFu, 5, true) &&
                 CreateCircleRing(kAt, 1.0, 0.0f, 1.0f, 0xFFFFFFFFu, 5, true) &&
                 CreateCircleRing(kAt, 1.0, 0.0f, 1.0f, 0xFFFFFFFFu, 5, true))
        << "the ring answers its refusal";
}

TEST_F(Spawners, ColourTablesTakeTheirLastRowOutsideTheirTypes) {
    EXPECT_EQ(SparkleColour(2), 0xC86464C8u);
    EXPECT_EQ(ShineTargetColour(5), 0x0028143Cu);
    EXPECT_EQ(SparkleColour(9), 0xC8C86432u);
    EXPECT_EQ(ShineTargetColour(0), 0x00C85032u);
    D3DCOLOR c2 = 0, c4 = 0;
    HitColoursB(3, nullptr, &c2, nullptr, &c4);
    EXPECT_EQ(c2, 0x5A64F064u);
    EXPECT_EQ(c4, 0xF064F064u);
    HitColoursC(-1, nullptr, nullptr, nullptr, &c4);
    EXPECT_EQ(c4, 0xF0C85032u);
    EXPECT_EQ(HalfAlpha(0xF1123456u), 0x78123456u);
}

TEST_F(Spawners, TheSmokeBurstThrowsThreePuffsStartedAtItsElapsedAndShortenedByItsDivisor) {
    const D3DXVECTOR3 push(0.0f, 0.0f, 2.0f);
    SpawnSmokeBurst(kAt, 0x78FFFFFFu, 2.0f, &push, -0.25, 2.0);
    const auto puffs = pieces(2, "smoke_00");
    ASSERT_EQ(puffs.size(), 3u);
    for (const CBillboard* b : puffs) {
        EXPECT_EQ(b->elapsed, -0.25);
        EXPECT_GE(b->lifetime, 0.4);
        EXPECT_LT(b->lifetime, 0.6);
        const float* v = b->tracks[kTrackPosition].a;
        const float outward = std::hypot(v[0], v[2] - 2.0f);
        EXPECT_GE(outward, 1.5f * 2.0f - 1e-4f);
        EXPECT_LT(outward, 2.5f * 2.0f + 1e-4f);
    }
}

}  // namespace spawners_test
