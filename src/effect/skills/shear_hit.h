// The shearing hit and the blast hit.
//
// CShearHit (pass 16, registered): plays "ef073", "ef060", "ef061", "ef704"
// and "ef803" when made; its one run adds the critical hit's three
// "recite_0" flares in 0xA0C83232 (the largest opening to 12 × size) and a
// spray of 24 glowing sparks over 8 × size, then it ends.
//
// SpawnShearHit (orange) and SpawnShearHitGreen, at scale s: a cylinder
// flash of 1.8 s, two explosion bursts 0.4 s long (sprite sizes 0.3 s and
// 0.5 s), 24 white spark streaks started at random within 0.2 s, a spark
// burst of 1.2 s and a CShearHit of size 0.2 s. The green one changes only
// the bursts' and the spark burst's colours.
//
// SpawnBlastHit, at scale s (k = 1.2 when big, else 1): a spark burst of
// 1.2 s; a shine flash of 2.5 s k; 16 hit sparks of 1.5 s k; gathering
// particles from 8 s (a second, orange stream when big); twenty explosion
// sprites of (0.2 .. 0.4) s k, sprite i starting 0.006 i s late and i s / 40
// out from the point in a random direction; three explosion bursts of
// s k; two "circle_11" rings of 2 s 0.08 s apart and a "circle_04" ring of
// 4 s; seven sounds ("ef073", "ef060", "ef061", "ef704", "ef803", "ef703",
// "ef078c"). The explosion sprites and the gathering particles are made by
// whatever fills the catalogue's slots for them (effect/catalogue/shared_effects.h).
//
// Main thread only.
#pragma once

#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

namespace efEffect {

class CShearHit : public CSkillEffect {
public:
    CShearHit(const D3DXVECTOR3& position, float size);
    bool Update(double dt) override;

    D3DXVECTOR3 position;
    float size;
};

void SpawnShearHit(const D3DXVECTOR3& position, float scale);
void SpawnShearHitGreen(const D3DXVECTOR3& position, float scale);
void SpawnBlastHit(const D3DXVECTOR3& position, bool big, float scale);

}  // namespace efEffect
