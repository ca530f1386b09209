// The track callbacks the effect primitives themselves use (billboards and
// effect models animate through them; see effect/billboard.h for the
// calling convention). Each answers true. u is elapsed / lifetime; a null
// easing function is the identity.
//
// Main thread only.
#pragma once

#include "effect/easing.h"

// out = base + (A - base)·ease(u) on three floats.
bool TrackLerp3(float* out, const float* base, double elapsed, double lifetime, EaseFunction ease, const float* a,
                const float* b);
// out = base + A·ease(elapsed) on one or three floats: a constant rate per
// second, the elapsed time not divided by the lifetime.
bool TrackMove1(float* out, const float* base, double elapsed, double lifetime, EaseFunction ease, const float* a,
                const float* b);
bool TrackMove3(float* out, const float* base, double elapsed, double lifetime, EaseFunction ease, const float* a,
                const float* b);
// One float (alpha): v = u / A while u < A, 1 while u < B, else
// (1 - u) / (1 - B); out = base·ease(v). A fade in over the first A of the
// life and out from B to its end.
bool TrackEnvelope(float* out, const float* base, double elapsed, double lifetime, EaseFunction ease, const float* a,
                   const float* b);
