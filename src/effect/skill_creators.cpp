/*
 * Adapts makers and popup constructors, which take differing arguments, to the one signature the
 * effect catalogue calls. RegisterSkillEffectCreators ties an adapter to each key; when called,
 * the adapter takes places and popup values from the record, and texture, sizes, colours and
 * switches from the row's arguments. The two quad adapters drop the maker's result, while the ring
 * and popup adapters return the object they made.
 */
#include "effect/skill_creators.h"

#include "effect/catalogue/effect_creators.h"
#include "effect/makers.h"
#include "effect/popup.h"

#include <cmath>
#include <optional>

namespace efEffect {
namespace {

CEffect* MakeBillboard(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    static_cast<void>(CreateBillboard(args.name, record.position, args.values[0], args.values[1], args.colours[0],
                                      args.ints[0]));  // the batcher owns it
    return nullptr;
}

CEffect* MakePrimitiveFading(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    // The axis stays empty both when ints[0] is 0 and when target and position coincide; the
    // length test keeps the division off zero.
    std::optional<D3DXVECTOR3> axis;
    if (args.ints[0] != 0) {
        D3DXVECTOR3 way = record.target - record.position;
        const float length = D3DXVec3Length(&way);
        if (length > 0.0f) axis = way / length;
    }
    static_cast<void>(CreatePrimitiveFading(args.name, record.position, args.values[0], args.values[1],
                                            args.colours[0], axis));  // the batcher owns it
    return nullptr;
}

CEffect* MakeCylinderFlash(EffectCreator which, const EffectParam& record, const EffectCreatorArgs& args) {
    // One adapter serves two keys, so the key it is called with picks the maker.
    auto make = which == EffectCreator::CreateCylinderFlash ? CreateCylinderFlash : CreateCylinderFlashB;
    return make(record.position, args.colours[0], args.values[0], args.colours[1], args.values[1], args.values[2]);
}

CEffect* MakePopup(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    const int32_t kind = args.ints[0];
    // The two word kinds take the short constructor, so the record's values are not read for them.
    if (kind == CPopup::kind_miss || kind == CPopup::kind_level_up) return new CPopup(record.position, kind);
    return new CPopup(record.position, record.value.AsInt(), kind, record.value2.AsInt() != 0);
}

}  // namespace

void RegisterSkillEffectCreators() {
    static_cast<void>(SetEffectCreator(EffectCreator::CreateBillboard, MakeBillboard));  // nothing held before
    static_cast<void>(SetEffectCreator(EffectCreator::CreatePrimitiveFading, MakePrimitiveFading));
    static_cast<void>(SetEffectCreator(EffectCreator::CreateCylinderFlash, MakeCylinderFlash));
    static_cast<void>(SetEffectCreator(EffectCreator::CreateCylinderFlashB, MakeCylinderFlash));
    static_cast<void>(SetEffectCreator(EffectCreator::CPopup, MakePopup));
}

}  // namespace efEffect
