// Spin attack and sword skill.
//
// CRotateAttack (pass 16; r the radius, T the lifetime): made with two
// "effect09" cylinders spinning T × 4π radians in opposite senses (radius r
// and height 1.5 r; radius 1.5 r and height r; each lives T) and a
// spinning-slash CRotateHit of duration T - 0.3; throws a hit spark burst
// every 0.1 s and ends when its time reaches T - 0.3 (a burst falling due in
// that frame is not thrown), so with T = 1.3 the bursts come at 0.1 .. 0.9 s
// and it ends at 1.0 s.
//
// CreateSpinCylinder: one spinning "effect09" cylinder (pass 5, 12
// segments narrowing from 1 to 0.1, back faces drawn), transparent at its
// first ring, faded in to 0.1 and out from 0.9. Null when its mesh cannot
// be built (that model runs out its lifetime untextured and untracked).
//
// SpawnRotateAttack (s): rings, a CRotateAttack of radius s / 3 and hit
// size s for 1.3 s, "ef060", "ef073", "ef704", "ef810" and "ef810" 0.3 s
// later. SpawnRotateAttackWide adds a second attack of radius 0.7 s and hit
// size 1.5 s, "ef810" 0.6 s later and "ef933".
//
// CSwordSkill (pass 16; S the reach, L the length, a the swing angle, the
// blade point P = position + S·(sin a, 0, cos a)): plays "ef908", "ef933",
// "ef060" when made; lays a slash layer (a model, a glow and a ring) each
// 0.1 s, never more than three however long a frame is; from 0.1 s throws
// an "effect06" spark off the blade every 0.02 s; with a variant other than
// 0, at 0.1 s three bolts along the blade and "ef153", "ef931". Ends at 0.6 s.
//
// Main thread only.
#pragma once

#include "effect/effect_model.h"
#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

class CRotateAttack : public CSkillEffect {
public:
    CRotateAttack(const D3DXVECTOR3& position, D3DCOLOR spark_colour, D3DCOLOR cylinder_colour, D3DCOLOR hit_colour,
                  double lifetime, float radius, float hit_size);
    bool Update(double dt) override;

    double lifetime;
    D3DXVECTOR3 position;
    float radius;
    D3DCOLOR spark_colour;
};

CEffectModel* CreateSpinCylinder(const D3DXVECTOR3& position, D3DCOLOR colour, float radius, float height,
                                 float spin, double lifetime);
void SpawnRotateAttack(const D3DXVECTOR3& position, float scale);
void SpawnRotateAttackWide(const D3DXVECTOR3& position, float scale);

class CSwordSkill : public CSkillEffect {
public:
    CSwordSkill(const D3DXVECTOR3& position, float angle, uint8_t variant, float reach, float length);
    bool Update(double dt) override;

    D3DXVECTOR3 position;
    float reach;
    float length;
    float angle;
    uint8_t variant;
    int32_t slash_count = 0;

private:
    void Slash(const D3DXVECTOR3& blade_point);
    void Spark(const D3DXVECTOR3& blade_point);
    void Bolts();
};

}  // namespace efEffect
