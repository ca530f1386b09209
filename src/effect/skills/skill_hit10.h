// Thrust skill hits: a thrust along a direction (CSkillHit10) and the
// spawners that place it.
//
// CSkillHit10 (pass 16, draws nothing itself; L = 12 × scale): with t the
// elapsed time and f(τ) = min(τ, 0.35) / 0.35 the travel of the head
// H(τ) = position + 0.9·L·f·direction,
//   at 0.01        two red "effect06" cones opening along the direction
//                  (and, with the sounds byte, "se910", "se911", "ef060",
//                  "ef073", "ef704")
//   every 0.08 s   a blue "effect06" tube and a "circle_11" ring at the head,
//                  emission i of a frame placed at τ = t - dt + 0.08 i, so a
//                  long frame leaves its rings spread along the path
//   every 0.015 s  a "wind_00" swirl at the head
//   every 0.08 s   while t < 0.3: an "effect01" tube rising at the origin
//                  and a ring under it
//   every 0.045 s  eight glow sparks at the head
// and ends in the frame in which t reaches 0.35, the head then held at
// 0.9 L. A tube whose mesh cannot be built ends the whole effect at once.
//
// SpawnSkillHit10     one upward thrust (scale 0.1 s) and two white
//                     "circle_04" rings, `delay` seconds late
// SpawnSkillHit10Ring six thrusts of 0.7 s on a ring of radius s (0.3 s
//                     late) round a big one; rings and "ef933", "ef933",
//                     "ef073", "ef704"
// SpawnSkillHit10Row  a thrust, then thrusts 5, 10 and 15 world units to
//                     either side (whatever the scale), 0.15 s apart; "ef933"
// SpawnGlowSpark      a "ball_05" or "ball_03" glow (pass 5) flying out from
//                     the point by about `distance`; null when refused
//
// Main thread only.
#pragma once

#include "effect/billboard.h"
#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

class CSkillHit10 : public CSkillEffect {
public:
    CSkillHit10(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, uint8_t sounds, float scale);
    bool Update(double dt) override;

    D3DXVECTOR3 position;
    D3DXVECTOR3 direction;
    float length;  // 12 × scale
    float scale;
    uint8_t sounds;

    // The head point for a time τ.
    D3DXVECTOR3 Head(double tau) const;

private:
    void Opening();
    bool HeadRing(double tau);
    void Swirl(double tau);
    bool OriginTube();
    void Sparks(double tau);
};

CBillboard* SpawnGlowSpark(const D3DXVECTOR3& position, D3DCOLOR colour, double lifetime, float size, float distance,
                           bool depth_test);
void SpawnSkillHit10(const D3DXVECTOR3& position, float scale, double delay);
void SpawnSkillHit10Ring(const D3DXVECTOR3& position, float scale);
void SpawnSkillHit10Row(const D3DXVECTOR3& position, float scale);

}  // namespace efEffect
