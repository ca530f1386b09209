/*
 * Packs plain arguments for effects that several skills share into the catalogue's untyped creator
 * arguments, then starts each one through its creator slot. Each call builds a fresh record with
 * At, fills an EffectCreatorArgs by position in its colours, ints and values arrays, and hands
 * both to CreateEffectBy, so nothing is kept here between calls. The index of an argument is a
 * contract with the creator behind the slot: moving one here means moving it there too.
 */
#include "effect/catalogue/shared_effects.h"

#include "effect/catalogue/effect_creators.h"

namespace efEffect {
namespace {

// The scale is one on each axis, so sizes reach the creators through the arguments and not through
// the record.
EffectParam At(const D3DXVECTOR3& position) {
    EffectParam record;
    record.position = position;
    record.scale = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
    return record;
}

}  // namespace

CEffect* StartConcentrate(const D3DXVECTOR3& position, D3DCOLOR colour, int32_t pass, double duration, double step,
                          float length, float width) {
    EffectCreatorArgs args;
    args.colours[0] = colour;
    args.ints[0] = pass;
    // The values array takes floats, so the double times are narrowed here, duration before step.
    args.values[0] = static_cast<float>(duration);
    args.values[1] = static_cast<float>(step);
    args.values[2] = length;
    args.values[3] = width;
    return CreateEffectBy(EffectCreator::CConcentrate, At(position), args);
}

CEffect* StartExplode(const D3DXVECTOR3& position, float end_radius, bool spherical, D3DCOLOR colour,
                      int32_t billboard_mask, bool depth_test, double duration, float puff_size, float start_radius) {
    EffectCreatorArgs args;
    args.values[0] = end_radius;
    args.values[1] = static_cast<float>(duration);
    args.values[2] = puff_size;
    args.values[3] = start_radius;
    // Flags travel as 0 or 1 in the integer array, on either side of the mask at index 1.
    args.ints[0] = spherical ? 1 : 0;
    args.ints[1] = billboard_mask;
    args.ints[2] = depth_test ? 1 : 0;
    args.colours[0] = colour;
    return CreateEffectBy(EffectCreator::CExplode, At(position), args);
}

void SpawnSparkShower(const D3DXVECTOR3& position, float size, D3DCOLOR colour) {
    EffectCreatorArgs args;
    args.values[0] = size;
    args.colours[0] = colour;
    static_cast<void>(CreateEffectBy(EffectCreator::SpawnSparkShower, At(position), args));  // a spawner keeps nothing
}

namespace {

// Common packer of the six aura spark calls: radius goes to values[0], value to values[1] and the
// type or colour index to ints[0]. The four calls without an index pass 0.
void Sparks(EffectCreator which, const D3DXVECTOR3& position, int32_t kind, float radius, float value) {
    EffectCreatorArgs args;
    args.values[0] = radius;
    args.values[1] = value;
    args.ints[0] = kind;
    static_cast<void>(CreateEffectBy(which, At(position), args));  // a spawner keeps nothing
}

}  // namespace

void SpawnBlueSparkBurst(const D3DXVECTOR3& position, float radius, float value) {
    Sparks(EffectCreator::SpawnBlueSparkBurst, position, 0, radius, value);
}
void SpawnBlueSparks(const D3DXVECTOR3& position, float radius, float value) {
    Sparks(EffectCreator::SpawnBlueSparks, position, 0, radius, value);
}
void SpawnOrangeSparks(const D3DXVECTOR3& position, float radius, float value) {
    Sparks(EffectCreator::SpawnOrangeSparks, position, 0, radius, value);
}
void SpawnBlueWhiteSparks(const D3DXVECTOR3& position, float radius, float value) {
    Sparks(EffectCreator::SpawnBlueWhiteSparks, position, 0, radius, value);
}
void SpawnTypedSparks(const D3DXVECTOR3& position, int32_t type, float radius, float value) {
    Sparks(EffectCreator::SpawnTypedSparks, position, type, radius, value);
}
void SpawnColoredSparks(const D3DXVECTOR3& position, int32_t colour, float radius, float value) {
    Sparks(EffectCreator::SpawnColoredSparks, position, colour, radius, value);
}

CEffect* StartCatasStone(const char* mesh, const D3DXVECTOR3& scaling, const D3DXVECTOR3& start, float rise,
                         float spin, double duration) {
    EffectCreatorArgs args;
    args.name = mesh;
    // The scaling is spread over three floats, so rise, spin and duration follow at 3, 4 and 5.
    args.values[0] = scaling.x;
    args.values[1] = scaling.y;
    args.values[2] = scaling.z;
    args.values[3] = rise;
    args.values[4] = spin;
    args.values[5] = static_cast<float>(duration);
    return CreateEffectBy(EffectCreator::CCatasStone, At(start), args);
}

void StartBallBlast(const D3DXVECTOR3& position, int32_t form, bool depth_test, double lifetime, float size_a,
                    float size_b) {
    EffectCreatorArgs args;
    args.ints[0] = form;
    args.ints[1] = depth_test ? 1 : 0;
    args.values[0] = static_cast<float>(lifetime);
    args.values[1] = size_a;
    args.values[2] = size_b;
    static_cast<void>(CreateEffectBy(EffectCreator::SpawnBallBlast, At(position), args));  // a spawner keeps nothing
}

void StartExplosionSprite(const D3DXVECTOR3& position, bool depth_test, float size, double lifetime,
                          double start_elapsed) {
    EffectCreatorArgs args;
    // Lifetime comes before size in the array although the parameters are declared the other way
    // round; swapping the two would still compile and would exchange time for size.
    args.values[0] = static_cast<float>(lifetime);
    args.values[1] = size;
    args.values[2] = static_cast<float>(start_elapsed);
    args.ints[0] = depth_test ? 1 : 0;
    static_cast<void>(CreateEffectBy(EffectCreator::SpawnExplosionSprite, At(position), args));  // idem
}

}  // namespace efEffect
