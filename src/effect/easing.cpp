/*
 * Maps progress values onto curves and supplies the random draws that effects use. The easings
 * share one signature, so any of them can serve as an EaseFunction pointer; apart from
 * EaseRandomBlink they depend on x alone. The random helpers step the shared xor128_global state,
 * so the number and order of calls decide what later callers get. RandomUnitFloat and RandomRange
 * build on EffectRandom, which takes two steps.
 */
#include "effect/easing.h"

#include "engine/xorshift.h"

#include <cmath>

namespace {

constexpr double kHalfPi = 1.5707963705062866;
constexpr double kPi = 3.1415927410125732;
constexpr double kTwoPi = 6.2831854820251465;
constexpr double kFourPi = 12.566370964050293;

float to_float(double v) { return static_cast<float>(v); }

}  // namespace

float RandomUnitFloat() {
    const float r = static_cast<float>(EffectRandom());
    // Narrowing to float can round a double such as 0.99999999 up to 1, so that case becomes the
    // largest float below 1.
    return r < 1.0f ? r : std::nextafter(1.0f, 0.0f);
}

D3DXVECTOR3 DirectionFromAngles(float azimuth, float elevation) {
    const float c = std::cos(elevation);
    return D3DXVECTOR3(c * std::cos(azimuth), std::sin(elevation), c * std::sin(azimuth));
}

float EaseLinear(double x) { return to_float(x); }
float EaseSineOut(double x) { return to_float(std::sin(x * kHalfPi)); }
float EaseSineArch(double x) { return to_float(std::sin(x * kPi)); }
float EaseSineArchAbs(double x) { return to_float(std::fabs(std::sin(x * kPi))); }
float EaseSineBounce2(double x) { return to_float(std::fabs(std::sin(x * kTwoPi))); }
float EaseSineBounce4(double x) { return to_float(std::fabs(std::sin(x * kFourPi))); }
float EaseSqrt(double x) { return to_float(std::sqrt(x)); }
float EaseRoot4(double x) { return to_float(std::sqrt(std::sqrt(x))); }
float EaseRoot8(double x) { return to_float(std::sqrt(std::sqrt(std::sqrt(x)))); }
float EaseRoot16(double x) { return to_float(std::sqrt(std::sqrt(std::sqrt(std::sqrt(x))))); }
float EaseSquare(double x) { return to_float(x * x); }
float EaseCube(double x) { return to_float(x * x * x); }
float EaseRandomBlink(double x) { return (dunvel::xor128_global().next() & 1u) ? 0.0f : to_float(x); }

float EaseOne(double) { return 1.0f; }

namespace {
// The curve reaches 1 exactly where the flat part starts, so there is no jump at w; with w 0.2, x
// = 0.05 gives √0.25 = 0.5.
float sqrt_within(double x, double w) { return x < w ? static_cast<float>(std::sqrt(x / w)) : 1.0f; }
}  // namespace

float EaseSqrtQuarter(double x) { return sqrt_within(x, 0.25); }
float EaseSqrtFifth(double x) { return sqrt_within(x, 0.2); }
float EaseSqrtTwoFifths(double x) { return sqrt_within(x, 0.4); }
float EaseSqrtWithin15(double x) { return sqrt_within(x, 0.15); }
float EaseSquareWithin50(double x) {
    // The negated test also sends NaN to 1.
    if (!(x < 0.5)) return 1.0f;
    const double f = x / 0.5;
    return static_cast<float>(f * f);
}
float EaseAbsSine10(double x) { return static_cast<float>(std::fabs(std::sin(10.0 * 3.141592653589793 * x))); }

float RandomUnit() { return dunvel::random_float_range(0.0f, 1.0f); }
float RandomUnitBelowOne() {
    return dunvel::random_float_range(dunvel::float_unit_range.min, dunvel::float_unit_range.max);
}

double UniformRealXorshift(const dunvel::double_range_t& range) {
    return dunvel::uniform_real(dunvel::xor128_global(), range.min, range.max);
}

int64_t UniformIntXorshift(int64_t lo, int64_t hi) { return dunvel::uniform_int(dunvel::xor128_global(), lo, hi); }

double EffectRandom() {
    dunvel::xor128_engine& state = dunvel::xor128_global();
    // Two statements fix the order of the draws, a for the low half and b for the high half. In a
    // single expression the order would be unspecified and a seeded pattern could change.
    const double a = state.next();
    const double b = state.next();
    const double u = (a + b * 4294967296.0) / 18446744073709551616.0;
    // The sum rounds to 2^64 for the largest draws; the range stays open at 1.
    return u < 1.0 ? u : std::nextafter(1.0, 0.0);
}

double RandomRange(double p, double q) {
    if (p == q) return p;
    // The ends may come in either order: RandomRange(5, 2) with a draw of 0.5 gives 2 + 3 · 0.5 =
    // 3.5.
    const double lo = std::fmin(p, q), hi = std::fmax(p, q);
    return lo + (hi - lo) * EffectRandom();
}

D3DXVECTOR3 RandomDirection() {
    const float a = static_cast<float>(kTwoPi) * RandomUnitFloat();
    const float b = static_cast<float>(kTwoPi) * RandomUnitFloat();
    // Here a sets the height and b turns around the vertical axis; cos a scales both horizontal
    // parts, so the squares sum to 1 and no normalising is needed.
    return D3DXVECTOR3(std::cos(b) * std::cos(a), std::sin(a), std::sin(b) * std::cos(a));
}

D3DXVECTOR3 RandomHorizontalDirection() {
    const float t = static_cast<float>(kTwoPi) * RandomUnitFloat();
    return D3DXVECTOR3(std::cos(t), 0.0f, std::sin(t));
}

float EasePopupBounce(double x) {
    constexpr double pi = 3.1415927410125732;
    if (x < 0.3) {
        const double v = x / 0.3;
        const double s = std::fabs(std::sin(pi * v));
        // The falling half of the arch is squeezed into 1 down to 0.5, so it meets the bounce at
        // 0.3 without a step. At x = 0.225, v is 0.75, s about 0.707 and the result about 0.854.
        return static_cast<float>(v < 0.5 ? s : 0.5 + 0.5 * s);
    }
    if (x < 0.5) return static_cast<float>(0.5 + 0.25 * std::fabs(std::sin(pi * (x - 0.3) / 0.2)));
    return 0.5f;
}

float EasePopupRise(double x) { return x < 0.3 ? static_cast<float>(x / 0.3) : 1.0f; }

float EasePopupSlam(double x) {
    if (x >= 0.2) return 1.0f;
    const double v = x / 0.2;
    return static_cast<float>(v * v);
}

float EaseHoldFall(double x) {
    if (x < 0.2) return 1.0f;
    if (x >= 0.6) return 0.0f;
    return static_cast<float>(1.0 - (x - 0.2) / 0.4);
}

float EaseLateRise65(double x) { return x < 0.65 ? 0.0f : static_cast<float>((x - 0.65) / 0.35); }
float EaseLateRise30(double x) { return x < 0.3 ? 0.0f : static_cast<float>((x - 0.3) / 0.7); }

float EaseDoublePulse(double x) {
    constexpr double kPi = 3.141592653589793;
    if (x < 0.2) return 0.0f;
    // A half sine over 0.2 to 0.6 peaks at 0.4; the quarter sine after it gives about 0.707 at
    // 0.7.
    if (x < 0.6) return static_cast<float>(std::sin(kPi * (x - 0.2) / 0.4));
    if (x < 0.8) return static_cast<float>(std::sin(kPi / 2.0 * (x - 0.6) / 0.2));
    return 1.0f;
}
