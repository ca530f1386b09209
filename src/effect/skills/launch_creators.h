// The catalogue's creator slots of the upper hits and twinkle bursts, the
// slash, slam and lightning-pillar compositions, the directional cones and
// down hits, the fire bottle, fire and moving fire, the poison bubbles,
// flare burst and blood, and the slash-line sword hits. Each reads the
// record (P its position, T its target, s its scale.x, a its heading
// rotation.x, v1 and v2 its two values as floats):
//   CTwinkleBom       (P, colours[0] or 0x80C86432, values spread, duration,
//                     size, else 0.22 s, 0.4, 0.2 s)
//   CUpperHitEx       131 up orange, 133 down orange, 156 down purple (P, a, s)
//   CUpperHitEx2      601 orange, 651 blue (P, s)
//   Recipe130         SpawnUpperSlashRays; Recipe132 SpawnSideSlashRays;
//                     Recipe134 SpawnStoneBurst; Recipe135 SpawnGroundSlam;
//                     Recipe136 SpawnGroundSlamVolt, its volt handed back;
//                     Recipe151 SpawnUpperLightning (the record)
//   CDirImpact        (P, (sin a, 0, cos a), 15)
//   CDownHitEx        (P, 0.5 s)
//   Recipe550         PlayConePair (P, (sin a, 0, cos a), 0.05) and the spin
//                     hit's sounds; the row's CRotateHit of 550 is the spin
//                     hit's red one of size 9 (other numbers go on to the
//                     slot's earlier creator)
//   Recipe553         PlayConeFan (P, a); Recipe554 PlaySweepHit (P, s);
//                     Recipe627 PlayImpactRings (P, s, 6 for 0)
//   CMolotov          333, 529 PlayFireBottleSmall (P, 2); 46, 47, 334, 530
//                     PlayFireBottle (P, 3); 532 to 534 the rows' bottles;
//                     any other call the values of effect/skills/fire_slots.h
//   Recipe335, 531    PlayFireBottleLarge (P, 4)
//   CFire             60, 215 with k = s / 6; any other call the values of
//                     fire_slots.h
//   CMoveFire         (P, T, colours[0], v1, s)
//   SpawnSmokeCloud   the values of fire_slots.h (size else s, lifetime
//                     else 0.5, pass else 5); the record's start the
//                     puff's elapsed
//   CBubblePoison     (P, (sin a, 0, cos a), colours[0], s)
//   CFlareBurst       (P, 0.6, the record's start, a, s) inside a
//                     CFlareHolder in the table, which is handed back
//   Recipe141         PlayPillarFlash; Recipe26 PlayBloodBurst (P, s / 3);
//                     Recipe514 PlayBloodBurst (P, s); Recipe467
//                     PlayBloodSplash (P, s)
//   CTeskSkill1       (P, colours[0] or 0x786464C8, v1, values[0] or 70)
//   Recipe541         PlayBlueSlashHit; Recipe542 / 623 PlaySwordHitSmall
//                     (orange / grey-blue); Recipe546 / 624 PlaySwordHitLarge
//
// Main thread only; call once at start-up (RegisterSkillEffectCreators
// does, after the creators it chains to).
#pragma once

namespace efEffect {

void RegisterLaunchCreators();

}  // namespace efEffect
