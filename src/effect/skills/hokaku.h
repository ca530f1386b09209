// Binding a unit: the capture rings with their converging motes and
// streaks, and the charm seal.
//
//   CHokaku               600 (twice): a flat "s_ring0" ring piece every
//                         0.1 s at 0.3 above the point, turned by
//                         elapsed × turn speed and turning 0.2 × turn speed
//                         more over its 0.5 s; ends once elapsed reaches
//                         the duration, after that frame's pieces
//   SpawnCaptureConverge  600 (twice, 0.5 s apart): sixty "ball_02" motes
//                         falling onto a circle and sixty "ball_03" streaks
//                         converging on it, 0.01 s apart, at 0.6 alpha
//   SpawnCharmSeal        654 to 656: a "fuda" charm slapped on in 0.7 s,
//                         then dropping off, or (sealed) resting with a
//                         glow and two "cross_01" flashes 0.08 s apart;
//                         answers the landing time (delay + 0.7)
//
// Main thread only.
#pragma once

#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

class CHokaku final : public CSkillEffect {
public:
    // Registered.
    CHokaku(const D3DXVECTOR3& position, D3DCOLOR colour, float turn_speed, double duration, float scale);
    bool Update(double dt) override;

    double duration;
    D3DXVECTOR3 position;
    float scale;
    D3DCOLOR colour;
    float turn_speed;  // radians a second; the sign turns it the other way
};

void SpawnCaptureConverge(const D3DXVECTOR3& position, D3DCOLOR colour, float scale, double delay);

// The charm colour of an element index: 1 to 7 their own, any other white.
D3DCOLOR CharmSealColour(int32_t element);
double SpawnCharmSeal(const D3DXVECTOR3& position, int32_t element, bool sealed, double delay, float size);

}  // namespace efEffect
