// A row of ice needles rising one after another along a ground direction.
//
// CIceNeedle2 (pass 5, registered; holds "ice_00", "cross_00", "wind_00"
// while it runs; makes nothing and plays nothing when made): every 0.05 s
// crossed the next needle m stands at P + D × 1.5 S m, 0.3 above the ground,
// as old as if made on time (a long frame makes several at once, the flat
// rings of the later ones each 0.08 s later). A needle is two crystal meshes
// (three- or four-sided, 0.5 s, shooting up to 3 S within the first quarter
// of their life and shattering when it is over), two "ball_02" foot glows,
// two pairs of wind rings and a "circle_04" ring, and "ef051". From 0.5 s
// on it asks every frame for "ef095" and "ef376" (the sound guard lets each
// through at most once in 0.05 s). It ends once elapsed reaches
// 0.5 + 0.05 (n - 1). A count of 0 is taken as 1, so every row ends.
//
// CreateIceNeedle2   the catalogue's row: n = scale / 5 (truncated; at least
//                    1), along the heading a (sin a, 0, cos a), size 0.5 n + 3
//
// Main thread only.
#pragma once

#include "effect/catalogue/effect_param.h"
#include "effect/effect_resource.h"
#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

class CIceNeedle2 : public CSkillEffect {
public:
    CIceNeedle2(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, uint32_t count, float size);
    bool Update(double dt) override;

    double piece_life = 0.5;
    double period = 0.05;
    EffectResources resources;
    D3DXVECTOR3 position;
    D3DXVECTOR3 direction;
    float size;
    uint32_t made = 0;
    uint32_t count;

private:
    void MakeNeedle(double now, int tick);
};

CIceNeedle2* CreateIceNeedle2(const EffectParam& record);

}  // namespace efEffect
