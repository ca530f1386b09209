#include "effect/skills/sparks.h"

#include "effect/catalogue/effect_creators.h"
#include "effect/skills/easing.h"
#include "effect/skills/makers.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace efEffect {

namespace sparks_detail {

constexpr D3DCOLOR kWhite = 0xFFFFFFFFu;
constexpr D3DCOLOR kBlue = 0xFF4080FFu;
constexpr D3DCOLOR kOrange = 0xFFFF9020u;

// Fire, water, wind, earth, thunder, light, dark, then six more kinds.
constexpr D3DCOLOR kTyped[13] = {0xFFFF5020u, 0xFF3070FFu, 0xFF60FF80u, 0xFFC09040u, 0xFFFFF040u,
                                 0xFFFFFFC0u, 0xFF8040C0u, 0xFFFF80C0u, 0xFF80FFFFu, 0xFFC0C0C0u,
                                 0xFF40C040u, 0xFFFF4040u, 0xFFE0E0FFu};
constexpr D3DCOLOR kColoured[8] = {0xFFFFFFFFu, 0xFFFF4040u, 0xFF40FF40u, 0xFF4060FFu,
                                   0xFFFFE040u, 0xFFFF40FFu, 0xFF40FFFFu, 0xFFFF9020u};

D3DXVECTOR3 on_ring(const D3DXVECTOR3& centre, float radius) {
    const float angle = RandomUnitFloat() * 6.2831855f;
    return centre + D3DXVECTOR3(radius * std::cos(angle), 0.0f, radius * std::sin(angle));
}

void spark(const D3DXVECTOR3& at, float size, D3DCOLOR colour) {
    static_cast<void>(CreateBillboard("ball_02", at, 0.5, size, colour, 5));  // the batcher owns it
}

D3DCOLOR blend(D3DCOLOR a, D3DCOLOR b, float t) {
    D3DCOLOR out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float x = static_cast<float>((a >> shift) & 0xFF), y = static_cast<float>((b >> shift) & 0xFF);
        out |= static_cast<D3DCOLOR>(std::lround(x + (y - x) * t)) << shift;
    }
    return out;
}

CEffect* make_sparks(EffectCreator which, const EffectParam& record, const EffectCreatorArgs& args) {
    const float radius = args.values[0];
    const float size = std::max(args.values[1], 0.1f);
    for (int i = 0; i < 10; ++i) {
        const D3DXVECTOR3 at = on_ring(record.position, radius);
        switch (which) {
        case EffectCreator::SpawnBlueSparkBurst:
            spark(at, size, kBlue);
            spark(at + D3DXVECTOR3(0.0f, 0.6f, 0.0f), size, kBlue);
            break;
        case EffectCreator::SpawnOrangeSparks: spark(at, size, kOrange); break;
        case EffectCreator::SpawnBlueWhiteSparks: spark(at, size, blend(kBlue, kWhite, i / 9.0f)); break;
        case EffectCreator::SpawnTypedSparks: spark(at, size, TypedSparkColour(args.ints[0])); break;
        case EffectCreator::SpawnColoredSparks: spark(at, size, ColoredSparkColour(args.ints[0])); break;
        default: spark(at, size, kBlue); break;
        }
    }
    return nullptr;
}

}  // namespace sparks_detail

D3DCOLOR TypedSparkColour(int32_t type) {
    if (type < 0 || type >= static_cast<int32_t>(std::size(sparks_detail::kTyped))) return sparks_detail::kWhite;
    return sparks_detail::kTyped[type];
}

D3DCOLOR ColoredSparkColour(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(std::size(sparks_detail::kColoured))) return sparks_detail::kWhite;
    return sparks_detail::kColoured[index];
}

void RegisterSparkCreators() {
    for (const EffectCreator which :
         {EffectCreator::SpawnBlueSparkBurst, EffectCreator::SpawnBlueSparks, EffectCreator::SpawnOrangeSparks,
          EffectCreator::SpawnBlueWhiteSparks, EffectCreator::SpawnTypedSparks, EffectCreator::SpawnColoredSparks})
        static_cast<void>(SetEffectCreator(which, sparks_detail::make_sparks));
}

}  // namespace efEffect
