/*
 * Turns catalogue records into storms, stones, fires, heals and cut-ins. RegisterVortexCreators
 * puts one function in each slot; when a slot is called, its function picks a variant by the
 * record's number, fills in defaults and passes the values on. A function that returns an effect
 * hands it to the caller, while nullptr means the work was left to the table or a spawner and is
 * no sign of failure. The storm creator keeps a call counter between calls; the others hold no
 * state.
 */
#include "effect/skills/vortex_creators.h"

#include "effect/catalogue/effect_creators.h"
#include "effect/effect_int.h"
#include "effect/skills/cut_picture.h"
#include "effect/skills/fire_barrage.h"
#include "effect/skills/heal_spiral.h"
#include "effect/skills/snowstorm.h"

#include <cmath>

namespace efEffect {
namespace vortex_creators_detail {

float v1(const EffectParam& record) { return record.value.AsFloat(); }
float v2(const EffectParam& record) { return record.value2.AsFloat(); }
// Zero stands for "not given", so a record cannot ask for a real 0 through this.
float or_value(float value, float fallback) { return value != 0.0f ? value : fallback; }

// A count of waves written as a float, truncated; a value no count could be
// (not a number, or beyond a billion) counts as none. A count from a record
// is held to kMostWaves, the cut logged.
constexpr int32_t kMostWaves = 256;
int count_of(float value) {
    // Written as a negated comparison because comparisons with not-a-number are false; the plain
    // form >= 1e9 would let it through to the conversion.
    if (!(std::fabs(value) < 1e9f)) return 0;
    // Negative values are truncated and passed on without the cap: -3.7 gives -3, while 300 gives
    // 256.
    return value < 0.0f ? effect_int(value) : RecordCount("CHeal", "waves", value, kMostWaves);
}

CEffect* make_blizzard(EffectCreator, const EffectParam& record, const EffectCreatorArgs&) {
    const D3DXVECTOR3& p = record.position;
    const float k = record.scale.x;
    switch (record.number) {
        case 100:
            // Returned, not left to the table, so the caller holds this storm.
            return new CBlizzard(p - D3DXVECTOR3(0.0f, 0.0f, 1.0f), 0, 0, v1(record), record.start, k, k);
        case 693: {
            // The row calls once for each of its two storms with the same record.
            static int call = 0;
            // The counter alternates 0, 1, 0, 1, so calls for this row must come in pairs. At
            // scale 1 the first storm gets a spread of 12 and the second 12 * 1.3 = 15.6.
            const int i = call;
            call = (call + 1) % 2;
            new CBlizzard(p, 1, 1, 3.0, 0.0, 8.0f * k, 12.0f * (1.0f + 0.3f * static_cast<float>(i)) * k);  // left to the table
            return nullptr;
        }
        case 678: CreateBlizzardQuad(p, k); return nullptr;
        case 694: CreateBlizzardQuadQuiet(p, k); return nullptr;
        default: CreateBlizzardPair(p, k); return nullptr;
    }
}

CEffect* make_black_hole(EffectCreator, const EffectParam& record, const EffectCreatorArgs&) {
    return new CBlackHole(record.position, record.start, record.scale.x, v1(record));
}

CEffect* make_dots(EffectCreator which, const EffectParam& record, const EffectCreatorArgs&) {
    // One function serves two slots, so the slot itself tells ring from sphere.
    if (which == EffectCreator::Recipe684)
        SpawnDotRing(record.position, record.variant, record.scale.x);
    else
        SpawnDotSphere(record.position, record.variant, record.scale.x);
    return nullptr;
}

CEffect* make_stone(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    const float* v = args.values;
    // The record gives the position alone; its scale is not read, and the size comes from the
    // first three values.
    return new CCatasStone(args.name, D3DXVECTOR3(v[0], v[1], v[2]), record.position, v[3], v[4], v[5]);
}

CEffect* make_explosion_sprite(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    const float* v = args.values;
    // The life and the size fall back when 0, but the start time v[2] goes through as it is, since
    // 0 is a real start.
    static_cast<void>(SpawnExplosionSprite(record.position, or_value(v[0], 0.7f), or_value(v[1], record.scale.x),
                                           args.ints[0] != 0 ? 1 : 0, v[2]));  // always true
    return nullptr;
}

CEffect* make_fire_blast(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    const float* v = args.values;
    // No fallbacks here: a life or size of 0 in the row is passed on as 0.
    static_cast<void>(SpawnFireBlast(record.position, args.ints[0] != 0, v[0], v[1], v[2],
                                     args.ints[1] != 0 ? 1 : 0));  // always true
    return nullptr;
}

CEffect* make_special_fire(EffectCreator, const EffectParam& record, const EffectCreatorArgs&) {
    // The other numbers hand over the whole record, which CreateSpecialFire reads for itself.
    if (record.number == 662) return new CSpecialFire(record.position, record.scale.x, v1(record));
    return CreateSpecialFire(record);
}

CEffect* make_heal(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    const float a = or_value(v2(record), 1.0f);
    // The test is on the whole colour, so one with alpha 0 but some red, green or blue still
    // counts as given.
    const D3DCOLOR colour = args.colours[0] != 0 ? args.colours[0] : 0xC828C828u;
    // These two rows read v1 as a count of waves and switch the crosses on; for other numbers v1
    // is not read.
    if (record.number == 348 || record.number == 349)
        return new CHeal(record.position, colour, 0, count_of(v1(record)), 1, a, record.scale.x);
    return new CHeal(record.position, colour, 0, 0, 0, a, record.scale.x);
}

struct healing_row {
    int16_t number;
    float a;
    int32_t waves;
    float end_cross;  // times the scale
};
// The rows come in three equal pairs: 21 and 614, 22 and 615, 89 and 690. Keep both of a pair in
// step when changing one. For 22 at scale 2 the end cross is 7.2.
constexpr healing_row kHealingRows[] = {{21, 1.0f, 4, 0.0f},  {22, 1.0f, 6, 3.6f},  {89, 0.9f, 0, 0.0f},
                                        {614, 1.0f, 4, 0.0f}, {615, 1.0f, 6, 3.6f}, {690, 0.9f, 0, 0.0f}};

CEffect* make_healing(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    const float s = record.scale.x;
    const D3DCOLOR colour = args.colours[0] != 0 ? args.colours[0] : 0xC86464C8u;
    const int32_t n = record.number;
    // The order of values differs by branch: here they are height, spread, end cross, while the
    // last branch reads spread, end cross and takes its height from v1. The end cross is not
    // multiplied by the scale in either.
    if (n >= 515 && n <= 526)
        return new CHealing(record.position, args.values[1], colour, 0, args.ints[0], args.values[2], s,
                            args.values[0]);
    for (const healing_row& row : kHealingRows)
        if (row.number == n)
            return new CHealing(record.position, row.a, colour, 0, row.waves, row.end_cross * s, s, v1(record));
    auto* healing = new CHealing(record.position, or_value(args.values[0], 0.9f), colour, 0, args.ints[0],
                                 args.values[1], s, v1(record));
    // Only this last branch honours the start time, and only as a delay; a positive start is
    // ignored.
    if (record.start < 0.0) healing->elapsed = record.start;
    return healing;
}

CEffect* make_point_cure(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    const float s = record.scale.x;
    const D3DCOLOR colour = args.colours[0] != 0 ? args.colours[0] : 0xC864FA14u;
    const int32_t n = record.number;
    // Raised by the scale itself, so at height 1 and scale 2 the cure sits at height 3.
    const D3DXVECTOR3 at = n == 213 || n == 214 ? record.position + D3DXVECTOR3(0.0f, s, 0.0f) : record.position;
    return new CPointCure(at, colour, n == 214 ? 1 : 0, 1.0f, s);
}

CEffect* make_cut_in(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    const int32_t* i = args.ints;
    const float* v = args.values;
    if (record.number == 406 || record.number == 599) {
        // This call wants -1 for a mirrored picture, where the constructor below wants 1. It takes
        // a single size, v[1], and reads neither v[2] nor the record's position.
        CreateCutIn(i[0], i[1], v[1], v[3] != 0.0f ? -1 : 0, i[3] != 0 ? 1 : 0);
        return nullptr;
    }
    const float size[2] = {v[1], v[2]};
    new CCutIn(i[0], i[1], i[2], v[0], record.position, size, 0, v[3] != 0.0f ? 1 : 0, i[3] != 0 ? 1 : 0);  // left to the table
    return nullptr;
}

}  // namespace vortex_creators_detail

void RegisterVortexCreators() {
    namespace vc = vortex_creators_detail;
    static_cast<void>(SetEffectCreator(EffectCreator::CBlizzard, vc::make_blizzard));  // nothing held before
    static_cast<void>(SetEffectCreator(EffectCreator::CBlackHole, vc::make_black_hole));
    // Both dot slots share make_dots, which tells them apart by the slot it is given.
    static_cast<void>(SetEffectCreator(EffectCreator::Recipe128, vc::make_dots));
    static_cast<void>(SetEffectCreator(EffectCreator::Recipe684, vc::make_dots));
    static_cast<void>(SetEffectCreator(EffectCreator::CCatasStone, vc::make_stone));
    static_cast<void>(SetEffectCreator(EffectCreator::SpawnExplosionSprite, vc::make_explosion_sprite));
    static_cast<void>(SetEffectCreator(EffectCreator::SpawnBallBlast, vc::make_fire_blast));
    static_cast<void>(SetEffectCreator(EffectCreator::CSpecialFire, vc::make_special_fire));
    static_cast<void>(SetEffectCreator(EffectCreator::CHeal, vc::make_heal));
    static_cast<void>(SetEffectCreator(EffectCreator::CHealing, vc::make_healing));
    static_cast<void>(SetEffectCreator(EffectCreator::CPointCure, vc::make_point_cure));
    static_cast<void>(SetEffectCreator(EffectCreator::CCutIn, vc::make_cut_in));
}

}  // namespace efEffect
