// Two large area spells over a ground point, each a timeline of pieces other
// effects make (rising rocks, ball blasts, explosion sheets, bolts):
//
//   CCatastrophe  rocks burst out of the ground around the point every 0.03 s
//                 until 4.4 s, blasts (alternating their form) and three
//                 explosion sheets every 0.1 s from 0.55 to 6.0 s, a rumble
//                 at 2.0 and 4.0 s (at most one a frame); ends at 7.5 s.
//   CTempest      an animated tornado mesh fades in from its top over its
//                 first two seconds (from 0.8 s), the field darkens, a ring
//                 of bolts strikes it every 0.2 s and rocks rise around it
//                 every 0.1 s (a field that does not follow the scale); from
//                 5.8 s it vanishes from the foot up and at 7.0 s it ends.
//                 Without its mesh it shows and plays nothing and ends in
//                 its first frame.
//
// Periodic steps count every period crossed, so a long frame makes as many
// pieces as a run of short ones. Both hold the effect camera animation for
// their whole life and leave a field fade back to full brightness when they
// go.
//
// Main thread only.
#pragma once

#include "effect/effect_resource.h"
#include "effect/skill_effect.h"

#include <cstdint>

namespace efEffect {

class CCatastrophe : public CSkillEffect {
public:
    // Keeps "explo_16" loaded for its explosions; takes the camera animation.
    CCatastrophe(D3DXVECTOR3 position, float scale);
    ~CCatastrophe() override;

    bool Update(double dt) override;

    EffectResources resources;
    D3DXVECTOR3 position;
    float scale;
    int32_t blast_counter = 0;  // its lowest bit is the next blast's form
};

class CTempest : public CSkillEffect {
public:
    // Loads the shared "eftest_tornad" mesh fully transparent, places and
    // animates it and plays "ef077b" (nothing without the mesh); takes the
    // camera animation either way.
    CTempest(const D3DXVECTOR3& position, float scale);
    ~CTempest() override;

    bool Update(double dt) override;

    EffectMesh mesh;
    D3DXVECTOR3 position;
    float scale;
    float radius = 0.0f;  // half the box's ground diagonal, scaled
    float height = 0.0f;  // the box's height, scaled
};

// Catalogue numbers 426 and 427 at the record's position and scale S.
CCatastrophe* CreateCatastrophe(const D3DXVECTOR3& position, float s);
CTempest* CreateTempest(const D3DXVECTOR3& position, float s);

}  // namespace efEffect
