// The line blast: a blast driven along the floor in one heading.
//
// SpawnLineBlast (position, smoke, angle, reach L; a reach of 0 is 6):
// along D = (sin angle, 0, cos angle) two "circle_11" rings (the second
// 0.08 s later) and a "circle_04" ring face D at the origin; 256 "ball_02"
// glows fill a ball of radius 1.7 L round the line out to 5 L, the i-th
// lit 0.2·i/256 s (plus up to 0.1 s) after the call, so they come on one
// after another along the line; with smoke every eighth glow adds a smoke
// cloud (the catalogue's SpawnSmokeCloud slot, effect/skills/fire_slots.h)
// lit with it. Then a CPellaSkill7 of size 5 L along D.
//
// CPellaSkill7 (pass 16): a cone flipped along the direction at once, then
// a light streak across the blast for each 0.01 s crossed and a pair of
// flaring cones for each 0.02 s crossed, the n-th pair based (n + 2)·size/10
// ahead of the origin; it ends with the tenth pair (0.2 s), or at once when
// a pair's cone cannot be built (the first cone is only dropped). Plays
// "ef073", "ef044", "ef082", "ef703", "ef810", "ef933" when made.
//
// Main thread only.
#pragma once

#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

class CPellaSkill7 : public CSkillEffect {
public:
    CPellaSkill7(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float size);
    bool Update(double dt) override;

    static constexpr int32_t kConePairs = 10;

    D3DXVECTOR3 position;
    D3DXVECTOR3 direction;
    float size;
    int32_t cone_count = 0;
    D3DXMATRIX orientation;  // turns the world's y axis onto the direction

private:
    void Streak();
    // False when the cone's mesh could not be built.
    bool Cone(float factor);
};

void SpawnLineBlast(const D3DXVECTOR3& position, bool with_smoke, float angle, float reach);

}  // namespace efEffect
