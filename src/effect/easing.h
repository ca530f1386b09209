// Easing functions and the effect random numbers.
//
// Each easing takes x (normally 0 .. 1) and gives its result in single
// precision; the angle constants are the single-precision values of π/2, π,
// 2π and 4π.
//
// Every effect draw advances the one process-wide xorshift128 state
// (xor128_global, engine/xorshift.h), so effects and the floor generator
// share one sequence; code that wants a repeatable pattern saves the state,
// seeds it, draws and puts it back.
//
// Main thread only.
#pragma once

#include "platform/d3dx9.h"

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

// (a + b·2^32) / 2^64 from two draws a, b, in [0, 1): a sum that rounds up to
// 1 gives the largest double below 1.
double EffectRandom();
// p when p equals q (nothing drawn); else uniform in [min, max).
double RandomRange(double p, double q);
// One single-precision draw in [0, 1).
float RandomUnitFloat();
// The unit vector of an azimuth a and an elevation e (radians):
// (cos e·cos a, sin e, cos e·sin a).
D3DXVECTOR3 DirectionFromAngles(float azimuth, float elevation);
// A unit vector in a uniformly drawn direction (two single-precision draws).
D3DXVECTOR3 RandomDirection();
// A unit vector in the ground plane (y 0).
D3DXVECTOR3 RandomHorizontalDirection();
