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

// Calls the spawners directly and reads back what they left behind: live billboards, picked by
// pass and texture name, and the names of the sounds asked for. The checks look at starting values
// and track targets and do not step time. A delayed start shows as a negative elapsed, counted in
// seconds. Pieces add up until they are released, so loops that spawn repeatedly clear the scene
// first, while a few tests count the sum of two calls on purpose.
const D3DXVECTOR3 kAt(1.0f, 2.0f, 3.0f);

TEST_F(Spawners, HitSparksStartAtRandomWithinTheFirstTwentiethOfTheirLifeFactor) {
    // A count of zero must make nothing at all. It goes first, while pass 5 is still empty.
    SpawnHitSparks(kAt, 0xF0C83232u, 1.0f, 0, 1.0f, 2.0, 0.5);
    EXPECT_TRUE(all(5).empty());
    SpawnHitSparks(kAt, 0xF0C83232u, 1.0f, 12, 1.0f, 2.0, 0.5);
    const auto sparks = pieces(5, "hit2");
    ASSERT_EQ(sparks.size(), 12u);
    for (const CBillboard* b : sparks) {
        // With a delay of 0.5 and a life factor of 2, the random part is below 0.05 * 2 = 0.1, so
        // elapsed lies above -0.6 and at most at -0.5. The lifetime takes the same factor: 0.35 *
        // 2 = 0.7 s.
        EXPECT_LE(b->elapsed, -0.5);
        EXPECT_GT(b->elapsed, -(0.5 + 0.05 * 2.0));
        EXPECT_DOUBLE_EQ(b->lifetime, 0.35 * 2.0);
        // The cast is unchecked and relies on the hit sparks being CPrimitive pieces, whose axis
        // fields a plain billboard does not offer here.
        const auto* p = static_cast<const CPrimitive*>(b);
        EXPECT_EQ(p->up_axis, 1);
        EXPECT_EQ(p->camera_facing, 1);
        EXPECT_NEAR(p->axis.z, 0.0f, 1e-6f) << "the vertical plane";
        EXPECT_EQ(b->z_enable, 0);
    }
}

TEST_F(Spawners, TheBallRingHoldsItsSizesToItsScaleRangeButFallsByTheScale) {
    // The size factor equals the scale inside 1.5 to 4.5: 3 stays 3, 10 is held to 4.5 and 1 is
    // raised to 1.5. The fall is a separate figure: from scale 1 to 10 it grows elevenfold, 3 to
    // 33, while the sizes grow threefold.
    const struct {
        float s;
        float size_factor;
        float fall;
    } cases[] = {{10.0f, 4.5f, 33.0f}, {1.0f, 1.5f, 3.0f}, {3.0f, 3.0f, 23.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.s);
        // Without this the second case would find 32 balls instead of 16.
        ReleaseAllEffects();
        SpawnBallRing(kAt, 0xC8C86432u, c.s);
        const auto balls = pieces(5, "ball_03");
        ASSERT_EQ(balls.size(), 16u);
        for (const CBillboard* b : balls) {
            // Half sizes are random between 0.05 and 0.12 times the factor, for example 0.15 to
            // 0.36 at scale 3. The small margin absorbs float rounding.
            EXPECT_GE(b->param.half_size.x, 0.05f * c.size_factor - 1e-5f);
            EXPECT_LT(b->param.half_size.x, 0.12f * c.size_factor + 1e-5f);
            // Index 1 is the y part of the position track, negative because the balls drop.
            EXPECT_FLOAT_EQ(b->tracks[kTrackPosition].b[1], -c.fall);
            EXPECT_GE(b->lifetime, 0.25);
            EXPECT_LT(b->lifetime, 0.35);
        }
    }
}

TEST_F(Spawners, TheSparkleHitSoundsSmallUpToScaleThree) {
    SpawnSparkleHit(kAt, 0xC8C86432u, 3.0f, 0x00C86432u, 0x00C83232u);
    // Just past the limit: 3.0 still takes the small sound and 3.01 the other. Nothing is released
    // between the two hits, so the piece counts below are for both together.
    SpawnSparkleHit(kAt, 0xC8C86432u, 3.01f, 0x00C86432u, 0x00C83232u);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"sb002", "sb000"}));
    EXPECT_EQ(pieces(5, "ball_03").size(), 2u * (16u + 1u)) << "sparkles and the flash's core";
    EXPECT_EQ(pieces(5, "shine_00").size(), 4u);
}

