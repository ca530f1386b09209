// The launching blows and the sparkle bursts that trail behind them, and
// the slash, slam and lightning-pillar compositions built from them.
//
// CTwinkleBom (pass 16): two "explo_00" quads swell at a point for the
// whole duration D; from 0.6 D on, each 0.15 D crossed throws twenty
// "ball_02" sparkles outward; ends at 0.9 D (a duration of 0 ends at its
// first update, after its quads).
//
// CUpperHitEx (pass 16): a "circle_11" glow, 24 sparks thrown up (or down),
// a smoke puff when upward, "ef073" "ef060" "ef061" "ef064" "ef933"; then
// each 0.05 s a shrinking twinkle burst on a column that climbs (upward) or
// falls and drifts sideways by the direction a, while "spark_ball" rays
// flash each 0.01 s for the first 0.25 s. Ends in the update whose column
// step reaches u >= 1 (no rays in that frame). CUpperHitEx2 is the tall
// variant: a straight column twice as high with bursts twice as large,
// smoke always, "ef803" and "ef077" as well.
//
// The compositions read the catalogue's record: position, scale S,
// direction value a (rotation.x), length L (value) and delay W (value2);
// SpawnGroundSlamVolt answers its registered lightning volt, the others
// nothing.
//
// Main thread only.
#pragma once

#include "effect/catalogue/effect_param.h"
#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

class CTwinkleBom : public CSkillEffect {
public:
    CTwinkleBom(const D3DXVECTOR3& position, D3DCOLOR colour, float spread, double duration, float size);
    bool Update(double dt) override;

    double duration;
    D3DXVECTOR3 position;
    float size;
    D3DCOLOR colour;
    float spread;
    bool started = false;
};

class CUpperHitEx : public CSkillEffect {
public:
    CUpperHitEx(const D3DXVECTOR3& position, int32_t unused, uint8_t upward, uint8_t orange, float direction,
                float size);
    bool Update(double dt) override;

    D3DXVECTOR3 position;
    float direction;
    float size;
    int32_t steps = 0;
    bool upward;
    bool orange;
};

class CUpperHitEx2 : public CSkillEffect {
public:
    CUpperHitEx2(const D3DXVECTOR3& position, int32_t unused, uint8_t blue, float size);
    bool Update(double dt) override;

    D3DXVECTOR3 position;
    float size;
    int32_t steps = 0;
    bool blue;
};

void SpawnUpperSlashRays(const EffectParam& record);
void SpawnSideSlashRays(const EffectParam& record);
void SpawnStoneBurst(const EffectParam& record);
void SpawnGroundSlam(const EffectParam& record);
// Answers its registered lightning volt (effect/skills/thunder.h).
CEffect* SpawnGroundSlamVolt(const EffectParam& record);
void SpawnUpperLightning(const EffectParam& record);

}  // namespace efEffect
