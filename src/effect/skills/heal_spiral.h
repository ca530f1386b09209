// Healing visuals that climb round the healed point and send heal crosses.
//
//   CHeal        "ef071"; for 0.7 s a double helix (two particles per
//                0.02 s) climbing 5a and closing on the axis: twinkling
//                "cross_00" crosses with the cross flag, else "ball_05"
//                particles (then it ends at 0.7 s). With the cross flag a
//                burst of 32 crosses at 0.7 s, then, with waves, "ef108" and
//                its clock restarts: two heal crosses per 0.05 s, one wave
//                each, ending in the frame of the last wave
//   CSimpleHeal  (effect/catalogue/catalogue_effects.h) for 0.4 s falling
//                twinkling crosses from a sphere 4.5 above the point and two
//                waves of heal crosses 0.1 s apart
//   CHealing     "ef071"; a double spiral of twinkling crosses up to height
//                b until 7/15 s, a burst of 32 from the top, then with waves
//                an end cross with "ef112" (or "ef108" without one) and two
//                heal crosses per 0.05 s of its wave clock
//   CPointCure   "ef70z"; wind discs per 0.03 s until 0.3 s, at 0.4 s 32
//                sparks and a swelling cross (a star and a ring with the
//                star flag) with "ef228" or "ef014" 0.1 s later, and ends
//
// SetPosition moves the point later pieces start from; SetParam3 is the
// alpha setter: the alpha later pieces twinkle toward (CHeal, CSimpleHeal:
// 0 stops the effect at its next update, any other value leaves it be;
// CHealing: 0 also stops it; CPointCure: the alpha byte of its colour).
//
// Main thread only.
#pragma once

#include "effect/effect_resource.h"
#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

class CHeal : public CSkillEffect {
public:
    CHeal(const D3DXVECTOR3& position, D3DCOLOR colour, int32_t, int32_t waves, uint8_t cross, float a, float b);
    void SetPosition(const float* xyz) override;
    void SetParam3(uint32_t alpha) override;
    bool Update(double dt) override;

    EffectResources resources;
    int32_t phase = 0;
    D3DXVECTOR3 position;
    float a;
    float b;
    D3DCOLOR colour;
    D3DCOLOR rgb;
    int32_t alpha;
    bool play_sounds = true;
    int32_t waves;
    int32_t waves_made = 0;
    bool cross;
    bool stopped = false;
};

class CHealing : public CSkillEffect {
public:
    static constexpr double kSpiralEnd = 7.0 / 15.0;

    CHealing(const D3DXVECTOR3& position, float a, D3DCOLOR colour, int32_t, int32_t waves, float end_cross, float s,
             float b);
    void SetPosition(const float* xyz) override;
    void SetParam3(uint32_t alpha) override;
    bool Update(double dt) override;

    EffectResources resources;
    D3DXVECTOR3 position;
    float scale;
    float height;
    float cross_size;
    D3DCOLOR rgb;
    uint32_t alpha;
    bool play_sounds = true;
    double wave_clock = 0.0;
    int32_t waves;
    int32_t waves_made = 0;
    float end_cross;

private:
    void TwinklingCross(const D3DXVECTOR3& at, bool falls);
};

class CPointCure : public CSkillEffect {
public:
    CPointCure(const D3DXVECTOR3& position, D3DCOLOR colour, uint8_t star, float cross_factor, float s);
    void SetPosition(const float* xyz) override;
    void SetParam3(uint32_t alpha) override;
    bool Update(double dt) override;

    D3DXVECTOR3 position;
    float scale;
    D3DCOLOR colour;
    uint8_t star;
    float cross_factor;
};

// The twinkle level a cross's alpha track runs to: ((next mod 127) + 128)
// × alpha / 255 (integer), as a fraction of 255.
float TwinkleLevel(uint32_t next, uint32_t alpha);

}  // namespace efEffect
