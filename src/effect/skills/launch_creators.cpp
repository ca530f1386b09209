/*
 * Fills catalogue slots for launch, fire, smoke and blood effects with creator functions that turn
 * a record into the effect its slot stands for. A function gets the slot, the record and the
 * call's arguments, and the record's number picks a variant where one slot serves several.
 * Functions that make one live effect hand it back; those that play a composition or leave their
 * pieces to another owner answer null, so null does not mean failure. RegisterLaunchCreators has
 * to run before these slots are used, and after the creator to which CRotateHit passes other
 * numbers on.
 */
#include "effect/skills/launch_creators.h"

#include "effect/catalogue/effect_creators.h"
#include "effect/effect_sound.h"
#include "effect/skills/burning.h"
#include "effect/skills/fire_vortex.h"
#include "effect/skills/ground_blows.h"
#include "effect/skills/launch_hits.h"
#include "effect/skills/slash_bars.h"
#include "effect/skills/thrust.h"
#include "effect/skills/toxic_bubbles.h"

#include <cmath>

namespace efEffect {
namespace launch_creators_detail {

// Zero stands for "not given", so a caller cannot ask for a real 0: Or(0.0f, 0.4f) is 0.4.
// Negative values pass through.
float Or(float value, float fallback) { return value != 0.0f ? value : fallback; }
D3DCOLOR Or(D3DCOLOR value, D3DCOLOR fallback) { return value != 0 ? value : fallback; }
int32_t Or(int32_t value, int32_t fallback) { return value != 0 ? value : fallback; }
float heading(const EffectParam& record) { return record.rotation.x; }
// Heading 0 points along +z and π/2 along +x; the vector has length 1 and no height.
D3DXVECTOR3 heading_way(const EffectParam& record) {
    return D3DXVECTOR3(std::sin(heading(record)), 0.0f, std::cos(heading(record)));
}

CEffect* make_twinkle(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    // For a scale of 5 the fallbacks give a spread of 1.1 and a size of 1, while the duration of
    // 0.4 does not follow the scale.
    const float s = record.scale.x;
    return new CTwinkleBom(record.position, Or(args.colours[0], 0x80C86432u), Or(args.values[0], 0.22f * s),
                           Or(args.values[1], 0.4f), Or(args.values[2], 0.2f * s));
}

// Serves two slots. The heading reaches CUpperHitEx unchanged, and there it multiplies the
// sideways drift and the ray angle, so it acts as a signed side factor and not as an angle.
CEffect* make_upper(EffectCreator which, const EffectParam& record, const EffectCreatorArgs&) {
    const float s = record.scale.x;
    if (which == EffectCreator::CUpperHitEx2)
        return new CUpperHitEx2(record.position, 0, record.number == 651 ? 1 : 0, s);
    // 131 alone goes up and 156 alone is not orange; other numbers, 133 among them, go down in
    // orange.
    const uint8_t up = record.number == 131 ? 1 : 0;
    const uint8_t orange = record.number == 156 ? 0 : 1;
    return new CUpperHitEx(record.position, 0, up, orange, heading(record), s);
}

// The slot decides here and not the number: anything but CDirImpact gets the down hit, at half the
// record's scale.
CEffect* make_dir(EffectCreator which, const EffectParam& record, const EffectCreatorArgs&) {
    if (which == EffectCreator::CDirImpact) return new CDirImpact(record.position, heading_way(record), 15.0f);
    return new CDownHitEx(record.position, 0.5f * record.scale.x);
}

// Holds the creator its slot had before registration. The static sits behind a reference so that
// RegisterLaunchCreators can write it and make_rotate_hit can read it.
EffectCreatorFunction& earlier_rotate_hit() {
    static EffectCreatorFunction earlier = nullptr;
    return earlier;
}

CEffect* make_rotate_hit(EffectCreator which, const EffectParam& record, const EffectCreatorArgs& args) {
    // The spin hit that ends the cone pair of 550.
    if (record.number == 550) return new CRotateHit(record.position, 0xC8C83232u, 0.3, 9.0f);
    // Other numbers get the earlier creator's answer for the same arguments, or null when there
    // was none.
    return earlier_rotate_hit() ? earlier_rotate_hit()(which, record, args) : nullptr;
}

CEffect* make_molotov(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    const D3DXVECTOR3& p = record.position;
    // The fallback colours serve 532 to 534 only. The general call further down passes the
    // argument colours as they are, zero included.
    const D3DCOLOR smoke = Or(args.colours[0], 0x786464C8u);
    const D3DCOLOR ember = Or(args.colours[1], 0xC83232C8u);
    switch (record.number) {
        // These cases play their composition at once with a fixed size, so the record's scale and
        // start have no effect on them.
        case 333:
        case 529: PlayFireBottleSmall(p, 2.0f); return nullptr;
        case 46:
        case 47:
        case 334:
        case 530: PlayFireBottle(p, 3.0f); return nullptr;
        case 532: return new CMolotov(p, 0.4f, 6.0f, 12, smoke, ember, 0, 0.04, 1.2, 2.0f, 1.8f);
        case 533: return new CMolotov(p, 0.45f, 9.0f, 15, smoke, ember, 0, 0.035, 1.4, 3.0f, 3.0f);
        case 534: return new CMolotov(p, 0.5f, 12.0f, 18, smoke, ember, 0, 0.03, 1.6, 4.0f, 4.0f);
        default: break;
    }
    const float* v = args.values;
    // The values are not passed in index order: v[4] and v[5] come before v[2] and v[3]. To repeat
    // 532 through this call, v would be 0.4, 6, 2, 1.8, 0.04, 1.2 and ints[0] would be 12.
    auto* bottle = new CMolotov(p, v[0], v[1], args.ints[0], args.colours[0], args.colours[1], 0, v[4], v[5], v[2], v[3]);
    // A start of -0.3 makes the bottle wait 0.3 s, while zero or a positive start is ignored. The
    // numbered cases return earlier and take no delay.
    if (record.start < 0.0) bottle->elapsed = record.start;  // a delay
    return bottle;
}

CEffect* make_fire(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    const D3DXVECTOR3& p = record.position;
    // 676 uses the record's position and scale alone and leaves the arguments unread.
    if (record.number == 676) {
        SpawnFireVortexRings(p, record.scale.x);
        return nullptr;
    }
    if (record.number == 60 || record.number == 215) {
        // The settings are written for a scale of 6, where k is 1. A scale of 12 doubles the four
        // values with k, while 13, 0.035 and 1.4 stay. The colours have no fallback here.
        const float k = record.scale.x / 6.0f;
        return new CFire(p, 0.45f * k, 9.0f * k, 13, args.colours[0], args.colours[1], 1, 0.035, 1.4, 3.0f * k,
                         3.0f * k);
    }
    const float* v = args.values;
    // Here the values do run in index order, with v[2] and v[3] in the places where make_molotov
    // puts v[4] and v[5], so one set of arguments does not suit both slots.
    auto* fire = new CFire(p, v[0], v[1], args.ints[0], args.colours[0], args.colours[1],
                           args.ints[1] != 0 ? 1 : 0, v[2], v[3], v[4], v[5]);
    if (record.start < 0.0) fire->elapsed = record.start;  // a delay
    return fire;
}

CEffect* make_move_fire(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    return new CMoveFire(record.position, record.target, Or(args.colours[0], 0xA0C85032u), record.value.AsFloat(),
                         record.scale.x);
}

CEffect* make_smoke_cloud(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    const float* v = args.values;
    // v[2] and the record's start go through without a fallback, so their zeros are kept.
    static_cast<void>(SpawnSmokeCloud(record.position, Or(args.colours[0], 0xA0C85032u), Or(v[0], record.scale.x),
                                      Or(v[1], 0.5f), args.ints[1] != 0, record.start, v[2],
                                      Or(args.ints[0], 5)));  // the batcher owns it
    return nullptr;
}

CEffect* make_bubbles(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    return new CBubblePoison(record.position, heading_way(record), Or(args.colours[0], 0xC832C832u), record.scale.x);
}

CEffect* make_flare(EffectCreator, const EffectParam& record, const EffectCreatorArgs&) {
    // Kept out of the table, so its holder (in the table) owns and runs it:
    // a caller that drops the answer leaves nothing behind.
    return new CFlareHolder(new CFlareBurst(record.position, 0.6, record.start, heading(record), record.scale.x));
}

CEffect* make_bar(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    return new CTeskSkill1(record.position, Or(args.colours[0], 0x786464C8u), record.value.AsFloat(),
                           Or(args.values[0], 70.0f));
}

// Only Recipe136 has an effect to hand back. A slot registered for this function but lacking a
// case would play nothing and answer null.
CEffect* make_recipe(EffectCreator which, const EffectParam& record, const EffectCreatorArgs&) {
    const D3DXVECTOR3& p = record.position;
    const float s = record.scale.x;
    switch (which) {
        case EffectCreator::Recipe130: SpawnUpperSlashRays(record); break;
        case EffectCreator::Recipe132: SpawnSideSlashRays(record); break;
        case EffectCreator::Recipe134: SpawnStoneBurst(record); break;
        case EffectCreator::Recipe135: SpawnGroundSlam(record); break;
        case EffectCreator::Recipe136: return SpawnGroundSlamVolt(record);
        case EffectCreator::Recipe151: SpawnUpperLightning(record); break;
        case EffectCreator::Recipe550:
            // The red spin hit of 550 is not made here but by make_rotate_hit, in a separate call
            // for the CRotateHit slot.
            PlayConePair(p, heading_way(record), 0.05);
            PlaySE("ef073", 100, 0.0);
            PlaySE("ef810", 100, 0.0);
            break;
        case EffectCreator::Recipe553: PlayConeFan(p, heading(record)); break;
        case EffectCreator::Recipe554: PlaySweepHit(p, s); break;
        case EffectCreator::Recipe627: PlayImpactRings(p, s == 0.0f ? 6.0f : s); break;
        case EffectCreator::Recipe335:
        case EffectCreator::Recipe531: PlayFireBottleLarge(p, 4.0f); break;
        case EffectCreator::Recipe141: PlayPillarFlash(record); break;
        // A scale of 3 here gives the same burst as Recipe514 with a scale of 1.
        case EffectCreator::Recipe26: PlayBloodBurst(p, s / 3.0f); break;
        case EffectCreator::Recipe514: PlayBloodBurst(p, s); break;
        case EffectCreator::Recipe467: PlayBloodSplash(p, s); break;
        case EffectCreator::Recipe541: PlayBlueSlashHit(p); break;
        case EffectCreator::Recipe542: PlaySwordHitSmall(p, 0, s); break;
        case EffectCreator::Recipe623: PlaySwordHitSmall(p, 1, s); break;
        case EffectCreator::Recipe546: PlaySwordHitLarge(p, 0, s); break;
        case EffectCreator::Recipe624: PlaySwordHitLarge(p, 1, s); break;
        default: break;
    }
    return nullptr;
}

}  // namespace launch_creators_detail

void RegisterLaunchCreators() {
    namespace lc = launch_creators_detail;
    static_cast<void>(SetEffectCreator(EffectCreator::CTwinkleBom, lc::make_twinkle));  // nothing held before
    for (const EffectCreator which : {EffectCreator::CUpperHitEx, EffectCreator::CUpperHitEx2})
        static_cast<void>(SetEffectCreator(which, lc::make_upper));
    for (const EffectCreator which : {EffectCreator::CDirImpact, EffectCreator::CDownHitEx})
        static_cast<void>(SetEffectCreator(which, lc::make_dir));
    // SetEffectCreator answers with the function it replaced. Only this slot's answer is kept,
    // since make_rotate_hit needs it for numbers other than 550.
    const EffectCreatorFunction earlier = SetEffectCreator(EffectCreator::CRotateHit, lc::make_rotate_hit);
    // On a second registration the slot already holds make_rotate_hit. Storing that as its own
    // predecessor would make it call itself without end for other numbers, so the one stored first
    // is kept.
    if (earlier != lc::make_rotate_hit) lc::earlier_rotate_hit() = earlier;
    static_cast<void>(SetEffectCreator(EffectCreator::CMolotov, lc::make_molotov));
    static_cast<void>(SetEffectCreator(EffectCreator::CFire, lc::make_fire));
    static_cast<void>(SetEffectCreator(EffectCreator::CMoveFire, lc::make_move_fire));
    static_cast<void>(SetEffectCreator(EffectCreator::SpawnSmokeCloud, lc::make_smoke_cloud));
    static_cast<void>(SetEffectCreator(EffectCreator::CBubblePoison, lc::make_bubbles));
    static_cast<void>(SetEffectCreator(EffectCreator::CFlareBurst, lc::make_flare));
    static_cast<void>(SetEffectCreator(EffectCreator::CTeskSkill1, lc::make_bar));
    // This list and the cases of make_recipe have to match: a new recipe needs an entry in both.
    for (const EffectCreator which :
         {EffectCreator::Recipe130, EffectCreator::Recipe132, EffectCreator::Recipe134, EffectCreator::Recipe135,
          EffectCreator::Recipe136, EffectCreator::Recipe151, EffectCreator::Recipe550, EffectCreator::Recipe553,
          EffectCreator::Recipe554, EffectCreator::Recipe627, EffectCreator::Recipe335, EffectCreator::Recipe531,
          EffectCreator::Recipe141, EffectCreator::Recipe26, EffectCreator::Recipe514, EffectCreator::Recipe467,
          EffectCreator::Recipe541, EffectCreator::Recipe542, EffectCreator::Recipe623, EffectCreator::Recipe546,
          EffectCreator::Recipe624})
        static_cast<void>(SetEffectCreator(which, lc::make_recipe));
}

}  // namespace efEffect