TEST_F(Spawners, ANegativeFacingMirrorsTheAngledHit) {
    // A negative facing flips the sign of the angle, and a negative result is brought round by
    // 360: -90 becomes 90 when mirrored and 270 when not, and 30 mirrored becomes 330. A facing of
    // zero counts as not mirrored.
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
        // Here rotation.x carries the facing, not an angle; the angle itself travels in value, in
        // degrees.
        record.rotation.x = c.facing;
        SpawnAngledHit(record, 0.0);
        const float rho = c.degrees * std::numbers::pi_v<float> / 180.0f;
        const auto streak = pieces(5, "hit2");
        ASSERT_EQ(streak.size(), 1u);
        EXPECT_NEAR(streak[0]->param.rotation, rho, 1e-5f);
        // The streak heads for a point 4 units away, with the angle measured from straight up,
        // hence sine for x and cosine for y. At 90 degrees that is (1 + 4, 2 + 0), so (5, 2).
        EXPECT_NEAR(streak[0]->tracks[kTrackPosition].a[0], kAt.x + 4.0f * std::sin(rho), 1e-4f);
        EXPECT_NEAR(streak[0]->tracks[kTrackPosition].a[1], kAt.y + 4.0f * std::cos(rho), 1e-4f);
    }
}

TEST_F(Spawners, APieceTheBatcherRefusesIsSkippedAndTheRestAreMade) {
    // Static so that the captureless lambda below can reach it, and set back by hand because a
    // static keeps its value if the test runs again in the same process.
    static int offered;
    offered = 0;
    // Offers 3, 6, 9 and so on are refused. Of twelve sparks the batcher takes eight; the three
    // puffs are offers 13 to 15, so the last is lost and two remain.
    PieceGate() = [](const CBillboard*) { return ++offered % 3 != 0; };
    SpawnHitSparks(kAt, 0xF0C83232u, 1.0f, 12, 1.0f, 1.0, 0.0);
    EXPECT_EQ(pieces(5, "hit2").size(), 8u);
    SpawnSmokeBurst(kAt, 0x78FFFFFFu, 1.0f, nullptr, -0.1, 1.0);
    EXPECT_EQ(pieces(2, "smoke_00").size(), 2u);
    SpawnCircleFlash(kAt, 0xF0C83232u, 1.0f, 3, 1.0f, 0.0);
    // Refused pieces count as offered too. The total proves that a refusal does not end a
    // spawner's loop early.
    EXPECT_EQ(offered, 12 + 3 + 6 + 6);
    // Among three offers in a row one is refused, so the three calls cannot all return true. The
    // chain stops at the first false.
    EXPECT_FALSE(CreateCircleRing(kAt, 1.0, 0.0f, 1.0f, 0xFFFFFFFFu, 5, true) &&
                 CreateCircleRing(kAt, 1.0, 0.0f, 1.0f, 0xFFFFFFFFu, 5, true) &&
                 CreateCircleRing(kAt, 1.0, 0.0f, 1.0f, 0xFFFFFFFFu, 5, true))
        << "the ring answers its refusal";
}

TEST_F(Spawners, ColourTablesTakeTheirLastRowOutsideTheirTypes) {
    EXPECT_EQ(SparkleColour(2), 0xC86464C8u);
    EXPECT_EQ(ShineTargetColour(5), 0x0028143Cu);
    // 9 and 0 stand for types above and below the tables; both get the fallback colour.
    EXPECT_EQ(SparkleColour(9), 0xC8C86432u);
    EXPECT_EQ(ShineTargetColour(0), 0x00C85032u);
    D3DCOLOR c2 = 0, c4 = 0;
    // Outputs passed as null are skipped, so a caller can ask for just the colours it needs.
    HitColoursB(3, nullptr, &c2, nullptr, &c4);
    EXPECT_EQ(c2, 0x5A64F064u);
    EXPECT_EQ(c4, 0xF064F064u);
    HitColoursC(-1, nullptr, nullptr, nullptr, &c4);
    EXPECT_EQ(c4, 0xF0C85032u);
    // Alpha is halved rounding down, 0xF1 = 241 to 120 = 0x78, and the other three channels stay
    // as they were.
    EXPECT_EQ(HalfAlpha(0xF1123456u), 0x78123456u);
}

