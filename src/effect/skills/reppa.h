// The burst slash and the impact bursts: a delayed one-shot burst at a
// target, a spinning wind blade thrown from a source to a target, and the
// blade with the hit it sets off on arrival.
//
// CReppa (pass 16, registered): nothing until its start delay has run out;
//   then, in its first Update, three "circle_11" (2.2 S, 0.05 s apart) and
//   two "circle_04" (2.6 S, 0.08 s apart) flashes, "ef933", "ef044",
//   "ef703", "sb020", a sparkle of S, three "circle_30" (1.6 S, 0.05 s
//   apart), 24 ground sparks of 1.4 S and 32 "ball_02" specks drifting out
//   within 0.8 S (each up to 0.2 s late); it ends in that same frame.
// SpawnWindSpin: one flat "wind_00" blade of size s that slides from `from`
//   to `to` over L seconds while it turns three times backwards about a
//   point half its size off its centre, fading in over the first tenth of
//   its life and out over the last. It never takes a heading from the two
//   points, so a source on the target only spins in place; a lifetime of 0
//   ends the blade on its first update.
// SpawnImpactBurst: the hit at B after d (big: the spark impact with
//   thunder and rings; else a ball burst, sparks, shine flashes, rings and
//   "ef061", "ef044", "sb020", orange-pink or blue), then a blade from A
//   that flies exactly d and "ef907" at once.
// SpawnImpactBurstBlue: the blue hit; a size of 0 means 5.
//
// Main thread only; the batchers and the effect table own every piece.
#pragma once

#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

namespace efEffect {

class CReppa : public CSkillEffect {
public:
    CReppa(const D3DXVECTOR3& position, float size, double start_delay);
    bool Update(double dt) override;

    D3DXVECTOR3 position;
    float size;
};

void SpawnWindSpin(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float size, D3DCOLOR colour, double lifetime,
                   double delay);
void SpawnImpactBurst(const D3DXVECTOR3& source, const D3DXVECTOR3& target, float size, bool blue, bool big,
                      double delay);
void SpawnImpactBurstBlue(const D3DXVECTOR3& source, const D3DXVECTOR3& target, float size, bool big, double delay);

}  // namespace efEffect
