/*
 * Turns a catalogue record into the matching line blast, explosion, thunder, element crush or fire
 * effect. RegisterBlastCreators puts one of four creator functions into each slot; when called, it
 * gets the slot, the record and the caller's extra arguments. The creators switch on the slot,
 * except the crush's, which goes by the record's number. An effect built here with new is handed
 * back to the caller, while the cases that go through a Spawn or Create helper answer null. The
 * only state kept between calls is the crush slot's earlier creator, saved at registration and
 * called for numbers other than 88.
 */
#include "effect/skills/blast_creators.h"

#include "effect/catalogue/effect_creators.h"
#include "effect/effect_int.h"
#include "effect/skills/explosion.h"
#include "effect/skills/fire_bursts.h"
#include "effect/skills/fireball.h"
#include "effect/skills/line_blast.h"
#include "effect/skills/spawners.h"
#include "effect/skills/thunder_strikes.h"

#include <algorithm>
#include <cmath>

namespace efEffect {
namespace blast_creators_detail {

float K(const EffectParam& record) { return record.scale.x; }
// A unit vector in the horizontal plane: an angle of 0 points along +z, a quarter turn along +x,
// and y stays 0.
D3DXVECTOR3 Heading(const EffectParam& record) {
    const float a = record.rotation.x;
    return D3DXVECTOR3(std::sin(a), 0.0f, std::cos(a));
}

// A grid's count from the record's first value, truncated. A record is
// data: the count is held to 4 (a grid of at most 7 × 7 strikes, whose
// thunder balls throw sparks: some thousand live effects), the cut logged,
// and NaN makes none.
constexpr int32_t kLargestGrid = 4;
// For example, 2.9 gives 2, 6.0 is cut to 4 and -5.0 is raised to -1. The limit is tested on the
// truncated count, so 4.7 becomes 4 without counting as a cut.
int32_t GridCount(const EffectParam& record) {
    const float value = record.value.AsFloat();
    const int32_t n = effect_int(value);
    return n > kLargestGrid ? RecordCount("SpawnThunderStrikes", "grid rings", value, kLargestGrid) : std::max(n, -1);
}

CEffect* MakeBlast(EffectCreator which, const EffectParam& record, const EffectCreatorArgs& args) {
    const D3DXVECTOR3& p = record.position;
    const float k = K(record);
    switch (which) {
        case EffectCreator::Recipe555: SpawnLineBlast(p, false, record.rotation.x, k); return nullptr;
        case EffectCreator::Recipe622: SpawnLineBlast(p, true, record.rotation.x, k); return nullptr;
        case EffectCreator::CPellaSkill7: return new CPellaSkill7(p, Heading(record), k);
        case EffectCreator::Recipe264: SpawnExplosion(record); return nullptr;
        case EffectCreator::CExplosion: {
            // Zero stands for "not given" in both arguments, so a caller who leaves them at 0 gets
            // flash 1 and set 1, and a flash of exactly 0 cannot be asked for.
            const float flash = args.values[0] != 0.0f ? args.values[0] : 1.0f;
            return new CExplosion(p, k, true, flash, args.ints[0] != 0 ? args.ints[0] : 1);
        }
        default: return nullptr;
    }
}

CEffect* MakeThunder(EffectCreator which, const EffectParam& record, const EffectCreatorArgs&) {
    const D3DXVECTOR3& p = record.position;
    // Any value but exactly 0 counts as a diamond, negative ones included. Only Recipe52 and
    // Recipe54 use it; the other cases fix their shape in the call.
    const bool diamond = record.value2.AsFloat() != 0.0f;
    switch (which) {
        case EffectCreator::Recipe51: SpawnThunderGrid(p, 3, 1.6f, true); break;
        case EffectCreator::Recipe52: SpawnThunderGrid(p, GridCount(record), K(record), diamond); break;
        case EffectCreator::Recipe53: SpawnThunderGridLoud(p, 3, 2.0f, true); break;
        case EffectCreator::Recipe54: SpawnThunderGridLoud(p, GridCount(record), K(record), diamond); break;
        // Like 51 and 53, these two take only the position from the record; its scale and values
        // change nothing.
        case EffectCreator::Recipe412: SpawnThunderStrikes(p, 2, 1.6f, true, true, 0.5f, 5.0f, false, 0.0); break;
        case EffectCreator::Recipe413: SpawnThunderStrikes(p, 4, 1.6f, true, true, 0.5f, 5.0f, false, 0.0); break;
        default: break;
    }
    return nullptr;
}

// The crush the slot held before this family took it over for number 88.
EffectCreatorFunction& CrushBefore() {
    // Null until RegisterBlastCreators writes through the returned reference. It does not save
    // MakeCrushOrElementCrush itself, because the hand-on for other numbers would then call itself
    // without end.
    static EffectCreatorFunction before = nullptr;
    return before;
}

CEffect* MakeCrushOrElementCrush(EffectCreator which, const EffectParam& record, const EffectCreatorArgs& args) {
    if (record.number == 88) {
        SpawnElementCrush(record.position);  // the scale is not used
        return nullptr;
    }
    // The three arguments go on unchanged, so the earlier creator sees the call as if it still sat
    // in the slot. With nothing saved the answer is null.
    return CrushBefore() ? CrushBefore()(which, record, args) : nullptr;
}

CEffect* MakeFire(EffectCreator which, const EffectParam& record, const EffectCreatorArgs& args) {
    const D3DXVECTOR3& p = record.position;
    const float k = K(record);
    // Only the fireball cases (78, 79, 668 and CFireball) use this; the others ignore the record's
    // first value.
    const double flight = record.value.AsFloat();
    switch (which) {
        case EffectCreator::Recipe285:
        case EffectCreator::Recipe286:
            // Sizes and offset all scale with k, so the proportions hold: k = 2 gives rings of 1.6
            // and smoke of 0.6 placed 0.3 below the position.
            SpawnRingPair(p, 0xC8C85032u, 0.8f * k, 0.0);
            fire_bursts::SpawnSmokeBurst(p - D3DXVECTOR3(0.0f, 0.15f * k, 0.0f), 0.3f * k, 0.5, 0.3);
            break;
        case EffectCreator::Recipe285b:
        case EffectCreator::Recipe286b: SpawnFireBurst(p, 0.6f * k); break;
        case EffectCreator::Recipe288: SpawnFireBlast(p, k); break;
        case EffectCreator::Recipe289: SpawnFireBlastSparks(p, k); break;
        case EffectCreator::Recipe4: SpawnSmokeScreen(p); break;
        case EffectCreator::Recipe723: SpawnFireRingBurst(p, k); break;
        case EffectCreator::Recipe724: SpawnMolotovStorm(p); break;
        case EffectCreator::Recipe78: CreateFireballOrange(p, record.target, flight); break;
        case EffectCreator::Recipe79: CreateFireballBlue(p, record.target, flight); break;
        case EffectCreator::Recipe668: CreateFireball(p, record.target, record.variant, k, flight); break;
        case EffectCreator::CFireball:
            // A colour of 0 counts as not given and takes the default. This is the one fire case
            // that returns its effect to the caller.
            return new CFireball(p, record.target, args.colours[0] != 0 ? args.colours[0] : 0xC8C85032u, flight, k);
        case EffectCreator::Recipe80: SpawnHeartPop(p, k); break;
        case EffectCreator::Recipe430:
        case EffectCreator::Recipe431: SpawnSmallBlueHit(p, k); break;
        default: break;
    }
    return nullptr;
}

}  // namespace blast_creators_detail

void RegisterBlastCreators() {
    using namespace blast_creators_detail;
    // A slot needs both an entry here and a case in MakeBlast; without the case the default
    // answers null and nothing appears. The same holds for the thunder and fire lists below.
    // Whatever these slots held before is dropped.
    for (const EffectCreator which : {EffectCreator::Recipe555, EffectCreator::Recipe622, EffectCreator::CPellaSkill7,
                                      EffectCreator::Recipe264, EffectCreator::CExplosion})
        static_cast<void>(SetEffectCreator(which, MakeBlast));
    for (const EffectCreator which : {EffectCreator::Recipe51, EffectCreator::Recipe52, EffectCreator::Recipe53,
                                      EffectCreator::Recipe54, EffectCreator::Recipe412, EffectCreator::Recipe413})
        static_cast<void>(SetEffectCreator(which, MakeThunder));
    // Number 88 shares the crush's slot; every other number keeps its crush.
    if (const EffectCreatorFunction before = SetEffectCreator(EffectCreator::CCrush, MakeCrushOrElementCrush);
        before != MakeCrushOrElementCrush)
        CrushBefore() = before;
    for (const EffectCreator which :
         {EffectCreator::Recipe285, EffectCreator::Recipe286, EffectCreator::Recipe285b, EffectCreator::Recipe286b,
          EffectCreator::Recipe288, EffectCreator::Recipe289, EffectCreator::Recipe4, EffectCreator::Recipe723,
          EffectCreator::Recipe724, EffectCreator::Recipe78, EffectCreator::Recipe79, EffectCreator::Recipe668,
          EffectCreator::CFireball, EffectCreator::Recipe80, EffectCreator::Recipe430, EffectCreator::Recipe431})
        static_cast<void>(SetEffectCreator(which, MakeFire));
}

}  // namespace efEffect
