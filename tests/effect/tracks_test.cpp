// The track functions and the effect random draws, as figures: each case a
// track at one time against the value worked out by hand.
#include "effect/billboard.h"
#include "effect/easing.h"
#include "effect/effect_model.h"
#include "effect/tracks.h"
#include "effect/vertex_mgr.h"
#include "engine/xorshift.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Checks track functions, easing aliases and random draws against figures worked out by hand. The
// table test calls each track through one common signature and compares the floats it writes and
// the bool it returns. The arc and throw tests then call tracks directly where one moment isn't
// enough to show the behaviour. The random tests overwrite the process-wide xorshift state, so
// they save it first and put it back when done.
struct TrackCase {
    const char* what;
    TrackCallback track;
    EaseFunction ease;
    float base[3];
    float a[3];
    float b[3];
    double t, lifetime;
    // How many of the three floats are compared: a Lerp1 or fade case sets 1, a PopSquash2 case 2.
    // The rest of expected is then just zero fill.
    int floats;
    float expected[3];
    bool answer;
};

TEST(Tracks, FiguresAtChosenTimes) {
    // The resting throw keeps the sine it had at 0.6 of its life: phase 7 gives 0.07, so 0.3 *
    // sin(4 * 0.67) is about 0.134. The cases at t 0.8 and t 4.0 therefore expect the same x of
    // about 3.134.
    const double wobble_rest = 0.3 * std::sin(4.0 * (7 / 100.0 + 1.0 * 0.6f));
    // Worked figures: the squared Lerp1 at half time gives 2 + (6 - 2) * 0.25 = 3. The fades use a
    // and b as shares of the life, so 0.1 / 0.2 and (1 - 0.85) / (1 - 0.7) both give 0.5.
    // Ballistic3 at 2 s has y = 1 + 4 * 2 - 2 * 2² / 2 = 5. DoubleHop3 covers 7 of its 10 units by
    // half time at height 2, then the last 3 at height 1.
    const TrackCase cases[] = {
        {"Lerp3 at 0", TrackLerp3, EaseLinear, {1, 2, 3}, {5, 6, 7}, {}, 0.0, 2.0, 3, {1, 2, 3}, true},
        {"Lerp3 at T", TrackLerp3, EaseLinear, {1, 2, 3}, {5, 6, 7}, {}, 2.0, 2.0, 3, {5, 6, 7}, true},
        {"Lerp1 squared half", TrackLerp1, EaseSquare, {2}, {6}, {}, 0.5, 1.0, 1, {3}, true},
        {"Rate3 linear, T ignored", TrackRate3, EaseLinear, {1, 0, 0}, {2, -1, 0}, {}, 1.5, 0.1, 3, {4, -1.5f, 0},
         true},
        {"Rate3 squared", TrackRate3, EaseSquare, {0, 0, 0}, {2, 0, 0}, {}, 3.0, 1.0, 3, {18, 0, 0}, true},
        {"FadeInOut fading in", TrackFadeInOut, EaseLinear, {1}, {0.2f}, {0.7f}, 0.1, 1.0, 1, {0.5f}, true},
        {"FadeInOut full", TrackFadeInOut, EaseLinear, {0.8f}, {0.2f}, {0.7f}, 0.45, 1.0, 1, {0.8f}, true},
        {"FadeInOut fading out", TrackFadeInOut, EaseLinear, {1}, {0.2f}, {0.7f}, 0.85, 1.0, 1, {0.5f}, true},
        {"FadeInOut A 0 starts full", TrackFadeInOut, EaseLinear, {1}, {0}, {0.7f}, 0.0, 1.0, 1, {1}, true},
        {"Ballistic3", TrackBallistic3, EaseLinear, {0, 1, 0}, {1, 4, 0}, {0, -2, 0}, 2.0, 9.0, 3, {2, 5, 0}, true},
        {"Arc3 midpoint", TrackArc3, nullptr, {0, 1, 0}, {2, 1, 0}, {0, 1, 0}, 0.5, 1.0, 3, {1, 2, 0}, true},
        {"Arc3 end", TrackArc3, nullptr, {0, 1, 0}, {2, 1, 0}, {0, 1, 0}, 1.0, 1.0, 3, {2, 1, 0}, true},
        {"Arc3 below ground", TrackArc3, nullptr, {0, 1, 0}, {2, -1, 0}, {0, 1, 0}, 1.0, 1.0, 3, {2, -1, 0}, false},
        {"PopSquash2 at 0.15", TrackPopSquash2, nullptr, {9, 9}, {2, 4}, {}, 0.15, 1.0, 2, {1, 2}, true},
        {"PopSquash2 at 0.6", TrackPopSquash2, nullptr, {9, 9}, {2, 4}, {}, 0.6, 1.0, 2, {2, 4}, true},
        {"PopSquash2 late", TrackPopSquash2, nullptr, {9, 9}, {2, 4}, {}, 0.9, 1.0, 2, {2, 4}, true},
        {"DoubleHop3 p 0.25", TrackDoubleHop3, EaseLinear, {1, 0, 0}, {10, 2, 0}, {}, 0.25, 1.0, 3, {4.5f, 2, 0},
         true},
        {"DoubleHop3 p 0.5", TrackDoubleHop3, EaseLinear, {1, 0, 0}, {10, 2, 0}, {}, 0.5, 1.0, 3, {8, 0, 0}, true},
        {"DoubleHop3 p 0.75", TrackDoubleHop3, EaseLinear, {1, 0, 0}, {10, 2, 0}, {}, 0.75, 1.0, 3, {9.5f, 1, 0},
         true},
        {"Hop3 half", TrackHop3, nullptr, {0, 1, 0}, {4, 3, 2}, {}, 0.5, 1.0, 3, {2, 3, 1}, true},
        {"ThrowWobble3 resting", TrackThrowWobble3, ThrowPhase(7), {0, 0, 0}, {1, 5, 0}, {3, 0, 2}, 0.8, 1.0, 3,
         {3 + static_cast<float>(wobble_rest), 0, 2}, true},
        {"ThrowWobble3 late rest", TrackThrowWobble3, ThrowPhase(7), {0, 0, 0}, {1, 5, 0}, {3, 0, 2}, 4.0, 1.0, 3,
         {3 + static_cast<float>(wobble_rest), 0, 2}, true},
        {"Bulge3 half", TrackBulge3, EaseLinear, {0, 0, 0}, {4, 0, 0}, {0, 0, 2}, 0.5, 1.0, 3, {2, 0, 0.5f}, true},
        {"OrbitDrift quarter turn", TrackOrbitDrift, EaseLinear, {1, 2, 3}, {0, 0, 2}, {3.1415927f, 4, 2}, 0.5, 1.0, 3,
         {3, 2, 5}, true},
        {"OrbitDrift half turn", TrackOrbitDrift, EaseLinear, {1, 2, 3}, {0, 0, 2}, {3.1415927f, 4, 2}, 1.0, 1.0, 3,
         {3, 2, 3}, true},
    };
    for (const TrackCase& c : cases) {
        // The fill of -99 makes a component that a track should have written, but didn't, fail its
        // comparison instead of passing as a leftover zero.
        float out[3] = {-99, -99, -99};
        const bool answer = c.track(out, c.base, c.t, c.lifetime, c.ease, c.a, c.b);
        EXPECT_EQ(answer, c.answer) << c.what;
        for (int i = 0; i < c.floats; ++i) EXPECT_NEAR(out[i], c.expected[i], 1e-5f) << c.what << " [" << i << "]";
        std::printf("%-28s t %.2f -> (%.5f, %.5f, %.5f) %s\n", c.what, c.t, out[0], c.floats > 1 ? out[1] : 0.0f,
                    c.floats > 2 ? out[2] : 0.0f, answer ? "true" : "false");
    }
}

