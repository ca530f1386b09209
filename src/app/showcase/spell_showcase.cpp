/*
 * Each O press starts one of five spells picked by a file-wide index, which then moves on and
 * wraps round to the first. The iceberg case also rewrites the effect camera animation that
 * GetEffectCameraAnim hands out, so a flight set there before is replaced. Any other key returns
 * before the index is touched.
 */
#include "app/showcase/spell_showcase.h"

#include "effect/effect_camera.h"
#include "effect/skills/catastrophe.h"
#include "effect/skills/iceberg.h"
#include "effect/skills/world_end.h"
#include "engine/log.h"

namespace dunvel::startup {
namespace {

int32_t g_next_spell = 0;

// A flight around the showcase's centre: from the left and low to the
// right and high, over the iceberg's 6.8 s.
void StartIcebergFlight() {
    EffectCameraAnim& anim = GetEffectCameraAnim();
    // Keys and key times are parallel lists, so both are emptied first; an old entry left in
    // either would pair keys with the wrong times.
    anim.keys.clear();
    anim.key_times.clear();
    const float yaws[] = {-0.6f, 0.0f, 0.6f};
    const float pitches[] = {0.1f, 0.25f, 0.4f};
    for (int i = 0; i < 3; ++i) {
        EffectCameraKey key;
        key.target[1] = 1.0f;
        key.up[1] = 1.0f;
        key.yaw = yaws[i];
        key.pitch = pitches[i];
        // The view closes in as it swings: distances 14, 13 and 12 for keys 0, 1 and 2.
        key.distance = 14.0f - static_cast<float>(i);
        anim.keys.push_back(key);
        anim.key_times.push_back(0.5 * i);
    }
    // Equals the last key time, 0.5 * 2 = 1.0; change it together with the number of keys or their
    // spacing.
    anim.key_span = 1.0;
    anim.current = anim.keys.front();
    anim.easing = EaseLinear;
    anim.elapsed = 0.0;
    anim.duration = 6.8;
}

}  // namespace

bool PlaySpellShowcaseKey(uint32_t vk) {
    if (vk != 'O') return false;
    using namespace efEffect;
    const D3DXVECTOR3 centre(0.0f, 0.0f, 0.0f);
    const D3DXVECTOR3 ground(0.0f, -2.0f, 0.0f);
    switch (g_next_spell) {
        case 0:
            DebugPrintA("Spell showcase: world end");
            new CWorldEnd(centre, 0.12f, 0x00A0D2F0u, 0x00FFFFFFu);  // left to the table
            break;
        case 1:
            DebugPrintA("Spell showcase: world end, dark");
            new CWorldEnd(centre, 0.12f, 0x00141450u, 0x00000000u);
            break;
        case 2:
            DebugPrintA("Spell showcase: iceberg");
            CreateIceberg(ground, 0.1f);
            StartIcebergFlight();
            break;
        case 3:
            DebugPrintA("Spell showcase: catastrophe");
            CreateCatastrophe(ground, 0.15f);
            break;
        // Reached with index 4, the one value that the modulo below leaves over.
        default:
            DebugPrintA("Spell showcase: tempest");
            CreateTempest(ground, 0.06f);
            break;
    }
    g_next_spell = (g_next_spell + 1) % 5;
    return true;
}

void ResetSpellShowcase() { g_next_spell = 0; }

}  // namespace dunvel::startup
