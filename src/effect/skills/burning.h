// The fire bottle, the fire and the moving fire, and the smoke puff that
// feeds them.
//
// CMolotov and CFire share one body (CFireBody, pass 16): each 0.01 s a
// smoke puff rises from the point; each ember interval T an ember
// ("ball_03") hops away until the count n is reached (none when T is 0);
// and while the ring size v is above 0, ground rings with a flaring
// "effect09" band widen round the point: three 0.18 s apart for the fire
// bottle, two 0.1 s apart for the fire. The bottle ends at 0.8 s, the fire
// at 0.5 s. Pieces go to pass 3 with the depth flag, else pass 5.
//
// CMoveFire (pass 16): in the frame in which elapsed reaches 0.01 s a
// "smoke" head with after-images starts from S to F over the travel time D
// ("ef044", "ef064"); each 0.025 s crossed drops a fire smoke at the
// fraction (previous elapsed + 0.025 i) / D of the line (fractions above 1
// lie beyond F on the same line) and the effect ends after the point whose
// fraction reaches 1. A travel time of 0 (or less) drops one point at F
// and ends.
//
// SpawnSmokeCloud / SpawnSmokeCloudOverlay: one "smoke_00" puff that rises
// by k (1 + (5 + 3 r) / 2) while its sideways kick of up to w k is slowed
// and turned back; the overlay never tests depth. A start time below 0
// delays it.
//
// Main thread only.
#pragma once

#include "effect/effect_resource.h"
#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

CBillboard* SpawnSmokeCloud(const D3DXVECTOR3& point, D3DCOLOR colour, float size, double lifetime, bool depth_test,
                            double start, float spread, int32_t pass);
CBillboard* SpawnSmokeCloudOverlay(const D3DXVECTOR3& point, D3DCOLOR colour, float size, double lifetime,
                                   double start, float spread, int32_t pass);

class CFireBody : public CSkillEffect {
public:
    bool Update(double dt) override;

    EffectResources resources;
    D3DXVECTOR3 position;
    float smoke_size;
    float ring_size;
    int32_t rings_made = 0;
    double ember_interval;
    double ember_lifetime;
    float ember_size;
    float hop_size;
    int32_t embers_made = 0;
    int32_t ember_count;
    D3DCOLOR smoke_colour;
    D3DCOLOR ember_colour;
    bool depth;

protected:
    CFireBody(bool fire, const D3DXVECTOR3& position, float ember_size, float hop_size, int32_t ember_count,
              D3DCOLOR smoke_colour, D3DCOLOR ember_colour, bool depth, double ember_interval, double ember_lifetime,
              float smoke_size, float ring_size);

private:
    void Ring(int32_t pass);
    bool fire_;
};

class CMolotov : public CFireBody {
public:
    CMolotov(const D3DXVECTOR3& position, float ember_size, float hop_size, int32_t ember_count, D3DCOLOR smoke_colour,
             D3DCOLOR ember_colour, int32_t unused, double ember_interval, double ember_lifetime, float smoke_size,
             float ring_size);
};

class CFire : public CFireBody {
public:
    CFire(const D3DXVECTOR3& position, float ember_size, float hop_size, int32_t ember_count, D3DCOLOR smoke_colour,
          D3DCOLOR ember_colour, uint8_t depth, double ember_interval, double ember_lifetime, float smoke_size,
          float ring_size);
};

class CMoveFire : public CSkillEffect {
public:
    CMoveFire(const D3DXVECTOR3& start, const D3DXVECTOR3& end, D3DCOLOR colour, double travel, float size);
    bool Update(double dt) override;

    EffectResources resources;
    double travel;
    D3DXVECTOR3 start;
    D3DXVECTOR3 end;
    float size;
    D3DCOLOR colour;
};

void PlayFireBottleSmall(const D3DXVECTOR3& p, float s);
void PlayFireBottle(const D3DXVECTOR3& p, float s);
void PlayFireBottleLarge(const D3DXVECTOR3& p, float s);

}  // namespace efEffect
