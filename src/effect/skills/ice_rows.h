// Ice rows, clusters and falling ice, made of the ice spikes of
// effect/skills/glaciation.h.
//
// CIce (pass 16, registered; holds "ice_00", "cross_00", "wind_00"): three
// lanes (0, +1, -1: straight ahead and to either side at the spacing)
// marching out along the direction, one step per 0.01 s crossed (none in
// the first update) for six steps; each lane of a step is four spikes (one
// upright, three leaning by the lean table in the order of one counter that
// runs across lanes and steps), wind rings at each foot, glows and a heal
// cross. Every spike ends at 0.8 s from the start, when the row plays
// "ef095", "ef376" ("ef806" from size 0.5, "ef803" from 0.7) and ends.
//
// SpawnIceCluster: 5 (centre and diagonals) or 9 (also the axes) spikes at
// once. SpawnIceFall: five solid spikes dropping from 20 (the first) or
// 14 .. 18 units, landing at half their lives (0.8, 0.75 .. 0.6 s), their
// dressing appearing as they land. SpawnIceBurst: two solid ice balls
// swelling at a point with glows and crosses.
//
// Main thread only.
#pragma once

#include "effect/effect_resource.h"
#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <array>
#include <cstdint>

namespace efEffect {

class CIce : public CSkillEffect {
public:
    CIce(const D3DXVECTOR3* position, const D3DXVECTOR3* direction, float spacing, float size);
    bool Update(double dt) override;

    EffectResources resources;
    D3DXVECTOR3 position;
    D3DXVECTOR3 direction;
    D3DXVECTOR3 side;
    float size;
    float spacing;
    int32_t steps = 0;
    int32_t leans = 0;

private:
    void Lane(int m, int j);
};

// (0, 0, 1), (0, 0, -1), (1, 0, 0), (-1, 0, 0), taken by counter mod 4.
const std::array<D3DXVECTOR3, 4>& IceLeanTable();

void SpawnIce(const D3DXVECTOR3* position, float yaw, float size, float spacing);
void SpawnIceCluster(const D3DXVECTOR3* centre, int32_t count, int32_t sound, float size);
void SpawnIceFall(const D3DXVECTOR3* position, int32_t sound, float size);
void SpawnIceBurst(const D3DXVECTOR3* position, float size);

// The lane glows of the ice pieces at a foot: one 1.2 k at the foot, two
// 0.8 k at a random height of the spike (u L), all of life λ, after `delay`.
void SpawnIceLaneGlows(const D3DXVECTOR3& foot, float k, float length, double life, double delay);

}  // namespace efEffect
