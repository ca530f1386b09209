// The effect camera animation: large spells swing the camera along a list of
// keys. The frame step advances it while its duration runs and applies it
// every frame while a spell holds it (user count above 0).
//
// Main thread only.
#pragma once

#include "effect/easing.h"

#include <vector>

// Keys add, subtract and scale component by component over their first
// thirteen floats; the last float is left alone.
struct EffectCameraKey {
    float target[3] = {};
    float offset[3] = {};
    float up[3] = {};
    float yaw = 0.0f;    // radians
    float pitch = 0.0f;  // radians
    float extra = 0.0f;
    float distance = 0.0f;
    float kept = 0.0f;

    static constexpr int kBlended = 13;
    float* blended() { return target; }
    const float* blended() const { return target; }
};

struct EffectCameraAnim {
    std::vector<EffectCameraKey> keys;
    std::vector<double> values;  // set by the spells that fill the keys
    double key_span = 0.0;
    std::vector<double> key_times;
    EffectCameraKey current;
    double duration = 0.0;  // seconds; 0: not running
    double elapsed = 0.0;
    EaseFunction easing = nullptr;
    int32_t user_count = 0;

    // The key at t (0 .. 1): nothing without keys; the last key from t 1 on
    // or without a key span; the first up to t 0 or with one key; two keys
    // blend straight; more blend within the span of key times holding t.
    void Interpolate(EffectCameraKey& out, double t) const;
    // Sets the device camera from the current key and recomputes the effect
    // view's camera basis; nothing while no spell holds it or without keys.
    void Apply();
    // A spell takes and lets go of the animation; the last to let go empties
    // the key lists.
    void AddUser();
    void ReleaseUser();
    // Empties the three lists; key span, duration and user count 0.
    void Reset();
};

EffectCameraAnim& GetEffectCameraAnim();
