// The catalogue's creator slots of the poison, blindness, failed item,
// whirlwind, stat-down, web and ring, cure, revival, blessing, leaf and
// area healing effects. Each reads the record (S its position, T its
// target, k its scale.x, w1 and w2 its value and value2 as floats) and, where
// the row gives them, its colours:
//   CBatPoison         34 and 582: one cloud of the row's smoke and bubble
//                      colours at k/3 (bubbles on pass 2 for a black smoke,
//                      else 5); 720 the dark cloud; 92 the green cloud at
//                      3 k; otherwise the green cloud at k
//   Recipe30, 32, 395  the cloud burst, the large cloud, the poison strike
//   Recipe94, 397      the smoke vortex: radius 4 k over one turn after
//                      0.9 s, radius 6 k over two turns after 1.3 s
//   SpawnBallFountain  colours[0] (0x78FFFFFF), values size (k) and delay,
//                      ints[0] pass (5); a negative start adds to the delay
//   Recipe31, 363, 35  the green bubble cloud, the pink bubbles of 60, the
//                      whirlwind 1.1 k + 3.3 high
//   CBatFailItem       the row's smoke and second colours at k/3, height 0.8
//   CDowner            the row's colour, else red (orange for 40 and 356)
//   Recipe391          the cross fall
//   Recipe93, 396      the spider webs; Recipe388, 647, 657 the spiral,
//                      shrinking and pulsing rings
//   CCureBadStatus     the row's colour (white without one), spread 1
//   Recipe28           the cure shower
//   CRevival           25: w1 bursts, heal size k; 317: w1 bursts, no heal
//                      cross, the dim colours; 416, 417, 418: 3, 4, 8 bursts
//                      with heal sizes 0, 2, 3
//   CFortune           the trio; Recipe589 the cross burst
//   CSakura            710 to 713 the sakura, maple, ginkgo and plume
//                      showers 2 k above S landing at S.y, a leaf life of w1
//                      (2 s for 0) after w2; 586 the short-path sakura at T
//                      after w1; 393 the leaf healing (height w1)
//   CAreaHealing       the area healing (height w1); Recipe390 the rain
// Effects that the catalogue hands back answer themselves; spawners answer
// null.
//
// Main thread only; call once at start-up (RegisterSkillEffectCreators does).
#pragma once

namespace efEffect {

void RegisterAfflictionCreators();

}  // namespace efEffect
