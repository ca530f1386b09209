/*
 * Composes knife, blossom and maple visuals from pieces that are all created within one call.
 * Nothing here runs per frame: timing comes from delay arguments or from a negative elapsed set
 * straight after creation, and the batchers and the effect table carry the pieces on.
 * SpawnMapleLeaves is the shared building block, used by both SpawnShineHitCombo and
 * SpawnMapleStorm, while the knife volley is passed to a creator slot. Random draws scatter
 * positions, so two calls at one point look different.
 */
#include "effect/skills/maple_storm.h"

#include "effect/catalogue/catalogue_effects.h"
#include "effect/catalogue/effect_creators.h"
#include "effect/easing.h"
#include "effect/effect_sound.h"
#include "effect/skill_effect.h"
#include "effect/skills/fire_bursts.h"
#include "effect/skills/knife.h"
#include "effect/skills/makers.h"
#include "effect/skills/particles.h"
#include "effect/skills/rotate_blow.h"
#include "effect/skills/spawners.h"
#include "effect/tracks.h"

#include "engine/static_defaults.h"
#include "engine/xorshift.h"

#include <cmath>

namespace efEffect {
namespace maple_storm_detail {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;
constexpr float kWhole[4] = {0.0f, 0.0f, 1.0f, 1.0f};

// Delays a piece that may have been refused. Null is ignored, and a delay of zero or less leaves
// elapsed as it was, so the first of a staggered pair can go through here too.
void late(CBillboard* piece, double seconds) {
    if (piece && seconds > 0.0) piece->elapsed = -seconds;
}

// One flung maple leaf of the storm; refused, its remaining draws are skipped.
void storm_leaf(const D3DXVECTOR3& p, int k) {
    // One draw per statement keeps the random sequence in a fixed order, which draws inside an
    // argument list would not. The life comes out at 0.63 to 0.77 s.
    const double life = 0.7 * UniformRealXorshift(dunvel::double_range_t{0.9, 1.1});
    const float a = kTwoPi * RandomUnitBelowOne();
    const float r1 = dunvel::random_float_range(0.9f, 1.1f);
    const float r2 = dunvel::random_float_range(-0.2f, 0.2f);
    const float r3 = dunvel::random_float_range(0.075f, 0.125f);
    const float q = kTwoPi * RandomUnitBelowOne();
    // The offset is 16.2 to 19.8 sideways and at most 1.2 up or down, so the leaves form a low,
    // wide band round the point. The half size w below is 0.45 to 0.75.
    const D3DXVECTOR3 d(18.0f * r1 * std::cos(a), 6.0f * r2, 18.0f * r1 * std::sin(a));
    const float w = 6.0f * r3;
    BillboardParam param;
    SetBillboardParam(&param, p + d, D3DXVECTOR2(w, w), k % 2 == 0 ? 0xC8FFFFFFu : 0xFFC83232u, kWhole, q);
    // B holds P itself, so the bow of the path depends on where P lies.
    CBillboard* leaf = AddPiece(new CPrimitive(param, 3, false, D3DXVECTOR3(0.0f, 1.0f, 0.0f), life), "maple",
                                {{kTrackPosition, TrackBulge3, EaseSqrt, {p.x, p.y + 12.0f, p.z},
                                  {p.x - d.x, p.y - d.y - 12.0f, p.z - d.z}},
                                 {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.03f}, {0.9f}}},
                                true);
    if (!leaf) return;
    const float u3 = RandomUnit();
    const float u4 = RandomUnit();
    // This track is added late because its two angles need draws made only for an accepted leaf.
    // With draws from 0 to 1 they span -0.3 to 0.3 pi and -8 to 8 pi, so leaves turn either way
    // and at different rates.
    SetTrack(leaf->tracks[kTrackHalfSize], {kTrackHalfSize, TrackThrowPulse2B, EaseLinear, {0.0f, w},
                                            {(0.6f * u4 - 0.3f) * kPi, (16.0f * u3 - 8.0f) * kPi}});
    // The index sets the start: leaf 0 goes at once and leaf 99 after 0.495 s.
    leaf->elapsed = -0.005 * k;
}

}  // namespace maple_storm_detail

void SpawnKnifeVolley(const D3DXVECTOR3& position) {
    // The creator reads these arguments by position, so an index here can change only together
    // with the creator that fills the slot.
    EffectParam record;
    record.number = 718;
    record.position = position;
    EffectCreatorArgs args;
    args.ints[0] = 24;
    args.ints[1] = 1;
    args.values[0] = 8.0f;
    args.values[1] = 0.03f;
    args.colours[0] = 0xC8C83232u;
    static_cast<void>(CreateEffectBy(EffectCreator::CKnifeSkill, record, args));  // a flurry answers nothing
}

void SpawnSakuraBlow(const D3DXVECTOR3& position) {
    using maple_storm_detail::late;
    const D3DXVECTOR3& p = position;
    for (int i = 0; i < 2; ++i) {
        late(CreatePrimitiveFading("circle_11", p, 0.4, 22.5f, 0x64C86496u), 0.08 * i);
        late(CreatePrimitiveFading("circle_04", p, 0.4, 45.0f, 0x64FFFFFFu), 0.08 * i);
    }
    new CRotateBlow(p, 2.0f, 6.0f, false, 0.9);  // the table owns it
    for (int i = 0; i < 8; ++i) {
        // The landing height is y - 6, so it rises with the shower and each falls the same
        // distance. The first lands 6 below the point; the last starts 6.3 up after 0.49 s and
        // lands 0.3 above it.
        const float y = p.y + 0.9f * static_cast<float>(i);
        new CSakura("sakura", D3DXVECTOR3(p.x, y, p.z), 0.3996f, 0xF0C86496u, 14.4f, 40, y - 6.0f, 5, false, 1.5,
                    0.07 * i);  // the table owns it
    }
    for (const char* name : {"ef909", "ef933", "ef044", "ef703", "ef061", "ef810"}) PlaySE(name, 100, 0.0);
    PlaySE("ef810", 100, 0.3);
}

