// The iceberg spell: an animated iceberg mesh rises at the target point
// inside a glow and a swirl of ice crystals, its top flashes and sprays
// rings for two seconds, and at 4.9 s it bursts into ice shards and streaks
// thrown into the half-space facing the camera, after which sparkles rise
// over the area. It ends at 6.8 s (or in its first frame without its mesh).
//
//   | time (s)     | what happens                                         |
//   |--------------|------------------------------------------------------|
//   | 0.5          | opening glow, two rings and a cross at the foot       |
//   | to 1.27      | crystal sets on a 0.01 s grid, climbing with c³       |
//   | 2.0, 2.7     | flashes and concentration lines at the top            |
//   | 2.7 to 3.5   | a soft glow on the ring every 0.05 s (sounds to 3.7)  |
//   | 4.9          | the burst: rings, lines, 64 streaks and 64 shards     |
//   | 4.9 to 5.5   | rising sparkles on the 0.01 s grid, spreading by √    |
//   | 6.2          | the mesh stops animating                              |
//
// It holds the effect camera animation for its whole life and leaves a
// field fade back to full brightness when it goes.
//
// Main thread only.
#pragma once

#include "effect/effect_resource.h"
#include "effect/skill_effect.h"

namespace efEffect {

class CIceberg : public CSkillEffect {
public:
    // Loads and poses the shared "ice04" mesh and plays "ef077b" (also
    // without the mesh); takes the camera animation.
    CIceberg(const D3DXVECTOR3& position, const D3DXVECTOR3& scaling, float scale);
    // Lets the camera animation go and starts the fade back to full light.
    ~CIceberg() override;

    bool Update(double dt) override;

    EffectMesh mesh;
    D3DXVECTOR3 position;  // the foot
    float scale;
    float ring_radius;
    float height;

private:
    void SpawnCrystals(double t, double dt);
    void SpawnBurst();
    void SpawnSparkles(double t, double dt);
};

// The turn that carries the upward half-space onto the half facing the
// camera of a view looking along `view_direction` (eye to target): the
// identity for a view straight down.
D3DXMATRIX TurnTowardsCamera(const D3DXVECTOR3& view_direction);

// The UV rectangle of a shard of "ice_05" for a draw q (0 .. 2): the upper
// left, the upper right or the lower right quarter, never the lower left.
void IceShardQuarter(uint32_t q, float* uv);

// Catalogue number 425 at the record's position and scale S.
CIceberg* CreateIceberg(const D3DXVECTOR3& position, float s);

}  // namespace efEffect
