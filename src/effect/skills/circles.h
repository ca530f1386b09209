// Casting and charging circles, both pass 16, both steerable by the effect
// holder of a figure through SetPosition and SetAlpha (slot 4, SetParam3).
//
// CMagicSquare: every 0.1 s a flat "s_ring0" quad (pass 5, 0.5 s, depth
// test) 0.3 above the point, turned by elapsed × spin and turning on by
// 0.2 × spin over its life, fade 0.1/0.7. Made with its end flag set, it
// ends in the update in which elapsed reaches the duration (without
// spawning); SetAlpha(a) sets the flag to a == 0, so a holder showing it
// (alpha not 0) keeps it running past its duration.
//
// CSkill: "effect06" streaks rising and leaning out of a ring every
// 0.02 / T s, and every 0.1 / T s a "circle_18" ground flash with an
// "effect09" cone widening and flattening into a ring; it ends with its
// fourth ring (0.4 / T s), or at the next update after SetAlpha(0).
//
// Main thread only.
#pragma once

#include "effect/effect_resource.h"
#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

class CMagicSquare : public CSkillEffect {
public:
    CMagicSquare(const D3DXVECTOR3& position, D3DCOLOR colour, float spin, double duration, float size);
    void SetPosition(const float* xyz) override;
    void SetParam3(uint32_t alpha) override { SetAlpha(static_cast<int>(alpha)); }
    void SetAlpha(int alpha) { ends_after_duration = alpha == 0; }
    bool Update(double dt) override;

    bool ends_after_duration = true;
    double duration;
    D3DXVECTOR3 position;
    float size;
    D3DCOLOR colour;
    float spin;  // radians per second
};

class CSkill : public CSkillEffect {
public:
    CSkill(const D3DXVECTOR3& position, D3DCOLOR colour, double speed, float size, float height);
    void SetPosition(const float* xyz) override;
    void SetParam3(uint32_t alpha) override { SetAlpha(static_cast<int>(alpha)); }
    void SetAlpha(int alpha) { end_now = alpha == 0; }
    bool Update(double dt) override;

    bool end_now = false;
    EffectResources resources;
    D3DXVECTOR3 position;
    float size;
    float height;
    int32_t ring_count = 0;
    D3DCOLOR colour;
    double speed;

private:
    void Streak();
    void Ring();
};

}  // namespace efEffect
