/*
 * Checks the easing curves at chosen times, the random helpers against seeded generator states,
 * and the camera animation. The random tests write the one shared xorshift128 engine, so their
 * fixture saves it first and puts it back afterwards. The camera is tested in two stages: first
 * Interpolate alone on a local animation, then the shared animation driven by UpdateAllEffects on
 * a device. In the second stage each frame advances the time, interpolates the current key and,
 * while somebody holds the animation, writes the app's eye, target and up vector.
 */
#include "effect/easing.h"
#include "effect/effect_camera.h"
#include "effect_probe.h"

#include "engine/xorshift.h"
#include "support/d3d_app_fixture.h"

#include <cmath>

namespace effecttest {
namespace {

// Restores the shared xorshift128 state after each test.
class Random : public ::testing::Test {
protected:
    void SetUp() override { saved = dunvel::xor128_global(); }
    void TearDown() override { dunvel::xor128_global() = saved; }
    static void set_state(uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
        dunvel::xor128_global() = dunvel::xor128_engine{x, y, z, w};
    }
    dunvel::xor128_engine saved;
};

// The tolerance is needed even for the zeros: sin(2π · 0.5) and sin(4π · 0.25) are not exactly 0
// in floating point.
TEST(Easing, KnownValues) {
    struct Case {
        const char* name;
        EaseFunction f;
        float at_quarter, at_half;
    };
    // sin(π/8) = 0.3826834, sin(π/4) = 0.7071068; 0.25^(1/8) = 0.8408964,
    // 0.5^(1/8) = 0.9170040, 0.25^(1/16) = 0.9170040, 0.5^(1/16) = 0.9576033.
    const Case cases[] = {
        {"linear", EaseLinear, 0.25f, 0.5f},
        {"sine out", EaseSineOut, 0.3826834f, 0.7071068f},
        {"sine arch", EaseSineArch, 0.7071068f, 1.0f},
        {"sine arch abs", EaseSineArchAbs, 0.7071068f, 1.0f},
        {"bounce 2", EaseSineBounce2, 1.0f, 0.0f},
        {"bounce 4", EaseSineBounce4, 0.0f, 0.0f},
        {"sqrt", EaseSqrt, 0.5f, 0.7071068f},
        {"root 4", EaseRoot4, 0.7071068f, 0.8408964f},
        {"root 8", EaseRoot8, 0.8408964f, 0.9170040f},
        {"root 16", EaseRoot16, 0.9170040f, 0.9576033f},
        {"square", EaseSquare, 0.0625f, 0.25f},
        {"cube", EaseCube, 0.015625f, 0.125f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(c.f(0.25), c.at_quarter, 1e-6) << c.name;
        EXPECT_NEAR(c.f(0.5), c.at_half, 1e-6) << c.name;
    }
    // Past t = 1 the two arches part: sin(1.25π) = -0.7071, which the abs form folds back to a
    // positive value.
    EXPECT_NEAR(EaseSineArchAbs(1.25), 0.7071068f, 1e-6);
    EXPECT_NEAR(EaseSineArch(1.25), -0.7071068f, 1e-6);
}

// Each curve is run on t / width and held at 1 beyond it. For the first row 0.0625 / 0.25 = 0.25,
// whose root is 0.5; for the square row 0.125 / 0.5 = 0.25, whose square is 0.0625.
TEST(Easing, EarlyRootsReachOneAtTheirWidthAndStay) {
    const struct {
        const char* name;
        EaseFunction f;
        double quarter_way, width;  // f is 0.5 a quarter of the way to the width, 1 from it on
        float at_quarter;
    } cases[] = {
        {"sqrt quarter", EaseSqrtQuarter, 0.0625, 0.25, 0.5f},
        {"sqrt fifth", EaseSqrtFifth, 0.05, 0.2, 0.5f},
        {"sqrt two fifths", EaseSqrtTwoFifths, 0.1, 0.4, 0.5f},
        {"sqrt within 0.15", EaseSqrtWithin15, 0.0375, 0.15, 0.5f},
        {"square within 0.5", EaseSquareWithin50, 0.125, 0.5, 0.0625f},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(c.f(0.0), 0.0f) << c.name;
        EXPECT_NEAR(c.f(c.quarter_way), c.at_quarter, 1e-6) << c.name;
        EXPECT_FLOAT_EQ(c.f(c.width), 1.0f) << c.name;
        EXPECT_FLOAT_EQ(c.f(0.9), 1.0f) << c.name;
    }
    // This one does not settle but swings as |sin(10πt)|: sin(0.5π) = 1, sin(π) = 0, sin(2.5π) =
    // 1.
    EXPECT_NEAR(EaseAbsSine10(0.05), 1.0f, 1e-6);
    EXPECT_NEAR(EaseAbsSine10(0.1), 0.0f, 1e-6);
    EXPECT_NEAR(EaseAbsSine10(0.25), 1.0f, 1e-6);
}

// An odd draw gives 0 and an even one gives the time back unchanged, so the result is either dark
// or t itself.
TEST_F(Random, BlinkFollowsTheParityOfTheNextDraw) {
    set_state(1, 0, 0, 0);  // next output 0x809: odd
    EXPECT_EQ(EaseRandomBlink(0.75), 0.0f);
    set_state(2, 0, 0, 0);  // next output 0x1012: even
    EXPECT_EQ(EaseRandomBlink(0.75), 0.75f);
}

// The two helpers alternate because each takes draws from the same engine; the replay matches only
// if the calls come in the same order.
TEST_F(Random, RestoredStateRepeatsTheSequence) {
    set_state(11, 22, 33, 44);
    const dunvel::xor128_engine start = dunvel::xor128_global();
    std::vector<double> first;
    for (int i = 0; i < 8; ++i) first.push_back(i % 2 ? EffectRandom() : RandomRange(5, 2));
    dunvel::xor128_global() = start;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(i % 2 ? EffectRandom() : RandomRange(5, 2), first[size_t(i)]) << i;
    // Even places hold the RandomRange(5, 2) results. The bounds are given backwards and still
    // yield values from 2 up to but not including 5.
    for (size_t i = 0; i < first.size(); i += 2) {
        EXPECT_GE(first[i], 2.0);
        EXPECT_LT(first[i], 5.0);
    }
}

// Equal bounds return at once without a draw, so such a call does not shift the sequence for
// whoever draws next.
TEST_F(Random, RangesAndDirections) {
    set_state(11, 22, 33, 44);
    const dunvel::xor128_engine before = dunvel::xor128_global();
    EXPECT_EQ(RandomRange(3, 3), 3.0);
    EXPECT_TRUE(dunvel::xor128_global() == before);  // nothing drawn
    // Two draws a, b: (a + b·2^32) / 2^64.
    set_state(0, 0, 0, 1);  // outputs 1, then 1
    EXPECT_EQ(EffectRandom(), (1.0 + 4294967296.0) / 18446744073709551616.0);
    for (int i = 0; i < 100; ++i) {
        const D3DXVECTOR3 d = RandomDirection();
        EXPECT_NEAR(d.x * d.x + d.y * d.y + d.z * d.z, 1.0f, 1e-5f);
        const D3DXVECTOR3 h = RandomHorizontalDirection();
        EXPECT_EQ(h.y, 0.0f);
        EXPECT_NEAR(h.x * h.x + h.z * h.z, 1.0f, 1e-5f);
    }
}

// The state is picked so both outputs are all ones: 0xFFFFE000 ^ (0xFFFFE000 >> 19) gives the
// first, and the second word supplies the low 13 bits that the same step would clear from the
// next.
TEST_F(Random, TheLargestDrawsStayBelowOne) {
    // Both draws 0xFFFFFFFF: the sum rounds to 2^64.
    set_state(0, 0xF8FF1FE0u, 0, 0xFFFFE000u);
    const double u = EffectRandom();
    EXPECT_LT(u, 1.0);
    // 2^64 / 2^64 would be 1.0, so the result is held to the largest double below it, keeping the
    // range half open.
    EXPECT_EQ(u, std::nextafter(1.0, 0.0));
}

// ---- the camera animation ----

EffectCameraKey key(float x, float distance) {
    EffectCameraKey k;
    k.target[0] = x;
    k.up[1] = 1.0f;
    k.distance = distance;
    // Differs from key to key, so a test can tell whether this field was blended or left alone.
    k.kept = x * 100.0f;
    return k;
}

TEST(CameraAnim, InterpolatesBetweenKeys) {
    EffectCameraAnim anim;
    EffectCameraKey out = key(-1, -1);
    anim.Interpolate(out, 0.5);
    EXPECT_EQ(out.target[0], -1.0f);  // no keys: untouched
    anim.key_span = 1.0;
    anim.keys = {key(0, 10)};
    anim.Interpolate(out, 0.5);
    EXPECT_EQ(out.target[0], 0.0f);
    // Without key times the two keys are spread over the span: at 0.25, x = 0 + 0.25 · 4 = 1 and
    // distance = 10 + 0.25 · 10 = 12.5.
    anim.keys = {key(0, 10), key(4, 20)};
    anim.Interpolate(out, 0.25);
    EXPECT_EQ(out.target[0], 1.0f);
    EXPECT_EQ(out.distance, 12.5f);
    // The 0 was copied from the single key before; blending would have given 0.25 · 400 = 100.
    EXPECT_EQ(out.kept, 0.0f);  // left alone by the arithmetic
    anim.keys = {key(0, 10), key(4, 20), key(8, 40)};
    anim.key_times = {0.0, 0.5, 1.0};
    struct Case {
        double t;
        float x, distance;
    };
    // At 0.75 the time is halfway between the keys at 0.5 and 1.0, so x = 4 + 0.5 · 4 = 6 and
    // distance = 20 + 0.5 · 20 = 30. A time before the first key gives the first key.
    const Case cases[] = {{0.75, 6.0f, 30.0f}, {0.5, 4.0f, 20.0f}, {-1.0, 0.0f, 10.0f}, {1.0, 8.0f, 40.0f},
                          {0.25, 2.0f, 15.0f}};
    for (const Case& c : cases) {
        anim.Interpolate(out, c.t);
        EXPECT_EQ(out.target[0], c.x) << c.t;
        EXPECT_EQ(out.distance, c.distance) << c.t;
    }
    // A span of zero leaves nothing to divide by; the last key is taken, whatever the time.
    anim.key_span = 0.0;
    anim.Interpolate(out, 0.25);
    EXPECT_EQ(out.target[0], 8.0f);
}

// The camera animation and effect table outlive a test, so they are reset both before it and after
// it, the latter while the device still exists.
class CameraOnDevice : public dunvel::testing_support::d3d_app_test {
protected:
    void SetUp() override {
        d3d_app_test::SetUp();
        effect_test::reset_framework();
    }
    void TearDown() override {
        effect_test::reset_framework();
        d3d_app_test::TearDown();
    }
};

TEST_F(CameraOnDevice, TheFrameStepMovesAndAppliesTheCamera) {
    EffectCameraAnim& anim = GetEffectCameraAnim();
    anim.keys = {key(0, 10), key(4, 20), key(8, 40)};
    anim.key_times = {0.0, 0.5, 1.0};
    anim.key_span = 1.0;
    anim.duration = 2.0;
    anim.elapsed = 0.0;  // a spell starts its swing from 0
    anim.easing = EaseLinear;
    // Nobody holds it: it steps, but the camera stays.
    UpdateAllEffects(1.5);
    // 1.5 s of a 2 s duration is t = 0.75, halfway between the last two keys.
    EXPECT_EQ(anim.current.target[0], 6.0f);
    EXPECT_EQ(app().at, D3DXVECTOR3(0, 0, 0));
    anim.AddUser();
    // A frame of zero length applies the pose without moving the time on.
    UpdateAllEffects(0.0);
    // Pulled back 30 along z from the target (6, 0, 0).
    EXPECT_EQ(app().eye, D3DXVECTOR3(6, 0, -30));
    EXPECT_EQ(app().at, D3DXVECTOR3(6, 0, 0));
    EXPECT_EQ(app().up, D3DXVECTOR3(0, 1, 0));
    EXPECT_EQ(GetEffectView().distance, 30.0f);
    // Brings the elapsed time to 2 s, so t = 1 and the last key's distance of 40 applies; the
    // duration is then zeroed to mark the end.
    UpdateAllEffects(0.5);
    EXPECT_EQ(anim.duration, 0.0);  // ended at t = 1
    EXPECT_EQ(app().eye, D3DXVECTOR3(8, 0, -40));
    // Turned a quarter about y, the pull goes along -x.
    anim.keys = {key(0, 10)};
    anim.keys[0].yaw = 1.5707964f;
    // The animation has ended and no longer refreshes current, so the turned key is written into
    // it by hand.
    anim.Interpolate(anim.current, 1.0);
    UpdateAllEffects(0.0);
    EXPECT_NEAR(app().eye.x, -10.0f, 1e-5f);
    EXPECT_NEAR(app().eye.z, 0.0f, 1e-5f);
    // Releasing the last user empties the keys and the span, so the next holder starts from
    // nothing.
    anim.ReleaseUser();
    EXPECT_TRUE(anim.keys.empty());
    EXPECT_EQ(anim.key_span, 0.0);
}

}  // namespace
}  // namespace effecttest
