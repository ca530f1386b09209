// The fireball and the small spawners of its catalogue block.
//
// CFireball (pass 16): a "smoke" head leaving after-images every 0.033 s
// flies from `from` to `to` over the duration, shrinking to nothing, and
// drops a fire smoke on its path for each 0.025 s crossed (at the point
// where the tick fell); it ends in the update that reaches the duration.
// A duration of 0 or less (or not finite) arrives at once: no head, no
// smoke, ended at its first update. Plays "ef064", "ef063".
//
// CreateFireball (from, to, variant, s, flight time T): a shine flash and
// eight fire smokes thrown out at `from` roughly towards `to`, the
// fireball, and at `to` three fires T, T + 0.15 and T + 0.3 s later (the
// later two doubled, 7 apart along z); "ef063", "ef064", "ef704", "ef703"
// after T. Colours by variant (1 orange, 4 yellow, 5 pink, 7 blue, others
// white). A flight time that is not above 0 or not finite counts as 0,
// and `from` = `to` throws the smoke in random directions instead of along
// a heading.
// CreateFireballOrange and CreateFireballBlue: s = 3, orange, or blue with
// the orange fires.
//
// SpawnHeartPop       a "heart_01" heart (0.4 .. 0.6, tilted up to 0.2 rad)
//                     tripling over 0.4 s, and a pink shine flash of 1.5 s
// SpawnSmallBlueHit   a blue hit of half the size at a random angle, "ef014"
// SpawnRotateHitBlue  a blue rotating hit of 0.3 s, "ef810", "ef061"
//
// The fires are made through the catalogue's CFire slot
// (effect/skills/fire_slots.h).
//
// Main thread only.
#pragma once

#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

class CFireball : public CSkillEffect {
public:
    CFireball(const D3DXVECTOR3& from, const D3DXVECTOR3& to, D3DCOLOR colour, double duration, float size);
    bool Update(double dt) override;

    double duration;
    D3DXVECTOR3 from;
    D3DXVECTOR3 to;
    float size;
    D3DCOLOR colour;
};

void CreateFireball(const D3DXVECTOR3& from, const D3DXVECTOR3& to, int32_t variant, float size, double flight);
void CreateFireballOrange(const D3DXVECTOR3& from, const D3DXVECTOR3& to, double flight);
void CreateFireballBlue(const D3DXVECTOR3& from, const D3DXVECTOR3& to, double flight);

void SpawnHeartPop(const D3DXVECTOR3& position, float size);
void SpawnSmallBlueHit(const D3DXVECTOR3& position, float size);
void SpawnRotateHitBlue(const D3DXVECTOR3& position, float size);

}  // namespace efEffect
