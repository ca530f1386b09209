// The web a set trap leaves on the floor, with the ring fountain and the
// web flash that go with it.
//
//   CSetTrap          278 (handed back to the caller, who keeps it): a dark
//                     "circle_02" disc (darkening blend), a "s_spiderweb"
//                     web and a "circle_17" ring lying flat, grown to full
//                     size by 0.3 s and kept there; bright copies of the
//                     web and ring flash at 1 s with "ef107"; SetParam3 (0)
//                     fades the mark out over 0.5 s of active-layer time,
//                     then it ends
//   SpawnWebBurst     279: the web and ring flash up once, six webs spread
//                     0.1 s apart; "ef107", "ef075b", "ef098", "ef103"
//   SpawnRingFountain 280: a wind ring every 0.1 s of the duration, twenty
//                     "ball_03" glows thrown up; "ef600"
//
// The mark keeps its three lasting pieces itself and draws them in its own
// pass with the world transform at identity; the device states and the
// cached world transform are as before when Draw returns.
//
// Main thread only.
#pragma once

#include "effect/billboard.h"
#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <vector>

namespace efEffect {

class CSetTrap final : public CSkillEffect {
public:
    // Registered.
    CSetTrap(const D3DXVECTOR3& position, float size);
    ~CSetTrap() override;
    // 0 starts the fade-out; any other value is ignored.
    void SetParam3(uint32_t value) override;
    bool Update(double dt) override;
    bool Draw() override;

    // Disc, web and ring: the effect's own, never handed to a batcher.
    std::vector<CPrimitive*> pieces;
    double fade_duration = 0.0;
    double fade_elapsed = 0.0;
    D3DCOLOR disc_colour = 0x64FFFFFFu;
    D3DCOLOR mark_colour = 0xC86464C8u;
};

void SpawnRingFountain(const D3DXVECTOR3& position, float size, double duration);
void SpawnWebBurst(const D3DXVECTOR3& position, float scale);

}  // namespace efEffect
