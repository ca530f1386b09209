// The showcase's keys for the wind, fire and ice skill effects, played at
// the centre of the showcase's effect camera through the catalogue's own
// numbers (each logs one line naming what it plays):
//   W  a tornado, a drifting tornado and a wind sonic with rings (59, 341, 58)
//   D  an arcing fire shot with flame rows, a fire ball, a breath fan and a
//      fire burst (116, 110, 462, 121)
//   I  a row of ice needles and the special ice (99, 149)
//   L  a glaciation, an ice row, an ice cluster and falling ice (49, 536, 337, 664)
// An effect the catalogue hands back unregistered is registered, so that
// the table drives and ends it.
#pragma once

#include <cstdint>

namespace dunvel::startup {

// Plays what the key stands for; false for any other key.
bool PlayElementShowcaseKey(uint32_t vk);

}  // namespace dunvel::startup
