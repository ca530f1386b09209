/*
 * Turns generic creator calls from the catalogue into concrete slash, burst, knife, leaf and
 * tornado effects. RegisterSlashCreators fills the slots; after that a call arrives with a record
 * and arguments, and the function in the slot works out size, delay and flight time before it
 * spawns anything. The reppa and morning shot creators return the object they make, the knife
 * creator may return what the slot's earlier creator gives, and the others return nullptr. The
 * earlier knife creator and the repeat counters are plain statics that outlive each call, so all
 * calls belong on one thread.
 */
#include "effect/skills/slash_creators.h"

#include "effect/catalogue/effect_creators.h"
#include "effect/skills/cross_slash.h"
#include "effect/skills/curling_sprites.h"
#include "effect/skills/maple_storm.h"
#include "effect/skills/morning_shot.h"
#include "effect/skills/reppa.h"

#include <map>

namespace efEffect {
namespace slash_creators_detail {

// Only an exact 0 counts as unset; a negative scale passes through unchanged.
float size_or_five(const EffectParam& record) { return record.scale.x != 0.0f ? record.scale.x : 5.0f; }
// A negative start is a wait: -0.4 gives 0.4 s, while 0 or a positive start gives none.
double delay(const EffectParam& record) { return record.start < 0.0 ? -record.start : 0.0; }
// The blade's flight; a value that is no time (negative, not a number) is none.
double flight(const EffectParam& record) {
    const double t = record.value.AsFloat();
    // Comparisons with a NaN are false, so it falls to 0 here, and the upper bound turns away
    // infinity.
    return t > 0.0 && t < 1e9 ? t : 0.0;
}

// A row that repeats one step calls it with the same record each time: the
// i-th call of a run of `count` (counted per number, round again after the
// last) tells the calls apart.
int repeat_index(int32_t number, int count) {
    // The counters are never reset, so a row must make all its `count` calls for the next run to
    // begin at 0 again.
    static std::map<int32_t, int> next;
    int& i = next[number];
    // The index is taken before the step: with count 4 the calls return 0, 1, 2, 3, then 0.
    const int index = i;
    i = (i + 1) % count;
    return index;
}

CEffect* make_reppa(EffectCreator, const EffectParam& record, const EffectCreatorArgs&) {
    // For 64 the blade's flight is the wait, because the reppa opens at the target when the blade
    // arrives there.
    if (record.number == 64) return new CReppa(record.target, size_or_five(record), flight(record));
    return new CReppa(record.position, size_or_five(record), delay(record));
}

CEffect* make_morning_shot(EffectCreator, const EffectParam& record, const EffectCreatorArgs&) {
    return new CMorningShot(record.position, 3.0f);  // the record's scale is not used
}

// Holds whatever creator the knife slot had before make_knife; it stays null until
// RegisterSlashCreators stores one.
EffectCreatorFunction& knife_before() {
    static EffectCreatorFunction before = nullptr;
    return before;
}

// Returns nullptr for the two numbers it spawns itself, as those spawners leave no object to hand
// back. All other calls go on with record and arguments untouched.
CEffect* make_knife(EffectCreator which, const EffectParam& record, const EffectCreatorArgs& args) {
    // A call that brings its own count is a flurry for the earlier creator.
    if (args.ints[0] == 0) {
        switch (record.number) {
            case 718: SpawnKnifeVolley(record.position); return nullptr;
            case 588: SpawnKnifeSakuraRing(record.position); return nullptr;
            default: break;
        }
    }
    // With no earlier creator the call does nothing and yields nullptr.
    return knife_before() ? knife_before()(which, record, args) : nullptr;
}

CEffect* make_shine_hit_combo(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    // A size given in the arguments wins; 0 there means not given, and the record's scale is used.
    SpawnShineHitCombo(record.position, args.values[0] != 0.0f ? args.values[0] : record.scale.x);
    return nullptr;
}

CEffect* make_blue_white(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    // Row 595 carries its numbers in the record itself, so the arguments are read only for other
    // callers.
    if (record.number == 595)
        showers::SpawnBlueWhiteSparks(record.position, record.scale.x, record.value.AsFloat());
    else
        showers::SpawnBlueWhiteSparks(record.position, args.values[0], args.values[1]);
    return nullptr;
}

// One function serves all the recipe slots and tells them apart by `which`. Each case reads only
// the record, so the arguments go unnamed.
CEffect* make_recipe(EffectCreator which, const EffectParam& record, const EffectCreatorArgs&) {
    const D3DXVECTOR3& p = record.position;
    const D3DXVECTOR3& b = record.target;
    const float k = record.scale.x;
    switch (which) {
        case EffectCreator::Recipe63: SpawnImpactBurst(p, b, size_or_five(record), true, false, flight(record)); break;
        case EffectCreator::Recipe399:
        case EffectCreator::Recipe586: SpawnImpactBurst(p, b, 5.0f, false, false, flight(record)); break;
        case EffectCreator::Recipe621: SpawnImpactBurstBlue(p, b, k, false, flight(record)); break;
        case EffectCreator::Recipe64:
            // The row's repeated calls need no repeat_index, since each waits by its record's own
            // start. A scale of 0 gives a size of 0.8 * 5 = 4.
            SpawnWindSpin(p, b, 0.8f * size_or_five(record), 0xC86464C8u, flight(record), delay(record));
            break;
        case EffectCreator::Recipe587: SpawnSakuraBlow(p); break;
        case EffectCreator::Recipe593: {
            // The four calls get i = 0 to 3, which stacks the leaves at heights 0, 0.8, 1.6 and
            // 2.4 and starts them 0, 0.1, 0.2 and 0.3 s late.
            const int i = repeat_index(593, 4);
            SpawnMapleLeaves(p + D3DXVECTOR3(0.0f, 0.8f * static_cast<float>(i), 0.0f), 4.0f, 0.1 * i);
            break;
        }
        case EffectCreator::Recipe594: SpawnMapleStorm(p); break;
        case EffectCreator::Recipe596: {
            // Nine calls fan the strikes round a full circle: i = 8 points at 320 degrees and
            // comes 0.4 s late, and the next run starts at 0 degrees.
            const int i = repeat_index(596, 9);
            SpawnThrustStrike(p, k, 40.0f * static_cast<float>(i), 1.0f, 1.0f, 0.05 * i);
            break;
        }
        case EffectCreator::Recipe456: SpawnCrossSlash(p, false, true, k); break;
        case EffectCreator::Recipe628: SpawnCrossSlash(p, true, false, k); break;
        case EffectCreator::Recipe87: SpawnCrossSlashWide(p, k); break;
        case EffectCreator::Recipe387:
        case EffectCreator::Recipe457: SpawnCrossSlashBright(p, k); break;
        case EffectCreator::Recipe492: SpawnConvergeRing(p, k, false); break;
        case EffectCreator::Recipe565: SpawnConvergeRing(p, k, true); break;
        case EffectCreator::Recipe77: SpawnCircleFlashEffect(p, record.variant, k, delay(record)); break;
        case EffectCreator::Recipe401: SpawnGridBursts(p, k); break;
        // This is the single swirl with fixed timing; Recipe405 below builds layers from the same
        // spawner.
        case EffectCreator::Recipe404: SpawnCurlingSprites(p, 0.6f, k, k, 1.0, 0.0); break;
        case EffectCreator::Recipe405: {
            const int i = repeat_index(405, 3);
            // Each layer is higher, a little larger and later than the one before. With k = 5 and
            // i = 2 it sits 4 up, has size 5.2 and starts after 0.6 s.
            const float grow = k + 0.1f * static_cast<float>(i);
            SpawnCurlingSprites(p + D3DXVECTOR3(0.0f, 0.4f * k * static_cast<float>(i), 0.0f), 0.6f, grow, grow, 1.0,
                                0.3 * i);
            break;
        }
        case EffectCreator::Recipe405b: SpawnRisingStreaks(p, 0.4f, k, 0.0); break;
        case EffectCreator::Recipe466: SpawnTornado(p, k); break;
        default: break;
    }
    return nullptr;
}

}  // namespace slash_creators_detail

void RegisterSlashCreators() {
    namespace sc = slash_creators_detail;
    // SetEffectCreator returns the creator it replaces; the cast drops it on purpose, as only the
    // knife slot needs its old one.
    static_cast<void>(SetEffectCreator(EffectCreator::CReppa, sc::make_reppa));  // nothing held before
    static_cast<void>(SetEffectCreator(EffectCreator::CMorningShot, sc::make_morning_shot));
    static_cast<void>(SetEffectCreator(EffectCreator::SpawnShineHitCombo, sc::make_shine_hit_combo));
    // The ring of ball particles takes the slot over from the plain glows.
    static_cast<void>(SetEffectCreator(EffectCreator::SpawnBlueWhiteSparks, sc::make_blue_white));
    // This list and the switch in make_recipe must agree: a slot listed without a case would
    // silently spawn nothing, and a case left out of the list is not registered here.
    for (const EffectCreator which :
         {EffectCreator::Recipe63, EffectCreator::Recipe399, EffectCreator::Recipe586, EffectCreator::Recipe621,
          EffectCreator::Recipe64, EffectCreator::Recipe587, EffectCreator::Recipe593, EffectCreator::Recipe594,
          EffectCreator::Recipe596, EffectCreator::Recipe456, EffectCreator::Recipe628, EffectCreator::Recipe87,
          EffectCreator::Recipe387, EffectCreator::Recipe457, EffectCreator::Recipe492, EffectCreator::Recipe565,
          EffectCreator::Recipe77, EffectCreator::Recipe401, EffectCreator::Recipe404, EffectCreator::Recipe405,
          EffectCreator::Recipe405b, EffectCreator::Recipe466})
        static_cast<void>(SetEffectCreator(which, sc::make_recipe));
    // The knife slot keeps its flurries and slash for every other number; a
    // second registration must not chain the slot to itself.
    const EffectCreatorFunction before = SetEffectCreator(EffectCreator::CKnifeSkill, sc::make_knife);
    // On a second registration the slot already holds make_knife. Storing that as the earlier
    // creator would make it call itself without end for any number it passes on.
    if (before != sc::make_knife) sc::knife_before() = before;
}

}  // namespace efEffect
