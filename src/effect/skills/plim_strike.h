// The falling strike's timeline and the ground impacts.
//
// CPlimStrike (effect/catalogue/catalogue_effects.h builds it for number
// 208 with its own copy of the mesh "effect\obj033", scale b = scale / 7):
//   0 .. 0.5 s     the mesh falls linearly from 25 above the point onto it
//   0.5 s          once, in the first frame that reaches it: two smoke
//                  columns (0.7 × scale, 0.175 × scale up), two flat
//                  cylinder flashes (2 × scale, the second 0.07 s later),
//                  "ef060", "ef061", "ef803"
//   0.5 .. 0.85 s  squashed by q = sin(π (t - 0.5) / 0.35): scale
//                  (b (1 + q), b (1 - q / 2), b (1 + q)), flattest at 0.675 s
//   1.0 .. 1.5 s   the mesh alpha falls linearly from 1
//   1.5 s          ends, in the first frame that reaches it (before an
//                  alpha of 0 is ever set)
// Turned about the vertical axis by the record's heading + π. Without its
// mesh it ends at its first update (only the creation sound is heard).
//
// SpawnStrikeImpact   six rising "effect01" tubes (0.4 s) each with a flat
//                     "Circle_11" ring (0.29 s), started 0.05 i + 0.2 j s
//                     late (i = 0 .. 2, j = 0, 1: all within 0.3 s); two
//                     flat cylinder flashes of 1.5 × scale 0.07 s apart;
//                     two smoke columns; "se910", "ef060", "ef073"
// SmokePuff           two grey smoke puffs (0xA0F0F0F0) at the point
// SmokeColumnBurst    the last 0.2 s of a grey smoke column 0.25 × scale
//                     above the point
//
// Main thread only.
#pragma once

#include "platform/d3dx9.h"

namespace efEffect {

void SpawnStrikeImpact(const D3DXVECTOR3& position, float scale);
void SmokePuff(const D3DXVECTOR3& position, float scale);
void SmokeColumnBurst(const D3DXVECTOR3& position, float scale);

}  // namespace efEffect
