// Fiery hits, fire rings and the smoke screen: spawners that keep nothing.
//
//   SpawnFireBurst        twenty "ball_02" glows (the first ten twice the
//                         size of the rest, 0.28 .. 0.42 whatever s) shot
//                         1.2 .. 1.8 × 1.4 s out from P in random directions,
//                         fast at first, fading from 90 % of their 0.49 s,
//                         each started up to 0.07 s late
//   SpawnSmokeBurst       twenty smoke clouds of 0.8 .. 1.2 s, each started
//                         b - 0.4 s into its life (below 0: that much later)
//   SpawnFireBlast        a ball hit, eight ball sparks, two "circle_11"
//                         flashes 0.05 s apart, a fire burst of 0.6 s, a
//                         spherical explosion emitter for 0.4 s; "sb002",
//                         "sb005", "ef061"
//   SpawnFireBlastSparks  the same with twelve hit sparks after the ball
//                         sparks and a fourth sound "ef060"
//   SpawnMolotovStorm     "ef063", "ef064", "ef704", a blue fire bottle and a
//                         blue fire storm of 1.6
//   SpawnFireRingBurst    five flat fire rings shrinking to nothing 0.1 s
//                         apart, three columns of twenty "smoke_00" puffs
//                         spiralling up 5 S in one and a half turns from
//                         0.3 s on; then at 0.6 s an orange fire bottle and
//                         fire storm; "ef048", "ef075", and at 0.6 s "ef063",
//                         "ef064", "ef704"
//   SpawnSmokeScreen      a smoke ball and 600 "smoke_00" puffs (pass 2) on a
//                         disc 10 in front of P towards the camera, widening
//                         as they come, built up over one second from 0.5 s
//
// The smoke clouds and fire bottles are made through the catalogue's slots
// (effect/skills/fire_slots.h). SpawnSmokeBurst lives in a namespace of its
// own: effect/skills/spawners.h has a SpawnSmokeBurst of three puffs.
//
// TrackHelix3: a position track; p = e(t / T)², the angle A.x + 3π p, out =
// base + (A.y sin angle, A.z p, A.y cos angle): a rise of A.z winding one
// and a half turns at radius A.y. B is not used; always true.
//
// Main thread only.
#pragma once

#include "effect/easing.h"

#include "platform/d3dx9.h"

namespace efEffect {

bool TrackHelix3(float* out, const float* base, double elapsed, double lifetime, EaseFunction ease, const float* a,
                 const float* b);

void SpawnFireBurst(const D3DXVECTOR3& position, float size);
namespace fire_bursts {
void SpawnSmokeBurst(const D3DXVECTOR3& position, float size, double lifetime, double start_base);
}  // namespace fire_bursts
void SpawnFireBlast(const D3DXVECTOR3& position, float size);
void SpawnFireBlastSparks(const D3DXVECTOR3& position, float size);

void SpawnMolotovStorm(const D3DXVECTOR3& position);
void SpawnFireRingBurst(const D3DXVECTOR3& position, float size);
void SpawnSmokeScreen(const D3DXVECTOR3& position);

}  // namespace efEffect
