// Ball, smoke and wind-ring particles: the spark rings' colours and passes
// by type and index (0, 12, a clamped 9), a ring of radius 0, the envelope
// that ignores the end colour's alpha, the ball spark's drift turning back
// at u = -1/k, and the wind ring's spin.
#include "particle_harness.h"

#include "effect/catalogue/shared_effects.h"
#include "effect/skills/particles.h"

#include <cmath>

namespace particles_test {

using namespace effecttest;
using namespace efEffect;

using Particles = particle_harness;

// These tests spawn particles at one fixed point and read the resulting billboards back instead of
// looking at drawn pixels. The values asked for at spawn are in param, the motion set up for later
// is in tracks, and position and colour hold the state after an update. Pieces are found by pass
// number, or by pass and picture name. Since spawning draws random numbers, exact checks are kept
// for fixed values, while kicks and spins are checked as ranges, some of them over a run of seeds.
const D3DXVECTOR3 kAt(1.0f, 2.0f, 3.0f);

TEST_F(Particles, SparkRingsTakeTheirColourAndPassFromTheirTables) {
    const struct {
        const char* name;
        void (*spawn)();
        D3DCOLOR colour;
        int32_t pass;
    } rows[] = {
        {"typed 0", [] { particles::SpawnTypedSparks(kAt, 0, 2.0f, 1.0f); }, 0x32FFFFFFu, 5},
        {"typed 12", [] { particles::SpawnTypedSparks(kAt, 12, 2.0f, 1.0f); }, 0x3C000000u, 2},
        {"typed 7", [] { particles::SpawnTypedSparks(kAt, 7, 2.0f, 1.0f); }, 0x503232C8u, 5},
        {"typed 13", [] { particles::SpawnTypedSparks(kAt, 13, 2.0f, 1.0f); }, 0x32FFFFFFu, 5},
        {"coloured 0", [] { particles::SpawnColoredSparks(kAt, 0, 2.0f, 1.0f); }, 0x00000000u, 5},
        {"coloured 5", [] { particles::SpawnColoredSparks(kAt, 5, 2.0f, 1.0f); }, 0x64000000u, 2},
        {"coloured 9, clamped", [] { particles::SpawnColoredSparks(kAt, 9, 2.0f, 1.0f); }, 0x78C85032u, 5},
        {"orange", [] { particles::SpawnOrangeSparks(kAt, 2.0f, 1.0f); }, 0x3CC85032u, 5},
        {"through the slot", [] { efEffect::SpawnBlueSparks(kAt, 2.0f, 1.0f); }, 0x506464C8u, 5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Empties the passes left by the previous row, so the ten sparks counted below belong to
        // this row.
        ReleaseAllEffects();
        row.spawn();
        const auto sparks = pieces(row.pass, "ball_02");
        ASSERT_EQ(sparks.size(), 10u);
        // A ring goes wholly into one of passes 2 and 5, so the other must stay empty. The two
        // rows expecting pass 2 have black with a non-zero alpha; the wholly zero colour stays on
        // pass 5.
        EXPECT_TRUE(all(row.pass == 2 ? 5 : 2).empty());
        for (const CBillboard* b : sparks) {
            EXPECT_EQ(b->param.colour, row.colour);
            EXPECT_DOUBLE_EQ(b->lifetime, 1.0);
            // The horizontal distance must equal the radius argument of 2.0, and y is untouched:
            // these rings have no lift, unlike the bursts below.
            EXPECT_NEAR(std::hypot(b->param.position.x - kAt.x, b->param.position.z - kAt.z), 2.0f, 1e-4f);
            EXPECT_EQ(b->param.position.y, kAt.y);
        }
    }
}

TEST_F(Particles, ARingOfRadiusZeroStartsOnTheCentreWithTheBurstsLift) {
    particles::SpawnBlueSparkBurst(kAt, 0.0f, 1.0f);
    const auto dark = all(2), glow = all(5);
    ASSERT_EQ(dark.size(), 10u);
    ASSERT_EQ(glow.size(), 10u);
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(dark[i]->param.position, D3DXVECTOR3(kAt.x, kAt.y + 0.6f, kAt.z));
        // Both passes are filled in the same order, so equal indices are the two halves of one
        // pair.
        EXPECT_EQ(glow[i]->param.position, dark[i]->param.position) << "a pair shares its point";
        EXPECT_EQ(dark[i]->param.colour, 0x646464C8u);
        // The glow repeats the dark spark's RGB with alpha 0x1E (30) in place of 0x64 (100).
        EXPECT_EQ(glow[i]->param.colour, 0x1E6464C8u);
    }
    // Their random kicks still spread them.
    run(60.0, 20);
    // Compares the live position, since param.position still holds the shared starting point.
    EXPECT_NE(all(2)[0]->position.x, all(2)[1]->position.x);
}

TEST_F(Particles, TheDeepBlueBurstPairsADarkAndAGlowingSparkAtTheLift) {
    particles::SpawnDeepBlueSparkBurst(kAt, 0.0f, 1.0f);
    const auto dark = all(2), glow = all(5);
    ASSERT_EQ(dark.size(), 10u);
    ASSERT_EQ(glow.size(), 10u);
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(dark[i]->param.position, D3DXVECTOR3(kAt.x, kAt.y + 0.6f, kAt.z));
        EXPECT_EQ(dark[i]->param.colour, 0x643232C8u);
        EXPECT_EQ(glow[i]->param.colour, 0x1E3232C8u);
    }
}

