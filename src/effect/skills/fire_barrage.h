// Falling stones, the fire barrage and the blasts it sets off.
//
//   CCatasStone   a loaded mesh (folder kind 20, shared by name) moved along
//                 y + u² × fall while it turns about y (u = elapsed /
//                 duration); hidden (scale 0) until its first update; a mesh
//                 that fails to load ends it at its first update
//   CSpFire       one flaming "smoke" streak flying straight from `distance`
//                 along the angle to its target (the position, z - 1) with a
//                 fire puff every 0.025 s; "ef064", "ef063"
//   CSpecialFire  "ef147", "ef148"; a CSpFire per 0.015 s until 1.6 s, from
//                 0.8 s to 2.0 s per 0.05 s a fire blast (small first, then
//                 alternating) and an explosion sheet over a disc with
//                 "ef061" or "ef803"; "ef077b" at 2.0 s; ends at 3.2 s and
//                 starts a 1 s field fade when it goes
//   CreateSpecialFire  the barrage below the camera's look-at point
//   SpawnExplosionSprite  two "explo_16" 4 × 4 sheets (passes 2 and 5)
//   SpawnFireBlast        a "ball_05" pillar and a "circle_02" flash; big:
//                         two stone debris sprays and a CExplode; small:
//                         eight "ball_02" sparks and a "circle_10" ring
//   SpawnDebrisParticles  textured particles on ballistic paths
//
// Main thread only.
#pragma once

#include "effect/catalogue/effect_param.h"
#include "effect/effect_resource.h"
#include "effect/skill_effect.h"
#include "effect/skills/fire.h"

#include "platform/d3dx9.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace efEffect {

class CCatasStone : public CSkillEffect {
public:
    CCatasStone(const char* mesh_name, const D3DXVECTOR3& scale, const D3DXVECTOR3& position, float fall, float spin,
                double duration);
    bool Update(double dt) override;

    EffectMesh mesh;
    double duration;
    D3DXVECTOR3 start;
    D3DXVECTOR3 current;
    D3DXVECTOR3 scale;
    float fall;
    float start_angle;
    float angle;
    float spin;
};

class CSpFire : public CFireProjectile {
public:
    CSpFire(const D3DXVECTOR3& position, float size, float angle, double duration, float distance, int32_t = 0);
    bool Update(double dt) override;
};

class CSpecialFire : public CSkillEffect {
public:
    CSpecialFire(D3DXVECTOR3 position, float scale, float angle);
    ~CSpecialFire() override;
    bool Update(double dt) override;
    void GetScreenRects(std::vector<EffectScreenRect>* rects) override;

    std::unique_ptr<CBillboard> guide;
    EffectResources resources;
    D3DXVECTOR3 position;
    float scale;
    float angle;
    int32_t blasts = 0;
};

CSpecialFire* CreateSpecialFire(const EffectParam& record);

bool SpawnExplosionSprite(const D3DXVECTOR3& position, double life, float size, uint8_t depth_test,
                          double start_elapsed);
bool SpawnFireBlast(const D3DXVECTOR3& position, bool big, double life, float size, float height,
                    uint8_t depth_test);
bool SpawnDebrisParticles(const char* texture, const D3DXVECTOR3& position, float size_base, float spread,
                          float lift, D3DCOLOR colour, int32_t pass, int32_t count, uint8_t depth_test, double delay);

}  // namespace efEffect
