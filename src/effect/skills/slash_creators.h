// The catalogue's creator slots of the burst slash, the impact bursts, the
// knife and leaf showers, the thrust strikes and cross slashes, the morning
// shot and the tornado. Each reads the record (P its position, B its
// target, k its scale.x, S = k or 5 when k is 0, t its value as a float
// (the blade's flight, 0 when not above 0), a negative start as a delay):
//   CReppa       64 at B of S after t; others at P of S after the delay
//   Recipe63     SpawnImpactBurst (P, B, S, blue, t); 399 and 586 of 5,
//                not blue; Recipe621 SpawnImpactBurstBlue (P, B, k, t)
//   Recipe64     a blade from P to B of 0.8 S in 0xC86464C8 flying t,
//                after the delay (the row calls it three times)
//   CKnifeSkill  718 SpawnKnifeVolley, 588 SpawnKnifeSakuraRing; any
//                other call the slot's earlier creator
//   Recipe587 SpawnSakuraBlow; Recipe594 SpawnMapleStorm; Recipe593 the
//                i-th of its row's four calls maple leaves of 4 at
//                P + (0, 0.8 i, 0) after 0.1 i s
//   SpawnShineHitCombo    size values[0], else k
//   SpawnBlueWhiteSparks  radius values[0], size values[1]; 595 radius k
//                and size the value
//   Recipe596    the i-th of nine thrust strikes of k: 40 i degrees,
//                length 1, 0.05 i s late
//   Recipe456    the vertical cross slash of k; Recipe628 the strong one;
//                Recipe87 the wide preset; Recipe387, 457 the bright one
//   Recipe492, Recipe565  eight converging bursts of k, 565 loud
//   Recipe77     the circle flash effect of the record's variant and k,
//                after the delay
//   CMorningShot of size 3 whatever k; Recipe401 grid bursts of k
//   Recipe404    curling swirls of k; Recipe405 the i-th of three layers;
//                Recipe405b rising streaks of k; Recipe466 the tornado of k
//
// Main thread only; call once at start-up, after the knife slots are filled
// (RegisterSkillEffectCreators does).
#pragma once

namespace efEffect {

void RegisterSlashCreators();

}  // namespace efEffect
