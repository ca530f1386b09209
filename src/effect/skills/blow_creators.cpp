/*
 * Builds the god power, sword, knife, rotating blow and pillar effects from catalogue records.
 * RegisterBlowCreators fills the slots; one creator then often serves several record numbers and
 * picks its variant by the number, or by the slot in make_recipe. Cases that construct an effect
 * return it to the caller, and cases that call a Spawn helper return null. Two things outlive a
 * call: the knife slot's earlier creator, used when a call is no flurry, and a counter per record
 * number that lets repeated identical calls place the pillars of one pattern.
 */
#include "effect/skills/blow_creators.h"

#include "effect/catalogue/effect_creators.h"
#include "effect/effect_int.h"
#include "effect/skills/god_power.h"
#include "effect/skills/knife_flurry.h"
#include "effect/skills/marro_skill7.h"
#include "effect/skills/rotate_blow.h"
#include "effect/skills/sword_skill05.h"

#include <cmath>
#include <map>

namespace efEffect {
namespace blow_creators_detail {

constexpr float kTwoPi = 6.2831855f;

float heading(const EffectParam& record) { return record.rotation.x; }
// A start of -0.5 gives a delay of 0.5; zero and positive starts give none.
double delay(const EffectParam& record) { return record.start < 0.0 ? -record.start : 0.0; }

// A count of slashes written as a float, truncated; a value no count could
// be (not a number, or beyond a billion) counts as none. Every slash is a
// burst of live effects: a count from a record is held to kMostSlashes, the
// cut logged.
constexpr int32_t kMostSlashes = 64;
int count_of(float value) {
    // The test is written as a negated "less than" so that NaN, which fails every comparison, also
    // lands here and gives 0. It has to come before the conversion to int.
    if (!(std::fabs(value) < 1e9f)) return 0;
    // Negative values skip the limit and are only truncated: -3.5 gives -3, while 12.7 gives 12
    // and 80 gives 64.
    return value < 0.0f ? effect_int(value) : RecordCount("make_knife", "slashes", value, kMostSlashes);
}

// A row that repeats one step calls it with the same record each time: the
// i-th call of a run of `count` (counted per number, round again after the
// last) tells the calls apart.
int repeat_index(int32_t number, int count) {
    static std::map<int32_t, int> next;
    // A number seen for the first time gets an entry of 0 from the map's operator[], so its first
    // run starts at index 0.
    int& i = next[number];
    const int index = i;
    // The counter is never reset, so a row must make all its calls: a run of 8 that stops after 5
    // leaves the next run starting at index 5. The count must be above 0 and the same on each call
    // for a number.
    i = (i + 1) % count;
    return index;
}

// Index 0 lies on the +z side and the points step evenly towards +x at the centre's height. With
// radius 2 and 5 points, index 1 has t = 1.257 and lies about (1.90, 0, 0.62) from the centre.
D3DXVECTOR3 on_circle(const D3DXVECTOR3& centre, float radius, int i, int count) {
    const float t = kTwoPi * static_cast<float>(i) / static_cast<float>(count);
    return centre + D3DXVECTOR3(radius * std::sin(t), 0.0f, radius * std::cos(t));
}

CEffect* make_god_power(EffectCreator, const EffectParam& record, const EffectCreatorArgs&) {
    const int32_t n = record.number;
    if (n == 193 || n == 576) {
        // Only these two numbers use the record's heading; the others ignore it and point straight
        // up.
        const float a = heading(record);
        return new CGodPower(record.position, D3DXVECTOR3(std::sin(a), 0.0f, std::cos(a)), record.scale.x, 2);
    }
    return new CGodPower(record.position, D3DXVECTOR3(0.0f, 1.0f, 0.0f), record.scale.x, 6);
}

CEffect* make_sword_skill(EffectCreator, const EffectParam& record, const EffectCreatorArgs&) {
    const int32_t n = record.number;
    if (n == 198 || n == 253 || n == 254) {
        SpawnSwordSkill05(record.position, record.scale.x);
        return nullptr;
    }
    return new CSwordSkill05(record.position, record.scale.x);
}

CEffect* make_recipe(EffectCreator which, const EffectParam& record, const EffectCreatorArgs&) {
    const D3DXVECTOR3& p = record.position;
    const float k = record.scale.x;
    switch (which) {
        case EffectCreator::Recipe205: SpawnRotateBlow(p, k); break;
        // Same blow as Recipe205 at half the size: a scale of 3 gives 1.5.
        case EffectCreator::Recipe567: SpawnRotateBlow(p, k / 2.0f); break;
        case EffectCreator::Recipe61:
        case EffectCreator::Recipe183: SpawnSkillHitSmoke(p, k); break;
        case EffectCreator::Recipe202: SpawnLightningSpin(p, k); break;
        case EffectCreator::Recipe188: SpawnBlowSpin(p, k); break;
        default: break;
    }
    return nullptr;
}

CEffect* make_knife_skill04(EffectCreator, const EffectParam& record, const EffectCreatorArgs&) {
    SpawnKnifeSkill04(record.position, record.scale.x, heading(record));
    return nullptr;
}

EffectCreatorFunction& knife_before() {
    static EffectCreatorFunction before = nullptr;
    return before;
}

CEffect* make_knife(EffectCreator which, const EffectParam& record, const EffectCreatorArgs& args) {
    const D3DXVECTOR3& p = record.position;
    const float k = record.scale.x;
    const int count = count_of(record.value.AsFloat());
    const double interval = record.value2.AsFloat();
    // The record's number is tested before the caller's arguments, so for the numbers listed here
    // ints, values and colours have no effect.
    switch (record.number) {
        // The flurries of 66 and 389 have a size of their own.
        case 66: SpawnKnifeFlurry(p, 16, 8.0f, false, 0xA06464C8u, 0.03); return nullptr;
        case 389: SpawnKnifeFlurry(p, 24, 8.0f, true, 0xA06464C8u, 0.03); return nullptr;
        case 207: SpawnKnifeFlurryFixed(p, k); return nullptr;
        case 228: SpawnKnifeCrossSeries(p, count, k, interval); return nullptr;
        case 229:
        case 246: SpawnKnifeFlurrySlow(p, count, k, interval); return nullptr;
        case 230:
        case 378: SpawnKnifeFlurryFast(p, count, k, interval); return nullptr;
        default: break;
    }
    // A nonzero ints[0] marks a call that wants a flurry. In values[0] and colours[0] a 0 means
    // "not given" and falls back to the record's scale and the default colour; the interval in
    // values[1] is passed as it is, even when 0.
    if (args.ints[0] != 0) {
        SpawnKnifeFlurry(p, args.ints[0], args.values[0] != 0.0f ? args.values[0] : k, args.ints[1] != 0,
                         args.colours[0] != 0 ? args.colours[0] : 0xA06464C8u, args.values[1]);
        return nullptr;
    }
    // Reached only by unlisted numbers without a count. The answer is null when the slot was empty
    // at registration.
    return knife_before() ? knife_before()(which, record, args) : nullptr;
}

CEffect* make_pillar(EffectCreator, const EffectParam& record, const EffectCreatorArgs&) {
    const D3DXVECTOR3& p = record.position;
    const float k = record.scale.x;
    switch (record.number) {
        case 196: return new CMarroSkill7(p, k, true, 0.0);
        case 344: return new CMarroSkill7(p, 1.75f * k, false, delay(record));
        case 463: {
            // Indices 0 to 6 go round the circle and index 7 goes to the centre, so the 8 here
            // must stay one more than the 7 points below.
            const int i = repeat_index(463, 8);
            auto* pillar = new CMarroSkill7(i < 7 ? on_circle(p, 2.0f * k, i, 7) : p, k, true, 1.0);
            // The constructor's 1.0 alone does not shift the effect's own clock; starting it at -1
            // puts the whole timeline one second back.
            pillar->elapsed = -1.0;
            return pillar;
        }
        case 626: {
            // Indices 0 to 4 form the ring and index 5 is the larger centre pillar, which gets no
            // delay while the ring gets 0.2.
            const int i = repeat_index(626, 6);
            if (i < 5) return new CMarroSkill7(on_circle(p, 2.0f * k, i, 5), k, false, 0.2);
            return new CMarroSkill7(p, 1.5f * k, false, 0.0);
        }
        default: return new CMarroSkill7(p, k, true, delay(record));
    }
}

CEffect* make_houmeizan(EffectCreator, const EffectParam& record, const EffectCreatorArgs&) {
    const float k = record.scale.x;
    // Number 547 gets 6 whatever its scale; for the others a scale of 0 means "not set" and also
    // gives 6.
    return new CHoumeizan(record.position, record.number == 547 || k == 0.0f ? 6.0f : k);
}

}  // namespace blow_creators_detail

void RegisterBlowCreators() {
    namespace bc = blow_creators_detail;
    static_cast<void>(SetEffectCreator(EffectCreator::CGodPower, bc::make_god_power));  // nothing held before
    static_cast<void>(SetEffectCreator(EffectCreator::CSwordSkill05, bc::make_sword_skill));
    for (const EffectCreator which : {EffectCreator::Recipe205, EffectCreator::Recipe567, EffectCreator::Recipe61,
                                      EffectCreator::Recipe183, EffectCreator::Recipe202, EffectCreator::Recipe188})
        static_cast<void>(SetEffectCreator(which, bc::make_recipe));
    // make_knife_skill04 needs no earlier creator, as it handles every record the same way; only
    // the CKnifeSkill slot below keeps its old one.
    static_cast<void>(SetEffectCreator(EffectCreator::CKnifeSkill04, bc::make_knife_skill04));
    // The single slash stays for the calls that are no flurry; a second
    // registration must not chain the slot to itself.
    const EffectCreatorFunction before = SetEffectCreator(EffectCreator::CKnifeSkill, bc::make_knife);
    // Without this test a repeated call would save make_knife as its own fallback, and a call that
    // is no flurry would recurse without end.
    if (before != bc::make_knife) bc::knife_before() = before;
    static_cast<void>(SetEffectCreator(EffectCreator::CMarroSkill7, bc::make_pillar));
    static_cast<void>(SetEffectCreator(EffectCreator::CHoumeizan, bc::make_houmeizan));
}

}  // namespace efEffect