TEST_F(Particles, TheEnvelopeNotTheEndColourFadesABallSpark) {
    CBillboard* spark = SpawnBallParticle(kAt, 0x80FF0000u, 0xFF0000FFu, 5, 1.0, 1.0f);
    ASSERT_NE(spark, nullptr);
    const struct {
        // The life is 1.0 s, so these times are also fractions of it. The start alpha 0x80 (128)
        // is scaled by 0.5, 1 and 0.5; an end alpha of 0xFF taking part would push the last value
        // well above 64.
        double at;
        float alpha;
    } times[] = {{0.1, 64.0f}, {0.4, 128.0f}, {0.8, 64.0f}};
    for (const auto& t : times) {
        spark->elapsed = t.at;
        // Setting elapsed and updating by 0 evaluates the tracks at exactly that time, with no
        // frame steps to add up.
        ASSERT_TRUE(spark->Update(0.0));
        EXPECT_NEAR(alpha_of(spark), t.alpha, 1.0f) << t.at;
    }
    // Relies on the last row leaving the spark at 0.8, where blue has gone from 0 to 0.8 * 255 =
    // 204.
    EXPECT_NEAR(static_cast<double>(spark->colour & 0xFFu), 0.8 * 255, 1.0) << "blue rises to the end";
}

TEST_F(Particles, ABallSparksDriftTurnsBackAtMinusOneOverItsDrag) {
    for (uint32_t s = 1; s <= 20; ++s) {
        seed(s);
        ReleaseAllEffects();
        CBillboard* spark = SpawnBallParticle(kAt, 0xFFFFFFFFu, 0, 5, 1.0, 1.0f);
        ASSERT_NE(spark, nullptr);
        const BillboardTrack& t = spark->tracks[kTrackPosition];
        const float k = t.b[0] / t.a[0];
        ASSERT_GT(k, -1.6f);
        // With k between -1.6 and -1.3 the turn falls between 0.625 and 0.769, so the probes 0.05
        // either side stay inside the life of 1.0.
        ASSERT_LE(k, -1.3f);
        auto drift = [&](double u) {
            spark->elapsed = u;
            EXPECT_TRUE(spark->Update(0.0));
            return std::hypot(spark->position.x - kAt.x, spark->position.z - kAt.z);
        };
        const double turn = -1.0 / k;
        EXPECT_GT(drift(turn), drift(turn - 0.05)) << "seed " << s;
        EXPECT_GT(drift(turn), drift(turn + 0.05)) << "seed " << s;
        // The height is read at whichever time the comparison above evaluated last, the turn
        // itself or 0.05 after it.
        EXPECT_GT(spark->position.y, kAt.y) << "it keeps rising";
    }
}

TEST_F(Particles, AWindRingLiesFlatTurningEitherWay) {
    int plus = 0, minus = 0;
    for (uint32_t s = 1; s <= 16; ++s) {
        seed(s);
        CPrimitive* ring = SpawnWindRing(kAt, 0x80FFFFFFu, 5, 1.0, 1.0f, 3.0f);
        ASSERT_NE(ring, nullptr);
        EXPECT_EQ(ring->up_axis, 1);
        EXPECT_EQ(ring->camera_facing, 0);
        const float spin = ring->tracks[kTrackRotation].a[0];
        // The magnitude lies in [0.5, 1), so a spin of zero cannot slip into the minus count
        // below.
        EXPECT_GE(std::fabs(spin), 0.5f);
        EXPECT_LT(std::fabs(spin), 1.0f);
        (spin > 0 ? plus : minus) += 1;
    }
    EXPECT_GT(plus, 0);
    EXPECT_GT(minus, 0);
}

TEST_F(Particles, SmokePuffsRiseAndGrowWithTheirOwnKicks) {
    const D3DXVECTOR3 push(3.0f, 0.0f, 0.0f);
    CBillboard* fire = SpawnFireSmoke(kAt, 0x80808080u, 1.0f, &push, 2.0);
    CBillboard* breath = SpawnBreathSmoke(kAt, 0x80808080u, 1.0f, 2, 2.0);
    CBillboard* rising = SpawnSmokeParticle(kAt, 0x80808080u, 1.0f, 10.0f, 2.0);
    ASSERT_TRUE(fire && breath && rising);
    EXPECT_EQ(fire->pass, 5);
    EXPECT_EQ(breath->pass, 2);
    EXPECT_EQ(pieces(5, "smoke_00").size(), 1u);
    EXPECT_EQ(pieces(5, "smoke").size(), 1u);
    // The lift of 10 over a life of 2 s is a rate of 5, and the random factor may lower it to 0.8
    // of that, 4.0; the 1e-4 absorbs float rounding.
    EXPECT_GT(rising->tracks[kTrackPosition].a[1], 0.8f * 10.0f / 2.0f - 1e-4f) << "0.8 w over the life";
    EXPECT_EQ(fire->tracks[kTrackHalfSize].a[0], 2.4f * fire->param.half_size.x);
}

}  // namespace particles_test
