// Easing functions and the effect random numbers.
//
// Each easing takes x (normally 0 .. 1) and gives its result in single
// precision; the angle constants are the single-precision values of π/2, π,
// 2π and 4π.
//
// Every effect draw advances the presentation's process-wide xorshift128
// state (xor128_global, engine/xorshift.h), never the rules' one, so what an
// effect draws never changes the game; code that wants a repeatable pattern
// saves the state, seeds it, draws and puts it back.
//
// Main thread only.
#pragma once

#include "engine/static_defaults.h"
#include "platform/d3dx9.h"

#include <cstdint>

using EaseFunction = float (*)(double x);

float EaseLinear(double x);
float EaseSineOut(double x);      // sin(x·π/2)
float EaseSineArch(double x);     // sin(x·π)
float EaseSineArchAbs(double x);  // |sin(x·π)|
float EaseSineBounce2(double x);  // |sin(x·2π)|
float EaseSineBounce4(double x);  // |sin(x·4π)|
float EaseSqrt(double x);
float EaseRoot4(double x);
float EaseRoot8(double x);
float EaseRoot16(double x);
float EaseSquare(double x);
float EaseCube(double x);
// 0 when the next xorshift128 value is odd, else x.
float EaseRandomBlink(double x);
// 1 for every x: an alpha track eased by it is at full alpha from the first frame.
float EaseOne(double x);
// Square roots that reach 1 early and stay: √(x / w) for x < w, else 1, with
// w a quarter, a fifth, two fifths and 0.15.
float EaseSqrtQuarter(double x);
float EaseSqrtFifth(double x);
float EaseSqrtTwoFifths(double x);
float EaseSqrtWithin15(double x);
// (x / 0.5)² for x < 0.5, else 1: a fall that lands at half the life.
float EaseSquareWithin50(double x);
// |sin 10πx|: five twinkles.
float EaseAbsSine10(double x);

// Other names the effect classes use for the same bodies.
inline constexpr EaseFunction EaseSineHump = EaseSineArch;
inline constexpr EaseFunction EaseSinHalf = EaseSineArch;
inline constexpr EaseFunction EaseAbsSine1 = EaseSineArchAbs;
inline constexpr EaseFunction EaseAbsSinHalf = EaseSineArchAbs;
inline constexpr EaseFunction EaseAbsSine2 = EaseSineBounce2;
inline constexpr EaseFunction EaseAbsSin1 = EaseSineBounce2;
inline constexpr EaseFunction EaseAbsSine4 = EaseSineBounce4;
inline constexpr EaseFunction EaseAbsSin2 = EaseSineBounce4;
inline constexpr EaseFunction EaseSinQuarter = EaseSineOut;
inline constexpr EaseFunction EaseFlicker = EaseRandomBlink;

// (a + b·2^32) / 2^64 from two draws a, b, in [0, 1): a sum that rounds up to
// 1 gives the largest double below 1.
double EffectRandom();
// p when p equals q (nothing drawn); else uniform in [min, max).
double RandomRange(double p, double q);
// One single-precision draw in [0, 1).
float RandomUnitFloat();
// random_float_range over the unit pair {0, 1} (one step; the largest
// outputs give exactly 1) and over {0, 0.99999994}, which stays below 1.
float RandomUnit();
float RandomUnitBelowOne();
// lo + (hi - lo)·S, S from two steps (the first the low half): uniform_real
// on the process-wide state, which keeps S below 1.
double UniformRealXorshift(const dunvel::double_range_t& range);
// Uniform in [lo, hi], both ends included: uniform_int on the same state.
int64_t UniformIntXorshift(int64_t lo, int64_t hi);
// The unit vector of an azimuth a and an elevation e (radians):
// (cos e·cos a, sin e, cos e·sin a).
D3DXVECTOR3 DirectionFromAngles(float azimuth, float elevation);
inline constexpr D3DXVECTOR3 (*SphericalDirection)(float, float) = DirectionFromAngles;
inline constexpr D3DXVECTOR3 (*SphereDirection)(float, float) = DirectionFromAngles;
// A unit vector in a uniformly drawn direction (two single-precision draws).
D3DXVECTOR3 RandomDirection();
// A unit vector in the ground plane (y 0).
D3DXVECTOR3 RandomHorizontalDirection();

// The battle popups' easings. A word's jump (raw time): up to 1 by 0.15,
// back to 0.5 at 0.3, a bounce to 0.75 at 0.4 and rest at 0.5 from 0.5 on.
float EasePopupBounce(double x);
// x / 0.3 until 0.3, then 1.
float EasePopupRise(double x);
// (x / 0.2)² until 0.2, then 1.
float EasePopupSlam(double x);

// The ground rings' easings. 1 until 0.2, falling straight to 0 at 0.6 and
// staying there.
float EaseHoldFall(double x);
// 0 until 0.65 (0.3), then rising straight to 1 at the end.
float EaseLateRise65(double x);
float EaseLateRise30(double x);
// 0 until 0.2, a hump up to 1 and back by 0.6, a rise to 1 by 0.8, then 1.
float EaseDoublePulse(double x);
