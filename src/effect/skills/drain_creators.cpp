/*
 * Fills the effect catalogue's slots with seven maker functions that turn a catalogue record into
 * drain beams, rising motes, summons, rock thrusts, traps and captures. RegisterDrainCreators
 * hands the makers over; a later call brings the slot, the record and the row's arguments, and the
 * maker picks a spawner by the slot or by the record's number. CSetTrap and CHokaku are returned
 * as new effects, while the other cases call a spawner and return null. The makers share one piece
 * of state, the counters in repeat_index, which let a row that asks for the same step several
 * times get a different result per call.
 */
#include "effect/skills/drain_creators.h"

#include "effect/catalogue/effect_creators.h"
#include "effect/easing.h"
#include "effect/skills/drain.h"
#include "effect/skills/hokaku.h"
#include "effect/skills/paper_summon.h"
#include "effect/skills/rock_thrust.h"
#include "effect/skills/set_trap.h"

#include "engine/xorshift.h"

#include <map>

namespace efEffect {
namespace drain_creators_detail {

float heading(const EffectParam& record) { return record.rotation.x; }
// A negative start means a wait, so -0.5 gives 0.5 seconds; zero or a positive start gives no
// wait.
double delay(const EffectParam& record) { return record.start < 0.0 ? -record.start : 0.0; }

// A row that repeats one step calls it with the same record each time: the
// i-th call of a run of `count` (counted per number, round again after the
// last) tells the calls apart.
int repeat_index(int32_t number, int count) {
    // Lives as long as the program and has no lock, so the makers must stay on one thread. A row
    // has to make its whole run of calls, or its next run begins in the middle of the sequence.
    static std::map<int32_t, int> next;
    // The map's operator[] inserts 0 for a number not seen before, so a first run begins at index
    // 0.
    int& i = next[number];
    // With count 3 the calls return 0, 1, 2, 0 and so on. Reducing here as well as below keeps the
    // index in range if a number comes back with a smaller count. The count must not be zero,
    // since it is the divisor.
    const int index = i % count;
    i = (index + 1) % count;
    return index;
}

CEffect* make_drain(EffectCreator, const EffectParam& record, const EffectCreatorArgs&) {
    const D3DXVECTOR3& p = record.position;
    const D3DXVECTOR3& t = record.target;
    const float k = record.scale.x;
    // The number rather than the slot decides here, because the beams share the one slot CDrain.
    // Numbers 311, 313, 315 and 316 divide the scale by 3, so a record scale of 6 gives a beam of
    // 2.
    switch (record.number) {
        case 72: SpawnDrainPurple(p, t, k); break;
        case 315: SpawnDrainBlue(p, t, k / 3.0f); break;
        case 316: SpawnDrainPurple(p, t, k / 3.0f); break;
        case 311: SpawnDrainBlueDelayed(p, t, k / 3.0f, 0.0); break;
        case 82: SpawnDrainPurpleDelayed(p, t, k, 0.0); break;
        case 313: SpawnDrainPurpleDelayed(p, t, k / 3.0f, 0.0); break;
        // The ends are swapped, the record's scale is ignored, and the wait comes from the first
        // value instead of a negative start.
        case 399: SpawnDrainPurpleDelayed(t, p, 1.0f, record.value.AsFloat()); break;
        case 566: SpawnDrainGreenDelayed(p, t, k, 0.0); break;
        case 155: SpawnDrainFromOffset(record); break;
        default: SpawnDrainBlueDelayed(p, t, k, 0.0); break;  // 81 and 92
    }
    return nullptr;
}

CEffect* make_motes(EffectCreator which, const EffectParam& record, const EffectCreatorArgs&) {
    const D3DXVECTOR3& p = record.position;
    const float k = record.scale.x;
    // The colours are 0xAARRGGBB with the top bit set, too large for int32_t as numbers; the cast
    // carries the same 32 bits over to the spawner's signed parameter.
    auto motes = [&](uint32_t colour, float scale, int32_t pass) {
        SpawnRisingMotes(p, static_cast<int32_t>(colour), scale, pass);
    };
    switch (which) {
        case EffectCreator::Recipe83: motes(0xC8643296u, k, 5); break;
        case EffectCreator::Recipe312: motes(0xC83232C8u, 2.0f * k, 5); break;
        case EffectCreator::Recipe403: motes(0xC8969632u, k, 5); break;
        case EffectCreator::Recipe453: motes(0xC8C83232u, k, 5); break;
        case EffectCreator::Recipe464:
            // The row asks twice: call 0 makes the coloured motes in pass 5, call 1 the black ones
            // in pass 2. The key is the literal 464, so the pair stays in step whatever the
            // record's number is.
            if (repeat_index(464, 2) == 0) motes(0xC8643296u, k, 5);
            else motes(0xC8000000u, k, 2);
            break;
        case EffectCreator::Recipe314: SpawnRisingMotesPurple(p, 2.0f * k); break;
        default: break;
    }
    return nullptr;
}

CEffect* make_summon(EffectCreator which, const EffectParam& record, const EffectCreatorArgs&) {
    const D3DXVECTOR3& p = record.position;
    const float k = record.scale.x;
    switch (which) {
        case EffectCreator::Recipe714: SpawnPaperSummon(p, k); break;
        case EffectCreator::Recipe612: {
            // A note somewhere about the point, within a scale either way.
            const float dx = (2.0f * RandomUnit() - 1.0f) * k;
            // Both offsets map a draw from 0..1 to -k..k: a draw of 0.25 with k = 8 gives -4.
            // Height is left at the record's own.
            const float dz = (2.0f * RandomUnit() - 1.0f) * k;
            // A variant of zero or more goes through as it is, with no upper limit applied here. A
            // negative one draws 0 to 11, which uses up one more random number than the fixed
            // case.
            const int32_t index = record.variant >= 0
                                      ? record.variant
                                      : static_cast<int32_t>(UniformIntXorshift(0, 2147483647) % 12);
            SpawnMusicalNote(p + D3DXVECTOR3(dx, 0.0f, dz), index, k);
            break;
        }
        // Serves the SpawnBallSwirl slot, the one case in this maker that honours a negative
        // start.
        default: SpawnBallSwirl(p, k, delay(record)); break;
    }
    return nullptr;
}

CEffect* make_rock(EffectCreator which, const EffectParam& record, const EffectCreatorArgs&) {
    const D3DXVECTOR3& p = record.position;
    const float k = record.scale.x;
    switch (which) {
        // 62's thrust has a size of its own.
        case EffectCreator::Recipe62: SpawnRockThrust(p, 15.0f, heading(record)); break;
        case EffectCreator::Recipe192: SpawnRockThrust(p, k, heading(record)); break;
        case EffectCreator::Recipe234: SpawnRingStack(p, "s_ring0", k, 9.0f); break;
        case EffectCreator::Recipe234b:
            // Ten calls spread the motes over time: call 0 starts at once, call 9 after 0.45
            // seconds. The ring stack of Recipe234 does not advance this counter although the key
            // is 234.
            SpawnRisingMote(p, k, 9.0f, k / 6.0f, 0.05 * repeat_index(234, 10));
            break;
        case EffectCreator::Recipe235: SpawnRingPillar(p, k); break;
        case EffectCreator::Recipe236: SpawnRingPillars(p, k); break;
        default: break;
    }
    return nullptr;
}

CEffect* make_trap(EffectCreator which, const EffectParam& record, const EffectCreatorArgs&) {
    const D3DXVECTOR3& p = record.position;
    const float k = record.scale.x;
    switch (which) {
        case EffectCreator::CSetTrap: return new CSetTrap(p, k);
        case EffectCreator::Recipe279: SpawnWebBurst(p, k); break;
        case EffectCreator::Recipe280: SpawnRingFountain(p, k, record.value.AsFloat()); break;
        default: break;
    }
    return nullptr;
}

// Zero stands for "not given", so a row cannot ask for a true zero through this.
float or_else(float value, float fallback) { return value != 0.0f ? value : fallback; }

CEffect* make_hokaku(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    const float* v = args.values;
    // The values come in as scale, turn speed, duration, but the constructor takes the scale last,
    // hence v[1], v[2], v[0]. They are floats alike, so the compiler would not notice a mix-up.
    // The colour has no fallback.
    return new CHokaku(record.position, args.colours[0], or_else(v[1], 1.0f), or_else(v[2], 1.0f),
                       or_else(v[0], record.scale.x));
}

CEffect* make_capture(EffectCreator which, const EffectParam& record, const EffectCreatorArgs& args) {
    const D3DXVECTOR3& p = record.position;
    const float k = record.scale.x;
    // Returns before the counter below, so a converging ring does not disturb the charm sequence.
    if (which == EffectCreator::Recipe600) {
        SpawnCaptureConverge(p, args.colours[0], or_else(args.values[0], k), delay(record));
        return nullptr;
    }
    const int charms = which == EffectCreator::Recipe654 ? 1 : which == EffectCreator::Recipe655 ? 2 : 3;
    // Counted by the record's number, so rows with different numbers keep separate runs. With
    // three charms the waits are 0, 0.08 and 0.16 seconds; with one charm the index stays 0.
    const int i = repeat_index(record.number, charms);
    static_cast<void>(SpawnCharmSeal(p, record.variant, record.value.AsFloat() != 0.0f, 0.08 * i, k));
    return nullptr;
}

}  // namespace drain_creators_detail

// A slot added to one of these loops also needs a case in its maker. Without one, make_motes,
// make_rock and make_trap make nothing, make_summon falls through to a ball swirl, and
// make_capture treats the slot as a three-charm seal.
void RegisterDrainCreators() {
    namespace dc = drain_creators_detail;
    static_cast<void>(SetEffectCreator(EffectCreator::CDrain, dc::make_drain));  // nothing held before
    for (const EffectCreator which : {EffectCreator::Recipe83, EffectCreator::Recipe312, EffectCreator::Recipe403,
                                      EffectCreator::Recipe453, EffectCreator::Recipe464, EffectCreator::Recipe314})
        static_cast<void>(SetEffectCreator(which, dc::make_motes));
    for (const EffectCreator which : {EffectCreator::Recipe714, EffectCreator::Recipe612, EffectCreator::SpawnBallSwirl})
        static_cast<void>(SetEffectCreator(which, dc::make_summon));
    for (const EffectCreator which : {EffectCreator::Recipe62, EffectCreator::Recipe192, EffectCreator::Recipe234,
                                      EffectCreator::Recipe234b, EffectCreator::Recipe235, EffectCreator::Recipe236})
        static_cast<void>(SetEffectCreator(which, dc::make_rock));
    for (const EffectCreator which : {EffectCreator::CSetTrap, EffectCreator::Recipe279, EffectCreator::Recipe280})
        static_cast<void>(SetEffectCreator(which, dc::make_trap));
    static_cast<void>(SetEffectCreator(EffectCreator::CHokaku, dc::make_hokaku));
    for (const EffectCreator which : {EffectCreator::Recipe600, EffectCreator::Recipe654, EffectCreator::Recipe655,
                                      EffectCreator::Recipe656})
        static_cast<void>(SetEffectCreator(which, dc::make_capture));
}

}  // namespace efEffect
