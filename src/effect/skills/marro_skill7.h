// Pillars of light brought down onto a point: a beam 40 high with a
// scrolling texture, glowing balls at its foot, four bolts down its sides
// and short cylinders of light flashing and turning at the foot.
//
// CMarroSkill7 (pass 16, draws nothing itself; s the scale, D the start
// delay; every piece in pass 5 without depth test): when made, the beam
// ("beam_02" orange, "beam_00" blue; widening to 0.25 s, rising, holding
// and falling over 1.3 s), three "ball_02" foot balls (s, 1.2 s, 1.44 s)
// and four bolts 0.25 s beside the beam ("thunder_04" orange, none blue),
// all D late, and "ef909", "ef153", "ef933", "ef931", "ef930b", "ef803" with
// delay D; for D > 0 a glow brightening over the delay and fading in the
// half second after the pillar's first. Its own timeline is not delayed: at
// 0.01 s two "circle_11" rings and a "circle_04" ring, and every 0.1 s an
// "effect09" cylinder that widens, flattens and turns a tenth of a half
// turn; it ends in the frame of its ninth cylinder (a cylinder whose mesh
// cannot be built stays without one and still counts).
//
// CHoumeizan (pass 16; s the scale; depth test on unless said): when made a
// "beam_00" beam (to 0.5 s wide, 1 s), foot balls (s, 1.4 s, 1.96 s), four
// untextured bolts 0.4 s beside it, "circle_11" rings of size 30 (0.05 s
// apart) and a "circle_04" ring of 60 whatever the scale, and "ef077",
// "ef078b", "ef153", "ef933", "ef931", "ef930", "ef803". Every 0.08 s a
// cylinder of 1.5 s with a "circle_19" ring; every 0.02 s two bolts (no
// depth test) from the foot to 40 .. 60 away, thrown out sideways in the
// plane turned from the ground onto the view (the turn R carrying the Y
// axis onto the view direction: a half turn about X looking straight
// down, none looking straight up), and six glows drifting out flat along
// the ground. It ends in the frame of its twentieth 0.02 s tick (0.4 s).
//
// The glows come through the catalogue's SpawnBallDrift slot: the record's
// position the start and its target the end; values lifetime, size;
// colours[0] colour; ints[0] depth test (0, 1).
//
// Main thread only.
#pragma once

#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

class CMarroSkill7 : public CSkillEffect {
public:
    CMarroSkill7(const D3DXVECTOR3& position, float scale, bool blue, double delay);
    bool Update(double dt) override;

    static constexpr int32_t kCylinders = 9;

    double piece_lifetime = 1.3;
    D3DXVECTOR3 position;
    float scale;
    bool blue;
    int32_t cylinder_count = 0;
    bool depth_test = false;
};

class CHoumeizan : public CSkillEffect {
public:
    CHoumeizan(const D3DXVECTOR3& position, float scale);
    bool Update(double dt) override;

    static constexpr int32_t kTicks = 20;

    double piece_lifetime = 1.0;
    D3DXVECTOR3 position;
    float scale;
    int32_t tick_count = 0;

private:
    void Cylinder();
    void Sideways(const D3DXMATRIX& turn);
};

// The turn carrying the Y axis onto a unit view direction.
D3DXMATRIX ViewTurn(const D3DXVECTOR3& view);

}  // namespace efEffect
