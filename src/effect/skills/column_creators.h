// The catalogue's creator slots of the rising column, the thrust hit, the
// laser, the fire storm, the sword beam and the coloured hit flashes. Each
// reads the record (P its position, k its scale.x, a its heading rotation.x)
// and, where a row gives them, the row's constants:
//   CUpper          41 orange, 42 red, 45 and 148 white, 460 and 721 the
//                   orange and red waves; otherwise a column of colours[0]
//                   (white without one), height values[0] (372: the
//                   record's value2; else 1), ints[0] not 0 or the number's
//                   own rule for its sounds (404 and 458's red one play
//                   none), ints[1] or the number's pass (86 and 653: 2, else
//                   5), size k (404: 0.8 k). 350 to 354 and 372 make nothing
//                   while the record's value is not 0.
//   PlayHitThrust3  along a at k; 249's ten calls start 0.1 s apart
//   CHitThrust3     659: blue along the record's rotation at 0.5 k; others
//                   orange along a at 0.5 k
//   CLaser          width k, 2 s, along a, 200 long
//   CFireStorm      47: scale 1.6; others k / 7, orange
//   CSwordSkill04   at P, scale k
//   Recipe13 .. 17  the blue hit, blue rings, orange hit, orange rings and
//                   red ring at k, turned by the record's value
//   Recipe84        its row's eight calls put a blue hit of 0.5 k, turned
//                   at random, on each of the eight points 5 apart round P
//   Recipe191, 233  the blue thrust and the thunder thrust along a
//   Recipe385       its row's two calls: a white streak burst at 2 k, then
//                   a red one at k
//   Recipe602, 603  the orange hit and the orange rings, unturned
//   Recipe618       the spiral slash along a
//   Recipe660       the blue thrust along the record's rotation
//
// Main thread only; call once at start-up (RegisterSkillEffectCreators does).
#pragma once

namespace efEffect {

void RegisterColumnCreators();

}  // namespace efEffect
