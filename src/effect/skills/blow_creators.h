// The catalogue's creator slots of the god power, the rotating blow, the
// spinning strikes, the knife skills and the pillars of light. Each reads
// the record (P its position, k its scale.x, a its heading rotation.x, v1
// and v2 its two values as floats, a negative start as a delay):
//   CGodPower      193, 576: along (sin a, 0, cos a) (single precision),
//                  2 pulses; others straight up, 6 pulses; size k
//   Recipe205      SpawnRotateBlow (P, k); Recipe567 at k / 2
//   CSwordSkill05  198, 253, 254: SpawnSwordSkill05; others the spiral alone
//   Recipe61, 183  SpawnSkillHitSmoke; Recipe202 SpawnLightningSpin;
//                  Recipe188 SpawnBlowSpin
//   CKnifeSkill04  SpawnKnifeSkill04 (P, k, a)
//   CKnifeSkill    66: a flurry of 16, 389: of 24 with sparks, both of size
//                  8 in 0xA06464C8 at 0.03 s; 207 SpawnKnifeFlurryFixed;
//                  228 SpawnKnifeCrossSeries, 229 and 246 the slow flurry,
//                  230 and 378 the fast one, each with the count v1
//                  (truncated) and the interval v2. A caller giving ints[0]
//                  (the count) gets SpawnKnifeFlurry with ints[1] sparks
//                  (0, 1), values[0] the size (else k), values[1] the
//                  interval, colours[0] the colour (else 0xA06464C8); any
//                  other call the slot's earlier creator (the single slash)
//   CMarroSkill7   196 blue at k; 344 orange at 1.75 k after the delay; 463
//                  its row's eight calls: seven blue pillars on the circle
//                  of radius 2 k and one at P, each 1 s late in all of its
//                  timeline; 626 its six calls: five orange pillars on that
//                  circle 0.2 s late and one at P of 1.5 k; others blue at
//                  k after the delay
//   CHoumeizan     547 at 6; others at k (6 when k is 0)
//
// Main thread only; call once at start-up, after the knife slots are filled
// (RegisterSkillEffectCreators does).
#pragma once

namespace efEffect {

void RegisterBlowCreators();

}  // namespace efEffect
