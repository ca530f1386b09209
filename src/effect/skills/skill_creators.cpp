#include "effect/skills/skill_creators.h"

#include "effect/catalogue/effect_creators.h"
#include "effect/skills/crush.h"
#include "effect/skills/makers.h"
#include "effect/skills/popup.h"
#include "effect/skills/projectile.h"
#include "effect/skills/sparks.h"

#include <cmath>
#include <optional>

namespace efEffect {
namespace {

CEffect* MakeBillboard(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    // The batcher owns it; a negative start delays it.
    if (CBillboard* b = CreateBillboard(args.name, record.position, args.values[0], args.values[1], args.colours[0],
                                        args.ints[0]);
        b && record.start < 0.0)
        b->elapsed = record.start;
    return nullptr;
}

CEffect* MakePrimitiveFading(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    std::optional<D3DXVECTOR3> axis;
    if (args.ints[0] != 0) {
        D3DXVECTOR3 way = record.target - record.position;
        const float length = D3DXVec3Length(&way);
        if (length > 0.0f) axis = way / length;
    }
    // The batcher owns it; a negative start delays it.
    if (CPrimitive* p =
            CreatePrimitiveFading(args.name, record.position, args.values[0], args.values[1], args.colours[0], axis);
        p && record.start < 0.0)
        p->elapsed = record.start;
    return nullptr;
}

CEffect* MakeCylinderFlash(EffectCreator which, const EffectParam& record, const EffectCreatorArgs& args) {
    auto make = which == EffectCreator::CreateCylinderFlash ? CreateCylinderFlash : CreateCylinderFlashB;
    return make(record.position, args.colours[0], args.values[0], args.colours[1], args.values[1], args.values[2]);
}

CEffect* MakePopup(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    const int32_t kind = args.ints[0];
    if (kind == CPopup::kind_miss || kind == CPopup::kind_level_up) return new CPopup(record.position, kind);
    return new CPopup(record.position, record.value.AsInt(), kind, record.value2.AsInt() != 0);
}

CEffect* MakeCrush(EffectCreator, const EffectParam& record, const EffectCreatorArgs&) {
    const float s = record.scale.x * 1.25f / 12.0f;
    const D3DXVECTOR3& foot = record.position;
    return CreateCrush(D3DXVECTOR3(foot.x, foot.y - s, foot.z), D3DXVECTOR3(2.0f * s, 4.0f * s, 2.0f * s));
}

CEffect* MakeCriticalHit(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    return new CCriticalHit(record.position, args.values[0], args.colours[0], args.colours[1]);
}

CEffect* MakeProjectile(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    const int32_t kind = args.ints[0];
    const float flight = record.value.AsFloat();
    if (kind == 1) {
        CreateGlowingArrow(record.position, record.target, record.scale.x, flight);
        return nullptr;
    }
    const D3DXVECTOR3 apex =
        (record.position + record.target) / 2.0f + D3DXVECTOR3(0.0f, record.value2.AsFloat(), 0.0f);
    return new CProjectile(kind, record.position, apex, record.target, 1.5f * record.scale.x, flight,
                           kind == 0 ? 5 : 1);
}

}  // namespace

void RegisterSkillEffectCreators() {
    static_cast<void>(SetEffectCreator(EffectCreator::CreateBillboard, MakeBillboard));  // nothing held before
    static_cast<void>(SetEffectCreator(EffectCreator::CreatePrimitiveFading, MakePrimitiveFading));
    static_cast<void>(SetEffectCreator(EffectCreator::CreateCylinderFlash, MakeCylinderFlash));
    static_cast<void>(SetEffectCreator(EffectCreator::CreateCylinderFlashB, MakeCylinderFlash));
    static_cast<void>(SetEffectCreator(EffectCreator::CPopup, MakePopup));
    static_cast<void>(SetEffectCreator(EffectCreator::CCrush, MakeCrush));
    static_cast<void>(SetEffectCreator(EffectCreator::CCriticalHit, MakeCriticalHit));
    static_cast<void>(SetEffectCreator(EffectCreator::CProjectile, MakeProjectile));
    RegisterSparkCreators();
}

}  // namespace efEffect
