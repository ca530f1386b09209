// Spinning weapon strikes: bursts of rings round the point with a spinning
// attack (CRotateAttack, CRotateBlow) and a layer of their own.
//
// CSwordSkill05 (pass 16, draws nothing itself; s the scale): a double
// spiral of smoke puffs laid every 0.01 / turns seconds (0.005 s for its two
// turns): step k (counted, not timed, so a long frame lays each of its
// steps at its own place) at f = k × step / duration puts two puffs
// (0xC8C85032, 0.5 s, spread 5, pass 5, no depth test) at the centre plus
// and minus (r sin b, 0, r cos b), r = (0.5 + 0.5 f) s and b = turns × 2π f.
// It ends once its time reaches the duration (1 s). The puffs come through
// the catalogue's SpawnSmokeCloud slot: record position and start 0;
// values size, lifetime, spread; colours[0] colour; ints pass, depth test.
//
// The spawners (P the point, s the scale), each sound at 100 %:
//   SpawnSwordSkill05   two "circle_11" rings (2 s, 0x64C86432, the second
//                       0.08 s late), a "circle_04" ring (4 s); an orange
//                       CRotateAttack (1.3 s, radius s / 3, hit size s); the
//                       spiral; six flat cylinder flashes (4 s, 0.5 s) 0.2 s
//                       apart; "ef060", "ef073", "ef704", "ef810", "ef810"
//                       (0.3 s), "ef810" (0.6 s), "ef933", "ef063", "ef064",
//                       "ef072"
//   SpawnSkillHitSmoke  a thrust skill hit and two smoke columns of size s
//                       0.125 s above P, started 0.2 s into their timelines
//   SpawnLightningSpin  the rings in blue, a blue CRotateAttack, a blue
//                       thunder ball (radius 0.9 s, 1.5 s) and thirty
//                       "thunder_00" lightning runs from P to 2 s away, bent
//                       s / 4 .. s / 3 off their middle, each up to 0.8 s
//                       late; "ef060", "ef073", "ef704", "ef810", "ef810"
//                       (0.3 s), "ef810" (0.6 s), "ef933", "ef153", "ef930b"
//   SpawnBlowSpin       rings of 3.75 s and 7.5 s, an orange CRotateBlow
//                       (scale s / 3, radius s, 0.9 s), forty thin "ball_03"
//                       streaks rising 6 s from the ring s / 2 .. s and forty
//                       "effect06" flames rising 3 .. 4.5 s from the ring
//                       0.7 s .. 1.4 s, all upright and facing the camera,
//                       each up to 0.8 s late; "ef909", "ef933", "ef044",
//                       "ef703", "ef061", "ef810", "ef810" (0.3 s), "ef931",
//                       "ef077"
//
// A piece its batcher refuses is skipped with the draws that would have set
// it up. Main thread only.
#pragma once

#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

class CSwordSkill05 : public CSkillEffect {
public:
    CSwordSkill05(const D3DXVECTOR3& position, float scale);
    bool Update(double dt) override;

    double duration = 1.0;
    D3DXVECTOR3 position;
    float scale;
    float puff_size;
    float turns = 2.0f;
    uint32_t steps_made = 0;
};

void SpawnSwordSkill05(const D3DXVECTOR3& position, float scale);
void SpawnSkillHitSmoke(const D3DXVECTOR3& position, float scale);
void SpawnLightningSpin(const D3DXVECTOR3& position, float scale);
void SpawnBlowSpin(const D3DXVECTOR3& position, float scale);

}  // namespace efEffect
