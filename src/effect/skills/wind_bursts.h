// Wind bursts: a gust of "wind_00" swirls at a point.
//
//   SpawnWindBurst      441 (n 3), 442 (n 5): n swirls 0.05 s apart, each
//                       doubling within the first fifth of its 0.6 s while
//                       turning by -0.9π, and 0.12 s after each a fainter,
//                       larger swirl and (flare f > 0) a white flare growing
//                       to f times its size; camera-facing billboards
//   SpawnWindBurstFlat  443: three of them as quads lying flat, in fixed
//                       colours
//
// Main thread only; nothing is kept.
#pragma once

#include "effect/easing.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

// Two floats: from the base to A by e(t / m) until m = B[0]·lifetime, then
// both from A towards the one value B[1] by e((t - m) / (lifetime - m)).
// Never finished.
bool TrackGrowShrink2(float* out, const float* base, double elapsed, double lifetime, EaseFunction ease,
                      const float* a, const float* b);

void SpawnWindBurst(const D3DXVECTOR3& position, D3DCOLOR colour, float size, int32_t count, float flare);
void SpawnWindBurstFlat(const D3DXVECTOR3& position, float size, float flare);

}  // namespace efEffect
