// The catalogue's creator slots of the drain beams, the summon, note and
// swirl spawners, the rock thrust and ring pillars, the trap web, the
// capture ring and the charm seal. Each reads the record (P its position,
// T its target, k its scale.x, a its heading rotation.x, v1 and v2 its two
// values as floats, a negative start as a delay):
//   CDrain        72 purple (P, T, k); 315 blue and 316 purple at k / 3;
//                 81, 92 blue and 82 purple delayed (P, T, k, 0); 311 and
//                 313 the same at k / 3; 566 green (P, T, k, 0); 399
//                 purple from T back to P at 1 after v1 seconds; 155 six
//                 from P moved by (a·v1, v2, 0)
//   Recipe83, 312, 403, 453, 464, 314   SpawnRisingMotes in their colours
//                 (312 at 2 k; 464's second call black in pass 2); 314
//                 SpawnRisingMotesPurple (P, 2 k)
//   Recipe714     SpawnPaperSummon (P, k)
//   Recipe612     SpawnMusicalNote near P: the variant as the index, a
//                 random one of twelve when it is negative
//   SpawnBallSwirl (P, k, the delay)
//   Recipe62      SpawnRockThrust (P, 15, a); Recipe192 (P, k, a)
//   Recipe234     SpawnRingStack (P, "s_ring0", k, 9); Recipe234b its ten
//                 rising motes, call i 0.05 i late
//   Recipe235     SpawnRingPillar (P, k); Recipe236 SpawnRingPillars (P, k)
//   CSetTrap      a new CSetTrap (P, k), handed back
//   Recipe279     SpawnWebBurst (P, k); Recipe280 SpawnRingFountain (P, k, v1)
//   CHokaku       colours[0]; values scale, turn speed, duration (else k,
//                 1, 1)
//   Recipe600     SpawnCaptureConverge (P, colours[0], values[0] or k, the
//                 delay)
//   Recipe654-656 SpawnCharmSeal (P, variant, v1 != 0, 0.08 i, k) for the
//                 row's call i
//
// Main thread only; call once at start-up (RegisterSkillEffectCreators does).
#pragma once

namespace efEffect {

void RegisterDrainCreators();

}  // namespace efEffect
