// Knife strikes and leaf showers: compositions of knife slashes, blossom and
// maple showers (CSakura) and sparks.
//
// SpawnKnifeVolley      a knife flurry of 24 slashes of size 8 with sparks in
//                       0xC8C83232, 0.03 s apart, asked of the knife slot
//                       (count ints[0], sparks ints[1], size values[0],
//                       interval values[1], colour colours[0])
// SpawnSakuraBlow       two pairs of flat rings, a rotating blow (scale 2,
//                       radius 6, 0.9 s), eight blossom showers stacked 0.9
//                       apart, 0.07 s apart, and seven sounds
// SpawnKnifeSakuraRing  24 strikes on a ring of 11.2 round the point, 5.6
//                       up, strike k 0.03 k s late (the ring is full at
//                       0.69 s), its colours cycling every four strikes:
//                       two "hit1" flashes, sparks, a long knife slash, a
//                       blossom shower and "ef908"
// SpawnMapleLeaves      four "maple" showers (white then red, passes 3 and
//                       5) of 0.08 S leaves landing S below the point, all
//                       after the same delay
// SpawnShineHitCombo    a red spark flash, a circle flash and maple leaves
// SpawnBlueWhiteSparks  ten ball particles on the ring of radius r, blue
//                       fading to white (the aura's and 595's sparks)
// SpawnMapleStorm       fire rings of 6, five stacked maple showers 0.15 s
//                       apart from 0.6 s, and 100 single leaves flung out
//                       on a bowed path over 18 round the point, 0.005 s
//                       apart, flipping as they fly
//
// Main thread only; the batchers and the effect table own every piece.
#pragma once

#include "platform/d3dx9.h"

namespace efEffect {

void SpawnKnifeVolley(const D3DXVECTOR3& position);
void SpawnSakuraBlow(const D3DXVECTOR3& position);
void SpawnKnifeSakuraRing(const D3DXVECTOR3& position);
void SpawnMapleLeaves(const D3DXVECTOR3& position, float size, double delay);
void SpawnShineHitCombo(const D3DXVECTOR3& position, float size);
void SpawnMapleStorm(const D3DXVECTOR3& position);

// Beside effect/catalogue/shared_effects.h's SpawnBlueWhiteSparks, which reaches this
// one through the creator slot.
namespace showers {
void SpawnBlueWhiteSparks(const D3DXVECTOR3& position, float radius, float size);
}  // namespace showers

}  // namespace efEffect
