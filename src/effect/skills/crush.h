// Two impacts of the battle screen.
//
// CCrush: a heavy blow that breaks the ground. The animated mesh
// "crush_break" rises out of the floor (decelerating, over the rise time),
// three flared cylinders widen around it, debris is thrown up twice (24
// pieces from a ring at the rise time, 12 from a disc at the burst 0.8 s
// later, with the ring "circle_11" and the sounds "ef060", "ef061"), the mesh
// plays its animation from the burst on and fades out over the half second
// after 1.95 s. Its own Draw (pass 0) does the timed work of the mesh; the
// mesh is given up at 2.45 s by Draw or, when pass 0 is not drawn, by
// Update, and the effect ends with it. "ef073" and "ef060" play at 0.01 s.
//
// CCriticalHit: a critical hit. At construction it starts converging lines
// (CConcentrate); at 0.01 s and again at 0.15 s it flashes a slash and a
// ring quad turned towards the camera, three flares (SpawnCriticalFlash) and
// a spray of sparks (SpawnSparkSpray). The second flash is 20 % larger and
// has no 45-degree roll; the effect ends in its frame.
//
// Main thread only.
#pragma once

#include "effect/effect_resource.h"
#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

class D3DObject;

namespace efEffect {

class CCrush : public CSkillEffect {
public:
    // Pass 0, registered. The creator attaches the mesh (LoadEffectMesh
    // "crush_break", shared under that name); without one the first Update
    // ends it.
    CCrush(const D3DXVECTOR3& position, const D3DXVECTOR3& size);
    // Gives up the mesh reference when it still holds one.
    ~CCrush() override;

    bool Update(double dt) override;
    bool Draw() override;

    // The mesh is given up at rise time + 1.5 + 0.8 s.
    double ReleaseTime() const { return rise_time + 1.5 + 0.8; }

    double animation_clock = 0.0;  // seconds since the burst
    double rise_time = 0.15;
    D3DXVECTOR3 position;
    D3DXVECTOR3 size;  // before the 1.2 enlargement; x also scales every piece
    float yaw;
    float sink;
    uint8_t debris_spawned = 0;
    uint8_t burst_done = 0;
    int32_t sounds_enabled = 1;
    D3DObject* mesh = nullptr;

private:
    void ReleaseMesh();
    void ThrowDebris(int count, bool ring, float rise_speed);
};

// The crush the catalogue makes: registered, with its mesh loaded.
CCrush* CreateCrush(const D3DXVECTOR3& position, const D3DXVECTOR3& size);

class CCriticalHit : public CSkillEffect {
public:
    // Pass 16, registered; holds "recite_0" while it lives.
    CCriticalHit(const D3DXVECTOR3& position, float scale, D3DCOLOR flash_colour, D3DCOLOR flare_colour);

    bool Update(double dt) override;

    EffectResources resources;
    D3DXVECTOR3 position;
    float scale;
    D3DCOLOR flash_colour;
    D3DCOLOR flare_colour;
    int32_t firing_count = 0;

private:
    void Flash();
};

// The three flares of one flash step of the hit (its position, scale and
// flare colour).
void SpawnCriticalFlash(const CCriticalHit& hit);
// The same three flares for any hit of that position, scale and flare colour.
void SpawnCriticalFlash(const D3DXVECTOR3& position, float scale, D3DCOLOR flare_colour);
// 24 "ball_03" sparks flying out from the position over about 1.5 × the
// radius; only the colour's red, green and blue are used.
void SpawnSparkSpray(const D3DXVECTOR3& position, D3DCOLOR colour, float radius);

}  // namespace efEffect
