// The piercing thrust hit along a direction, in an orange and a blue scheme,
// and the spawners built on it.
//
// CHitThrust3 (pass 16; holds "ball_02", "explo_00", "circle_11", "effect06",
// "effect09" while it runs; makes nothing and plays nothing when made):
//   0.005 s       two "effect06" cones open behind the point (0.3 s), tips
//                 along the direction, turned apart by up to a quarter turn
//   every 0.045 s a funnel wave 0.225 s long, further along the direction
//                 and narrower the later it is made (3 sizes ahead and
//                 sqrt(1 - p) wide at p = elapsed / 0.35)
//   every 0.035 s a "effect01" tube shooting forward and a "circle_11" ring
//                 facing along the thrust, while fewer than four were made
//                 when the frame began (a long frame may go past four)
// It ends in the frame that reaches 0.35 s; a cone, wave or tube whose mesh
// cannot be built ends it at once, that frame's other pieces unmade. A
// direction of length 0 (or not a number) gives pieces no way to face: they
// are skipped.
//
// PlayHitThrust3          an orange thrust at 0.5 × scale after the delay,
//                         "ef704" and "ef044" with the same delay
// SpawnHitThrust3Blue     two "circle_11" rings (the second 0.08 s later), a
//                         "circle_04" ring, a white streak burst, a blue
//                         thrust, "ef704", "ef933", "ef061", "ef806"
// SpawnThunderThrust      the lightning burst of the catalogue's
//                         SpawnLightningBurst slot (record: scale.x 0.3 ×
//                         scale, rotation.x the angle, value 2 × scale, value2
//                         0; ints[0] 1, the volt registered), then the blue
//                         thrust along the angle
// SpawnSparkStreakBurst   24 "spark_ball" streaks staggered up to 0.2 s,
//                         white for colour 0, else the colour's RGB; alpha
//                         160 .. 239 each
// The AtAngle forms take the direction (sin a, 0, cos a), computed in double.
//
// Main thread only.
#pragma once

#include "effect/effect_resource.h"
#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

class CHitThrust3 : public CSkillEffect {
public:
    CHitThrust3(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, bool blue, float size);
    bool Update(double dt) override;

    EffectResources resources;
    D3DXVECTOR3 position;
    D3DXVECTOR3 direction;
    float size;
    uint32_t ring_count = 0;
    bool blue;

private:
    bool Cones();
    bool Wave();
    bool TubeAndRing();
};

// The unit direction of a horizontal heading, sine and cosine in double.
D3DXVECTOR3 HeadingDirection(float angle);

// The thrust it made (the table holds it), or null.
CHitThrust3* PlayHitThrust3(const D3DXVECTOR3& position, D3DXVECTOR3 direction, float scale, double delay);
CHitThrust3* PlayHitThrust3AtAngle(const D3DXVECTOR3& position, float scale, float angle);
void SpawnHitThrust3Blue(const D3DXVECTOR3& position, float scale, D3DXVECTOR3 direction);
void SpawnHitThrust3BlueAtAngle(const D3DXVECTOR3& position, float scale, float angle);
void SpawnThunderThrust(const D3DXVECTOR3& position, float scale, float angle);
void SpawnSparkStreakBurst(const D3DXVECTOR3& position, int32_t colour, float scale);

}  // namespace efEffect
