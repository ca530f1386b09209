// A character's picture over the battle screen (pass 8, drawn in the
// frame's overlay step).
//
//   CCutIn   picture N (and an optional picture N2 behind it) drawn round the
//            screen centre in screen pixels, a 1024-pixel-high picture at
//            scale 1 times the display scale, with a ten-step motion trail
//            (one step per 1/15 s; older steps paler, tinted and at 0.4 of
//            the alpha). Pictures 10 and 90 slide: in from off-screen along
//            a slant in 0.267 s, a 0.6 s drift, out in 0.267 s while they
//            burn to white and two scrolling "cutin" streak planes (and one
//            "effect06" plane) cross the screen, and they end at 1.8 s.
//            Any other picture stays until the effect table is cleared.
//            Sounds: "ef70z2", then "ef906" and "ef907" 0.9 s later; without
//            the sound flag "ef720". An alpha factor of 0, or a picture 1
//            that did not load, draws nothing.
//   CreateCutIn  a sounding or silent cut-in on layer 2 at the centre
//
// Picture files (CutInPictureName): without a letter "effect\cut%03d"
// ("effect\cut%04d" from 1000); with letter index L "effect\cutin%02d%c"
// with 'a' + L (three and four digits from 100 and 1000). A letter index
// outside 0 to 25 names no letter: the first picture then takes the form
// without one, the second the letter form with its letter left out.
//
// Main thread only.
#pragma once

#include "effect/effect_resource.h"
#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class D3DTexture;

namespace efEffect {

std::string CutInPictureName(int32_t number, int32_t letter, bool second);

class CCutIn : public CSkillEffect {
public:
    static constexpr int kTrail = 10;

    CCutIn(int32_t number, int32_t letter, int32_t second, float alpha_factor, const D3DXVECTOR3& position,
           const float (&scale)[2], int32_t, uint8_t mirror, uint8_t sound);
    ~CCutIn() override;
    bool Update(double dt) override;
    bool Draw() override;

    float display_scale;
    float picture_scale[2][2] = {{1.0f, 1.0f}, {1.0f, 1.0f}};
    float offset[2][2] = {};
    float tint[3] = {1.0f, 1.0f, 1.0f};
    float alpha_factor;
    bool mirror;
    bool streak = true;
    EffectResources resources;
    D3DTexture* pictures[2] = {};
    std::unique_ptr<C2DPlane> planes[2];
    double trail_interval = 1.0 / 15.0;
    int32_t trail_length = kTrail;
    D3DXVECTOR3 positions[2][kTrail];
    float slot_scales[2][kTrail][2];
    float flash = 0.0f;
    float plane_depth = 5.0f;
    // The slide: per segment a duration and an easing (null: hold the key).
    std::vector<double> durations;
    std::vector<EaseFunction> easings;
    std::vector<D3DXVECTOR3> keys[2];
    std::vector<float> flashes;

private:
    void Load(int slot, const std::string& name);
    void SetUpSlide(D3DXVECTOR3 d1, D3DXVECTOR3 d2);
    void DrawPicture(int picture, const D3DVIEWPORT9& viewport, float aspect, const RECT& source);
};

void CreateCutIn(int32_t number, int32_t letter, float scale, int32_t mirror, uint8_t sound);

}  // namespace efEffect