TEST(Tracks, ArcEndsARunOnBillboardOnTheGround) {
    // Coming down to y -1 the arc crosses 0 on its way: false from then on.
    const float base[3] = {0, 1, 0}, a[3] = {2, -1, 0}, lift[3] = {0, 1, 0};
    float out[3];
    EXPECT_TRUE(TrackArc3(out, base, 0.5, 1.0, nullptr, a, lift));
    bool ended = false;
    // The start at 0.5 is still above the ground, as the check before the loop shows, so the steps
    // of 0.01 walk through the crossing itself.
    for (double t = 0.5; t <= 1.0; t += 0.01) {
        const bool more = TrackArc3(out, base, t, 1.0, nullptr, a, lift);
        // Ties the answer to the height just written: true only while y is above 0, so a height of
        // exactly 0 already counts as ended.
        EXPECT_EQ(more, out[1] > 0.0f);
        ended = ended || !more;
    }
    // Without this the loop would also pass for an arc that never came down, since answer and
    // height would agree at each step.
    EXPECT_TRUE(ended);
}

TEST(Tracks, ThrowPhasesShiftTheWobbleOnly) {
    const float base[3] = {0, 0, 0}, a[3] = {1, 5, 0}, b[3] = {3, 0, 2};
    float p0[3], p50[3];
    // The phase travels in the argument where other tracks take their ease function. Time 0.3 lies
    // before the rest at 0.6, and phases 0 and 50 move the sine's angle apart by 4 * 0.5 = 2
    // radians, which may change x alone.
    TrackThrowWobble3(p0, base, 0.3, 1.0, ThrowPhase(0), a, b);
    TrackThrowWobble3(p50, base, 0.3, 1.0, ThrowPhase(50), a, b);
    EXPECT_NE(p0[0], p50[0]);
    EXPECT_EQ(p0[1], p50[1]);
    EXPECT_EQ(p0[2], p50[2]);
    EXPECT_EQ(ThrowPhaseOf(ThrowPhase(99)), 99);

    // The B form keeps moving after 0.6 and reaches B at the end.
    float end[3];
    TrackThrowWobble3B(end, base, 1.0, 1.0, ThrowPhase(0), a, b);
    // With phase 0 the sine is taken at the full life, 4.0 * 1.0, not held at 0.6: x ends at 3 -
    // 0.227 = 2.773.
    EXPECT_NEAR(end[0], 3 + 0.3 * std::sin(4.0 * 1.0), 1e-5);
    EXPECT_NEAR(end[1], 0.0f, 1e-6f);
    EXPECT_NEAR(end[2], 2.0f, 1e-6f);

    // Pulses: |sin| of the swept angle, resting at the base from 0.6 on.
    const float size_base[2] = {1, 1}, full[2] = {3, 5}, angles[2] = {0.0f, 3.1415927f};
    float s[2];
    TrackThrowPulse2(s, size_base, 0.375, 1.0, nullptr, full, angles);  // angle π/2
    EXPECT_NEAR(s[0], 3.0f, 1e-5f);
    EXPECT_NEAR(s[1], 5.0f, 1e-5f);
    TrackThrowPulse2(s, size_base, 0.7, 1.0, nullptr, full, angles);
    // Exact equality, because at rest the base comes back as it was and no sine is left to round.
    EXPECT_EQ(s[0], 1.0f);
    TrackThrowPulse2B(s, size_base, 0.625, 1.0, nullptr, full, angles);  // angle π/2
    EXPECT_NEAR(s[1], 5.0f, 1e-5f);
}

