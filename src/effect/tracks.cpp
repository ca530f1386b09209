/*
 * Computes animated values for effect pieces, such as positions, sizes, angles and alpha. Each
 * track works from the base value and the elapsed time alone and keeps no state, so a skipped
 * frame causes no drift as long as the caller leaves base unchanged. Most shape the elapsed
 * fraction or time through eased and then mix base with the parameters a and b. The throw tracks
 * split the lifetime into stages instead, and the two wobbling ones read the ease slot as a
 * number.
 */
#include "effect/tracks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr double kPi = 3.1415927410125732;
constexpr float kPiF = 3.1415927410125732f;

// A null ease means linear.
float eased(EaseFunction ease, double x) { return ease ? ease(x) : static_cast<float>(x); }

// Here a is the target, reached at p = 1; p is not clamped, so an ease that overshoots carries the
// value past it.
template <int N> void lerp(float* out, const float* base, const float* a, float p) {
    for (int i = 0; i < N; ++i) out[i] = base[i] + (a[i] - base[i]) * p;
}

// Here a is an amount per unit of r, added to base, not a target.
template <int N> void rate(float* out, const float* base, const float* a, float r) {
    for (int i = 0; i < N; ++i) out[i] = base[i] + a[i] * r;
}

// Adds to out[0], so the position must be written first. The swing is 0.3 either way at 4 radians
// a second, and a phase of 50 shifts it by half a second.
void wobble(float* out, int phase, double tau) {
    out[0] += static_cast<float>(0.3 * std::sin(4.0 * (phase / 100.0 + tau)));
}

}  // namespace

// Carries an integer in the function pointer slot. Only a track that reads it back with
// ThrowPhaseOf may receive it, since the others would call it as a function.
EaseFunction ThrowPhase(int phase) { return reinterpret_cast<EaseFunction>(static_cast<intptr_t>(phase)); }
int ThrowPhaseOf(EaseFunction slot) { return static_cast<int>(reinterpret_cast<intptr_t>(slot)); }

bool TrackLerp1(float* out, const float* base, double elapsed, double lifetime, EaseFunction ease, const float* a,
                const float*) {
    lerp<1>(out, base, a, eased(ease, elapsed / lifetime));
    return true;
}

bool TrackLerp2(float* out, const float* base, double elapsed, double lifetime, EaseFunction ease, const float* a,
                const float*) {
    lerp<2>(out, base, a, eased(ease, elapsed / lifetime));
    return true;
}

bool TrackLerp3(float* out, const float* base, double elapsed, double lifetime, EaseFunction ease, const float* a,
                const float*) {
    lerp<3>(out, base, a, eased(ease, elapsed / lifetime));
    return true;
}

bool TrackLerp4(float* out, const float* base, double elapsed, double lifetime, EaseFunction ease, const float* a,
                const float*) {
    lerp<4>(out, base, a, eased(ease, elapsed / lifetime));
    return true;
}

// The rate tracks ease the seconds themselves, not a fraction of the lifetime; with a null ease, a
// is the change per second.
bool TrackRate1(float* out, const float* base, double elapsed, double, EaseFunction ease, const float* a,
                const float*) {
    rate<1>(out, base, a, eased(ease, elapsed));
    return true;
}

bool TrackRate3(float* out, const float* base, double elapsed, double, EaseFunction ease, const float* a,
                const float*) {
    rate<3>(out, base, a, eased(ease, elapsed));
    return true;
}

bool TrackRate4(float* out, const float* base, double elapsed, double, EaseFunction ease, const float* a,
                const float*) {
    rate<4>(out, base, a, eased(ease, elapsed));
    return true;
}

bool TrackFadeInOut(float* out, const float* base, double elapsed, double lifetime, EaseFunction ease,
                    const float* a, const float* b) {
    const double u = elapsed / lifetime;
    double v;
    // An a[0] of 0 skips this branch from the start, so the piece begins at full strength and
    // nothing is divided by 0. With 0.2 and 0.9, v is 0.5 both at u = 0.1 and at u = 0.95.
    if (u < a[0]) v = u / a[0];
    else if (u < b[0]) v = 1.0;
    else v = (1.0 - u) / (1.0f - b[0]);
    out[0] = base[0] * eased(ease, v);
    return true;
}

