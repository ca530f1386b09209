// The track callbacks effect pieces animate through (billboards and effect
// models; see effect/billboard.h for the calling convention). u is
// elapsed / lifetime in double; p = ease(u) and r = ease(elapsed) are rounded
// to float, and the properties are worked in float. A null easing function is
// the identity. Tracks that use u need a positive lifetime.
//
// Only TrackArc3 ever answers false, which matters for run-on tracks alone.
//
// Main thread only; nothing here keeps state or allocates.
#pragma once

#include "effect/easing.h"

#define DV_TRACK_ARGS                                                                                              \
    float *out, const float *base, double elapsed, double lifetime, EaseFunction ease, const float *a,             \
        const float *b

// out = base + (A - base)·p on 1 to 4 floats.
bool TrackLerp1(DV_TRACK_ARGS);
bool TrackLerp2(DV_TRACK_ARGS);
bool TrackLerp3(DV_TRACK_ARGS);
bool TrackLerp4(DV_TRACK_ARGS);
// out = base + A·r: a constant rate per second, the raw elapsed time eased.
bool TrackRate1(DV_TRACK_ARGS);
bool TrackRate3(DV_TRACK_ARGS);
bool TrackRate4(DV_TRACK_ARGS);
// One float (alpha): v = u / A while u < A, 1 while u < B, else
// (1 - u) / (1 - B); out = base·ease(v). A fade in over the first A of the
// life and out from B to its end.
bool TrackFadeInOut(DV_TRACK_ARGS);
// out = base + A·r + 0.5·B·r² (A a velocity, B an acceleration).
bool TrackBallistic3(DV_TRACK_ARGS);
// From base to A through the midpoint raised by B, as two quadratic curves
// joined at u = 0.5 with one direction; no easing. True while y is above 0,
// so a run-on position track ends its billboard on the ground.
bool TrackArc3(DV_TRACK_ARGS);
// 70 % of the displacement A in a hop of height A.y, then the remaining 30 %
// in a hop of half that height, over p.
bool TrackDoubleHop3(DV_TRACK_ARGS);
// Two floats: grows to A over the first 0.3 of the life, the width squashed
// by 1 - |sin 4π·min(1, u / 0.6)|; the base is not used.
bool TrackPopSquash2(DV_TRACK_ARGS);
// x, z straight to A by u; y rises by |sin πu|·(A.y - base.y).
bool TrackHop3(DV_TRACK_ARGS);
// Throws: a rise to the peak A (square root, the first 0.15 of the life),
// a fall to B (power 1.5, until 0.6) and rest at B; x wobbles by
// 0.3·sin 4(c/100 + τ). The easing slot carries the int phase c (ThrowPhase).
bool TrackThrowWobble3(DV_TRACK_ARGS);
// The same with one split at 0.25 and no resting phase.
bool TrackThrowWobble3B(DV_TRACK_ARGS);
// Size companions: base + (A - base)·|sin angle|, the angle B[0] then swept
// by B[1]; TrackThrowPulse2 rests at the base from 0.6 on.
bool TrackThrowPulse2(DV_TRACK_ARGS);
bool TrackThrowPulse2B(DV_TRACK_ARGS);
// base + (A - base)·p + B·(p - p²): a straight path bowed sideways by B.
bool TrackBulge3(DV_TRACK_ARGS);
// A horizontal orbit that slides along x, beside TrackOrbit3: the angle φ,
// the x offset and the radius ρ blended from A to B by p;
// out = base + (ρ cos φ + offset, 0, ρ sin φ).
bool TrackOrbitDrift(DV_TRACK_ARGS);
// A flat spiral round the base: radius p·A.x at the angle A.y + p·A.z,
// out = base + (r sin q, 0, r cos q); B is not read.
bool TrackSpiral3(DV_TRACK_ARGS);

#undef DV_TRACK_ARGS

// The throw tracks take an int wobble phase in the easing slot; the slot is
// never called by them.
EaseFunction ThrowPhase(int phase);
int ThrowPhaseOf(EaseFunction slot);