TEST(EffectDraws, UniformRealXorshiftOverStatesSetByHand) {
    dunvel::xor128_engine& state = dunvel::xor128_global();
    const dunvel::xor128_engine saved = state;
    // The first step yields 0 from an all-zero state but for y; the second
    // yields t ^ (t >> 8) with t = y ^ (y << 11): y is chosen so that is 2^31.
    const uint32_t t = 0x80808080u;
    // Undoes t = y ^ (y << 11). Put back in, the shifts by 11 and 22 cancel in pairs and the one
    // by 33 falls out of 32 bits, leaving t. Then 0x80808080 ^ 0x00808080 = 0x80000000.
    const uint32_t y = t ^ (t << 11) ^ (t << 22);
    ASSERT_EQ(y ^ (y << 11), t);
    state = {0, y, 0, 0};
    // One real takes two steps, and 3.5 needs the second as the upper word: 2^31 * 2^32 / 2^64 =
    // 0.5, so 2 + 3 * 0.5. With the words swapped the result would sit just above 2.
    EXPECT_EQ(UniformRealXorshift({2.0, 5.0}), 3.5);
    state = {0, y, 0, 0};
    EXPECT_EQ(state.next(), 0u);
    EXPECT_EQ(state.next(), 0x80000000u);
    std::printf("UniformRealXorshift {2, 5}, steps 0 and 2^31 -> 3.5\n");

    state = saved;
    for (int i = 0; i < 1000; ++i) {
        const int64_t n = UniformIntXorshift(0, 2147483647);
        ASSERT_GE(n, 0);
        ASSERT_LE(n, 2147483647);
        const float u = RandomUnitBelowOne();
        ASSERT_LT(u, 1.0f);
        ASSERT_GE(RandomUnit(), 0.0f);
    }
    // The pair that stays below 1 scales one step by 0.99999994.
    state = {1, 2, 3, 4};
    // Both calls must start from the same state, or they would scale different steps and the exact
    // comparison would fail.
    dunvel::xor128_engine copy = state;
    const float unit = RandomUnit();
    state = copy;
    EXPECT_EQ(RandomUnitBelowOne(), unit * std::nextafter(1.0f, 0.0f));
    state = saved;
}