// With a null ease, a is a velocity and b an acceleration: 10 and -20 on one axis give 5 - 2.5 =
// 2.5 after 0.5 s and are back at base after 1 s.
bool TrackBallistic3(float* out, const float* base, double elapsed, double, EaseFunction ease, const float* a,
                     const float* b) {
    const float r = eased(ease, elapsed);
    const float r2 = static_cast<float>(static_cast<double>(r) * r);
    for (int i = 0; i < 3; ++i) out[i] = base[i] + a[i] * r + 0.5f * b[i] * r2;
    return true;
}

// Joins two quadratic curves at the middle of the path, displaced by b. Both control points lie on
// one line through that middle, a quarter of the travel away on each side, so the direction does
// not break at the join.
bool TrackArc3(float* out, const float* base, double elapsed, double lifetime, EaseFunction, const float* a,
               const float* b) {
    const float u = static_cast<float>(elapsed / lifetime);
    for (int i = 0; i < 3; ++i) {
        const float mid = (a[i] + base[i]) * 0.5f + b[i];
        const float d = (a[i] - base[i]) * 0.25f;
        float start, control, end, m;
        if (u < 0.5f) {
            start = base[i], control = mid - d, end = mid, m = 2.0f * u;
        } else {
            start = mid, control = mid + d, end = a[i], m = 2.0f * u - 1.0f;
        }
        // With base 1, a 1 and b 3, mid is 4; at u = 0.25, m is 0.5 and the result is -0.75 + 3 +
        // 1 = 3.25.
        out[i] = (end - control - (control - start)) * m * m + (control - start) * 2.0f * m + start;
    }
    // Unlike the other tracks here this one can return false, as soon as the height is 0 or below,
    // even at the very start.
    return out[1] > 0.0f;
}

// Here a[0] and a[2] are distances to travel and a[1] is the height of the first hop. That hop
// covers 70 % of the way; the second covers the rest at half the height.
bool TrackDoubleHop3(float* out, const float* base, double elapsed, double lifetime, EaseFunction ease,
                     const float* a, const float*) {
    const float p = eased(ease, elapsed / lifetime);
    float q, f, h;
    if (p < 0.5f) {
        q = 2.0f * p, f = 0.7f * q, h = a[1];
    } else {
        q = 2.0f * (p - 0.5f), f = 0.3f * q + 0.7f, h = a[1] * 0.5f;
    }
    rate<3>(out, base, a, f);
    // Must follow rate, which also writes out[1]; this replaces that value with the hop's arc.
    out[1] = base[1] + h * static_cast<float>(std::sin(q * kPi));
    return true;
}

bool TrackPopSquash2(float* out, const float*, double elapsed, double lifetime, EaseFunction, const float* a,
                     const float*) {
    const double u = elapsed / lifetime;
    // Full size is reached at 30 % of the lifetime, and base is not used.
    const float s = static_cast<float>(std::min(1.0, u * 3.3333333333333335));
    out[0] = a[0] * s;
    out[1] = a[1] * s;
    // Pinches only the width, four times in the first 60 % of the lifetime: it touches 0 at u =
    // 0.075, 0.225, 0.375 and 0.525, then stays full.
    out[0] *= static_cast<float>(1.0 - std::fabs(std::sin(std::min(1.0, u * 1.6666666666666667) * 12.566370964050293)));
    return true;
}

// The height in a[1] is the peak, reached halfway; the piece lands at base height, while x and z
// go on to a.
bool TrackHop3(float* out, const float* base, double elapsed, double lifetime, EaseFunction, const float* a,
               const float*) {
    const float u = static_cast<float>(elapsed / lifetime);
    out[0] = base[0] + (a[0] - base[0]) * u;
    out[2] = base[2] + (a[2] - base[2]) * u;
    out[1] = base[1] + std::fabs(std::sin(u * kPiF)) * (a[1] - base[1]);
    return true;
}

