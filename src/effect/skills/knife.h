// Knife slashes: a bright streak across the target that lengthens and thins
// out within a fifth of a second (CKnifeSkill), and the spawners that wrap
// it in rings, flashes and sparks for the knife and dagger hits.
//
// CKnifeSkill (pass 16, draws nothing itself): one "ball_03" streak (pass 5,
// 0.2 s, no depth test) for each 0.04 s tick crossed, so at 0.04, 0.08 and
// 0.12 s; a long frame makes every streak it crossed in that frame. A
// streak starts as a line of zero length and width length / 20 × width
// factor and ends at full length and zero width, faded in to 0.1 and out
// from 0.7. The effect ends in the frame of its third streak.
//
// The spawners (s the scale, c the colour; "halved", "4/5" and "3/5" are the
// colour's alpha byte a turned into a >> 1, 4·(a / 5) and 3·(a / 5)):
//   SpawnKnifeSlash        two "circle_11" rings (c halved) 0.05 s apart, two
//                          "hit1" flashes (c 4/5), a hit spark burst, one
//                          streak 6 s long at -0.1 rad in c 3/5; "ef908", "sb020"
//   SpawnKnifeSlashB       the slash in 0xC86464C8
//   SpawnKnifeBurst        a sparkle, three "circle_30" rings, 24 hit sparks
//                          (c halved), 32 "ball_02" glows thrown out in all
//                          directions (each up to 0.2 s late) and a streak of
//                          the given length and angle in c 3/5
//   SpawnKnifeStrike       five rings, "ef909", "ef933", "ef044", "ef703" and a
//                          burst 7.5 s long
//   SpawnKnifeStrikeAngled(B)  the strike in 0xC86464C8 (0xDCC85032) at an
//                          angle in degrees with a mirror sign (StrikeAngle)
//   SpawnKnifeCross        twelve rings, four white rings, two bursts at
//                          -(π/2 + 0.1) and six sounds from "sb006"
//   SpawnSparkleBurst      the burst without its streak and sounds, started
//                          `delay` seconds late (its glows up to 0.2 s later)
//   SpawnRingBurst         the cross's rings, then twice a ball ring, a circle
//                          flash and twelve hit sparks; six sounds from "sb005"
//
// A piece its batcher refuses is skipped with the draws that would have set
// it up. Main thread only.
#pragma once

#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

class CKnifeSkill : public CSkillEffect {
public:
    CKnifeSkill(const D3DXVECTOR3& position, float length, D3DCOLOR colour, float angle, float width_factor);
    bool Update(double dt) override;

    D3DXVECTOR3 position;
    float length;
    D3DCOLOR colour;
    float angle;  // radians, about the view axis
    float width_factor;
    int32_t streak_count = 0;
};

// Angles of the strike tables: degrees g, mirror m. A negative g is taken
// round once (g + 360), then a negative m mirrors it (360 - g); the answer
// is in radians (g × π/180 in single precision).
float StrikeAngle(float degrees, float mirror);

D3DCOLOR AlphaFourFifths(D3DCOLOR colour);
D3DCOLOR AlphaThreeFifths(D3DCOLOR colour);

void SpawnKnifeSlash(const D3DXVECTOR3& position, D3DCOLOR colour, float scale);
void SpawnKnifeSlashB(const D3DXVECTOR3& position, float scale);
void SpawnKnifeBurst(const D3DXVECTOR3& position, D3DCOLOR colour, float scale, float length, float angle);
void SpawnKnifeStrike(const D3DXVECTOR3& position, D3DCOLOR colour, float scale, float angle);
void SpawnKnifeStrikeAngled(const D3DXVECTOR3& position, float scale, float degrees, float mirror);
void SpawnKnifeStrikeAngledB(const D3DXVECTOR3& position, float scale, float degrees, float mirror);
void SpawnKnifeCross(const D3DXVECTOR3& position, float scale);
void SpawnSparkleBurst(const D3DXVECTOR3& position, float scale, double delay);
void SpawnRingBurst(const D3DXVECTOR3& position, float scale);

}  // namespace efEffect
