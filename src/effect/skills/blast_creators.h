// Fills the catalogue's creator slots of the line blast, the explosion,
// the thunder strikes, the element crush, the fire bursts, the fire rings
// and smoke screen and the fireball (effect/skills/line_blast.h,
// explosion.h, thunder_strikes.h, fire_bursts.h, fireball.h). What each
// reads of the record (p its position, k its scale.x, a its rotation.x, v1
// and v2 its first and second value):
//   Recipe555, 622  SpawnLineBlast at p along a, reach k; 622 with smoke
//   CPellaSkill7    at p along a, size k
//   Recipe264       SpawnExplosion (264 and 383)
//   CExplosion      at p, size k, sounds on, flash values[0] (1), colour set
//                   ints[0] (1, orange)
//   Recipe51 .. 54  the blue thunder grids: 51 n 3 size 1.6 and 53 n 3 size
//                   2.0 (loud), diamonds; 52 and 54 (loud) n = v1 truncated
//                   (held to -1 .. 9), size k, a diamond unless v2 is 0
//   Recipe412, 413  the blue diamond strikes of n 2 and 4, size 1.6
//   CCrush          88: SpawnElementCrush at p; any other number the crush
//                   the slot held before
//   Recipe285, 286  the ring pair (0.8 k) and the smoke burst (0.3 k, 0.5 s,
//                   base 0.3, 0.15 k below p); Recipe285b, 286b the fire
//                   burst of 0.6 k; the rows make the rest
//   Recipe288, 289  SpawnFireBlast, SpawnFireBlastSparks at k
//   Recipe4         SpawnSmokeScreen; Recipe723 SpawnFireRingBurst at k;
//                   Recipe724 SpawnMolotovStorm
//   Recipe78, 79    the orange and blue fireballs from p to the target in v1 s
//   Recipe668       CreateFireball with the record's variant, size k, v1 s
//   CFireball       from p to the target, colour colours[0] (0xC8C85032),
//                   v1 s, size k
//   Recipe80        SpawnHeartPop at k; Recipe430, 431 SpawnSmallBlueHit at k
// Every creator answers null except CPellaSkill7, CExplosion and CFireball,
// which answer their effect.
//
// Main thread only; call once at start-up (RegisterSkillEffectCreators does,
// after the crush's own creator is in its slot).
#pragma once

namespace efEffect {

void RegisterBlastCreators();

}  // namespace efEffect
