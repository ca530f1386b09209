// Spell circles, the healing spiral and the power swirl: one-shot spawners
// the catalogue calls by number. Everything they make belongs to the
// batchers or the effect table at once; they keep nothing.
//
//   SpawnMagicCircle    415  two magic circles ("magic_01", "magic_02"),
//                            each over a dark copy, grow to twice their size
//                            while turning two full turns in opposite ways
//                            (both reached at 1.2 s of their 2 s), then a
//                            late flash at 1.2 s; "ef096b", "ef098"
//   SpawnHealingSpiral  421  200 turning "wind_00" rings up a column 12 high
//                            (two per level, 0.3 s apart), 30 streams of 50
//                            sinking, flickering "cross_00" crosses, each
//                            cross on its stream's side or, on an even draw,
//                            on the mirrored side; two cure sparkles
//   SpawnColumnCircle   423  a "magic_00" circle turning from red to green
//                            on the ground; 55 rising columns along five
//                            rays over 0.5 s, then 102 along the rim over
//                            2 s from two opposite points; the columns are
//                            silent
//   SpawnPowerSwirl     444  fountains, flash rings and cylinder flashes at
//                            height h, two twisting tubes and ten wind discs
//                            on the ground
//
// Main thread only.
#pragma once

#include "effect/easing.h"

#include "platform/d3dx9.h"

namespace efEffect {

// One float from the base to A, reached at the fraction B[0] of the
// lifetime and held from then on; never finished.
bool TrackLerp1Until(float* out, const float* base, double elapsed, double lifetime, EaseFunction ease,
                     const float* a, const float* b);

void SpawnMagicCircle(const D3DXVECTOR3& position, float scale);
void SpawnHealingSpiral(const D3DXVECTOR3& position, float scale);
void SpawnColumnCircle(const D3DXVECTOR3& position, float scale);
void SpawnPowerSwirl(const D3DXVECTOR3& position, float height, float scale);

}  // namespace efEffect
