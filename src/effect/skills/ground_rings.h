// Flat shapes on a unit: spider webs opening over it and three coloured
// rings stacked at its feet (ring i at i·k/4 above the position, k × k),
// lying flat on pass 5.
//
//   SpawnSpiderWeb       five "s_spiderweb" billboards opening 0.07 s apart,
//                        "ef044" with every even one (none for a refused
//                        web), then "ef048"
//   SpawnSpiralRings     three "circle_17" rings 2 k off centre, 120° apart:
//                        they hold for 0.4 s, spiral into the centre by
//                        1.2 s and shrink away from 1.3 s to 2 s; five sounds
//   SpawnShrinkingRings  an outer "circle_17" and an inner "circle_11" ring
//                        per level, shrinking from 0.42 s to nothing at 1.4 s
//   SpawnPulsingRings    the same pairs shrinking to half and back, then to
//                        half again, by 1.12 s; "ef098", "se027" twice
//
// The easings and TrackSpiral3 these use are in effect/easing.h and
// tracks.h. A refused piece gets no texture or tracks.
//
// Main thread only.
#pragma once

#include "platform/d3dx9.h"

namespace efEffect {

void SpawnSpiderWeb(const D3DXVECTOR3& position, float scale);
void SpawnSpiralRings(const D3DXVECTOR3& position, float scale);
void SpawnShrinkingRings(const D3DXVECTOR3& position, float scale);
void SpawnPulsingRings(const D3DXVECTOR3& position, float scale);

}  // namespace efEffect
