// The coloured hit flashes of the catalogue's basic hits: glow bursts with
// sparks and expanding rings in blue, orange and red, and the combo flash in
// one of seven colour pairs. They keep nothing and play no sounds.
//
//   SpawnBlueHit         ball burst, 4 ball sparks, one ring pair (blue)
//   SpawnBlueHitRings    the blue hit impact, two ring pairs
//   SpawnOrangeHit       ball burst, 8 ball sparks, one ring pair (orange)
//   SpawnOrangeHitRings  the orange hit impact, two ring pairs
//   SpawnRedHitRing      the red spark flash, one ring pair
//   CreateComboFlash     a combo flash (the catalogue's CCombo slot: colours
//                        1 and 2, ints[0] 1 for its sound, ints[1] piece pass
//                        5, the record's scale.x its size) made in layer 2;
//                        the layer-2 flag is 0 afterwards, whatever it was
// The angle turns the glow burst (0: unturned).
//
// They live in a namespace of their own: effect/skills/spawners.h has a
// SpawnBlueHit and a SpawnOrangeHit without the rings, which other flashes
// are built from.
//
// Main thread only.
#pragma once

#include "platform/d3dx9.h"

#include <cstdint>
#include <utility>

namespace efEffect::hit_flashes {

// Colour 1 and colour 2 of a combo flash's variant (any but 1 .. 7: grey).
std::pair<D3DCOLOR, D3DCOLOR> ComboFlashColours(int32_t variant);

void CreateComboFlash(const D3DXVECTOR3& position, int32_t variant, float scale);
void SpawnBlueHit(const D3DXVECTOR3& position, float scale, float angle);
void SpawnBlueHitRings(const D3DXVECTOR3& position, float scale, float angle);
void SpawnOrangeHit(const D3DXVECTOR3& position, float scale, float angle);
void SpawnOrangeHitRings(const D3DXVECTOR3& position, float scale, float angle);
void SpawnRedHitRing(const D3DXVECTOR3& position, float scale);

}  // namespace efEffect::hit_flashes