// Rises from base to a, slowing down, until 15 % of the lifetime, falls to b, speeding up, until
// 60 %, then rests there.
bool TrackThrowWobble3(float* out, const float* base, double elapsed, double lifetime, EaseFunction ease,
                       const float* a, const float* b) {
    const float u = static_cast<float>(elapsed / lifetime);
    double tau;
    if (u < 0.15f) {
        lerp<3>(out, base, a, std::sqrt(u / 0.15f));
        // The wobble's time is frozen outside the fall at the value it has at the stage's edge, so
        // x does not jump: for a 2 s life it is 0.3, then runs to 1.2 and stays.
        tau = lifetime * 0.15f;
    } else if (u < 0.6f) {
        lerp<3>(out, a, b, std::pow((u - 0.15f) / 0.45f, 1.5f));
        tau = elapsed;
    } else {
        for (int i = 0; i < 3; ++i) out[i] = b[i];
        tau = lifetime * 0.6f;
    }
    wobble(out, ThrowPhaseOf(ease), tau);
    return true;
}

// Has no resting stage: the fall starts at 25 % of the lifetime and reaches b only at its end.
bool TrackThrowWobble3B(float* out, const float* base, double elapsed, double lifetime, EaseFunction ease,
                        const float* a, const float* b) {
    const float u = static_cast<float>(elapsed / lifetime);
    double tau;
    if (u < 0.25f) {
        lerp<3>(out, base, a, std::sqrt(4.0f * u));
        tau = lifetime * 0.25f;
    } else {
        lerp<3>(out, a, b, std::pow((u - 0.25f) / 0.75f, 1.5f));
        tau = elapsed;
    }
    wobble(out, ThrowPhaseOf(ease), tau);
    return true;
}

// Swings the size between base and a using the same stages as TrackThrowWobble3. The angle waits
// at b[0], then advances by b[1]; the return to base at 60 % is seamless only if b[0] + b[1] is a
// multiple of π.
bool TrackThrowPulse2(float* out, const float* base, double elapsed, double lifetime, EaseFunction, const float* a,
                      const float* b) {
    const float u = static_cast<float>(elapsed / lifetime);
    if (u >= 0.6f) {
        out[0] = base[0];
        out[1] = base[1];
        return true;
    }
    const float angle = u < 0.15f ? b[0] : b[0] + (u - 0.15f) / 0.45f * b[1];
    lerp<2>(out, base, a, std::fabs(std::sin(angle)));
    return true;
}

bool TrackThrowPulse2B(float* out, const float* base, double elapsed, double lifetime, EaseFunction, const float* a,
                       const float* b) {
    const float u = static_cast<float>(elapsed / lifetime);
    const float angle = u < 0.25f ? b[0] : b[0] + (u - 0.25f) / 0.75f * b[1];
    lerp<2>(out, base, a, std::fabs(std::sin(angle)));
    return true;
}

// Both a and b hold an angle in radians, a shift along x and a radius, at the start and the end.
// All three move together while the height stays at base.
bool TrackOrbitDrift(float* out, const float* base, double elapsed, double lifetime, EaseFunction ease,
                     const float* a, const float* b) {
    const float p = eased(ease, elapsed / lifetime);
    const float angle = a[0] + (b[0] - a[0]) * p;
    const float offset = a[1] + (b[1] - a[1]) * p;
    const float radius = a[2] + (b[2] - a[2]) * p;
    out[0] = base[0] + radius * std::cos(angle) + offset;
    out[1] = base[1];
    out[2] = base[2] + radius * std::sin(angle);
    return true;
}

// Here a holds the final radius, the starting angle and the angle to turn through. The path starts
// at base itself, and angle 0 points along z, not x as in TrackOrbitDrift.
bool TrackSpiral3(float* out, const float* base, double elapsed, double lifetime, EaseFunction ease, const float* a,
                  const float*) {
    const float p = eased(ease, elapsed / lifetime);
    const float r = p * a[0];
    const float q = a[1] + p * a[2];
    out[0] = base[0] + r * std::sin(q);
    out[1] = base[1];
    out[2] = base[2] + r * std::cos(q);
    return true;
}

// The bulge vanishes at both ends and is largest at p = 0.5, where it is a quarter of b, so a
// sideways bow of 2 needs a b of 8.
bool TrackBulge3(float* out, const float* base, double elapsed, double lifetime, EaseFunction ease, const float* a,
                 const float* b) {
    const float p = eased(ease, elapsed / lifetime);
    const float p2 = static_cast<float>(static_cast<double>(p) * p);
    for (int i = 0; i < 3; ++i) out[i] = base[i] + (a[i] - base[i]) * p + b[i] * (p - p2);
    return true;
}
