// The sword beam: a pillar of light with collapsing columns and rising
// smoke, and the two slash spawners that face the viewer.
//
// CSwordSkill04 (pass 16): at once a "beam_02" pillar 40 high standing on
// the point and turned to the camera, three "ball_02" glows (S, 1.2 S,
// 1.44 S), all rising, holding and falling over 1 s, and eight sounds; an
// "effect09" column every 0.1 s of its own time and a smoke puff every
// 0.01 s; it ends in the frame of the sixth column, without that frame's
// smoke.
//
// SpawnSlashBurst   three glow bursts along a line slanted 2π/5 from the
//                   angle, in the plane that faces the horizontal view
//                   (the device camera's; looking straight down, the world
//                   x-y plane); answers 0.025, its middle burst's delay
// SpawnSpiralSlash  four arms of 40 smoke puffs winding out over half a turn
//                   in the effect view's plane (the sense from the sign of
//                   cos a), each 0.1 .. 0.6 s late, then a slash burst,
//                   sparks and four sounds. The puffs come through the
//                   catalogue's SpawnSmokeCloud slot: record position and
//                   start (minus the delay); values size, lifetime, spread;
//                   colours[0] colour; ints pass, depth test (0, 1).
//
// Main thread only.
#pragma once

#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

class CSwordSkill04 : public CSkillEffect {
public:
    CSwordSkill04(const D3DXVECTOR3& position, float scale);
    bool Update(double dt) override;

    static constexpr uint32_t kColumns = 6;

    double piece_lifetime = 1.0;
    D3DXVECTOR3 position;
    float scale;
    uint32_t columns_made = 0;

private:
    void Column();
    void Puff();
};

// The turn that carries the world z axis onto the horizontal view
// direction (the identity when the view has no horizontal part).
D3DXMATRIX SlashFacing();
double SpawnSlashBurst(const D3DXVECTOR3& position, D3DCOLOR colour, float scale, float angle, D3DCOLOR second_colour);
void SpawnSpiralSlash(const D3DXVECTOR3& position, float scale, float angle);

}  // namespace efEffect
