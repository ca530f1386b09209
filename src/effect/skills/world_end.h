// The world end spell: a storm of motes drawn into a point, two halos, rays
// turning out of a spot just below it, three flat rings collapsing onto it
// with a chime each, a burst with a soft circle and a ring, and a fade of the
// whole screen through the second colour.
//
// It runs on a clock of its own at twice real time (6.5 on it is 3.25 s):
//
//   | clock        | what happens                                          |
//   |--------------|-------------------------------------------------------|
//   | below 3.0    | a mote every 0.03, halos at 0.5, rays from 1.0 (two   |
//   |              | every 0.3, turning -π, +π, ... in each batch), a sound |
//   |              | at 1.0 and at 2.0                                     |
//   | 3.0 on       | one step of the chain per frame: a ring and a chime    |
//   |              | at 3.8, 4.0, 4.2; the burst at 4.5; the screen fade at |
//   |              | 5.5; the end once 6.5 is reached                      |
//
// A frame still starting before 3.0 runs the early stage only. Everything
// it spawns runs on real time and lives on after it.
//
// Main thread only.
#pragma once

#include "effect/skill_effect.h"

#include <cstdint>

namespace efEffect {

class CWorldEnd : public CSkillEffect {
public:
    // Registers itself and plays "ef075" and "ef104".
    CWorldEnd(const D3DXVECTOR3& position, float scale, D3DCOLOR colour_a, D3DCOLOR colour_b);

    bool Update(double dt) override;

    int32_t phase = 0;  // 1 once the rays started
    D3DXVECTOR3 centre;
    float scale;
    D3DCOLOR colour_a;  // motes, halos, rays, rings and burst
    D3DCOLOR colour_b;  // the burst's ring and the screen fade

private:
    void SpawnMotes(double e, double p);
    void SpawnHalos();
    void SpawnRays(double e, double p);
    void SpawnRing();
    void SpawnBurst();
};

// Catalogue numbers 419 (light) and 420 (dark, fading through black).
CWorldEnd* CreateWorldEnd(const D3DXVECTOR3& position, int32_t number);

}  // namespace efEffect
