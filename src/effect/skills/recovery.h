// The recovery signs: a cured status, a revival and a blessing.
//
// CCureBadStatus (pass 16): "ef109" at once; per 0.04/1.7 s tick (three
// times as many when the spread is above 1) a "cross_00" and a "ball_03"
// after-image billboard rise spinning three turns, from a ball of radius
// 4 z round the unit (z a quarter of the scale), or with a spread above 1
// from a disc of that radius, all raised by 2.8 z; black pieces draw on
// pass 2, any other colour on pass 5. It ends at 0.7/1.7 s.
//   SpawnCureSparkle   a white CCureBadStatus
//   SpawnCureShower    60 falling "ball_02" streaks 0.01 s apart, then a
//                      white CCureBadStatus 0.6 s later
//
// CRevival (pass 16): two "effect01" light beams shoot down 12 s at once
// with "ef107"; "cross_00" crosses rain every 0.02 s until 1.0 s; at 1.2 s
// a large heal cross (heal size above 0) and n bursts of heal-cross pairs
// 0.05 s apart with "ef108" and "ef112" (none of them for n = 0; a record
// asks for at most kMostCrossBursts, the creator logs the cut); from
// 1.2 s a pair of wind rings per 0.1 s tick, ending with the tenth pair.
//
// CFortune (pass 16): on its first run two "effect01" beams turning from
// the first colour to the second and "ef107"; "cross_00" crosses rain every
// 0.02 s until 0.4 s, each coloured between the two tints (a colour byte
// plus 0.3; a channel at or above 1 gives 255), alpha always 0xC8; ends in
// the first frame past 0.4 s.
//   SpawnFortuneTrio   three CFortune: red at once, blue 0.3 s and olive 0.6 s late
//   SpawnCrossBurst    a "circle_11" flash, a heal cross and 32 small
//                      crosses flying out towards the camera, "ef906" and
//                      "se070"
//
// A refused piece gets no texture, tracks or further draws.
//
// Main thread only.
#pragma once

#include "effect/effect_resource.h"
#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

class CCureBadStatus : public CSkillEffect {
public:
    CCureBadStatus(const D3DXVECTOR3& position, float scale, D3DCOLOR colour, float spread);
    bool Update(double dt) override;

    static constexpr double kTick = 0.04 / 1.7;
    static constexpr double kEnd = 0.7 / 1.7;

    EffectResources resources;
    D3DXVECTOR3 position;
    float size;  // a quarter of the scale
    float spread;
    D3DCOLOR colour;
    bool coloured;
};

class CRevival : public CSkillEffect {
public:
    CRevival(const D3DXVECTOR3& position, float scale, int32_t cross_bursts, float heal_size, bool bright);
    bool Update(double dt) override;

    static constexpr int32_t kRings = 10;
    // Every burst is two live crosses: a count from a record is held here.
    static constexpr int32_t kMostCrossBursts = 64;

    D3DXVECTOR3 position;
    float scale;
    int32_t rings = 0;
    int32_t cross_bursts;
    float heal_size;
    bool bright;
};

class CFortune : public CSkillEffect {
public:
    CFortune(const D3DXVECTOR3& position, float scale, D3DCOLOR first_colour, D3DCOLOR second_colour,
             double beam_lifetime);
    bool Update(double dt) override;

    // The crosses' colour byte of a tint channel blended by v.
    static uint8_t TintByte(float first, float second, float v);

    double beam_lifetime;
    D3DXVECTOR3 position;
    float scale;
    D3DCOLOR first_colour;
    D3DCOLOR second_colour;
    float first_tint[4];
    float second_tint[4];
    bool started = false;
};

void SpawnCureSparkle(const D3DXVECTOR3& position, float scale);
void SpawnCureShower(const D3DXVECTOR3& position, float scale);
void SpawnFortuneTrio(const D3DXVECTOR3& position, float scale);
void SpawnCrossBurst(const D3DXVECTOR3& position, float scale);

}  // namespace efEffect
