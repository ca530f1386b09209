// The morning shot and the grid bursts.
//
// CMorningShot (pass 16, registered): at once a "frypan" picture (pass 0,
//   opaque, depth test on) falls from 40 above the target onto it at
//   constant speed in 0.5 s and vanishes there. With K = 5 × size, the
//   first frame at or past 0.5 s makes the impact: three "circle_11"
//   (2.2 K, 0.05 s apart) and two "circle_04" (2.6 K, 0.08 s apart)
//   flashes, a ball ring, two circle flashes, twelve sparks and "sb005",
//   "sb001", "sb000", "sb006", "ef909", "ef044", "ef703"; the first frame
//   at or past 0.62 s repeats the ball ring, circle flashes and sparks and
//   ends it. A long frame crossing both makes both and ends it.
// SpawnGridBursts: twelve ball bursts with sparks and a circle flash on a
//   cross-shaped grid, the four neighbours 5 away at once, the diagonals
//   0.1 s later and the four 10 away after 0.2 s; the spacing does not
//   scale, only the burst sizes do. "ef044", "sb001", "sb022", "ef703".
//
// Main thread only; the batchers and the effect table own every piece.
#pragma once

#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

namespace efEffect {

class CMorningShot : public CSkillEffect {
public:
    CMorningShot(const D3DXVECTOR3& position, float size);
    bool Update(double dt) override;

    double fall_time = 0.5;
    D3DXVECTOR3 target;
    float size;

private:
    void Burst(float k) const;
};

void SpawnGridBursts(const D3DXVECTOR3& position, float scale);

}  // namespace efEffect
