// Fills the catalogue's creator slots of the wind, fire and ice effects
// (effect/skills/wind.h, flames.h, fire.h, ice.h, glaciation.h,
// ice_rows.h). What each reads of the record (position p, scale s =
// scale.x, heading a = rotation.x, first value v1, second value v2, start):
//   CTornado        59: at p, radius 10.8, height 36
//   CMoveTornado    341: at p, drift 0, size 2.25 s, speed 5, the start
//   CWindSonic      57, 339 CreateWindSonic; 58, 340 CreateWindSonicWithRings
//   CGroundFlame    the row's colour; the second-flame flag for 143
//   CFireBall       the row's colour, direction (a, v1), size s
//   CFireBreath2    the row's colour, angle factor v1, side a, size s
//   CRotateFireBall angle factor v1, size s
//   CFireBreath     462: CreateFireBreath to the target, s, the variant, v1 s
//   CFireBurst      CreateFireBurst with the row's colour
//   Recipe96, 114 to 117, 158: the fire shots (effect/skills/fire.h)
//   CIceNeedle, CIceSpecial: CreateIceNeedle, CreateIceSpecial
//   CGlaciation     49 (0.6 s, 1.0), 101 (from the camera's look-at, 1.3 s,
//                   1.3 s / 10), 146 and 147 SpawnGlaciation, 338 (1.3 s,
//                   s / 5), 564 (0.6 s, 0.5), 665 (1.3 s after 1 s, 1.3 s)
//   CIce            535 to 537: yaw a, sizes 0.45, 0.6, 0.75, spacings 4.5,
//                   5.5, 6.5
//   Recipe336, 337  SpawnIceCluster of 5 (silent) and 9
//   Recipe663, 664  SpawnIceFall, silent and not
//   Recipe665       one SpawnIceFall of size 2 s at a random point of the
//                   disc of radius 18 s (its row asks 24 times)
//   Recipe682       SpawnIceBurst
//   Recipe488       the five free spikes of its row, one a call in the
//                   row's order (the row asks five times)
//   SpawnHealCross  colours[0] (0xFF6464C8), values lifetime (1.5), size
//                   (s), rotation (π/4); a negative start delays it
//
// Main thread only; call once at start-up (RegisterSkillEffectCreators does).
#pragma once

namespace efEffect {

void RegisterElementCreators();

}  // namespace efEffect
