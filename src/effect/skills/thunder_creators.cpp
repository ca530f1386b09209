/*
 * Turns an effect record, plus optional extra arguments, into the lightning, arrow, aria, enchant,
 * combo and spark effects. RegisterThunderCreators binds each function to its EffectCreator key; a
 * function then picks a variant by record.number or, for the recipes, by the key itself. Some
 * return the effect they made, while others spawn several or hand ownership elsewhere and return
 * null, so a null result does not by itself mean that nothing was spawned. The slots of
 * args.values, ints and colours have no common meaning: each function reads them in its own way.
 */
#include "effect/skills/thunder_creators.h"

#include "effect/catalogue/effect_creators.h"
#include "effect/lightning.h"
#include "effect/skills/arrows.h"
#include "effect/skills/enchant.h"
#include "effect/skills/thunder.h"

#include <cmath>

namespace efEffect {
namespace thunder_creators_detail {

float heading(const EffectParam& record) { return record.rotation.x; }

// Keeps a lightning volt that is not in the table: updates it and deletes
// it when it ends, or with itself (ReleaseAllEffects).
class CVoltHolder final : public CSkillEffect {
public:
    explicit CVoltHolder(CLightningVolt* volt) : CSkillEffect(kPassNone), volt(volt) {}
    ~CVoltHolder() override { delete volt; }
    bool Update(double dt) override {
        if (!volt) return false;
        // A negative elapsed is a start delay, which the holder counts down itself. The overshoot
        // is dropped: from -0.05 with dt 0.03 the first call leaves -0.02 and waits, the second
        // reaches 0.01, resets to 0 and runs the volt with elapsed 0.03.
        if (volt->elapsed < 0.0) {
            volt->elapsed += dt;
            if (volt->elapsed < 0.0) return true;
            volt->elapsed = 0.0;
        }
        volt->elapsed += dt;
        if (volt->Update(dt)) return true;
        delete volt;
        // Cleared because the destructor deletes volt as well; without this the volt would be
        // freed twice.
        volt = nullptr;
        return false;
    }
    CLightningVolt* volt;
};

CEffect* make_thunder(EffectCreator, const EffectParam& record, const EffectCreatorArgs&) {
    switch (record.number) {
        case 539: return new CThunder(record.position, 40.0f, 0.9f, 0.95f);
        case 540: return new CThunder(record.position, 40.0f, 1.25f, 1.35f);
        default: return new CThunder(record.position, 40.0f, 0.65f, 0.65f);
    }
}

CEffect* make_volt(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    const D3DXVECTOR3& p = record.position;
    const float k = record.scale.x;
    // A non-zero values[0] is the scale and makes the arguments win over the record: values[1] is
    // then the delay and record.start is ignored. With zero, the record supplies everything.
    if (args.values[0] != 0.0f) return new CThunderVolt(p, args.values[1], 0.0, args.values[0]);
    const double delay = record.value.AsFloat();
    // Number 102 replaces the record's height with 0.3, shifts the bolt by -1 in z and takes the
    // scale unchanged; the other numbers use two thirds of it, so 1.5 gives 1.0.
    if (record.number == 102) return new CThunderVolt(D3DXVECTOR3(p.x, 0.3f, p.z - 1.0f), delay, record.start, k);
    return new CThunderVolt(p, delay, record.start, 2.0f * k / 3.0f);
}

CEffect* make_burst(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    const bool registered = args.ints[0] != 0;
    // The same flag decides who deletes the volt. An unregistered one is in no table, so it must
    // get a holder or it would neither advance nor be freed; a registered one must not get a
    // holder, or it would have two owners.
    CLightningVolt* volt = SpawnLightningBurst(record, registered);
    if (!registered) new CVoltHolder(volt);  // the table owns the holder, the holder the volt
    return nullptr;
}

CEffect* make_ball(EffectCreator, const EffectParam& record, const EffectCreatorArgs&) {
    const float k = record.scale.x;
    switch (record.number) {
        case 489: SpawnThunderBallStrike(record.position, 3.0f); break;
        case 510: SpawnThunderBallStrike(record.position, k); break;
        default:
            // Same radius formula as SpawnThunderBallStrike, but the ball comes alone, without the
            // extra effect. A scale of 1 gives radius 7; number 489 above, with factor 3, gives
            // 10.
            static_cast<void>(CreateThunderBall(true, 0.5, record.position, 1.5f * k + 5.5f, 0.7f));  // the table owns it
            break;
    }
    return nullptr;
}

CEffect* make_recipe(EffectCreator which, const EffectParam& record, const EffectCreatorArgs&) {
    const D3DXVECTOR3& p = record.position;
    const D3DXVECTOR3& q = record.target;
    const float k = record.scale.x;
    const double flight = record.value.AsFloat();
    // Only keys 69, 70 and 71 use this flag here; 274, 238 and 239 pass a fixed one. SpawnRailgun
    // reads the record for itself.
    const bool blue = record.value2.AsFloat() != 0.0f;
    switch (which) {
        case EffectCreator::Recipe104:
        case EffectCreator::Recipe384: return SpawnRailgun(record);
        case EffectCreator::Recipe69: SpawnMagicArrow1(p, q, k, blue, flight); break;
        case EffectCreator::Recipe274: SpawnMagicArrow1(p, q, k, true, flight); break;
        case EffectCreator::Recipe70: SpawnMagicArrow2(p, q, k, blue, flight); break;
        case EffectCreator::Recipe238: SpawnMagicArrow2(p, q, k, false, flight); break;
        case EffectCreator::Recipe71: SpawnMagicArrow3(p, q, k, blue, flight); break;
        case EffectCreator::Recipe239: SpawnMagicArrow3(p, q, k, false, flight); break;
        case EffectCreator::Recipe177: SpawnEnchantFlash(p, 0xC8FFFFFFu, k); break;
        case EffectCreator::Recipe559:
        case EffectCreator::Recipe560:
        case EffectCreator::Recipe561:
        case EffectCreator::Recipe562:
        // Maps numbers 559 to 563 onto 1 to 5. The index comes from record.number, not from the
        // key, so the two have to agree.
        case EffectCreator::Recipe563: SpawnEnchantFlash(p, EnchantChargeColour(record.number - 558), k); break;
        case EffectCreator::Recipe407: SpawnEnchantCharge(p, record.variant); break;
        default: break;
    }
    return nullptr;
}

CEffect* make_arrow(EffectCreator, const EffectParam& record, const EffectCreatorArgs&) {
    const D3DXVECTOR3& p = record.position;
    const D3DXVECTOR3& q = record.target;
    const float k = record.scale.x;
    const float h = record.value2.AsFloat();
    const double flight = record.value.AsFloat();
    switch (record.number) {
        case 74:
        case 225:
        case 265:
        case 324: return SpawnLobArrow1(p, q, h, k, flight);
        case 75:
        case 226:
        case 245:
        case 266:
        case 325: return SpawnLobArrow2(p, q, h, k, flight);
        case 76:
        case 227:
        case 267:
        case 326:
        case 379: return SpawnLobArrow3(p, q, h, k, flight);
        case 273: {
            // The midpoint raised by h: from (0, 0, 0) to (10, 0, 0) with h = 4 the apex is (5, 4,
            // 0). It is a local, so the pointer passed below is good only until this function
            // returns.
            const D3DXVECTOR3 apex = (p + q) / 2.0f + D3DXVECTOR3(0.0f, h, 0.0f);
            return new CArrow(&p, &apex, &q, k, 0.4f * k, 3.0f * k, 0, 3, true, flight);
        }
        case 592: {
            CArrow* arrow = SpawnLobArrow2(p, q, h, k, flight);
            // The flag is set after creation, so 592 is otherwise the same arrow as 75 and its
            // group.
            arrow->shine = true;
            return arrow;
        }
        default: return nullptr;
    }
}

CEffect* make_beam(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    // A zero values[2], the duration, means no arguments were given, so fixed settings apply and
    // the radius follows the scale: 0.7 gives 1.0. Number 242 takes this path whatever the
    // arguments hold.
    if (record.number == 242 || args.values[2] == 0.0f)
        return new CThunderBeam(record.position, 0.0f, true, true, 1.0, 0.35f, record.scale.x * 20.0f / 14.0f);
    return new CThunderBeam(record.position, 0.0f, false, false, args.values[2], args.values[0], args.values[1]);
}

CEffect* make_aria(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    switch (record.number) {
        case 211:
        case 212:
            return new CAria(record.position + D3DXVECTOR3(0.0f, 4.0f, 0.0f), 0, args.colours[0], args.colours[1],
                             args.colours[2], 0.8, 10.0f);
        case 658: return CreateAria(record.position, record.variant, record.scale.x, record.value.AsFloat());
        default: return CreateAriaFromParam(record);
    }
}

CEffect* make_enchant(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    const float k = record.scale.x;
    // For 372 the size is value2 times the scale, so 2 and 1.5 give 3; a zero value2 gives size 0.
    return new CEffectEnchant(record.position, args.colours[0], record.number == 372 ? record.value2.AsFloat() * k : k);
}

CEffect* make_combo(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    // Zero stands for "not given", so a colour of exactly 0 cannot be requested. A transparent
    // colour with other bits set, such as 0x00FFFFFF, is kept.
    const D3DCOLOR a = args.colours[0] != 0 ? args.colours[0] : 0x64C86432u;
    const D3DCOLOR b = args.colours[1] != 0 ? args.colours[1] : 0x78C83232u;
    int32_t sound = 1, pass = 5;
    // A non-zero pass in ints[1] switches on both overrides, so a sound of 0 in ints[0] is
    // honoured. With pass 0, ints[0] is ignored and the number decides.
    if (args.ints[1] != 0) {
        sound = args.ints[0];
        pass = args.ints[1];
    } else {
        switch (record.number) {
            case 7:
            case 8:
                // The rows' first combo is silent; the second sounds in pass 2.
                sound = a == 0x64000000u || a == 0x32FFFFFFu ? 1 : 0;
                pass = sound ? 2 : 5;
                break;
            // The colour tested is also the default for a, so number 10 sounds when no first
            // colour is given. The pass stays 5.
            case 10: sound = a == 0x64C86432u ? 1 : 0; break;
            default: break;
        }
    }
    return new CCombo(record.position, a, b, sound, pass, record.scale.x);
}

CEffect* make_shower(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    arrows::SpawnSparkShower(record.position, args.values[0], args.colours[0]);
    return nullptr;
}

}  // namespace thunder_creators_detail

void RegisterThunderCreators() {
    namespace tc = thunder_creators_detail;
    static_cast<void>(SetEffectCreator(EffectCreator::CThunder, tc::make_thunder));  // nothing held before
    static_cast<void>(SetEffectCreator(EffectCreator::CThunderVolt, tc::make_volt));
    static_cast<void>(SetEffectCreator(EffectCreator::SpawnLightningBurst, tc::make_burst));
    static_cast<void>(SetEffectCreator(EffectCreator::CreateThunderBall, tc::make_ball));
    // These keys share one function, which switches on the key it receives. Keep this list and the
    // cases in make_recipe in step: a key listed here without a case there falls to the default
    // and spawns nothing.
    for (const EffectCreator which :
         {EffectCreator::Recipe104, EffectCreator::Recipe384, EffectCreator::Recipe69, EffectCreator::Recipe274,
          EffectCreator::Recipe70, EffectCreator::Recipe238, EffectCreator::Recipe71, EffectCreator::Recipe239,
          EffectCreator::Recipe177, EffectCreator::Recipe559, EffectCreator::Recipe560, EffectCreator::Recipe561,
          EffectCreator::Recipe562, EffectCreator::Recipe563, EffectCreator::Recipe407})
        static_cast<void>(SetEffectCreator(which, tc::make_recipe));
    static_cast<void>(SetEffectCreator(EffectCreator::CArrow, tc::make_arrow));
    static_cast<void>(SetEffectCreator(EffectCreator::CThunderBeam, tc::make_beam));
    static_cast<void>(SetEffectCreator(EffectCreator::CAria, tc::make_aria));
    static_cast<void>(SetEffectCreator(EffectCreator::CEffectEnchant, tc::make_enchant));
    static_cast<void>(SetEffectCreator(EffectCreator::CCombo, tc::make_combo));
    static_cast<void>(SetEffectCreator(EffectCreator::SpawnSparkShower, tc::make_shower));
}

}  // namespace efEffect
