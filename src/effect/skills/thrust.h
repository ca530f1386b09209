// Thrust and spin hits.
//
// CHitThrust2 (pass 16; holds "ball_02", "explo_00", "circle_11",
// "effect06", "effect09"; plays "ef704" and "ef933" when made): two cones
// open behind the point along the direction once elapsed reaches 0.005 s;
// narrowing rings run forward along the line every 0.045 s (also in the
// frame that ends it); every 0.035 s a spike with a ring shoots out, while
// fewer than four spikes existed when the frame began. Ends in the frame in
// which elapsed reaches 0.35 s. Variant 0 is orange, any other blue.
//
// CRotateHit (pass 16): two "effect01" bands (0.6 s) turning in opposite
// senses round the vertical axis, made at once; a "wind_00" disc above the
// point each 0.025 s of its lifetime. Ends in the frame in which elapsed
// reaches the lifetime (a lifetime below 0.025 s makes no disc).
//
// SpawnWindDisc: one growing "wind_00" quad (pass 5, depth test), facing
// along the axis when one is given, else flat; fade in to 0.3, out from 0.7.
// SpawnSparkSlashBurst: 24 white spark slashes round the record's position
// (staggered by up to 0.2 s), "ef061" and "sb006". PlayIceThrust: 12 ice
// shards, "ef703", "ef095", the slash burst and a blue thrust along x by the
// record's heading. PlaySpinHitSmall / PlaySpinHitGlow: sounds and a spin
// hit (the glow one with 16 ball glows round the point through the
// catalogue's SpawnBallGlow slot: values first size, second size, lifetime,
// start elapsed; ints[0] flag).
//
// Main thread only.
#pragma once

#include "effect/catalogue/effect_param.h"
#include "effect/effect_resource.h"
#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

class CHitThrust2 : public CSkillEffect {
public:
    CHitThrust2(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, uint8_t variant, float scale);
    bool Update(double dt) override;

    EffectResources resources;
    D3DXVECTOR3 position;
    D3DXVECTOR3 direction;
    float scale;
    int32_t spike_count = 0;
    uint8_t variant;
    bool cones_made = false;

private:
    void Cones();
    void Ring();
    void Spike();
};

class CRotateHit : public CSkillEffect {
public:
    CRotateHit(const D3DXVECTOR3& position, D3DCOLOR colour, double lifetime, float scale);
    bool Update(double dt) override;

    D3DXVECTOR3 position;
    float scale;
    D3DCOLOR colour;
    double lifetime;
};

CPrimitive* SpawnWindDisc(const D3DXVECTOR3& point, float rotation, D3DCOLOR colour, const D3DXVECTOR3* axis,
                          double lifetime, float start_size, float end_size);
int SpawnSparkSlashBurst(const EffectParam& record);
// Answers the thrust it made, which the catalogue hands back.
CHitThrust2* PlayIceThrust(const EffectParam& record);
void PlaySpinHitSmall(const D3DXVECTOR3& p);
void PlaySpinHitGlow(const D3DXVECTOR3& p);

}  // namespace efEffect
