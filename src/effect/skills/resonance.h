// Resonance rings, circle flashes and shock hits.
//
//   CResonance          584 (effect/catalogue/catalogue_effects.h): a step
//                       per 0.09 s crossed (several in a long frame, in
//                       order), seven in all: a growing "circle_18" ring in
//                       the step's colour of the rainbow table shifting to
//                       the next (the seventh to colour 0), and a turning
//                       "effect01" band; ends in the frame of the seventh
//   SpawnCircleFlashes  580: a white "circle_02" blink three times 0.043 s
//                       apart, and a fainter "circle_11" three times from
//                       0.104 s
//   SpawnShockHit       585 (twice, 0.15 s apart): after d + 0.1 two
//                       cylinder flashes, two "hit1" flashes, hit sparks,
//                       thunder sparks, "ef044" and "ef048"
//
// The ring is made through the CreateGrowingCircle creator slot
// (effect/catalogue/effect_creators.h): values start size, target size,
// lifetime; colours[0] the colour, colours[1] the colour its colour track
// goes to; ints[0] the pass; the record's position. An empty slot makes no
// ring (one log line); the band still turns.
//
// Main thread only.
#pragma once

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

// The resonance's colour k (0 .. 6).
D3DCOLOR ResonanceColour(int32_t k);

void SpawnCircleFlashes(const D3DXVECTOR3& position, float size);
void SpawnShockHit(const D3DXVECTOR3& position, float scale, double delay);

}  // namespace efEffect
