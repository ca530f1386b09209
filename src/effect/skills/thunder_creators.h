// The catalogue's creator slots of the lightning, arrow, enchant, aria and
// combo families. Each reads the record (P its position, Q its target, k its
// scale.x, a its heading rotation.x, v and v2 its two values) and, where a
// row gives them, the row's constants:
//   CThunder             538, 539, 540: bolt and ring scales 0.65 / 0.65,
//                        0.9 / 0.95, 1.25 / 1.35, bolts 40 high
//   CThunderVolt         102: at (P.x, 0.3, P.z - 1), scale k; a row giving
//                        values (scale, delay) uses them (673); others
//                        two thirds of k; the delay v, the start the
//                        record's
//   SpawnLightningBurst  ints[0] not 0 registers its volt; otherwise (103)
//                        a holder in the table keeps the volt, updates it
//                        and deletes it when it ends or with the table
//   CreateThunderBall    489: the strike at factor 3; 510: factor k; other
//                        rows (which play their own sound) its ball alone
//   Recipe104, 384       the railgun (answered)
//   Recipe69 .. 71       the magic arrows 1 to 3, blue when v2 is not 0;
//   Recipe238, 239, 274  2 and 3 orange, 1 blue; the flight time v
//   CArrow               the lobbed arrows by number (height v2, flight v);
//                        273 blue, 592 with the shine impact; others none
//   CThunderBeam         242: blue, bolts untextured by it, 1 s, width 0.35,
//                        radius 20 k / 14; else the row's width, radius and
//                        duration (values 0 .. 2), orange
//   CAria                129, 332: from the record; 658: the variant, k and
//                        v seconds; 211, 212: the row's colours 4 above P,
//                        size 10, 0.8 s
//   Recipe177, 559..563  the enchant flash (white; the charge colours of
//                        variants 1 to 5); Recipe407 the enchant charge of
//                        the record's variant
//   CEffectEnchant       colours[0], size v2 × k for 372, else k
//   CCombo               colours[0], [1] (default orange and red), the sound
//                        flag and pass from ints[0], [1] when given, else
//                        by number: the second combo of 7 and 8 sounds in
//                        pass 2, that of 10 in pass 5; 5, 178, 179 sound
//   SpawnSparkShower     size values[0], colours[0]
//
// Main thread only; call once at start-up (RegisterSkillEffectCreators does).
#pragma once

namespace efEffect {

void RegisterThunderCreators();

}  // namespace efEffect
