/*
 * Thin adapters between the effect catalogue and the skill spawners. RegisterSpellCreators binds
 * each function to one or more creator slots at start-up; later the catalogue calls it with a
 * record, and the function unpacks position, scale.x and any extra values into a single spawner
 * call. Where slots share a function, the slot or the record's number picks the variant. Each
 * answers null, so a caller gets no object to hold, update or delete.
 */
#include "effect/skills/spell_creators.h"

#include "effect/catalogue/effect_creators.h"
#include "effect/skills/byako.h"
#include "effect/skills/element_bursts.h"
#include "effect/skills/fire_vortex.h"
#include "effect/skills/resonance.h"
#include "effect/skills/spell_circles.h"
#include "effect/skills/wind_bursts.h"

namespace efEffect {
namespace spell_creators_detail {

// Recipe444 has no case of its own: of the three slots bound here it is the one left for the
// default. A further slot bound to this function without a case would play the power swirl too,
// with the record's trailing value read as its height.
CEffect* make_circle(EffectCreator which, const EffectParam& record, const EffectCreatorArgs&) {
    const D3DXVECTOR3& p = record.position;
    const float s = record.scale.x;
    switch (which) {
        case EffectCreator::Recipe415: SpawnMagicCircle(p, s); break;
        case EffectCreator::Recipe421: SpawnHealingSpiral(p, s); break;
        default: SpawnPowerSwirl(p, record.value.AsFloat(), s); break;
    }
    return nullptr;
}

CEffect* make_byako(EffectCreator, const EffectParam& record, const EffectCreatorArgs&) {
    // Only number 429 gets the rain; whatever else arrives through this slot is treated as a shot
    // and needs a valid target and flight time in the record.
    if (record.number == 429)
        SpawnByakoRain(record.position, record.scale.x);
    else
        SpawnByakoShot(record.position, record.target, record.scale.x, record.variant, record.value.AsFloat());
    return nullptr;
}

CEffect* make_bursts(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    SpawnElementBursts(record.position, args.ints[0], record.scale.x, args.ints[1]);
    return nullptr;
}

CEffect* make_flashes(EffectCreator, const EffectParam& record, const EffectCreatorArgs&) {
    SpawnCircleFlashes(record.position, record.scale.x);
    return nullptr;
}

// The row calls it twice with one record: the second hit comes 0.15 s later.
CEffect* make_shock(EffectCreator, const EffectParam& record, const EffectCreatorArgs&) {
    // The toggle is shared by every record that comes through this slot, not kept per effect.
    // Calls 1, 3, 5 get delay 0.0 and calls 2, 4, 6 get 0.15, so the delays stay right as long as
    // the calls come in pairs.
    static int call = 0;
    SpawnShockHit(record.position, record.scale.x, call == 0 ? 0.0 : 0.15);
    call = (call + 1) % 2;
    return nullptr;
}

CEffect* make_vortex(EffectCreator which, const EffectParam& record, const EffectCreatorArgs&) {
    SpawnFireVortex(record.position, record.scale.x, which == EffectCreator::Recipe675 ? 2.0 : 1.0);
    return nullptr;
}

CEffect* make_wind(EffectCreator which, const EffectParam& record, const EffectCreatorArgs&) {
    const float s = record.scale.x;
    switch (which) {
        case EffectCreator::Recipe441: SpawnWindBurst(record.position, 0xC8C85032u, s, 3, 3.2f); break;
        case EffectCreator::Recipe442: SpawnWindBurst(record.position, 0xC8C86432u, s, 5, 3.2f); break;
        // Reached by Recipe443, which takes no colour or count.
        default: SpawnWindBurstFlat(record.position, s, 3.2f); break;
    }
    return nullptr;
}

}  // namespace spell_creators_detail

void RegisterSpellCreators() {
    namespace sc = spell_creators_detail;
    for (const EffectCreator which : {EffectCreator::Recipe415, EffectCreator::Recipe421, EffectCreator::Recipe444})
        static_cast<void>(SetEffectCreator(which, sc::make_circle));
    static_cast<void>(SetEffectCreator(EffectCreator::CByako, sc::make_byako));  // nothing held before
    static_cast<void>(SetEffectCreator(EffectCreator::SpawnElementBurst, sc::make_bursts));
    static_cast<void>(SetEffectCreator(EffectCreator::Recipe580, sc::make_flashes));
    static_cast<void>(SetEffectCreator(EffectCreator::Recipe585, sc::make_shock));
    for (const EffectCreator which : {EffectCreator::Recipe428, EffectCreator::Recipe675})
        static_cast<void>(SetEffectCreator(which, sc::make_vortex));
    for (const EffectCreator which : {EffectCreator::Recipe441, EffectCreator::Recipe442, EffectCreator::Recipe443})
        static_cast<void>(SetEffectCreator(which, sc::make_wind));
}

}  // namespace efEffect