TEST_F(Spawners, TheFirstHitColoursFollowTheirTable) {
    struct Row {
        int type;
        D3DCOLOR c1, c2, c3, c4;
    };
    // Types 1, 4 and 6 have colours of their own, while 0, 7 and -2 share one fallback row.
    const Row rows[] = {
        {1, 0xb4c83232u, 0xffc83232u, 0xa0c85032u, 0xf0c83232u},
        {4, 0x64969632u, 0xc8969632u, 0x8cc86432u, 0xf0969632u},
        {6, 0x6ec86432u, 0xdcc86432u, 0x8c502814u, 0xf0502814u},
        {0, 0x8c6464c8u, 0xc86464c8u, 0xb43232c8u, 0xc86464c8u},
        {7, 0x8c6464c8u, 0xc86464c8u, 0xb43232c8u, 0xc86464c8u},
        {-2, 0x8c6464c8u, 0xc86464c8u, 0xb43232c8u, 0xc86464c8u},
    };
    for (const Row& r : rows) {
        // Cleared for each row, so a colour left from the row before cannot pass as a fresh
        // answer.
        D3DCOLOR c1 = 0, c2 = 0, c3 = 0, c4 = 0;
        HitColoursA(r.type, &c1, &c2, &c3, &c4);
        EXPECT_EQ(c1, r.c1) << r.type;
        EXPECT_EQ(c2, r.c2) << r.type;
        EXPECT_EQ(c3, r.c3) << r.type;
        EXPECT_EQ(c4, r.c4) << r.type;
    }
    D3DCOLOR only = 0;
    HitColoursA(3, nullptr, nullptr, &only, nullptr);
    EXPECT_EQ(only, 0x8c32c832u) << "any output may be left out";
}

TEST_F(Spawners, TheTypedSparkleHitTakesItsColoursByTheRecordsType) {
    EffectParam record;
    record.position = kAt;
    record.scale = D3DXVECTOR3(1, 1, 1);
    // The float is cut down to a whole type, not rounded: 2.7 gives 2, where rounding would give
    // 3.
    record.value2 = EffectValue::FromFloat(2.7f);  // type 2
    SpawnTypedSparkleHit(record);
    const auto sparkles = pieces(5, "ball_03");
    ASSERT_EQ(sparkles.size(), 16u + 1u) << "the sparkles and the flash's core";
    size_t typed = 0;
    // Adds one per match. The flash's core uses the same texture in another colour, so 16 of the
    // 17 balls match.
    for (const CBillboard* b : sparkles) typed += b->param.colour == 0xc86464c8u;
    EXPECT_EQ(typed, 16u);
    const auto shine = pieces(5, "shine_00");
    ASSERT_EQ(shine.size(), 2u);
    // Alpha is masked off, since just the red, green and blue parts are under test.
    for (const CBillboard* b : shine) EXPECT_EQ(b->param.colour & 0x00FFFFFFu, 0x006464c8u);
    EXPECT_EQ(sounds(), std::vector<std::string>{"sb002"});
}

TEST_F(Spawners, TheAngledHitWithItsSoundPlaysSb024) {
    EffectParam record;
    record.position = kAt;
    record.scale = D3DXVECTOR3(1, 1, 1);
    record.value = EffectValue::FromFloat(30.0f);
    // The record's facing is left at its default, and the angle arrives unmirrored at 30 degrees.
    SpawnAngledHitSound(record);
    EXPECT_EQ(sounds(), std::vector<std::string>{"sb024"});
    ASSERT_EQ(pieces(5, "hit2").size(), 1u);
    EXPECT_NEAR(pieces(5, "hit2")[0]->param.rotation, 30.0f * std::numbers::pi_v<float> / 180.0f, 1e-5f);
}

TEST_F(Spawners, TheCrossFlashShrinksThreeCrossesAndSoundsFiveTimes) {
    SpawnCrossFlash(kAt, 2.0f);
    const auto crosses = pieces(5, "cross_01");
    ASSERT_EQ(crosses.size(), 3u);
    for (size_t i = 0; i < crosses.size(); ++i) {
        EXPECT_EQ(crosses[i]->param.colour, 0x78c85032u);
        EXPECT_DOUBLE_EQ(crosses[i]->lifetime, 1.2);
        // The crosses come back in the order they were made, starting at 0, -0.1 and -0.2. With
        // equal lifetimes they also end 0.1 s apart.
        EXPECT_NEAR(crosses[i]->elapsed, -0.1 * static_cast<double>(i), 1e-12) << "0.1 s apart";
    }
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef014", "ef044", "ef044", "ef044", "ef109b"}));
}

