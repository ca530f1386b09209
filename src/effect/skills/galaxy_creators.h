// The catalogue's creator slots of the galaxy ball, the paper charm
// skills, the flying spears and the curse rain. Each reads the record (P
// its position, T its target, k its scale.x):
//   CGalaxyBall   424 CreateGalaxyBall (P, variant, k, 3 s); 661 the plain
//                 colours over 2 s
//   CVorinHold    445 the row's call i (0 .. 5) flies to (T.x + k cos iπ/3,
//                 3, T.z + k sin iπ/3): flight 0.3 s, stay 1.5 s
//   CVorinSexy    446 SpawnHeartCharms (P, k)
//   CVorinGourai  447 calls 0 .. 5 to the same ring at height 12, call 6
//                 to (T.x, 12, T.z), turned by FacingRotation: flight
//                 0.3 s, stay 1.7 s
//   CVorinAttack  450 from P to T, turned by FacingRotation, 0.3 s
//   CFireSpear    436 one "spear_p" (three ring sets, no impact); 448
//                 ThrowSpear "spear_n", 449 "sword_n"
//   Recipe438     RainSpears (P, k); Recipe439 SpawnSpearFan (P, T, k);
//   Recipe440     RainSpearsAt (P, T, k)
//   CCurseRain    422 CreateCurseRain (P, k)
// Everything is held by the effect table; the creators answer null.
//
// Main thread only; call once at start-up (RegisterSkillEffectCreators does).
#pragma once

namespace efEffect {

void RegisterGalaxyCreators();

}  // namespace efEffect
