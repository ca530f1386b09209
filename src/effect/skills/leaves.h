// Falling leaves: CSakura (its class is the catalogue's,
// effect/catalogue/catalogue_effects.h, which builds it for number 392)
// throws ten leaves of its picture for every 0.01 s mark crossed until it
// has made its count, and ends in the frame that reaches the count (a limit
// of 0 or less ends it with the first leaf). Each leaf is a level
// CPrimitive one unit out from the centre in the upper half-space, living
// 0.9 .. 1.1 of the mean lifetime: it rises to a peak, drifts out and sinks
// to the landing height, wobbling sideways, its width swinging as it flips,
// fading from 0.9 of its life. On the long path it rests at its landing
// point from 0.6 of its life; otherwise it keeps travelling until it fades.
//
// CreateSakura makes one on the short path. The first run makes nothing.
//
// Main thread only.
#pragma once

#include "effect/catalogue/catalogue_effects.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

CSakura* CreateSakura(const char* texture, const D3DXVECTOR3& position, float size, D3DCOLOR colour, float travel,
                      int32_t count_limit, float landing_height, int32_t piece_pass, double lifetime,
                      double start_delay);

}  // namespace efEffect
