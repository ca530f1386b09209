/*
 * Connects spark requests of the effect catalogue to the code that spawns the quads.
 * RegisterSparkCreators puts two adapter functions into the creator slots; when a slot is called,
 * the adapter unpacks position, radius and scale from the record and arguments. One adapter
 * forwards to the particles functions, the other builds its quads here. Both return null, so a
 * caller gets no effect to hold.
 */
#include "effect/skills/sparks.h"

#include "effect/catalogue/effect_creators.h"
#include "effect/easing.h"
#include "effect/skills/makers.h"
#include "effect/skills/particles.h"

#include <algorithm>
#include <cmath>

namespace efEffect {

namespace sparks_detail {

constexpr D3DCOLOR kWhite = 0xFFFFFFFFu;
constexpr D3DCOLOR kBlue = 0xFF4080FFu;

// Interpolates byte by byte, alpha included. From kBlue to kWhite at t = 1/3, red goes from 64 to
// 128 and green from 128 to 170. Keep t within 0 to 1: a result above 255 would spill into the
// next byte.
D3DCOLOR blend(D3DCOLOR a, D3DCOLOR b, float t) {
    D3DCOLOR out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float x = static_cast<float>((a >> shift) & 0xFF), y = static_cast<float>((b >> shift) & 0xFF);
        out |= static_cast<D3DCOLOR>(std::lround(x + (y - x) * t)) << shift;
    }
    return out;
}

CEffect* make_blue_white(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    const float radius = args.values[0];
    const float size = std::max(args.values[1], 0.1f);
    // Dividing by 9 makes the first quad pure blue and the last pure white.
    for (int i = 0; i < 10; ++i) {
        const float angle = RandomUnitFloat() * 6.2831855f;
        const D3DXVECTOR3 at =
            record.position + D3DXVECTOR3(radius * std::cos(angle), 0.0f, radius * std::sin(angle));
        static_cast<void>(CreateBillboard("ball_02", at, 0.5, size, blend(kBlue, kWhite, i / 9.0f), 5));  // the batcher owns it
    }
    return nullptr;
}

CEffect* make_ring(EffectCreator which, const EffectParam& record, const EffectCreatorArgs& args) {
    const D3DXVECTOR3& at = record.position;
    const float radius = args.values[0], s = args.values[1];
    switch (which) {
        case EffectCreator::SpawnBlueSparkBurst: particles::SpawnBlueSparkBurst(at, radius, s); break;
        case EffectCreator::SpawnBlueSparks: particles::SpawnBlueSparks(at, radius, s); break;
        case EffectCreator::SpawnOrangeSparks: particles::SpawnOrangeSparks(at, radius, s); break;
        // The typed and coloured variants alone read ints[0].
        case EffectCreator::SpawnTypedSparks: particles::SpawnTypedSparks(at, args.ints[0], radius, s); break;
        case EffectCreator::SpawnColoredSparks: particles::SpawnColoredSparks(at, args.ints[0], radius, s); break;
        default: break;
    }
    return nullptr;
}

}  // namespace sparks_detail

void RegisterSparkCreators() {
    for (const EffectCreator which : {EffectCreator::SpawnBlueSparkBurst, EffectCreator::SpawnBlueSparks,
                                      EffectCreator::SpawnOrangeSparks, EffectCreator::SpawnTypedSparks,
                                      EffectCreator::SpawnColoredSparks})
        static_cast<void>(SetEffectCreator(which, sparks_detail::make_ring));
    static_cast<void>(SetEffectCreator(EffectCreator::SpawnBlueWhiteSparks, sparks_detail::make_blue_white));
}

}  // namespace efEffect
