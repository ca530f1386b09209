// The fatal hit and the ring flash burst.
//
// CreateFatalHit, at s = 0.8 × scale, with the colour's alpha byte A:
//   two "ball_03" (0xF0F0F0F0, pass 6) and "circle_11" (alpha A / 2) flashes
//   of 2 s, 0.05 s apart; two "hit1" flashes (0.2 s, alpha 4·(A div 5))
//   opening to 2 s, 0.05 s apart; a spark burst of 1.5 s in the spark
//   colour (which nothing else uses); "sb021", "sb023"; and one CFatalHit.
// CFatalHit (pass 16, registered): on every 0.04 s crossed it stamps an X of
//   two "ball_03" streaks (0.2 s, alpha 3·(A div 5), depth test on) turned
//   by -0.1, each stretching to 6 × scale while its width shrinks from a
//   twentieth of that to nothing; it ends with its third stamp, also when a
//   long frame crosses more ticks.
//
// SpawnRingFlashBurst, at S = scale: a spark burst of 0.7 S after 0.1 s; six
//   "circle_11" and "circle_02" flashes of 1.54 S 0.05 s apart, four
//   "circle_04" of 1.82 S 0.08 s apart, three "circle_30" of 1.6 S 0.05 s
//   apart; 32 "ball_02" sparks drifting out within 0.8 S, each starting at
//   random within 0.2 s.
//
// Main thread only.
#pragma once

#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

class CFatalHit : public CSkillEffect {
public:
    CFatalHit(const D3DXVECTOR3& position, float length, D3DCOLOR colour, float angle, float width_factor);
    bool Update(double dt) override;

    D3DXVECTOR3 position;
    float length;
    D3DCOLOR colour;
    float angle;
    float width_factor;
    int32_t count = 0;
};

// The colour with its alpha byte A replaced by numerator·(A div 5).
D3DCOLOR FifthsOfAlpha(D3DCOLOR colour, uint32_t numerator);

// The CFatalHit it made (the table holds it).
CFatalHit* CreateFatalHit(const D3DXVECTOR3& position, D3DCOLOR colour, D3DCOLOR spark_colour, float scale);
void SpawnRingFlashBurst(const D3DXVECTOR3& position, float scale);

}  // namespace efEffect
