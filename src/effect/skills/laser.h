// The laser and the last curse, and the rise-hold-fall easings of the beams.
//
// CLaser (pass 16): a "beam_02" quad from the origin along (sin a, 0, cos a),
// length L, that widens to half the laser's width at once, holds and narrows
// in the last tenth of its lifetime, its texture scrolling 5 repeats a
// second; every 0.05 s of the first 90 % of its lifetime a pulse at the
// origin: a "circle_02" ring facing along the beam and an "effect09" tube
// that widens and collapses onto it (a frame's pulses past 90 % are
// dropped). It ends in the frame that reaches its lifetime.
//
// CLastCurse (the catalogue's, effect/catalogue/catalogue_effects.h) runs
// at twice the frame's time (each window is (t - 2 dt, t]):
//   before 3 s   dark "ball_02" motes gathering every 0.03 s; at 0.5 s two
//                "ball_03" core glows; from 1 s (stage 1) two rising
//                streamers every 0.3 s; "ef104" at 1 s and 2 s
//   3.8, 3.9, 4  a dark "effect06" shock ring facing the camera with
//                "ef082" (a window over two of them makes one)
//   4.5          the blast: streaks, glows, "circle_17" and "ring00" flashes,
//                an explosion (the catalogue's CExplode slot), "ef929",
//                "ef078", "ef079"
//   5.5          the screen fades to black and back over 1.5 s
//   6.5          the end
//
// Main thread only.
#pragma once

#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

namespace efEffect {

// x / 0.05 below 0.05, 1 up to and including 0.7, then (1 - x) / 0.3.
float EaseRiseHoldFall(double x);
// x / 0.05 below 0.05, 1 up to and including 0.9, then (1 - x) / 0.1.
float EaseRiseHoldFall10(double x);

class CLaser : public CSkillEffect {
public:
    CLaser(const D3DXVECTOR3& origin, float width, double lifetime, float angle, float length);
    bool Update(double dt) override;

    double lifetime;
    D3DXVECTOR3 origin;
    D3DXVECTOR3 direction;
    float length;
    float width;

private:
    void Pulse();
};

}  // namespace efEffect
