// The fire vortex: two arms of fire spiralling in on a point, made at once
// and held back by start delays, every delay divided by the speed k.
//
//   SpawnFireVortex       428 (k 1), 675 (k 2): 51 steps 0.04 s apart, two
//                         fires each on opposite sides of a spiral closing in
//                         over two turns, the last step's two large fires on
//                         the centre at 2 / k s; with them eight sounds,
//                         twenty "wind_00" rings, three cylinder flashes and
//                         two fountains over the point; "ef077", "ef147",
//                         "ef148" at 0 and 0.8 / k s
//   SpawnFireVortexRings  676: the vortex at k 2, then three rings of eight
//                         fires (radius 6, 12, 18 times the scale) lit at
//                         1.35, 1.5 and 1.65 s; "ef078b", "ef079" at 1 s
//
// Main thread only; nothing is kept.
#pragma once

#include "platform/d3dx9.h"

namespace efEffect {

void SpawnFireVortex(const D3DXVECTOR3& position, float scale, double speed);
void SpawnFireVortexRings(const D3DXVECTOR3& position, float scale);

}  // namespace efEffect
