// The aura sparks: ball particles that start on a horizontal ring around a
// point, made through the billboard batcher (texture "ball_02", half a
// second each, pass 5), in the creator slots the auras spawn through
// (effect/shared_effects.h gives the argument order).
//
//   | spawner              | particles                                        |
//   |----------------------|--------------------------------------------------|
//   | SpawnBlueSparkBurst  | ten pairs at random angles, one of each 0.6 up   |
//   | SpawnBlueSparks      | ten, blue                                        |
//   | SpawnOrangeSparks    | ten, orange                                      |
//   | SpawnBlueWhiteSparks | ten, from blue to white around the ring          |
//   | SpawnTypedSparks     | ten in the colour of the type (element 0 to 12)  |
//   | SpawnColoredSparks   | ten in the colour of the index (0 to 7)          |
//
// The particle size is the value handed over (at least 0.1). Angles come from
// the effects' shared random state. A type or index outside its table
// takes white. Spawners keep and answer nothing.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "platform/d3dx9.h"

namespace efEffect {

// The colour of a type of SpawnTypedSparks and of an index of SpawnColoredSparks.
D3DCOLOR TypedSparkColour(int32_t type);
D3DCOLOR ColoredSparkColour(int32_t index);
// Fills the six spark creator slots.
void RegisterSparkCreators();

}  // namespace efEffect
