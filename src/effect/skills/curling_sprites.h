// Curling swirls, rising streaks and the tornado, and the quadratic Bézier
// path the swirling pieces follow.
//
// TrackBezier3: out = (1 - p)²·base + 2p(1 - p)·A + p²·B with p = ease(u),
//   not clamped: from the base through the pull of the control point A to
//   the end B (it passes through A only when A lies on the line between).
// SpawnCurlingSprites (P, w, r, h, F, D): thirty "kyper0" cells (pass 2,
//   depth test on) from a ring of radius 0.45 r .. 0.55 r, 1.4 h .. 1.6 h
//   above P, curling out and down past the base height and ending 0.4 h ..
//   0.6 h up on a ring of 1.3 r .. 1.7 r while they turn up to 60 degrees,
//   living (0.8 .. 1.2) F (a factor of 0 ends them on their first update)
//   and appearing over 0.6 s after D.
// SpawnRisingStreaks (P, w, r, D): thirty thin green "ball_03" streaks
//   flying up and out from a ring of about r, each lying along its own
//   flight (straight up when it has none, as at r = 0), over 0.6 s after D.
// SpawnTornado (P, s): three curling swirls, forty flat "wind_00" rings
//   climbing a column 1.1 s + 3.3 high in one second (the second ring of a
//   level 0.3 s after the first), the whirlwind column and "ef073",
//   "ef810", "ef098", "ef703" 0.2 s late. At s = 0 the rings have no size
//   but the column, the swirls and the sounds are all made.
//
// Main thread only; the batchers and the effect table own every piece.
#pragma once

#include "effect/easing.h"

#include "platform/d3dx9.h"

namespace efEffect {

bool TrackBezier3(float* out, const float* base, double elapsed, double lifetime, EaseFunction ease, const float* a,
                  const float* b);

void SpawnCurlingSprites(const D3DXVECTOR3& position, float size, float radius, float height, double life_factor,
                         double delay);
void SpawnRisingStreaks(const D3DXVECTOR3& position, float size, float radius, double delay);
void SpawnTornado(const D3DXVECTOR3& position, float scale);

}  // namespace efEffect
