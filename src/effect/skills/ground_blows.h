// Hit visuals that point along a direction or strike the ground.
//
// Cones are 32-segment "effect06" models (radius 1.2 at the top ring, a
// point at the bottom) shaded from (255, 230, 180) at the top to
// (200, 50, 50) at the bottom, clear at the top and alpha 150 at the
// bottom, moving and growing by the square root.
//
// CDirImpact (pass 16; "ef073", "ef044"): a cone thrust along D, then a
// spike with a ring each 0.07 s while fewer than four exist (the limit
// holds before every spike) and a shrinking stream cone each 0.04 s; ends
// in the frame of its eighth stream cone.
//
// CDownHitEx (pass 16; "ef073", "ef060", "ef061", and "ef803", "ef078b"
// from scale 2.5 on): a ground flash, an explosion and 24 sparks thrown up
// under gravity at once; below scale 2.5 it ends at its first update,
// else a fountain of streaks runs each 0.01 s for 0.25 s and it ends at
// 0.5 s.
//
// The catalogue's own CWaveImpact (effect/catalogue/catalogue_effects.h)
// lays a ground flash each interval until its count; its Update is here.
//
// Main thread only.
#pragma once

#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

class CDirImpact : public CSkillEffect {
public:
    CDirImpact(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float scale);
    bool Update(double dt) override;

    static constexpr int kSpikeLimit = 4;
    static constexpr int kStreamCones = 8;
    D3DXVECTOR3 position;
    D3DXVECTOR3 direction;
    float scale;
    int32_t spikes = 0;
    int32_t stream_cones = 0;

private:
    void Spike();
};

class CDownHitEx : public CSkillEffect {
public:
    CDownHitEx(const D3DXVECTOR3& position, float scale);
    bool Update(double dt) override;

    static constexpr float kFountainScale = 2.5f;
    D3DXVECTOR3 position;
    float scale;
};

// A cone from `from` to `to` along the axis, its scale from `grow_from` to
// `grow_to`; `bottom` the radius at height 0. Null when the mesh failed.
CEffectModel* MakeImpactCone(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXVECTOR3& grow_from,
                             const D3DXVECTOR3& grow_to, double lifetime, const D3DXVECTOR3& axis, float bottom,
                             double delay);

// SpawnBallBurst, SpawnBallSparks and SpawnCircleFlash in orange at p.
void SpawnOrangeFlashHit(const D3DXVECTOR3& p, float s, float rho);
// Two long cones along v after `delay`, "ef044" with the delay.
void PlayConePair(const D3DXVECTOR3& p, const D3DXVECTOR3& v, double delay);
// "ef073", "ef810", "ef703"; four cones along the heading a, "ef044" and a
// red rotate hit.
void PlayConeFan(const D3DXVECTOR3& p, float a);
// Three rings of orange impacts at radii s, 2 s and 3 s, 0.15 s apart, and
// a down hit at the centre.
void PlayImpactRings(const D3DXVECTOR3& p, float s);
// Flashes, sparkles, rings, 32 glows and two ring flashes in pink and blue;
// "ef061", "sb006", "sb023".
void PlaySweepHit(const D3DXVECTOR3& p, float s);

}  // namespace efEffect