void SpawnKnifeSakuraRing(const D3DXVECTOR3& position) {
    using maple_storm_detail::kTwoPi;
    const D3DXVECTOR3& p = position;
    // The two tables must stay in the same order: entry by entry they share a colour and differ
    // only in alpha, 0xF0 against 0x96, so the parts of one strike match.
    constexpr D3DCOLOR bright[4] = {0xF0C86496u, 0xF0643296u, 0xF0C83232u, 0xF0FFFFFFu};
    constexpr D3DCOLOR soft[4] = {0x96C86496u, 0x96643296u, 0x96C83232u, 0x96FFFFFFu};
    for (int k = 0; k < 24; ++k) {
        const double d = 0.03 * k;
        const D3DCOLOR a_colour = bright[k % 4];
        const D3DCOLOR b_colour = soft[k % 4];
        // The angle is drawn at random, so strikes follow the ring in no order and may overlap.
        const float a = kTwoPi * RandomUnit();
        const D3DXVECTOR3 q(p.x + 11.2f * std::cos(a), p.y + 5.6f, p.z + 11.2f * std::sin(a));
        // The second flash comes 0.05 s after the first, on top of the strike's own delay: strike
        // 10 flashes at 0.30 and 0.35 s.
        for (int j = 0; j < 2; ++j) {
            BillboardParam param;
            SetBillboardParam(&param, q, D3DXVECTOR2(0.0f, 0.0f), a_colour, maple_storm_detail::kWhole, 0.0f);
            static_cast<void>(AddPiece(new CBillboard(0.2, param, 5), "hit1",
                                       {{kTrackHalfSize, TrackLerp2, EaseSqrt, {16.0f, 16.0f}},
                                        {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.7f}}},
                                       false, 0.05 * j + d));  // the batcher owns it
        }
        SpawnHitSparkBurst(q, 0xC8C86432u, 0.1f, 8.0f, 1.0, d);
        SpawnHitSparks(q, b_colour, 6.4f, 16, 0.7f, 0.8, d);
        auto* slash = new CKnifeSkill(q, 60.0f, b_colour, kTwoPi * RandomUnit(), 0.7f);  // the table owns it
        // The slash is given no delay when constructed, so its start is pushed back here to match
        // the other parts of the strike.
        slash->elapsed = -d;
        // The blossoms start 1.6 above the strike and land 8 below it, which is 2.4 below the
        // point the caller gave.
        new CSakura("sakura", D3DXVECTOR3(q.x, q.y + 1.6f, q.z), 0.4f, a_colour, 16.0f, 20, q.y - 8.0f, 5, false, 2.0,
                    d);  // the table owns it
        PlaySE("ef908", 100, d);
    }
}

void SpawnMapleLeaves(const D3DXVECTOR3& position, float size, double delay) {
    const float s = size;
    struct shower {
        D3DCOLOR colour;
        int32_t pass;
    };
    constexpr shower showers[] = {{0xC8FFFFFFu, 3}, {0xC8FFFFFFu, 5}, {0xFFC83232u, 3}, {0xFFC83232u, 5}};
    // Each colour is made once in pass 3 and once in pass 5, so one call makes four effects. For a
    // size of 6 the leaves are 0.48 and land 6 below the position.
    for (const shower& w : showers)
        new CSakura("maple", position, 0.08f * s, w.colour, 2.4f * s, 30, position.y - s, w.pass, false, 1.5,
                    delay);  // the table owns it
}

void SpawnShineHitCombo(const D3DXVECTOR3& position, float size) {
    // The flashes take 0.7 of the size and the leaves all of it: a size of 10 gives flashes of 7
    // under a full shower.
    SpawnRedSparkFlash(position, 0.7f * size);
    SpawnCircleFlash(position, 0xF0C85032u, 0.7f * size, 1, 1.0f, 0.0);
    SpawnMapleLeaves(position, size, 0.0);
}

void showers::SpawnBlueWhiteSparks(const D3DXVECTOR3& position, float radius, float size) {
    for (int i = 0; i < 10; ++i) {
        // Each spark draws its own angle, so the ten are scattered round the ring and not evenly
        // spaced; their height is that of the position.
        const float a = maple_storm_detail::kTwoPi * RandomUnitBelowOne();
        static_cast<void>(SpawnBallParticle(position + D3DXVECTOR3(radius * std::cos(a), 0.0f, radius * std::sin(a)),
                                            0x500000FFu, 0x00FFFFFFu, 5, 1.0, size));  // the batcher owns it
    }
}

void SpawnMapleStorm(const D3DXVECTOR3& position) {
    SpawnFireRingBurst(position, 6.0f);
    // The last shower starts 4.8 up after 1.2 s. Since the landing height follows the start, the
    // five land between 6 and 1.2 below the point.
    for (int i = 0; i < 5; ++i)
        SpawnMapleLeaves(position + D3DXVECTOR3(0.0f, 1.2f * static_cast<float>(i), 0.0f), 6.0f, 0.6 + 0.15 * i);
    // The last of these leaves starts at 0.495 s, before the first shower at 0.6 s, so the flung
    // leaves lead into the falling ones.
    for (int k = 0; k < 100; ++k) maple_storm_detail::storm_leaf(position, k);
}

}  // namespace efEffect
