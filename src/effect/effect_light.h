// Screen-wide and light effects the large spells leave in the scene:
//   CScreenFade  fills the screen with one colour whose alpha rises, holds and
//                falls (pass 8, drawn in the frame's overlay step);
//   CFieldFade   a timer the large spells leave behind when they end; it
//                draws and changes nothing;
//   CLight       a point light an effect adds to the scene, its range and
//                attenuations following a level (0 .. 1) times its radius;
//   CAutoLight   drives one CLight through a fade-in, a hold and a fade-out.
// ApplyEffectLights gives every live effect light a device light index and
// sets it on the device each frame; index 0 belongs to the scene and is
// never taken.
//
// Main thread only.
#pragma once

#include "effect/easing.h"
#include "effect/effect_step.h"
#include "effect/skill_effect.h"

#include <cstdint>
#include <vector>

namespace efEffect {

class CScreenFade : public CSkillEffect {
public:
    // Alpha rises over the first `fade_in_end` of the duration and falls
    // from `fade_out_start` (both fractions of the duration).
    static CScreenFade* Create(D3DCOLOR colour, double duration, double fade_in_end, double fade_out_start);

    bool Update(double dt) override;
    bool Draw() override;
    // The fill colour at the current elapsed time.
    D3DCOLOR FillColour() const;

    double duration;
    D3DCOLOR colour;
    int alpha;
    BillboardTrack alpha_track;

private:
    CScreenFade(D3DCOLOR colour, double duration, double fade_in_end, double fade_out_start);
};

class CFieldFade : public CSkillEffect {
public:
    // None when both the duration and the wait time are 0.
    static CFieldFade* Create(double duration, float end_level, double wait);

    bool Update(double dt) override;

    double wait;
    double duration;
    float start_level = 1.0f;
    float end_level;

private:
    CFieldFade(double duration, float end_level, double wait);
};

class CLight : public CSkillEffect {
public:
    // A dark point light (no range) of the colour at the position, on the
    // effect light list.
    CLight(const D3DXVECTOR3& position, const D3DCOLORVALUE& colour, float radius, double fade_in);
    // Leaves the list and switches its device light off.
    ~CLight() override;

    bool Update(double dt) override;

    EffectLight device_light;
    float radius;
    float attenuation2_factor = 1.0f;
    float level = 0.0f;
    double fade_in;
    double fade_out = 0.0;  // 0 while it has not started
    bool dying = false;
    EaseFunction ease = EaseLinear;
};

class CAutoLight : public CSkillEffect {
public:
    CAutoLight(CLight* light, double on_time, double fade_out);
    // Alive until the on-time; then hands the fade-out to the light, which
    // dims from the level it reached and ends by itself.
    bool Update(double dt) override;

    CLight* light;  // not owned
    double on_time;
    double fade_out;
};

// The auto light (its light made with it).
CAutoLight* CreateAutoLight(const D3DXVECTOR3& position, float r, float g, float b, float a, float radius,
                            double fade_in, double hold, double fade_out);

// Every live effect light, in creation order.
const std::vector<CLight*>& EffectLights();

// Sets each effect light on the device at its index, finding a free index
// (from 1, below the device's active-light limit) for a light without one;
// a light that finds none gives no light this frame and tries again next.
void ApplyEffectLights();

}  // namespace efEffect
