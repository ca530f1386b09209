/*
 * Connects the strike and hit effects to the catalogue's creator slots. RegisterStrikeCreators
 * fills the slots once, and from then on a catalogue call lands in one of these functions with its
 * record and arguments. The first four functions pass back what they create, so the caller
 * receives the effect; make_spawner serves eight slots whose effects need no handle, and answers
 * null.
 */
#include "effect/skills/strike_creators.h"

#include "effect/catalogue/effect_creators.h"
#include "effect/skills/fatal_hit.h"
#include "effect/skills/ice_needle2.h"
#include "effect/skills/plim_strike.h"
#include "effect/skills/shear_hit.h"
#include "effect/skills/skill_hit1.h"

namespace efEffect {
namespace strike_creators_detail {

CEffect* make_skill_hit(EffectCreator, const EffectParam& record, const EffectCreatorArgs&) {
    // The new effect goes to the caller through the returned pointer; nothing here keeps it.
    return new CSkillHit1(record.position, 0.15f * record.scale.x);
}

CEffect* make_machine_gun(EffectCreator, const EffectParam& record, const EffectCreatorArgs&) {
    return SpawnMachineGunShot(record);
}

CEffect* make_ice_needles(EffectCreator, const EffectParam& record, const EffectCreatorArgs&) {
    return CreateIceNeedle2(record);
}

CEffect* make_fatal_hit(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    // A zero colour means "not given", and the main colour must be settled first because the
    // sparks fall back to it. Colours (0xFF00FF00, 0) give green for both; (0, 0xFF00FF00) gives
    // the default colour with green sparks.
    const D3DCOLOR colour = args.colours[0] != 0 ? args.colours[0] : 0xC8C83232u;
    const D3DCOLOR sparks = args.colours[1] != 0 ? args.colours[1] : colour;
    return CreateFatalHit(record.position, colour, sparks, record.scale.x);
}

CEffect* make_spawner(EffectCreator which, const EffectParam& record, const EffectCreatorArgs&) {
    const D3DXVECTOR3& p = record.position;
    const float k = record.scale.x;
    switch (which) {
        case EffectCreator::Recipe186: SpawnShearHit(p, k); break;
        case EffectCreator::Recipe465: SpawnShearHitGreen(p, k); break;
        case EffectCreator::Recipe187: SpawnBlastHit(p, false, k); break;
        case EffectCreator::Recipe386: SpawnBlastHit(p, true, k); break;
        case EffectCreator::Recipe180:
        case EffectCreator::Recipe222: SpawnStrikeImpact(p, k); break;
        case EffectCreator::SmokePuff: SmokePuff(p, k); break;
        case EffectCreator::Recipe672: SpawnRingFlashBurst(p, k); break;
        // A slot without a case spawns nothing and still answers null, so it would fail silently.
        default: break;
    }
    return nullptr;
}

}  // namespace strike_creators_detail

void RegisterStrikeCreators() {
    namespace sc = strike_creators_detail;
    static_cast<void>(SetEffectCreator(EffectCreator::CSkillHit1, sc::make_skill_hit));  // nothing held before
    static_cast<void>(SetEffectCreator(EffectCreator::Recipe209, sc::make_machine_gun));
    static_cast<void>(SetEffectCreator(EffectCreator::CIceNeedle2, sc::make_ice_needles));
    static_cast<void>(SetEffectCreator(EffectCreator::CFatalHit, sc::make_fatal_hit));
    // Each slot in this list needs a matching case in make_spawner.
    for (const EffectCreator which :
         {EffectCreator::Recipe186, EffectCreator::Recipe465, EffectCreator::Recipe187, EffectCreator::Recipe386,
          EffectCreator::Recipe180, EffectCreator::Recipe222, EffectCreator::SmokePuff, EffectCreator::Recipe672})
        static_cast<void>(SetEffectCreator(which, sc::make_spawner));
}

}  // namespace efEffect
