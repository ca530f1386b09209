// Wind: the tornado, the drifting tornado with its guide quad, the wind
// sonic (a gust ending in an impact and two flashes), and the wind sheets
// and swirls they are made of.
//
//   CTornado       216 sheets for a height of 36 (six per unit), five per
//                  0.02 / 1.5 s crossed, rising from the foot to the top with
//                  the start angles winding twice round; a core swirl every
//                  0.2 / 1.5 s. Plays "ef077", "ef121". Ends in the first
//                  frame after 1 / 1.5 s in which every sheet is out.
//   CMoveTornado   120 sheets made at once, all sliding 15 d along x with the
//                  invisible guide quad; lives as long as its guide (15 / v s).
//                  Its screen rectangle is the guide's middle 60 %.
//                  Plays "ef940", "ef077b", "ef048", "ef064".
//   CWindSonic     24 swirls every 0.015 s; at 0.3 s the impact (ball hit,
//                  sparks, two circles), then flashes at the 0.2 s boundaries
//                  0.4 and 0.6 s, ending with the second; with rings, two
//                  randomly tilted wind rings every 0.03 s from 0.3 s on.
//                  "ef075b" three times at delay + 0.01, 0.21, 0.41 s.
//
//   SpawnTornadoSheet          upright "wind_00" quad orbiting half a turn a
//                              second, turning once a second
//   SpawnDriftingTornadoSheet  tilted "wind_00" quad in pass 2, a whole turn a
//                              second while the orbit slides by the drift
//   SpawnWindSwirl             camera-facing "wind_03" swirl
//
// Main thread only.
#pragma once

#include "effect/effect_resource.h"
#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace efEffect {

class CTornado : public CSkillEffect {
public:
    CTornado(const D3DXVECTOR3& position, float radius, float height);
    bool Update(double dt) override;

    EffectResources resources;
    double speed = 1.5;
    D3DXVECTOR3 position;
    D3DXVECTOR3 centre;
    float radius;
    float height;
    int32_t spawned = 0;
    int32_t total;
    int32_t sound = 1;
};

class CMoveTornado : public CSkillEffect {
public:
    // A negative start elapsed delays the tornado.
    CMoveTornado(const D3DXVECTOR3& position, float drift, float size, double speed, double start_elapsed);
    bool Update(double dt) override;
    void GetScreenRects(std::vector<EffectScreenRect>* rects) override;

    float size;
    D3DCOLOR colour = 0xA06464C8u;
    std::unique_ptr<CBillboard> guide;
};

class CWindSonic : public CSkillEffect {
public:
    CWindSonic(const D3DXVECTOR3& position, uint8_t rings, float alpha_factor, double start_delay, float size);
    bool Update(double dt) override;

    EffectResources resources;
    double period = 0.3;
    D3DXVECTOR3 position;
    float size;
    int32_t hits = 1;
    int32_t swirls = 0;
    int32_t stage = 0;
    int32_t alpha;
    uint8_t rings;
    uint8_t second_sound;

private:
    D3DCOLOR Faded(int32_t alpha_of_255, D3DCOLOR rgb) const;
};

CWindSonic* CreateWindSonic(const D3DXVECTOR3& position, float scale);
CWindSonic* CreateWindSonicWithRings(const D3DXVECTOR3& position, float scale);

bool SpawnTornadoSheet(const D3DXVECTOR3& point, D3DCOLOR colour, float start_size, float end_size, float orbit,
                       float angle, int32_t pass, double life);
bool SpawnDriftingTornadoSheet(const D3DXVECTOR3& point, float start_size, float end_size, float orbit, float angle,
                               float drift, double life);
CBillboard* SpawnWindSwirl(const D3DXVECTOR3& point, float start_size, float end_size, D3DCOLOR colour, int32_t pass,
                           double life);

// The screen rectangle of a guide quad with each side moved in by 20 % of
// its width or height: the middle 60 %.
EffectScreenRect MiddleOfRect(const CBillboard& guide);
EffectScreenRect WholeRect(const CBillboard& guide);
// Advances a kept guide quad by the step; false when it has ended.
bool AdvanceGuide(CBillboard& guide, double step);

}  // namespace efEffect