TEST_F(Spawners, TheSparkBurstHitThrowsTwoSparkSetsAndTwoFlashes) {
    SpawnSparkBurstHit(kAt, 1.0f);
    const auto sparks = pieces(5, "hit2");
    ASSERT_EQ(sparks.size(), 24u);
    size_t burst = 0, red = 0;
    // Both sets share one texture, so colour is what tells them apart. Twelve of each fill the 24,
    // which leaves no spark of a third colour.
    for (const CBillboard* b : sparks) {
        burst += b->param.colour == 0xc8c86432u;
        red += b->param.colour == 0xf0c83232u;
    }
    EXPECT_EQ(burst, 12u);
    EXPECT_EQ(red, 12u);
    EXPECT_EQ(pieces(5, "shine_00").size(), 4u) << "two shine flashes of two layers each";
}

TEST_F(Spawners, TheTripleSlashDrawsSixStreakPairsOnBothAngles) {
    const float rho = 0.5f;
    SpawnTripleSlash(kAt, 1.0f, rho);
    size_t forward = 0, back = 0;
    for (const CBillboard* b : pieces(5, "hit2")) {
        // The slash makes other pieces with this texture, so they are left out by colour before
        // the angles are counted.
        if (b->param.colour != 0xc8c85032u) continue;
        forward += std::abs(b->param.rotation - rho) < 1e-5f;
        // The opposite streak is compared as rho plus π, about 3.64, without wrapping. Storing an
        // equal angle such as rho minus π would fail here.
        back += std::abs(b->param.rotation - (rho + std::numbers::pi_v<float>)) < 1e-5f;
    }
    EXPECT_EQ(forward, 6u) << "three places, two streaks each";
    EXPECT_EQ(back, 6u);
    size_t sparks = 0;
    for (const CBillboard* b : pieces(5, "ball_03")) sparks += b->param.colour == 0x8cc86432u;
    EXPECT_EQ(sparks, 8u);
}

TEST_F(Spawners, TheBloodSprayThrowsTwelveSplashesFiveThousandthsApart) {
    SpawnBloodSpray(kAt, 1.0f);
    const auto splashes = pieces(2, "blood_00");
    ASSERT_EQ(splashes.size(), 12u);
    for (size_t i = 0; i < splashes.size(); ++i) {
        EXPECT_DOUBLE_EQ(splashes[i]->lifetime, 0.5);
        // Splash i waits 0.005 * i seconds, so the twelfth starts at 0.055 s.
        EXPECT_NEAR(splashes[i]->elapsed, -0.005 * static_cast<double>(i), 1e-12) << i;
    }
    EXPECT_TRUE(pieces(5, "blood_00").empty());
}

TEST_F(Spawners, TheSmokeBurstThrowsThreePuffsStartedAtItsElapsedAndShortenedByItsDivisor) {
    const D3DXVECTOR3 push(0.0f, 0.0f, 2.0f);
    SpawnSmokeBurst(kAt, 0x78FFFFFFu, 2.0f, &push, -0.25, 2.0);
    const auto puffs = pieces(2, "smoke_00");
    ASSERT_EQ(puffs.size(), 3u);
    for (const CBillboard* b : puffs) {
        EXPECT_EQ(b->elapsed, -0.25);
        // The divisor of 2 shortens the life: 0.4 to 0.6 s here corresponds to 0.8 to 1.2 s
        // undivided.
        EXPECT_GE(b->lifetime, 0.4);
        EXPECT_LT(b->lifetime, 0.6);
        const float* v = b->tracks[kTrackPosition].a;
        // The push is taken off z first, at its full 2.0, so neither the scale nor the divisor
        // alters it. What remains is the puff's own outward part, 1.5 to 2.5 times the scale of 2,
        // so 3 to 5.
        const float outward = std::hypot(v[0], v[2] - 2.0f);
        EXPECT_GE(outward, 1.5f * 2.0f - 1e-4f);
        EXPECT_LT(outward, 2.5f * 2.0f + 1e-4f);
    }
}

}  // namespace spawners_test
