// The curse rain: 700 black drops at 350 a second over a disc of radius 22
// around a point (number 422), each a SpawnCurseDrop: a dark streak falling
// slantwise (18 degrees from the vertical, from the -x side) onto its
// landing point, then six dark rings, four splashes and four splash tubes
// there. The rain ends in the frame that launches its 700th drop, about
// 2 s in; the last drops land 0.75 s later.
//
// Main thread only.
#pragma once

#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

class CCurseRain : public CSkillEffect {
public:
    static constexpr int32_t kDrops = 700;
    static constexpr double kDropInterval = 0.002857142857142857;  // 1 / 350 s
    // The fall angle of every drop, 1.4π: d = (cos, sin, 0) points down.
    static constexpr float kFallAngle = 4.3982296f;

    // Registered in place.
    CCurseRain(const D3DXVECTOR3& centre, float size);
    bool Update(double dt) override;

    D3DXVECTOR3 centre;
    float size;
    int32_t drops = 0;
};

// The rain with its sounds.
void CreateCurseRain(const D3DXVECTOR3& position, float scale);

// One drop landing on q after `fall_time` (plus `delay`), its streak
// starting `fall` units back along the fall direction at `angle`.
void SpawnCurseDrop(const D3DXVECTOR3& q, float fall, float drop_size, float angle, double fall_time, double delay);

}  // namespace efEffect
