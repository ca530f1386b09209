/*
 * Turns named settings into the plain value, integer and colour arrays a creator slot reads, then
 * asks CreateEffectBy for the effect. An index is the sole link between a field and its use, so
 * moving one here means moving it in the creator too. Timing travels in the record's start, which
 * At fills in.
 */
#include "effect/skills/fire_slots.h"

#include "effect/catalogue/effect_creators.h"

namespace efEffect {
namespace fire_slots_detail {

// The scale is 1 in x, y and z because the sizes travel in the argument arrays instead.
EffectParam At(const D3DXVECTOR3& position, double start) {
    EffectParam record;
    record.position = position;
    record.scale = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
    record.start = start;
    return record;
}

}  // namespace fire_slots_detail

CEffect* StartMolotov(const D3DXVECTOR3& position, const MolotovValues& v, double delay) {
    EffectCreatorArgs args;
    args.values[0] = v.a;
    args.values[1] = v.b;
    args.values[2] = v.size1;
    args.values[3] = v.size2;
    args.values[4] = static_cast<float>(v.c);
    args.values[5] = static_cast<float>(v.d);
    args.ints[0] = v.count;
    args.colours[0] = v.colour1;
    args.colours[1] = v.colour2;
    // A delay becomes a negative start: 0.5 goes in as -0.5.
    return CreateEffectBy(EffectCreator::CMolotov, fire_slots_detail::At(position, -delay), args);
}

CEffect* StartFire(const D3DXVECTOR3& position, const FireValues& v, double delay) {
    EffectCreatorArgs args;
    args.values[0] = v.size1;
    args.values[1] = v.size2;
    args.values[2] = static_cast<float>(v.a);
    args.values[3] = static_cast<float>(v.b);
    args.values[4] = v.c;
    args.values[5] = v.d;
    args.ints[0] = v.count;
    args.ints[1] = v.flag;
    args.colours[0] = v.colour1;
    args.colours[1] = v.colour2;
    return CreateEffectBy(EffectCreator::CFire, fire_slots_detail::At(position, -delay), args);
}

void SpawnSmokeCloudPuff(const D3DXVECTOR3& position, D3DCOLOR colour, float size, double lifetime, bool depth_test,
                         double start_elapsed, float spread, int32_t pass) {
    EffectCreatorArgs args;
    args.values[0] = size;
    args.values[1] = static_cast<float>(lifetime);
    args.values[2] = spread;
    args.colours[0] = colour;
    args.ints[0] = pass;
    args.ints[1] = depth_test ? 1 : 0;
    // Unlike the delays above, start_elapsed keeps its sign: 0.05 makes a puff already 0.05 s old,
    // -0.05 one that waits that long.
    static_cast<void>(CreateEffectBy(EffectCreator::SpawnSmokeCloud, fire_slots_detail::At(position, start_elapsed),
                                     args));  // the batcher owns the puff
}

}  // namespace efEffect
