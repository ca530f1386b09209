// Fills the effect catalogue's creator slots (effect/catalogue/
// effect_creators.h) of the makers, the battle popups, the crush, the
// critical hit, the projectiles and the aura sparks (effect/skills/sparks.h)
// with their real creators. A creator reads
// the recipe row's constants in the order its maker takes them:
//   CreateBillboard        name texture; values lifetime, size; colour; ints pass
//   CreatePrimitiveFading  name texture; values lifetime, size; colour; ints[0]
//                          not 0: faces along the way to the record's target
//   CreateCylinderFlash(B) colours inner, outer; values scale, ring repeat, lifetime
//   CPopup                 ints kind (10, 11: a word); a number shows the
//                          record's first value as an int, big when its second
//                          value is not 0
//   CCrush                 the record's position is the foot point and its
//                          scale.x the size: s = scale.x × 1.25 / 12, the crush
//                          at (x, y - s, z) with size (2s, 4s, 2s)
//   CCriticalHit           values scale; colours flash, flare
//   CProjectile            ints kind; from the record's position to its target
//                          in its first value (seconds), scale 1.5 × scale.x,
//                          the middle point raised by its second value; kind 1
//                          is the glowing arrow (straight, the scale as given
//                          to CreateGlowingArrow), kind 0 is registered as mode 5
// Quads belong to their batcher, so their creators answer null; the rings
// and popups answer themselves.
//
// Main thread only; call once at start-up.
#pragma once

namespace efEffect {

void RegisterSkillEffectCreators();

}  // namespace efEffect
