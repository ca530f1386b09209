// The skill hit burst and the machine-gun tracer.
//
// CSkillHit1 (pass 16, registered; makes nothing when made except, from
// scale 2.5 on, a cylinder flash of 30 × scale): its one run builds, at
// S = 7 × scale,
//   two "effect06" bands (0.25 s) in the plane facing the camera, widening
//     to S and turning apart at π/10 a second; a band whose mesh cannot be
//     built ends the run there, the rest unmade
//   a "circle_18" ring flash (0.25 s) opening to 0.6 S
//   ten glow sparks (0.4 .. 0.5 s, size S) 0.3 .. 0.5 units out
//   five "ball_05" rays (0.3 s) a fifth of a turn apart, lengthening to
//     1.1 S while they slide outwards
// and ends (its Update answers false even when every piece was made).
//
// CMachineGun (pass 5, made unregistered: whoever asked for it registers it
// or deletes it): a "ball_03" glow running from P to P + (a·L, 0, 0) over
// the lifetime T, and a measuring bar the class keeps to itself (never
// drawn) that lengthens from P towards the side of a. The bar counts only
// once the tracer's own start delay is over, and only while the tracer's
// layer runs; the tracer ends in the frame its elapsed reaches T, the bar
// not advanced in that frame. Its screen rectangle is the bar's, trimmed to
// the middle 60 % of its height and to the half of its width nearer the hit
// (the right half for a < 0, else the left half).
//
// SpawnMachineGunShot   the record's shot: "hit1" and "shine_00" flashes,
//                       five glow sparks, a "ball_02" glow and the tracer
//                       (direction the record's rotation.x, length its
//                       value, start elapsed its start), handed back
//                       unregistered
//
// Main thread only.
#pragma once

#include "effect/billboard.h"
#include "effect/catalogue/effect_param.h"
#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <memory>
#include <vector>

namespace efEffect {

class CSkillHit1 : public CSkillEffect {
public:
    CSkillHit1(const D3DXVECTOR3& position, float scale);
    bool Update(double dt) override;

    D3DXVECTOR3 position;
    float size;  // 7 × scale
    D3DCOLOR colour = 0xC8C83232u;
    D3DCOLOR spark_colour = 0x00C86432u;  // its RGB only
};

class CMachineGun : public CSkillEffect {
public:
    CMachineGun(const D3DXVECTOR3& position, float direction, float width, float length, double lifetime,
                double start_elapsed);
    bool Update(double dt) override;
    void GetScreenRects(std::vector<EffectScreenRect>* rects) override;

    double lifetime;
    float direction;
    std::unique_ptr<CBillboard> bar;  // never handed to a batcher
};

CMachineGun* SpawnMachineGunShot(const EffectParam& record);

}  // namespace efEffect
