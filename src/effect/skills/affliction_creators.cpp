/*
 * Turns catalogue records into the affliction, recovery and healing effects. Four creators each
 * serve a family of keys: RegisterAfflictionCreators stores the same function under several keys,
 * and the function switches on the key it is called with. Inside a case, the row's colours or the
 * record's number may choose a variant, and scale.x sizes the result. Cases that build an effect
 * object return it, while cases that call a spawner fall through to the closing null.
 */
#include "effect/skills/affliction_creators.h"

#include "effect/catalogue/catalogue_effects.h"
#include "effect/catalogue/effect_creators.h"
#include "effect/effect_int.h"
#include "effect/skills/afflictions.h"
#include "effect/skills/ground_rings.h"
#include "effect/skills/healing.h"
#include "effect/skills/leaves.h"
#include "effect/skills/recovery.h"

#include <cmath>

namespace efEffect {
namespace affliction_creators_detail {

constexpr float kTwoPi = 6.2831855f;

float w1(const EffectParam& record) { return record.value.AsFloat(); }
float w2(const EffectParam& record) { return record.value2.AsFloat(); }

// The row's colours are looked at before the record's number, so a CBatPoison row with colours
// gets the plain two-colour cloud even for number 720 or 92.
CEffect* make_poison(EffectCreator which, const EffectParam& record, const EffectCreatorArgs& args) {
    const D3DXVECTOR3& p = record.position;
    const float k = record.scale.x;
    switch (which) {
        case EffectCreator::CBatPoison:
            if (args.colours[0] != 0) {
                // The mask leaves alpha out of the test: 0xA0000000 counts as black and puts the
                // bubbles on pass 2, while 0xA032C832 gives pass 5.
                const int32_t pass = (args.colours[0] & 0x00FFFFFFu) == 0 ? 2 : 5;
                // The class works in thirds of the scale, as SpawnPoisonCloud does: k = 3 gives a
                // size scale of 1.
                return new CBatPoison(p, k / 3.0f, 0.6f, args.colours[0], args.colours[1], pass);
            }
            if (record.number == 720) SpawnDarkPoisonCloud(p, k);
            else SpawnPoisonCloud(p, record.number == 92 ? 3.0f * k : k);
            break;
        case EffectCreator::Recipe30: SpawnPoisonCloudBurst(p, k); break;
        case EffectCreator::Recipe32: SpawnPoisonCloudLarge(p, k); break;
        case EffectCreator::Recipe395: SpawnPoisonStrike(p, k); break;
        case EffectCreator::Recipe94: SpawnSmokeVortex(p, k, 4.0f * k, kTwoPi, 0.9); break;
        case EffectCreator::Recipe397: SpawnSmokeVortex(p, k, 6.0f * k, 2.0f * kTwoPi, 1.3); break;
        case EffectCreator::SpawnBallFountain: {
            // The two delays add up: values[1] = 0.25 with a start of -0.5 waits 0.75 s. A start
            // of 0 or later adds nothing.
            const double delay = args.values[1] + (record.start < 0.0 ? -record.start : 0.0);
            // Zero means "not given" for colour, size and pass, so a row cannot ask for pass 0
            // here; it gets 5.
            SpawnBallFountain(p, args.colours[0] != 0 ? args.colours[0] : 0x78FFFFFFu,
                              args.values[0] != 0.0f ? args.values[0] : k, args.ints[0] != 0 ? args.ints[0] : 5, delay);
            break;
        }
        case EffectCreator::Recipe31: SpawnBubbleCloud(p, k); break;
        case EffectCreator::Recipe363: SpawnBubblesAndSmoke(p, 0xA0C86496u, k, 60); break;
        // The height has a fixed part, so small targets still get a tall column: k = 1 gives 4.4
        // and k = 2 gives 5.5.
        case EffectCreator::Recipe35: SpawnWhirlwindColumn(p, k, 1.1f * k + 3.3f, 0.0); break;
        case EffectCreator::CBatFailItem:
            return new CBatFailItem(p, k / 3.0f, 0.8f, args.colours[0], args.colours[1]);
        default: break;
    }
    return nullptr;
}

CEffect* make_stat_down(EffectCreator which, const EffectParam& record, const EffectCreatorArgs& args) {
    const D3DXVECTOR3& p = record.position;
    const float k = record.scale.x;
    switch (which) {
        case EffectCreator::CDowner:
            // Height unit 3 and spread k + 1 match what the red and orange spawners use, so the
            // variants differ in colour alone. This case hands the object back, whereas the
            // spawners leave theirs to the effect table.
            if (args.colours[0] != 0) return new CDowner(p, 3.0f, k + 1.0f, args.colours[0]);
            if (record.number == 40 || record.number == 356) SpawnStatDownOrange(p, k);
            else SpawnStatDownRed(p, k);
            break;
        case EffectCreator::Recipe391: SpawnCrossFall(p, k); break;
        // Two keys share one web; the record's scale is what can tell them apart.
        case EffectCreator::Recipe93:
        case EffectCreator::Recipe396: SpawnSpiderWeb(p, k); break;
        case EffectCreator::Recipe388: SpawnSpiralRings(p, k); break;
        case EffectCreator::Recipe647: SpawnShrinkingRings(p, k); break;
        case EffectCreator::Recipe657: SpawnPulsingRings(p, k); break;
        default: break;
    }
    return nullptr;
}

CEffect* make_recovery(EffectCreator which, const EffectParam& record, const EffectCreatorArgs& args) {
    const D3DXVECTOR3& p = record.position;
    const float k = record.scale.x;
    // The count comes from a float in the record, so RecordCount is given the class's upper limit
    // along with it. Number 317 and the default revival use the result; 416 to 418 pass fixed
    // counts.
    const int32_t bursts = RecordCount("CRevival", "cross bursts", w1(record), CRevival::kMostCrossBursts);
    switch (which) {
        case EffectCreator::CCureBadStatus:
            // A colour of 0 stands for a missing one and becomes white at alpha 0x78.
            return new CCureBadStatus(p, k, args.colours[0] != 0 ? args.colours[0] : 0x78FFFFFFu, 1.0f);
        case EffectCreator::Recipe28: SpawnCureShower(p, k); break;
        case EffectCreator::CRevival:
            // The last two arguments are the heal size and the switch for the brighter look with a
            // heal cross; 317 is the one case that passes false.
            switch (record.number) {
                case 317: return new CRevival(p, k, bursts, 0.0f, false);
                case 416: return new CRevival(p, k, 3, 0.0f, true);
                case 417: return new CRevival(p, k, 4, 2.0f, true);
                case 418: return new CRevival(p, k, 8, 3.0f, true);
                default: return new CRevival(p, k, bursts, k, true);
            }
        case EffectCreator::CFortune: SpawnFortuneTrio(p, k); break;
        case EffectCreator::Recipe589: SpawnCrossBurst(p, k); break;
        default: break;
    }
    return nullptr;
}

CEffect* make_healing(EffectCreator which, const EffectParam& record, const EffectCreatorArgs&) {
    const D3DXVECTOR3& p = record.position;
    const float k = record.scale.x;
    switch (which) {
        case EffectCreator::CSakura: {
            // Numbers 393 and 586 are picked out first because they use other makers; what remains
            // is a shower from the table below.
            if (record.number == 393) {
                SpawnLeafHealing(p, k, w1(record));
                return nullptr;
            }
            if (record.number == 586) {
                const D3DXVECTOR3& t = record.target;
                // Everything here hangs on the target instead of the position, with a height 5
                // units below it, and size and counts are fixed, so the record's scale has no
                // effect.
                return CreateSakura("sakura", t, 0.4f, 0xF0643296u, 12.0f, 100, t.y - 5.0f, 5, 1.5, w1(record));
            }
            struct shower {
                const char* texture;
                float size;
                D3DCOLOR colour;
            };
            constexpr shower kShowers[] = {{"sakura", 0.5f, 0xD2FFFFFFu},
                                           {"maple", 0.8f, 0xE1FFFFFFu},
                                           {"ginkgo", 0.7f, 0xE1FFFFFFu},
                                           {"plume", 0.8f, 0xD2FFFFFFu}};
            // Numbers 710 to 713 become rows 0 to 3, so 712 picks "ginkgo". Another number falls
            // back to row 0, which keeps the index inside the table.
            const int32_t n = record.number >= 710 && record.number <= 713 ? record.number - 710 : 0;
            const shower& s = kShowers[n];
            const float life = w1(record);
            // With k = 2 the sakura row starts 4 above the position at leaf size 1 and spread
            // argument 20. A life of 0 in the record is replaced by 2 s.
            return new CSakura(s.texture, p + D3DXVECTOR3(0.0f, 2.0f * k, 0.0f), s.size * k, s.colour, 10.0f * k, 120,
                               p.y, 2, true, life != 0.0f ? life : 2.0, w2(record));
        }
        case EffectCreator::CAreaHealing: return CreateAreaHealing(p, k, w1(record));
        case EffectCreator::Recipe390: SpawnHealingRain(p, k, w1(record)); break;
        default: break;
    }
    return nullptr;
}

}  // namespace affliction_creators_detail

void RegisterAfflictionCreators() {
    namespace ac = affliction_creators_detail;
    // A key in one of these lists needs a case in the switch of the same creator; without it the
    // call falls to the default and returns null with nothing made.
    for (const EffectCreator which :
         {EffectCreator::CBatPoison, EffectCreator::Recipe30, EffectCreator::Recipe32, EffectCreator::Recipe395,
          EffectCreator::Recipe94, EffectCreator::Recipe397, EffectCreator::SpawnBallFountain, EffectCreator::Recipe31,
          EffectCreator::Recipe363, EffectCreator::Recipe35, EffectCreator::CBatFailItem})
        static_cast<void>(SetEffectCreator(which, ac::make_poison));  // nothing held before
    for (const EffectCreator which :
         {EffectCreator::CDowner, EffectCreator::Recipe391, EffectCreator::Recipe93, EffectCreator::Recipe396,
          EffectCreator::Recipe388, EffectCreator::Recipe647, EffectCreator::Recipe657})
        static_cast<void>(SetEffectCreator(which, ac::make_stat_down));
    // These creators share a signature, so the compiler does not notice a key listed under the
    // wrong one; it would end in that creator's default.
    for (const EffectCreator which : {EffectCreator::CCureBadStatus, EffectCreator::Recipe28, EffectCreator::CRevival,
                                      EffectCreator::CFortune, EffectCreator::Recipe589})
        static_cast<void>(SetEffectCreator(which, ac::make_recovery));
    for (const EffectCreator which : {EffectCreator::CSakura, EffectCreator::CAreaHealing, EffectCreator::Recipe390})
        static_cast<void>(SetEffectCreator(which, ac::make_healing));
}

}  // namespace efEffect
