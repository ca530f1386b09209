// Concentration lines, smoke, smoke balls, explosions and status puffs:
// effects that draw nothing themselves (pass 16) and emit particles on a
// fixed step, floor(elapsed / step) - floor((elapsed - dt) / step) spawns an
// update (a long frame makes several, a step of 0 none). Each holds the
// textures its particles use while it lives.
//
//   | class        | emits each step                          | ends              |
//   |--------------|------------------------------------------|-------------------|
//   | CConcentrate | one streak radiating from the point      | elapsed ≥ duration|
//   | CSmoke       | one "smoke" puff on a ring widening from | elapsed ≥ 0.6 s   |
//   |              | R0 to Z over 0.6 s, thrown out and pulled|                   |
//   |              | in, lifting late, darkening as it ages   |                   |
//   | CSmokeBall   | a smoke burst 1 .. 4 out (step 0.02 / T),| elapsed ≥ 1 / T   |
//   |              | light and dark in turn; "ef072"          |                   |
//   | CExplode     | four "explo_00" puffs on a disc or ball  | after its first   |
//   |              | (step 0.1 s, spherical 0.05 s) growing   | puffs, elapsed ≥  |
//   |              | from R0 to R1 (R1 the largest float:     | duration; at once |
//   |              | every update, a filled disc of R0)       | when duration is 0|
//   | CBatStatus   | smoke falling onto the unit until 0.7 s, | elapsed ≥ 1.2 s   |
//   |              | then rising bubbles (step 0.04 s);       |                   |
//   |              | "ef072", "ef098"                         |                   |
//
// SpawnExplosion: two ground rings, two smokes started 0.2 s in, an
// explosion of end radius s lasting min(0.8, 0.1 s), "ef060" and "ef061".
// The status spawners pair a smoke (when its height h is above 0) with a
// CBatStatus; the bursts add ball fountains (the catalogue's
// SpawnBallFountain slot: colours[0] colour, values size and delay, ints[0]
// pass) at 0, 0.3 and 0.6 s.
//
// Main thread only.
#pragma once

#include "effect/effect_resource.h"
#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cfloat>
#include <cstdint>
#include <optional>

namespace efEffect {

class CConcentrate : public CSkillEffect {
public:
    CConcentrate(const D3DXVECTOR3& position, D3DCOLOR colour, int32_t pass, double duration, double step,
                 float length, float width);
    bool Update(double dt) override;

    EffectResources resources;
    double duration;
    double step;
    D3DXVECTOR3 position;
    float length;
    float width;
    D3DCOLOR colour;
    int32_t streak_pass;
};

class CSmoke : public CSkillEffect {
public:
    CSmoke(const D3DXVECTOR3& position, float size, D3DCOLOR colour, const D3DXVECTOR3* drift, double step,
           float size_factor, float start_radius);
    bool Update(double dt) override;

    EffectResources resources;
    D3DXVECTOR3 position;
    float size_factor;
    double step;
    float start_radius;
    float size;
    D3DCOLOR colour;
    int32_t alpha;
    std::optional<D3DXVECTOR3> drift;
};

class CSmokeBall : public CSkillEffect {
public:
    CSmokeBall(const D3DXVECTOR3& position, double speed);
    bool Update(double dt) override;

    EffectResources resources;
    D3DXVECTOR3 position;
    D3DCOLOR light = 0x00F0F0F0u;
    D3DCOLOR dark = 0x00B4B4B4u;
    double speed;
    bool alternate = false;
};

// The end radius that means no growth.
constexpr float kNoGrowth = FLT_MAX;

class CExplode : public CSkillEffect {
public:
    CExplode(const D3DXVECTOR3& position, float end_radius, bool spherical, D3DCOLOR colour, int32_t billboard_mask,
             bool depth_test, double duration, float puff_size, float start_radius);
    bool Update(double dt) override;

    EffectResources resources;
    double duration;
    D3DXVECTOR3 position;
    float puff_size;
    float start_radius;
    float end_radius;
    bool spherical;
    D3DCOLOR colour;
    int32_t billboard_mask;
    int32_t puff_count = 0;
    double step;
    bool depth_test;

private:
    void Puff(const D3DXVECTOR3& at);
};

class CBatStatus : public CSkillEffect {
public:
    CBatStatus(const D3DXVECTOR3& position, D3DCOLOR smoke_colour, D3DCOLOR bubble_colour, int32_t bubble_pass);
    bool Update(double dt) override;

    EffectResources resources;
    D3DXVECTOR3 position;
    D3DCOLOR smoke_colour;
    D3DCOLOR bubble_colour;
    int32_t bubble_pass;
};

void SpawnExplosion(const D3DXVECTOR3& p, D3DCOLOR colour, float s);
void SpawnSmokeEffect(const D3DXVECTOR3& p, D3DCOLOR colour, float s);
bool SpawnSmokeColumn(const D3DXVECTOR3& p, D3DCOLOR colour, float s, const D3DXVECTOR3* drift, double start);
CBatStatus* SpawnStatusPuff(const D3DXVECTOR3& p, D3DCOLOR colour, float h, float z, D3DCOLOR bubble_colour,
                            int32_t bubble_pass);
CBatStatus* SpawnStatusBurst(const D3DXVECTOR3& p, D3DCOLOR colour, float h, float z, D3DCOLOR bubble_colour,
                             int32_t bubble_pass);
CBatStatus* SpawnDarkStatusBurst(const D3DXVECTOR3& p, float z);
CBatStatus* SpawnYellowStatusBurst(const D3DXVECTOR3& p, float z);
void SpawnRainbowStatus(const D3DXVECTOR3& p, float z);

}  // namespace efEffect
