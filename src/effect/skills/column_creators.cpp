/*
 * Turns catalogue records into effects. RegisterColumnCreators puts the functions of this unit
 * into the creator slots; a slot's function then picks a form by the record's number or by the
 * slot it was called for. It either returns a new effect to the caller or spawns free-running
 * pieces and returns null, so null is a normal result here. The one state that outlives a call is
 * the counter in repeat_index, which tells repeated calls with equal records apart.
 */
#include "effect/skills/column_creators.h"

#include "effect/catalogue/effect_creators.h"
#include "effect/easing.h"
#include "effect/skills/fire_storm.h"
#include "effect/skills/ground_blows.h"
#include "effect/skills/hit_flashes.h"
#include "effect/skills/hit_thrust.h"
#include "effect/skills/laser.h"
#include "effect/skills/spell_circles.h"
#include "effect/skills/sword_beam.h"
#include "effect/skills/upper.h"

#include <map>

namespace efEffect {
namespace column_creators_detail {

float heading(const EffectParam& record) { return record.rotation.x; }
// A negative start is a wait: -0.5 gives 0.5 s, while zero or a positive start gives none.
double delay(const EffectParam& record) { return record.start < 0.0 ? -record.start : 0.0; }

// A row that repeats one step calls it with the same record each time: the
// i-th call of a run of `count` (counted per number, round again after the
// last) tells the calls apart.
int repeat_index(int32_t number, int count) {
    // A number seen for the first time starts at 0. The counts last as long as the program and
    // nothing here resets them, so a run must be played to its end for the next one to begin at 0.
    // `count` must be above zero and the same for every call with one number: with 2 the results
    // are 0, 1, 0, 1.
    static std::map<int32_t, int> next;
    int& i = next[number];
    const int index = i;
    i = (i + 1) % count;
    return index;
}

CEffect* make_upper(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    const D3DXVECTOR3& p = record.position;
    const float k = record.scale.x;
    const int32_t n = record.number;
    // These numbers are complete spawners that need no row constants; they leave before the
    // constants are read.
    switch (n) {
        case 41: CreateUpperOrange(p, k); return nullptr;
        case 42: CreateUpperRed(p, k); return nullptr;
        case 45:
        case 148: CreateUpperWhite(p, k); return nullptr;
        case 423: SpawnColumnCircle(p, k); return nullptr;
        case 460: SpawnUpperWavesOrange(p, k); return nullptr;
        case 721: SpawnUpperWavesRed(p, k); return nullptr;
        default: break;
    }
    if (((n >= 350 && n <= 354) || n == 372) && record.value.AsFloat() != 0.0f) return nullptr;
    // Zero stands for "not given" in the row's colour, height, sound and pass. A row therefore
    // cannot ask for colour 0, height 0 or pass 0; it gets the fallback instead.
    const D3DCOLOR colour = args.colours[0] != 0 ? args.colours[0] : 0xC8FFFFFFu;
    float height = args.values[0] != 0.0f ? args.values[0] : 1.0f;
    // This comes after the row's height and replaces it, even when the record holds 0.
    if (n == 372) height = record.value2.AsFloat();
    bool sounds = n != 404 && !(n == 458 && colour == 0xC8C83232u);
    // The row can turn sounds on against the number's own rule, but it cannot turn them off.
    if (args.ints[0] != 0) sounds = true;
    int32_t pass = n == 86 || n == 653 ? 2 : 5;
    if (args.ints[1] != 0) pass = args.ints[1];
    return new CUpper(p, colour, height, sounds, pass, n == 404 ? 0.8f * k : k);
}

CEffect* make_thrust(EffectCreator which, const EffectParam& record, const EffectCreatorArgs&) {
    const D3DXVECTOR3& p = record.position;
    const float k = record.scale.x;
    if (which == EffectCreator::CHitThrust3) {
        // 659 passes its full rotation, while the others reduce it to a direction made from the
        // heading alone.
        if (record.number == 659) return new CHitThrust3(p, record.rotation, true, 0.5f * k);
        return new CHitThrust3(p, HeadingDirection(heading(record)), false, 0.5f * k);
    }
    double wait = delay(record);
    // The ten calls wait 0.0, 0.1 and so on to 0.9 s on top of the record's own delay. The counter
    // moves only for 249, so other numbers do not disturb the run.
    if (record.number == 249) wait += 0.1 * repeat_index(249, 10);
    return PlayHitThrust3(p, HeadingDirection(heading(record)), k, wait);
}

CEffect* make_laser(EffectCreator, const EffectParam& record, const EffectCreatorArgs&) {
    return new CLaser(record.position, record.scale.x, 2.0, heading(record), 200.0f);
}

CEffect* make_fire_storm(EffectCreator, const EffectParam& record, const EffectCreatorArgs&) {
    if (record.number == 47) return new CFireStorm(record.position, false, 1.6f);
    // The whole record is handed on, since the small storm takes its settings from it.
    return CreateFireStormSmall(record);
}

CEffect* make_sword_skill(EffectCreator, const EffectParam& record, const EffectCreatorArgs&) {
    return new CSwordSkill04(record.position, record.scale.x);
}

CEffect* make_recipe(EffectCreator which, const EffectParam& record, const EffectCreatorArgs&) {
    const D3DXVECTOR3& p = record.position;
    const float k = record.scale.x;
    const float turn = record.value.AsFloat();
    switch (which) {
        case EffectCreator::Recipe13: hit_flashes::SpawnBlueHit(p, k, turn); break;
        case EffectCreator::Recipe14: hit_flashes::SpawnBlueHitRings(p, k, turn); break;
        case EffectCreator::Recipe15: hit_flashes::SpawnOrangeHit(p, k, turn); break;
        case EffectCreator::Recipe16: hit_flashes::SpawnOrangeHitRings(p, k, turn); break;
        case EffectCreator::Recipe17: hit_flashes::SpawnRedHitRing(p, k); break;
        case EffectCreator::Recipe84: {
            // The offsets are in world units and do not grow with k, whereas the lift and the
            // hit's size do. With k = 2 the hits stand 0.5 up at size 1.0, still 5 away along each
            // offset axis.
            constexpr float kAround[8][2] = {{5, 5}, {5, 0}, {5, -5}, {-5, 5}, {-5, 0}, {-5, -5}, {0, 5}, {0, -5}};
            const float* o = kAround[repeat_index(84, 8)];
            hit_flashes::SpawnBlueHit(p + D3DXVECTOR3(o[0], 0.25f * k, o[1]), 0.5f * k, 6.2831855f * RandomUnit());
            break;
        }
        case EffectCreator::Recipe191: SpawnHitThrust3BlueAtAngle(p, k, heading(record)); break;
        case EffectCreator::Recipe233: SpawnThunderThrust(p, k, heading(record)); break;
        case EffectCreator::Recipe385:
            // The order of the two calls matters: the first gets colour 0 at double size, the
            // second the red at k.
            if (repeat_index(385, 2) == 0) SpawnSparkStreakBurst(p, 0, 2.0f * k);
            else SpawnSparkStreakBurst(p, 0xC83232, k);
            break;
        case EffectCreator::Recipe602: SpawnOrangeFlashHit(p, k, 0.0f); break;
        case EffectCreator::Recipe603: hit_flashes::SpawnOrangeHitRings(p, k, 0.0f); break;
        case EffectCreator::Recipe618: SpawnSpiralSlash(p, k, heading(record)); break;
        case EffectCreator::Recipe660: SpawnHitThrust3Blue(p, k, record.rotation); break;
        default: break;
    }
    return nullptr;
}

}  // namespace column_creators_detail

void RegisterColumnCreators() {
    namespace cc = column_creators_detail;
    static_cast<void>(SetEffectCreator(EffectCreator::CUpper, cc::make_upper));  // nothing held before
    // Both slots share one function, which tells them apart by its first argument.
    for (const EffectCreator which : {EffectCreator::CHitThrust3, EffectCreator::PlayHitThrust3})
        static_cast<void>(SetEffectCreator(which, cc::make_thrust));
    static_cast<void>(SetEffectCreator(EffectCreator::CLaser, cc::make_laser));
    static_cast<void>(SetEffectCreator(EffectCreator::CFireStorm, cc::make_fire_storm));
    static_cast<void>(SetEffectCreator(EffectCreator::CSwordSkill04, cc::make_sword_skill));
    // This list and the switch in make_recipe must be kept together: a recipe registered here
    // without a case there falls to the default and shows nothing.
    for (const EffectCreator which :
         {EffectCreator::Recipe13, EffectCreator::Recipe14, EffectCreator::Recipe15, EffectCreator::Recipe16,
          EffectCreator::Recipe17, EffectCreator::Recipe84, EffectCreator::Recipe191, EffectCreator::Recipe233,
          EffectCreator::Recipe385, EffectCreator::Recipe602, EffectCreator::Recipe603, EffectCreator::Recipe618,
          EffectCreator::Recipe660})
        static_cast<void>(SetEffectCreator(which, cc::make_recipe));
}

}  // namespace efEffect
