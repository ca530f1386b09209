/*
 * Makes coloured hit flashes by stacking effects from the shared spawners, passing on colours,
 * sizes and the caller's angle where one is taken. The combo flash goes through the catalogue
 * instead: a variant picks two colours, which travel in the creator's arguments. Nothing is handed
 * back, so a caller cannot move or stop a flash once made.
 */
#include "effect/skills/hit_flashes.h"

#include "effect/catalogue/effect_creators.h"
#include "effect/effect.h"
#include "effect/skills/spawners.h"

namespace efEffect::hit_flashes {

// The colours are ARGB with the alpha in the top byte: variant 3 gives alphas 0x50 (80) and 0x60
// (96). Variants 2 and 7 share one pair.
std::pair<D3DCOLOR, D3DCOLOR> ComboFlashColours(int32_t variant) {
    switch (variant) {
        case 1: return {0x64C85050u, 0x78C83232u};
        case 2:
        case 7: return {0x646464C8u, 0x783232C8u};
        case 3: return {0x5064FA14u, 0x60145014u};
        case 4: return {0x64969632u, 0x783C3C14u};
        case 5: return {0x78643296u, 0x9028143Cu};
        case 6: return {0x64C86432u, 0x78502814u};
        default: return {0x46A0A0A0u, 0x54808080u};
    }
}

void CreateComboFlash(const D3DXVECTOR3& position, int32_t variant, float scale) {
    const auto [first, second] = ComboFlashColours(variant);
    EffectParam record;
    record.position = position;
    record.scale = D3DXVECTOR3(scale, scale, scale);
    EffectCreatorArgs args;
    args.colours[0] = first;
    args.colours[1] = second;
    args.ints[0] = 1;
    args.ints[1] = 5;
    // The flag is shared state, so it is up only for this one creation; left up, it would carry
    // over to effects made later.
    SetInheritLayerFlag(true);
    static_cast<void>(CreateEffectBy(EffectCreator::CCombo, record, args));  // left to the table
    SetInheritLayerFlag(false);
}

void SpawnBlueHit(const D3DXVECTOR3& position, float scale, float angle) {
    SpawnBallBurst(position, 0x8C5A5AE6u, scale, angle, 0xC85A5AE6u, 1.0f, true, 0.0);
    SpawnBallSparks(position, 0x8C6464C8u, 0.15f, 0.8f * scale, 4, 0.6, 0.0);
    SpawnCircleFlash(position, 0xC85A5AE6u, scale, 1, 1.0f, 0.0);
}

void SpawnBlueHitRings(const D3DXVECTOR3& position, float scale, float angle) {
    SpawnBlueHitImpact(position, scale, angle);
    SpawnCircleFlash(position, 0xC85A5AE6u, scale, 2, 1.0f, 0.0);
}

// Heavier than the blue hit at equal scale: at scale 2 the sparks get 2.2 instead of 1.6.
void SpawnOrangeHit(const D3DXVECTOR3& position, float scale, float angle) {
    SpawnBallBurst(position, 0xA0C85032u, scale, angle, 0xDCC85032u, 1.2f, true, 0.0);
    SpawnBallSparks(position, 0x8CC86432u, 0.15f, 1.1f * scale, 8, 0.6, 0.0);
    SpawnCircleFlash(position, 0xDCC85032u, scale, 1, 1.0f, 0.0);
}

void SpawnOrangeHitRings(const D3DXVECTOR3& position, float scale, float angle) {
    SpawnOrangeHitImpact(position, scale, angle, 0.0);
    SpawnCircleFlash(position, 0xDCC85032u, scale, 2, 1.0f, 0.0);
}

void SpawnRedHitRing(const D3DXVECTOR3& position, float scale) {
    SpawnRedSparkFlash(position, scale);
    SpawnCircleFlash(position, 0xF0C85032u, scale, 1, 1.0f, 0.0);
}

}  // namespace efEffect::hit_flashes
