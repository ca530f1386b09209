// Fills the effect catalogue's creator slots (effect/catalogue/
// effect_creators.h) of the makers and the battle popups with their real
// creators. A creator reads the recipe row's constants in the order its
// maker takes them:
//   CreateBillboard        name texture; values lifetime, size; colour; ints pass
//   CreatePrimitiveFading  name texture; values lifetime, size; colour; ints[0]
//                          not 0: faces along the way to the record's target
//   CreateCylinderFlash(B) colours inner, outer; values scale, ring repeat, lifetime
//   CPopup                 ints kind (10, 11: a word); a number shows the
//                          record's first value as an int, big when its second
//                          value is not 0
// Quads belong to their batcher, so their creators answer null; the rings
// and popups answer themselves.
//
// Main thread only; call once at start-up.
#pragma once

namespace efEffect {

void RegisterSkillEffectCreators();

}  // namespace efEffect
