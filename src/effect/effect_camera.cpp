/*
 * Turns a list of camera keys into one pose and sends that pose to the device view. Interpolate
 * picks or blends keys into the key it is given, Apply builds the view from current, and the user
 * count decides whether Apply does anything. GetEffectCameraAnim hands out one shared instance,
 * whose keys go when the last user releases it.
 */
#include "effect/effect_camera.h"

#include "effect/effect_step.h"

#include "device/d3d_helpers.h"

#include <algorithm>

namespace {

EffectCameraKey blend(const EffectCameraKey& a, const EffectCameraKey& b, double f) {
    EffectCameraKey out = a;
    const float* pa = a.blended();
    const float* pb = b.blended();
    float* po = out.blended();
    const float s = static_cast<float>(f);
    // The loop runs from target through distance as one array of 13 floats, so the field order of
    // EffectCameraKey matters; kept stays as it is in a.
    for (int i = 0; i < EffectCameraKey::kBlended; ++i) po[i] = pa[i] + (pb[i] - pa[i]) * s;
    return out;
}

}  // namespace

EffectCameraAnim& GetEffectCameraAnim() {
    static EffectCameraAnim anim;
    return anim;
}

void EffectCameraAnim::Interpolate(EffectCameraKey& out, double t) const {
    const size_t n = keys.size();
    if (n == 0) return;
    if (t >= 1.0 || key_span == 0.0) {
        out = keys.back();
        return;
    }
    if (t <= 0.0 || n == 1) {
        out = keys.front();
        return;
    }
    if (n == 2) {
        out = blend(keys[0], keys[1], t);
        return;
    }
    const size_t timed = std::min(n, key_times.size());
    for (size_t i = 0; i + 1 < timed; ++i) {
        // Spans are half open, so two equal times form an empty span and never divide by zero.
        // With times 0, 0.4 and 1, t = 0.7 blends keys 1 and 2 by 0.3 / 0.6 = 0.5.
        if (key_times[i] <= t && t < key_times[i + 1]) {
            out = blend(keys[i], keys[i + 1], (t - key_times[i]) / (key_times[i + 1] - key_times[i]));
            return;
        }
    }
    out = keys.back();
}

void EffectCameraAnim::Apply() {
    if (user_count == 0 || keys.empty()) return;
    const EffectCameraKey& k = current;
    D3DXMATRIX pull, pitch_m, yaw_m, move, m;
    D3DXMatrixTranslation(&pull, 0.0f, 0.0f, -k.distance);
    D3DXMatrixRotationX(&pitch_m, k.pitch);
    D3DXMatrixRotationY(&yaw_m, k.yaw);
    D3DXMatrixTranslation(&move, k.target[0], k.target[1], k.target[2]);
    // The product applies from left to right: back along z, pitch, yaw, then out to the target, so
    // the eye orbits the target. Without rotation, distance 10 and target (1, 2, 3) put the eye at
    // (1, 2, -7).
    m = pull * pitch_m * yaw_m * move;
    const D3DXVECTOR3 origin(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 eye;
    D3DXVec3TransformCoord(&eye, &origin, &m);
    const D3DXVECTOR3 target(k.target[0], k.target[1], k.target[2]);
    const D3DXVECTOR3 up(k.up[0], k.up[1], k.up[2]);
    D3D_SetViewLookAt(eye, target, up);
    ComputeEffectViewBasis();
}

void EffectCameraAnim::AddUser() { ++user_count; }

void EffectCameraAnim::ReleaseUser() {
    // A release without a user must not drive the count below 0: the next
    // spell would then hold it at 0 and the camera would not follow.
    if (user_count <= 0) return;
    if (--user_count > 0) return;
    keys.clear();
    values.clear();
    key_times.clear();
    key_span = 0.0;
}

void EffectCameraAnim::Reset() {
    keys.clear();
    values.clear();
    key_times.clear();
    key_span = 0.0;
    duration = 0.0;
    user_count = 0;
}
