// Sword hits that end in a slash line.
//
// CTeskSkill1 (pass 16): each 0.04 s one "ball_03" bar (pass 5, 0.2 s)
// that starts as a sliver 6 units tall and flattens into a bar 2 W wide at
// the given tilt; ends in the frame of its third bar, without the further
// bars of that frame.
//
// PlaySwordHit puts a sparkle, hit sparks and flashes (or, for the
// grey-blue variant, the spark impact instead), 32 glows and a slash line
// at the point. PlaySwordHitSmall / Large take a scale of exactly 0 as 6 /
// 12; the large one adds 24 spark slashes, rings, "ef061" and "sb006".
// PlayBlueSlashHit is the fixed-size blue hit.
//
// Main thread only.
#pragma once

#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

class CTeskSkill1 : public CSkillEffect {
public:
    CTeskSkill1(const D3DXVECTOR3& position, D3DCOLOR colour, float rotation, float width);
    bool Update(double dt) override;

    static constexpr int kBars = 3;
    D3DXVECTOR3 position;
    float width;
    D3DCOLOR colour;
    float rotation;
    int32_t bars = 0;
};

void PlayBlueSlashHit(const D3DXVECTOR3& p);
void PlaySwordHit(const D3DXVECTOR3& p, uint8_t variant, float s, float width, float rotation);
void PlaySwordHitSmall(const D3DXVECTOR3& p, uint8_t variant, float s);
void PlaySwordHitLarge(const D3DXVECTOR3& p, uint8_t variant, float s);

}  // namespace efEffect