TEST(EffectNames, AliasesAreTheirBodies) {
    // The two names differ by one letter but not in curve: at 0.25 the first is sin(π/4), the
    // second already at its peak, sin(π/2).
    EXPECT_NEAR(EaseAbsSine1(0.25), 0.70710677f, 1e-6f);
    EXPECT_NEAR(EaseAbsSin1(0.25), 1.0f, 1e-6f);
    struct Alias {
        EaseFunction name, body;
    };
    const Alias aliases[] = {
        {EaseSineHump, EaseSineArch},       {EaseSinHalf, EaseSineArch},       {EaseAbsSine1, EaseSineArchAbs},
        {EaseAbsSinHalf, EaseSineArchAbs},  {EaseAbsSine2, EaseSineBounce2},   {EaseAbsSin1, EaseSineBounce2},
        {EaseAbsSine4, EaseSineBounce4},    {EaseAbsSin2, EaseSineBounce4},    {EaseSinQuarter, EaseSineOut},
    };
    for (const Alias& alias : aliases) {
        for (double x : {0.0, 0.1, 0.25, 0.33, 0.5, 0.75, 0.9, 1.0}) EXPECT_EQ(alias.name(x), alias.body(x)) << x;
    }
    // From here function addresses are compared, not values: both names must be one and the same
    // function.
    EXPECT_EQ(EaseFlicker, EaseRandomBlink);
    for (double x : {0.0, 0.5, 7.0}) EXPECT_EQ(EaseOne(x), 1.0f);
    EXPECT_EQ(TrackOrbit3, TrackOrbit);
    EXPECT_EQ(SphereDirection, DirectionFromAngles);
    EXPECT_EQ(SphericalDirection, DirectionFromAngles);
    EXPECT_EQ(AddTexturedBillboard, AddBillboardWithTexture);
    static_assert(std::is_same_v<ModelParam, EffectModelParam>);
}

}  // namespace
