/*
 * Creates the bombs, dark magic, ice spikes, ball glows and crush fields that catalogue records
 * ask for. RegisterBombCreators installs three creators: MakeBomb returns the effect it
 * constructs, while MakeSpawned and MakeCrushField start theirs through Spawn helpers and answer
 * null. The crush slot is shared, so MakeCrushField handles four record numbers and passes the
 * others to the creator it replaced, which is saved at registration.
 */
#include "effect/skills/bomb_creators.h"

#include "effect/catalogue/effect_creators.h"
#include "effect/skills/dark_magic.h"
#include "effect/skills/glow_grids.h"
#include "effect/skills/ice_crystal.h"
#include "effect/skills/lime_bomb.h"

namespace efEffect {
namespace bomb_creators_detail {

float K(const EffectParam& record) { return record.scale.x; }

CEffect* MakeBomb(EffectCreator which, const EffectParam& record, const EffectCreatorArgs&) {
    const D3DXVECTOR3& p = record.position;
    switch (which) {
        // Both bombs have fixed arguments, so the record's scale does not change them.
        case EffectCreator::CLimeBomb: return new CLimeBomb(p, 17.0f, 3.0);
        case EffectCreator::CQuillBomb: return new CQuillBomb(p, 17.0f, 3.0);
        case EffectCreator::CDarkMagic: {
            // The scale counts 2.5 times: a scale of 2 gives a size of 5. The record's number
            // chooses only the variant, never the size.
            const float size = 2.5f * K(record);
            switch (record.number) {
                case 346:
                case 459: return new CDarkMagic(p, true, 16, false, 1.0, size);
                case 347: return new CDarkMagic(p, true, 20, true, 1.0, size);
                default: return new CDarkMagic(p, false, 0, false, 1.0, size);
            }
        }
        default: return nullptr;
    }
}

CEffect* MakeSpawned(EffectCreator which, const EffectParam& record, const EffectCreatorArgs& args) {
    const D3DXVECTOR3& p = record.position;
    const float k = K(record);
    switch (which) {
        case EffectCreator::Recipe48: static_cast<void>(SpawnIceSpikes(p, 0.5f, 0.9f, 0.0f, 1.0f, 4.0f, 0.0)); break;
        case EffectCreator::Recipe50: SpawnIceSpikeStack(p, 1.0f, 0.0); break;
        case EffectCreator::Recipe55: SpawnGlowGridSlash(p, k); break;
        case EffectCreator::SpawnBallGlow:
            // The caller's arguments come first, and a nonzero values[0] marks them as given. Only
            // then does the record's number choose between a grid and a single glow.
            if (args.values[0] != 0.0f) {
                // The record's start is added to the caller's own time: 0.2 with a start of -0.5
                // passes -0.3.
                static_cast<void>(SpawnBallGlow(p, args.ints[0] != 0, args.values[0], args.values[1], args.values[2],
                                                args.values[3] + record.start));
            } else if (record.number == 456 || record.number == 457) {
                // The grids do not use the record's start, unlike the single glows.
                SpawnBallGlowGrid(p, record.number == 456 ? 3 : 4, k, 0.2);
            } else {
                // Both sizes follow the scale, so k = 2 passes 6 and 12.
                static_cast<void>(SpawnBallGlow(p, false, 3.0f * k, 6.0f * k, 0.3, record.start));
            }
            break;
        default: break;
    }
    return nullptr;
}

// The crush the slot held before this family took over its fields.
EffectCreatorFunction& CrushBefore() {
    // Stays null until registration. MakeCrushField itself is never saved here, as its default
    // case would then call itself without end.
    static EffectCreatorFunction before = nullptr;
    return before;
}

CEffect* MakeCrushField(EffectCreator which, const EffectParam& record, const EffectCreatorArgs& args) {
    const D3DXVECTOR3& p = record.position;
    switch (record.number) {
        case 56:
        case 380: SpawnCrushDiamondWide(p, K(record)); return nullptr;
        case 410: SpawnCrushCross(p, K(record), 0.0); return nullptr;
        case 411: SpawnCrushDiamond(p, K(record)); return nullptr;
        // Several families can share this slot by chaining: the one registered last is asked first
        // and hands on the numbers it does not know. Their order does not matter as long as no two
        // claim the same number.
        default: return CrushBefore() ? CrushBefore()(which, record, args) : nullptr;
    }
}

}  // namespace bomb_creators_detail

void RegisterBombCreators() {
    namespace bcd = bomb_creators_detail;
    // Each slot listed needs its case in the creator's switch, or the call falls to the default
    // and makes nothing.
    for (const EffectCreator which : {EffectCreator::CLimeBomb, EffectCreator::CQuillBomb, EffectCreator::CDarkMagic})
        static_cast<void>(SetEffectCreator(which, bcd::MakeBomb));
    for (const EffectCreator which : {EffectCreator::Recipe48, EffectCreator::Recipe50, EffectCreator::Recipe55,
                                      EffectCreator::SpawnBallGlow})
        static_cast<void>(SetEffectCreator(which, bcd::MakeSpawned));
    // The crush fields share the crush's slot; every other number keeps its crush.
    if (const EffectCreatorFunction before = SetEffectCreator(EffectCreator::CCrush, bcd::MakeCrushField);
        before != bcd::MakeCrushField)
        bcd::CrushBefore() = before;
}

}  // namespace efEffect
