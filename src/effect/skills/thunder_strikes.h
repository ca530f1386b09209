// Lightning striking the points of a grid, and the element crush built on
// the same strike.
//
// SpawnThunderStrikes (P, n, S, blue, diamond, ball factor b, spacing g,
// centre ball only, delay d): for every point Q = P + (i g, 0, j g) with i,
// j in -(n - 1) .. n - 1 (j outer; with diamond only |i| + |j| <= n - 1),
// 2 bolts (3 with diamond) from 40 above Q down to Q, the first of width
// 0.8 S and the others 0.4 S, lasting 1 s with drawn ends ("thunder_04"
// unless blue, else the bolt's own texture); a "circle_11" ground flash of
// size 5 S² and an alpha by n (below); and, unless only the centre has one,
// a thunder ball of radius 5 b S². Everything starts d seconds late.
//
//   | n     | 1    | 2    | 3    | 4    | 5    | 6 and more |
//   | alpha | 0xB4 | 0x80 | 0x60 | 0x40 | 0x30 | 0x20       |
//
// An n below 1 makes nothing: the grid has no points.
// SpawnThunderGrid and SpawnThunderGridLoud: the blue strikes of ball
// factor 0.5 and spacing 5, then "ef153", "ef931", "ef930b" (95 %), or
// "ef153", "ef931", "ef930", "ef803".
//
// SpawnElementCrush (P): a fire storm (scale 2) and a glaciation at once;
// 0.3 s later a diamond of 25 points 5 apart round P in which the centre
// (1.2 below the floor, crush size 2.4 × 4.8) and the twelve points of the
// outer ring (0.8 below, 1.6 × 3.2) break, lightning with a flash of size
// 6.5 and a thunder ball of radius 2.5 strikes the eight between, and the
// four next to the centre stay empty; eight "wind_03" swirl rings shrink
// from 30 to nothing round P, started 0.2 s apart. Sounds "ef153", "ef931",
// "ef930", "ef803", "ef073", "ef810", "ef806" after 0.3 s, then "ef077",
// "ef121" at once. It takes no scale: its sizes are fixed.
//
// Main thread only.
#pragma once

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

// The ground flash alpha of an n-grid (n >= 1; larger grids the n = 6 one).
uint32_t ThunderFlashAlpha(int32_t n);

void SpawnThunderStrikes(const D3DXVECTOR3& position, int32_t n, float size, bool blue, bool diamond,
                         float ball_factor, float spacing, bool centre_ball_only, double delay);
void SpawnThunderGrid(const D3DXVECTOR3& position, int32_t n, float size, bool diamond);
void SpawnThunderGridLoud(const D3DXVECTOR3& position, int32_t n, float size, bool diamond);

void SpawnElementCrush(const D3DXVECTOR3& position);

}  // namespace efEffect
