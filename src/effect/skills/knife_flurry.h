// Knife skills: the swirl and burst of the fourth knife skill, slash series
// at one point and slash flurries round it.
//
// SpawnKnifeSkill04 (P, s, a): a "wind_00" swirl (0.3 s, no depth test)
// growing from 0.3 s to s while it turns once backwards and its anchor runs
// once round a circle of radius 0.5 (TrackAnchorOrbit2 from π/2 to 5π/2);
// a CKnifeSkill04 at Q = P + 0.8 s (sin a, 0, cos a), 0.15 s late; "ef907".
// CKnifeSkill04 makes its whole burst in its first run and ends there (its
// Update always answers false): three "circle_11" rings 0.05 s apart, two
// "circle_04" rings 0.08 s apart, "ef909", "ef933", "ef044", "ef703", and the
// sparkle burst of knife.h (a sparkle, three "circle_30" rings, 24 hit
// sparks, 32 "ball_02" motes each up to 0.2 s late).
//
// SpawnKnifeCrossSeries (P, n, s, interval): n slashes (2 for n <= 0) one
// interval apart (0.2 s when it is not above 0); slash k: two "hit1"
// flashes 0.05 s apart growing to 2 s, a hit spark burst, a CKnifeSkill
// 7.5 s long in 0x786464C8 at π/4 + kπ/2 (single precision), "ef908", all
// k × interval late.
//
// SpawnKnifeFlurry (P, n, s, sparks, c, interval): for n <= 0 nothing at
// all; else n slashes one interval apart, each at a random point of the
// ring 1.4 s round P and 0.7 s above it: the flashes in c, a hit spark
// burst, with `sparks` 16 hit sparks, a CKnifeSkill at a random angle
// (sparks and streak in c with its alpha cut to three quarters), "ef908".
// The presets pass 0xA06464C8 without sparks: Fixed 16 at 0.03 s; Slow
// n (6 for n <= 0) at the interval (0.06 s when not above 0); Fast n (16)
// at the interval (0.03 s).
//
// A piece its batcher refuses is skipped with the draws that would have set
// it up. Main thread only.
#pragma once

#include "effect/easing.h"
#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

class CKnifeSkill04 : public CSkillEffect {
public:
    CKnifeSkill04(const D3DXVECTOR3& position, float scale);
    bool Update(double dt) override;

    double duration = 1.0;  // not read: the burst is made at once
    D3DXVECTOR3 position;
    float scale;
};

// An anchor track: the base's two floats are the start and end angle b and
// A's the start and end radius r, both blended by p = ease(t / T);
// out = (r sin b, -r cos b), the sine and cosine in double. B is not read.
bool TrackAnchorOrbit2(float* out, const float* base, double elapsed, double lifetime, EaseFunction ease,
                       const float* a, const float* b);

// The colour with its alpha byte cut to floor(3 alpha / 4).
D3DCOLOR AlphaThreeQuarters(D3DCOLOR colour);

void SpawnKnifeSkill04(const D3DXVECTOR3& position, float scale, float angle);
void SpawnKnifeCrossSeries(const D3DXVECTOR3& position, int count, float scale, double interval);
void SpawnKnifeFlurry(const D3DXVECTOR3& position, int count, float scale, bool sparks, D3DCOLOR colour,
                      double interval);
void SpawnKnifeFlurryFixed(const D3DXVECTOR3& position, float scale);
void SpawnKnifeFlurrySlow(const D3DXVECTOR3& position, int count, float scale, double interval);
void SpawnKnifeFlurryFast(const D3DXVECTOR3& position, int count, float scale, double interval);

}  // namespace efEffect
