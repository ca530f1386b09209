#include "effect/tracks.h"

namespace {

float eased(EaseFunction ease, double x) { return ease ? ease(x) : static_cast<float>(x); }

}  // namespace

bool TrackLerp3(float* out, const float* base, double elapsed, double lifetime, EaseFunction ease, const float* a,
                const float*) {
    const float e = eased(ease, elapsed / lifetime);
    for (int i = 0; i < 3; ++i) out[i] = base[i] + (a[i] - base[i]) * e;
    return true;
}

bool TrackMove1(float* out, const float* base, double elapsed, double, EaseFunction ease, const float* a,
                const float*) {
    out[0] = base[0] + a[0] * eased(ease, elapsed);
    return true;
}

bool TrackMove3(float* out, const float* base, double elapsed, double, EaseFunction ease, const float* a,
                const float*) {
    const float e = eased(ease, elapsed);
    for (int i = 0; i < 3; ++i) out[i] = base[i] + a[i] * e;
    return true;
}

bool TrackEnvelope(float* out, const float* base, double elapsed, double lifetime, EaseFunction ease, const float* a,
                   const float* b) {
    const double u = elapsed / lifetime;
    double v;
    if (u < a[0]) v = u / a[0];
    else if (u < b[0]) v = 1.0;
    else v = (1.0 - u) / (1.0 - b[0]);
    out[0] = base[0] * eased(ease, v);
    return true;
}
