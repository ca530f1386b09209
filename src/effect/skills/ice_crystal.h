// Ice spikes, the ice crystal and the quill bomb.
//
// SpawnIceSpikes (P, size S, ring factor f, yaw, tilt m, spread R, delay d):
// nine ice spikes (effect/skills/glaciation.h) at P and on a plus and its
// diagonals of R (the diagonals R/2 along each axis), 4 S (0.9 .. 1.1) wide,
// shooting to 24 S within the first 15 % of their 0.8 - 0.01 k s, the outer
// ones leaning out by m / 14 and all turned about the vertical by the yaw;
// each with two pairs of wind rings of 7 f (none for f <= 0), a foot glow,
// two glows and a heal cross up the spike; everything starts after d.
// Plays "ef376", "ef051" after d and "ef095", "ef376" after d + 0.8, and
// answers 0.8 (the longest spike's life). A spike whose mesh cannot be
// built is left out; its glows and cross still show.
//
// SpawnIceSpikeStack (P, scale, d): five waves 4 apart upwards, 0.1 s apart,
// of scale / 2 (the first 1.5 times as big and leaning 2.5), without their
// own rings but with two pairs of 23.8 (scale / 2) each; "ef806", "ef803"
// when the first wave's spikes break.
//
// CCrushIce (pass 16; holds "ice_00", "cross_00", "wind_00"; foot, axis,
// width z, end time, large): "ef376", "ef051" at 0.01 s; at the first 0.01 s
// tick, once, a crystal growing along the axis to 3 z that breaks at the end
// time, two pairs of wind rings of 3.5 z, and twice a foot glow, two glows
// and a heal cross along the crystal. Ends at the end time (at once when it
// has passed), the large form with "ef095", "ef376", "ef806" (z >= 0.6) and
// "ef803" (z >= 0.8).
//
// CQuillBomb (pass 16; fuse F, size z): three blue "s_ring0" rings slide in
// from 6 z to the spot within the first fifth of the fuse and turn violet
// between 0.2 F and 0.5 F; a second ring at 0.2 F; at 0.3 F 32
// CQuillBombFire (blue for odd i, violet for even, the inner partner sharing
// the outer one's colour) and seven crystals round the spot, each waiting
// its own delay (0.30 F .. 0.82 F) and breaking F after that moment, only
// the large centre one with its sounds; "ef063", "ef064", "ef077" and it
// ends. CQuillBombFire: glowing puffs every 0.05 s for its duration.
//
// Main thread only.
#pragma once

#include "effect/easing.h"
#include "effect/effect_resource.h"
#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

// √(x / 0.15) up to 0.15, then 1.
inline constexpr EaseFunction EaseSqrtFirst15 = EaseSqrtWithin15;

double SpawnIceSpikes(const D3DXVECTOR3& position, float size, float ring_factor, float yaw, float tilt,
                      float spread, double delay);
void SpawnIceSpikeStack(const D3DXVECTOR3& position, float scale, double delay);

class CCrushIce : public CSkillEffect {
public:
    CCrushIce(const D3DXVECTOR3& position, const D3DXVECTOR3& axis, float size, double end_time, bool large);
    bool Update(double dt) override;

    EffectResources resources;
    double end_time;
    D3DXVECTOR3 position;
    D3DXVECTOR3 axis;
    float size;
    int32_t made = 0;
    bool large;

private:
    void Make();
};

class CQuillBomb : public CSkillEffect {
public:
    CQuillBomb(const D3DXVECTOR3& position, float size, double fuse);
    bool Update(double dt) override;

    double fuse;
    D3DXVECTOR3 position;
    float size;
};

class CQuillBombFire : public CSkillEffect {
public:
    CQuillBombFire(const D3DXVECTOR3& position, float size, double duration, D3DCOLOR colour);
    bool Update(double dt) override;

    double duration;
    D3DXVECTOR3 position;
    float size;
    D3DCOLOR colour;
};

// The quill bomb's crystals: angle of the offset (none for the centre),
// start delay as a fraction of the fuse, size as a factor of z, large.
struct QuillCrystal {
    bool centre;
    float angle;
    double delay;
    float size;
    bool large;
};
extern const QuillCrystal kQuillCrystals[7];

}  // namespace efEffect
