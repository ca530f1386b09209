// The dark magic burst.
//
// CDarkMagic (pass 16; duration D, size S): made, it swells four glows at
// the point (from 0.3 D, alternately "ball_05" of pass 5 and "ball_03" of
// pass 6) and draws sixty sparks into it from up to S away, one each
// 0.7 D / 60, and plays "ef075" (90 %), "ef109" and, with the flash,
// "ef104". In the frame that reaches D it bursts and ends: a violet
// "circle_11" ring widening to 1.5 S, `vortex count` small vortices
// (0.3 .. 0.4 S, 1 s, 0.05 s apart) on a disc of S facing the camera, the
// flash's "circle_04" of 3 S, one vortex of S for 2 s at the centre, and
// "ef098", "ef153", "ef073", with the extra sounds "ef931", "ef077b", with
// the flash "ef044", "ef082", "ef147". A camera looking straight down or up
// keeps the disc flat. A duration of 0 or less bursts in the first frame
// that advances time (a burst waiting for time 0 would never come).
//
// The vortices are the catalogue's CBlackHole: made through its creator
// slot with the point, the start elapsed (minus the delay), the size as
// the scale and the lifetime as the first value.
//
// Main thread only.
#pragma once

#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

class CDarkMagic : public CSkillEffect {
public:
    CDarkMagic(const D3DXVECTOR3& position, bool extra_sounds, int32_t vortex_count, bool flash, double duration,
               float size);
    bool Update(double dt) override;

    double duration;
    D3DXVECTOR3 position;
    float size;
    bool extra_sounds;
    int32_t vortex_count;
    int32_t spare = 0;
    bool flash;

private:
    void Burst();
};

// The rotation that takes the vertical onto the view direction; a view
// straight down or up leaves everything as it is.
D3DXMATRIX CameraDiscTurn(const D3DXVECTOR3& view_direction);

// A CBlackHole through the catalogue's slot.
CEffect* StartBlackHole(const D3DXVECTOR3& position, double start_delay, float size, double lifetime);

}  // namespace efEffect
