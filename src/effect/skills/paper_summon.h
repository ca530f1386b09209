// Small spawners of the summons and songs: the paper charm that pops out
// of a target, the musical note, the hop tube and the ball swirl built of
// four of them. None keeps anything.
//
//   SpawnPaperSummon   714  "shikigami" figure (pass 2, 1 s) rising to
//                           three times its height and settling at the
//                           scale above the point, squashing as it grows;
//                           two CCombo, a SpawnBallFountain and "ef082",
//                           "ef109" all 0.7 s late
//   SpawnMusicalNote   612  one "musical01" cell (4 × 4 sheet of 0.25
//                           cells; an index past the sheet shows its last
//                           cell), bobbing twice, pulsing four times, 0.8 s
//   CreateHopCylinder       a 12-sided "effect01" tube widening while its
//                           height rises and falls; drawn from both sides
//                           in pass 2 only
//   SpawnBallSwirl     709  four hop tubes, a "ball_03" spray burst and six
//                           wind rings 0.25 s to 0.65 s in, 0.08 s apart
//
// The spray burst is made through its creator slot (SpawnSprayBurst):
// name the texture; values size, radius, rise; colours[0] the colour;
// ints pass, count, depth test (0, 1); a negative record start the delay.
//
// Main thread only.
#pragma once

#include "effect/effect_model.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

// Up to 3 at x = 0.3 and back to 1 at 0.6, staying 1 after.
float EaseOvershoot3(double x);

void SpawnPaperSummon(const D3DXVECTOR3& position, float scale);
void SpawnMusicalNote(const D3DXVECTOR3& position, int32_t index, float scale);
// The note's cell (u0, v0, u1, v1) on the 4 × 4 sheet.
void MusicalNoteCell(int32_t index, float* out);
// The tube, whether or not its mesh could be built (registered either way).
CEffectModel* CreateHopCylinder(const D3DXVECTOR3& position, D3DCOLOR colour, float radius, float height,
                                float first_ring_radius, int32_t pass, double lifetime, double start_delay);
void SpawnBallSwirl(const D3DXVECTOR3& position, float scale, double start_delay);

// Through the SpawnSprayBurst slot (see above).
void SpawnSprayBurst(const char* texture, const D3DXVECTOR3& position, float size, float radius, float rise,
                     D3DCOLOR colour, int32_t pass, int32_t count, bool depth_test, double start_delay);

}  // namespace efEffect
