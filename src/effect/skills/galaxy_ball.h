// The galaxy ball spell and the two orbs a figure carries.
//
//   CreateGalaxyBall  424 (variant, 3 s), 661 (2 s): a hundred motes stream
//                     into a point 12 above the target, where a core and
//                     four turning discs grow while short bolts crackle
//                     out of them (every 0.3 s at first, every 0.15 s at
//                     full size); at 0.9 of the duration three rings, two
//                     fountains and sixteen lightning strikes hit the
//                     ground around the target. The whole opening is made
//                     at once and held back by start delays.
//   CEnergyBall       679 (effect/catalogue/catalogue_effects.h): motes
//                     converging on the held point, 50 a second, and four
//                     pulsing discs every 0.25 s, in one of seven colour
//                     schemes (any other variant behaves as 2).
//   CMagma            681: a glowing spot that throws eight molten blobs
//                     every 0.1 s.
// The two orbs never end by themselves: their holder moves them with
// SetPosition (later pieces only) and deletes them.
//
// Main thread only.
#pragma once

#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

// Two floats from the base to A, reached at the fraction B[0] of the
// lifetime and held from then on (B[1] is not read); never finished.
bool TrackLerp2Until(float* out, const float* base, double elapsed, double lifetime, EaseFunction ease,
                     const float* a, const float* b);

class CGalaxyBall : public CSkillEffect {
public:
    // Registered in place, started after 0.7 × duration / 3.
    CGalaxyBall(const D3DXVECTOR3& centre, float scale, bool variant, double duration);
    bool Update(double dt) override;

    // The bolts' reach (times the disc size) and their interval e seconds in.
    float CrackleSize(double e) const;
    double CrackleInterval(double e) const;

    double duration;
    D3DXVECTOR3 centre;  // the creator's position raised by 12
    float disc_size;     // 5 × scale
    float grow_fraction = 0.6f;
    float fade_fraction = 0.98f;
    uint8_t variant;
};

void CreateGalaxyBall(const D3DXVECTOR3& position, bool variant, float scale, double duration);

// The energy ball's mote colour and disc colours 0 .. 3 for a variant.
struct EnergyBallScheme {
    D3DCOLOR mote;
    D3DCOLOR discs[4];
};
EnergyBallScheme EnergyBallColours(int32_t variant);

}  // namespace efEffect
