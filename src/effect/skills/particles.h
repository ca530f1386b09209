// Ball, smoke and wind-ring particles: free functions that throw one
// short-lived quad each (or a ring of ten) into the batcher of its pass and
// keep nothing. Every motion is a track, so a particle needs no per-frame
// code of its own: the batcher drops it when its life is over.
//
//   SpawnBallParticle   a "ball_02" spark kicked sideways and rising ever
//                       faster; its sideways drift slows, turns back at
//                       u = -1/k (k the drag, -1.6 .. -1.3) and creeps back;
//                       grows to 1.6×, turns to the end colour, fade 0.2/0.6
//   spark rings         ten ball particles (life 1 s, end colour 0) on a
//                       horizontal circle of the radius round the centre:
//     SpawnOrangeSparks       0x3CC85032, pass 5
//     SpawnBlueSparks         0x506464C8, pass 5
//     SpawnBlueSparkBurst     0.6 above, two a point: 0x646464C8 to 0x32000000
//                             in pass 2, then 0x1E6464C8 in pass 5
//     SpawnDeepBlueSparkBurst the same with 0x643232C8 and 0x1E3232C8
//     SpawnColoredSparks      the colour of the index (0 .. 7; outside,
//                             clamped); pass 2 for the black 0x64000000
//     SpawnTypedSparks        the colour of the type; 12 black on pass 2, any
//                             type without an entry white 0x32FFFFFF
//   smoke puffs         one puff kicked sideways, dragged back and lifted,
//                       growing to 2.4×, fade 0.2/0.6, the colour kept:
//     SpawnSmokeParticle  "smoke_00", pass 5, rising by 0.8 w over its life
//                         plus a random sideways push of the scale
//     SpawnFireSmoke      "smoke", pass 5, plus the start velocity (per life)
//     SpawnBreathSmoke    "smoke", the given pass, a gentler kick
//   SpawnWindRing       one flat "wind_00" ring (depth test on) turning at
//                       0.5 .. 1 rad/s either way, widening to the end size
//                       by the square root, fade 0.2/0.6
//
// The alpha envelope replaces the alpha the colour track gives: a particle
// fades from its start alpha whatever the end colour's alpha is.
//
// The spark rings live in `particles`: efEffect::SpawnOrangeSparks and its
// kin (effect/catalogue/shared_effects.h) reach them through the catalogue's creator
// slots. A particle its batcher refuses makes the call answer null (the
// rings go on with the next spark).
//
// Main thread only.
#pragma once

#include "effect/billboard.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

CBillboard* SpawnBallParticle(const D3DXVECTOR3& position, D3DCOLOR colour_from, D3DCOLOR colour_to, int32_t pass,
                              double life, float s);
CBillboard* SpawnSmokeParticle(const D3DXVECTOR3& position, D3DCOLOR colour, float s, float rise, double life);
CBillboard* SpawnFireSmoke(const D3DXVECTOR3& position, D3DCOLOR colour, float s, const D3DXVECTOR3* velocity,
                           double life);
CBillboard* SpawnBreathSmoke(const D3DXVECTOR3& position, D3DCOLOR colour, float s, int32_t pass, double life);
CPrimitive* SpawnWindRing(const D3DXVECTOR3& centre, D3DCOLOR colour, int32_t pass, double life, float start_size,
                          float end_size);

// The colour of an index of SpawnColoredSparks (clamped to 0 .. 7) and of a
// type of SpawnTypedSparks, with the pass each draws in.
D3DCOLOR ColoredSparkColour(int32_t index);
D3DCOLOR TypedSparkColour(int32_t type);
int32_t SparkPass(D3DCOLOR colour);

namespace particles {

void SpawnOrangeSparks(const D3DXVECTOR3& centre, float radius, float s);
void SpawnBlueSparks(const D3DXVECTOR3& centre, float radius, float s);
void SpawnBlueSparkBurst(const D3DXVECTOR3& centre, float radius, float s);
void SpawnDeepBlueSparkBurst(const D3DXVECTOR3& centre, float radius, float s);
void SpawnColoredSparks(const D3DXVECTOR3& centre, int32_t index, float radius, float s);
void SpawnTypedSparks(const D3DXVECTOR3& centre, int32_t type, float radius, float s);

}  // namespace particles

}  // namespace efEffect
