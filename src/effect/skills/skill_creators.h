// Fills the effect catalogue's creator slots (effect/catalogue/
// effect_creators.h) of the makers, the battle popups, the crush, the
// critical hit, the projectiles and the aura sparks (effect/skills/sparks.h)
// with their real creators. A creator reads
// the recipe row's constants in the order its maker takes them:
//   CreateBillboard        name texture; values lifetime, size; colour; ints pass
//   CreatePrimitiveFading  name texture; values lifetime, size; colour; ints[0]
//                          not 0: faces along the way to the record's target
//   CPrimitive             the catalogue's own glow: "ball_02" lying flat in
//                          pass 5, white, 0.5 s at scale.x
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
//   particle spawners      the record's position, scale.x as s, heading
//   (effect/skills/        rotation.x as the angle, a negative start as the
//   spawners.h,            delay; a row's colours and values where it gives
//   particles.h)           them, else each spawner's usual ones (SpawnBallParticle
//                          takes the record's value as its scale)
//   CConcentrate, CExplode the order of effect/catalogue/shared_effects.h; a CConcentrate
//                          row of six values (the catalogue's) gives length
//                          and width first and runs 0.15 s at 0.005 s; a
//                          CExplode row without values is SpawnExplosion's
//                          explosion at the record's scale, and a billboard
//                          mask of 0 means all
//   CSmoke                 values size, step, size factor, start radius
//                          (defaults s, 0.012 s, 1, 0), started 0.2 s in
//   CSmokeBall             values speed (1); CBatStatus colours smoke,
//                          bubbles; ints bubble pass
//   CHitThrust2            574 and 575: along (sin a, 0, cos a) at s; other
//                          numbers along (a, 0, 0) at 0.5 s, blue for a variant
//   CRotateHit             0.3 s in colours[0] (0xC86464C8) at s; 545 at 15;
//                          457 and 717 at 1.2 s after 0.2 s
//   Recipe137, Recipe144b  SpawnSparkSlashBurst; Recipe138 PlayIceThrust;
//                          Recipe543, Recipe581 PlaySpinHitGlow at p
//   CMagicSquare           values spin (-1 for the faint 0x286464C8, else 1),
//                          duration (1 s), size (3 s)
//   CSkill                 511: speed 1.2, size max(s, 3), the variant's
//                          colour; others speed 1, size s; height 4 × size
// The rising column, thrust hit, laser, fire storm, sword beam and hit
// flash slots are filled by effect/skills/column_creators.h, which gives
// their rows' order.
// The blasts' slots (the line blast, explosion, thunder strikes, element
// crush, fire bursts and rings, smoke screen and fireball) are filled by
// effect/skills/blast_creators.h, which says what each reads.
// The drains', summons', rock thrusts', ring pillars', trap web's, capture
// rings' and charm seal's slots are filled by
// effect/skills/drain_creators.h, which says what each reads.
// Quads belong to their batcher, so their creators answer null; the rings
// and popups answer themselves.
//
// Main thread only; call once at start-up.
#pragma once

namespace efEffect {

void RegisterSkillEffectCreators();

}  // namespace efEffect
