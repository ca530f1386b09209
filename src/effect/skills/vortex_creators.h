// The catalogue's creator slots of the snow storms, the black hole, the dot
// shapes, the falling stones and fire barrage, the heal crosses, the
// healing and point cure, and the cut-ins. Each reads the record (P its
// position, k its scale.x, v1 and v2 its two values, t its start):
//   CBlizzard      100: one storm held by the caller (P lowered 1 in z, life
//                  v1, started at t, circle and spread k); 693: two quiet
//                  registered storms, the row's two calls k = 0, 1; 677 the
//                  pair, 678 the quad, 694 the quiet quad; others the pair
//   CBlackHole     at P, started at t, size k, life v1
//   Recipe128, Recipe684  SpawnDotSphere, SpawnDotRing (P, variant, k)
//   CCatasStone    args name, values scaling x, y, z, fall, spin, duration
//   SpawnExplosionSprite  values life (0.7), size (k), start elapsed; ints[0]
//                  depth test
//   SpawnBallBlast SpawnFireBlast: ints form (big when not 0), depth test;
//                  values life, size, height
//   CSpecialFire   662 at P, scale k, angle v1; others CreateSpecialFire
//   CHeal          a = v2 (1 when 0), b = k; 348, 349: v1 waves of crosses;
//                  others the plain helix in the row's colour
//   CHealing       515 to 526 from the row's values (height, spread, end
//                  cross) and ints[0] waves; 21, 22, 89, 614, 615 and 690
//                  their table; any other: spread values[0] (0.9), waves
//                  ints[0], end cross values[1], height v1, a negative t a
//                  delay
//   CPointCure     213, 214 raised by k (214 a star); others at P; cross 1.0
//   CCutIn         ints picture, letter, second picture, sound; values
//                  alpha, size x, y, mirror (1); on layer 2 where the flag
//                  is set. 406 and 599 through CreateCutIn
//
// Main thread only; call once at start-up (RegisterSkillEffectCreators does).
#pragma once

namespace efEffect {

void RegisterVortexCreators();

}  // namespace efEffect
