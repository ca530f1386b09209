// Fills the catalogue's creator slots of the lime and quill bombs, the ice
// spikes, the glow grids and crush fields and the dark magic burst
// (effect/skills/lime_bomb.h, ice_crystal.h, glow_grids.h, dark_magic.h).
// What each reads of the record (p its position, k its scale.x):
//   CLimeBomb     at p, size 17, fuse 3 s (211)
//   CQuillBomb    at p, size 17, fuse 3 s (212)
//   CDarkMagic    at p, size 2.5 k, 1 s: 345 plain; 346 and 459 with the
//                 extra sounds and 16 vortices; 347 also with the flash and
//                 20 vortices; any other number as 345
//   Recipe48      SpawnIceSpikes of size 0.5, rings 0.9, tilt 1, spread 4
//   Recipe50      SpawnIceSpikeStack of scale 1
//   Recipe55      SpawnGlowGridSlash at k (55 and 381)
//   SpawnBallGlow with a row's values: size, height, lifetime, start elapsed
//                 (plus the record's start), ints[0] the depth test; without
//                 them 456 and 457 are the glow grids of n 3 and 4 (k, base
//                 delay 0.2) and any other number one glow of 3 k, 6 k, 0.3 s
//                 started at the record's start
//   CCrush        56 and 380 SpawnCrushDiamondWide, 410 SpawnCrushCross (no
//                 delay), 411 SpawnCrushDiamond, each of size k; any other
//                 number the crush the slot held before
// Every creator answers null except CLimeBomb, CQuillBomb and CDarkMagic,
// which answer their effect, and CCrush for the numbers it hands on.
//
// Main thread only; call once at start-up (RegisterSkillEffectCreators does,
// after the crush's own creator is in its slot).
#pragma once

namespace efEffect {

void RegisterBombCreators();

}  // namespace efEffect
