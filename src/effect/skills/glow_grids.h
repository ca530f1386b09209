// Ground bursts laid out on diamond grids.
//
// SpawnBallGlow (position, depth test, size s, height h, lifetime L, start
// elapsed E): a "ball_05" glow hanging from its anchor edge that narrows to
// nothing while it grows to h, a "circle_02" ring (1.2 L, 1.7 s), eight
// "ball_02" sparks thrown up and falling back (alpha 140 .. 254) and a
// "circle_04" ring (1.1 L, 1.2 s); every piece takes the depth flag and E
// as its elapsed time (a negative E waits, a positive one skips ahead).
//
// The diamonds walk i (rows, along z) and j (along x) from -R to R with
// k = |i| + |j| <= R, 5 u apart:
//
//   | spawner                | u      | R | pieces | piece size c        | start                      |
//   |------------------------|--------|---|--------|---------------------|----------------------------|
//   | SpawnBallGlowGrid      | S / 10 | n-1 | glows | 4 u wide, 8 u high  | E = -0.02 i - d0           |
//   | SpawnCrushCross        | S / 10 | 1 | 5      | S / 12 (1.5 - 0.5k) | glow as the grid, crush d0 |
//   | SpawnCrushDiamond      | S / 10 | 2 | 13     | u (1.5 - 0.5 k)     | at once                    |
//   | SpawnCrushDiamondWide  | S / 12 | 3 | 25     | u (2.0 - 0.5 k)     | at once                    |
//
// Each crush piece is the catalogue's crush (effect/skills/crush.h, its
// "crush_break" mesh shared) at (x + 5 j u, y - c, z + 5 i u) of size
// (2 c, 4 c, 2 c). The diamond plays "ef073", "ef810", "ef803", "ef806"
// afterwards; the wide one "ef077" (90 %) first. SpawnGlowGridSlash: the
// glow grid of n 3 with a CRotateHit of 0.3 s and 1.2 S and "ef060",
// "ef061", "ef073", "ef810".
//
// Main thread only.
#pragma once

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

bool SpawnBallGlow(const D3DXVECTOR3& position, bool depth_test, float size, float height, double lifetime,
                   double start_elapsed);
void SpawnBallGlowGrid(const D3DXVECTOR3& centre, int32_t n, float size, double base_delay);
void SpawnGlowGridSlash(const D3DXVECTOR3& position, float scale);
void SpawnCrushCross(const D3DXVECTOR3& position, float size, double base_delay);
void SpawnCrushDiamond(const D3DXVECTOR3& position, float size);
void SpawnCrushDiamondWide(const D3DXVECTOR3& position, float size);

}  // namespace efEffect
