// The fire storm: a pillar of fire in an orange or a blue scheme, and the
// smoke, ember and wisp spawners it is made of.
//
// CFireStorm (pass 16; s its scale, total = (int)(36 s) spiral steps):
//   first run     three flat "effect06" cylinder flashes 0.1 s apart and
//                 "ef077", "ef933", "ef803", "ef063", "ef064", "ef072"
//   every 0.02 s  five spiral steps (never past the total), each three
//                 "wind_00" wisps circling a point that climbs to 12 s while
//                 turning twice round the centre; three smoke puffs rising
//                 12 s from the base
//   every 0.1 s   an ember burst on a ring 6 s .. 8.4 s out, six at most
// It ends once elapsed passes total / 250 + 0.4 s.
//
// SpawnRisingSmoke  one "smoke_00" puff (pass 5) rising by `rise`, growing to
//                   2.4 times its size, stretched upwards by `stretch`
// SpawnEmberBurst   a "ball_05" glow shooting up to the height and eight
//                   "ball_02" embers thrown out and falling (gravity 30)
// SpawnOrbitWisp    one "wind_00" world quad circling the centre half a turn
//                   a second of its lifetime, mirrored at random, growing,
//                   turning a turn a second of its lifetime
// CreateFireStormSmall  an orange storm of the record's scale / 7
//
// Main thread only.
#pragma once

#include "effect/catalogue/effect_param.h"
#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

class CFireStorm : public CSkillEffect {
public:
    CFireStorm(const D3DXVECTOR3& position, bool blue, float scale);
    bool Update(double dt) override;

    static constexpr uint32_t kEmberBursts = 6;

    D3DXVECTOR3 position;
    float scale;
    float width;
    float height;
    int32_t steps_done = 0;
    int32_t steps_total;
    uint32_t ember_bursts = 0;
    bool blue;
    bool started = false;

private:
    void Open();
    void Step();
    void Puff();
    void Embers();
};

CFireStorm* CreateFireStormSmall(const EffectParam& record);
CBillboard* SpawnRisingSmoke(const D3DXVECTOR3& position, D3DCOLOR colour, double lifetime, float base_size, float rise,
                             float stretch);
void SpawnEmberBurst(const D3DXVECTOR3& position, bool blue, float size, float height, double glow_lifetime);
CPrimitive* SpawnOrbitWisp(const D3DXVECTOR3& centre, D3DCOLOR colour, float start_size, float end_size, float radius,
                           float start_angle, int32_t pass, double lifetime);

}  // namespace efEffect
