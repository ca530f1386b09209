/*
 * Builds a ball explosion from many short pieces that outlast the effect that makes them. The
 * first update of CExplosion calls Open, which lays down the domes, ground ring, cylinders and,
 * when asked for, the flash and sounds; from then on RingPair adds wind rings on a 0.1 s clock
 * until 0.75 s. Colours come from one lookup by variant. Each piece is set up right after it is
 * made and belongs to the batcher, so the effect keeps no pointer to it. SpawnExplosion starts all
 * this from a record and adds a ring and two glows of its own.
 */
#include "effect/skills/explosion.h"

#include "effect/easing.h"
#include "effect/effect_sound.h"
#include "effect/skills/makers.h"
#include "effect/skills/particles.h"
#include "effect/tracks.h"

#include <algorithm>
#include <cmath>

namespace efEffect {
namespace explosion_detail {

constexpr float kTwoPi = 6.2831855f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};

// The alpha must already lie in 0 .. 255: 256 shifted by 24 drops out of the 32 bits and leaves a
// clear colour. For example 0xFAC85032 with 0x78 becomes 0x78C85032.
D3DCOLOR with_alpha(D3DCOLOR c, uint32_t alpha) { return (alpha << 24) | (c & 0x00FFFFFFu); }

// Both colours start equal; Open then clears the alpha of one of them, so a dome or cylinder fades
// out along its surface. u and v are the far texture corner: 1 and 3 span three texture heights.
ModelParam model_param(const D3DXVECTOR3& at, const D3DXVECTOR3& scale, float rotation, D3DCOLOR colour, float u,
                       float v) {
    ModelParam param{};
    param.position = at;
    param.scale = scale;
    param.rotation = rotation;
    param.colour_a = param.colour_b = colour;
    param.uv[0] = 0.0f;
    param.uv[1] = 0.0f;
    param.uv[2] = u;
    param.uv[3] = v;
    return param;
}

}  // namespace explosion_detail

// Variants without a case of their own, such as 2, 3 and 6, get the green set. The top byte is the
// alpha, but the cylinders, the pass-5 wind rings and the flash replace it with their own.
ExplosionColours ExplosionColourSet(int32_t variant) {
    switch (variant) {
        case 1: return {0x64C89664u, 0xC8C86432u, 0xFAC85032u, 0x64643296u, 0x7DC83232u};
        case 4: return {0x64502814u, 0xC8FFD700u, 0xFAC86432u, 0x64969632u, 0x7D3C3C14u};
        case 5: return {0x64502814u, 0xC8C86496u, 0xFAFFE6B4u, 0x64643296u, 0x7D28143Cu};
        case 7: return {0x6428143Cu, 0xC887CDEBu, 0xFA5FBEFFu, 0x646464C8u, 0x7D3232C8u};
        default: return {0x64145014u, 0xC864FA14u, 0xFA32C832u, 0x6464F064u, 0x7D3C3C14u};
    }
}

// The range is tested before the cast, because converting a NaN or an out-of-range float to an
// unsigned integer is undefined. Strength 0.5 of 255 is 127.5 and gives 127; strength 2 gives 510
// and is held to 255.
uint32_t FlashAlpha(float strength, float full) {
    const float a = std::trunc(full * strength);
    if (!(a > 0.0f)) return 0;  // NaN too
    return a >= 255.0f ? 255u : static_cast<uint32_t>(a);
}

CExplosion::CExplosion(const D3DXVECTOR3& position, float size, bool sounds, float flash_strength, int32_t variant)
    : position(position), size(size), sounds(sounds), flash_strength(flash_strength), variant(variant) {}

void CExplosion::Open(const ExplosionColours& k) {
    const float s = size;
    // The three arrays run in step, one entry a dome: the two black domes take pass 2 and the
    // negative scroll rates, the coloured four pass 5.
    const D3DCOLOR dome_colours[6] = {0x7D000000u, 0x64000000u, k.c4, k.c2, k.c3, k.c5};
    constexpr int32_t kDomePasses[6] = {2, 2, 5, 5, 5, 5};
    constexpr float kScroll[6] = {-0.4f, -0.8f, 1.0f, 1.2f, 1.4f, 1.6f};
    for (int i = 0; i < 6; ++i) {
        // A dome reaching a little past its equator.
        CEffectModel* dome = AddModelPiece(
            1.5, explosion_detail::model_param(position, D3DXVECTOR3(0.0f, 0.0f, 0.0f), 0.0f, dome_colours[i], 1.0f, 3.0f),
            kDomePasses[i], "effect06", [](C3DModel& m) { return m.CreateSphere(16, 16, 0.0f, 1.8849558f); });
        // A dome that could not be made is left out and the rest still appear.
        if (!dome) continue;
        SetTrack(dome->scale_track, {kTrackPosition, TrackLerp3, EaseSqrt, {s, s, s}});
        // Both uv corners get the same rates, so the texture slides over the dome without
        // stretching.
        SetTrack(dome->uv_track, {kTrackUV, TrackRate4, EaseLinear, {0.1f, kScroll[i], 0.1f, kScroll[i]}});
        SetTrack(dome->alpha_track, {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.6f}});
        // One end of the dome goes clear while colour_a keeps its alpha.
        dome->param.colour_b = explosion_detail::with_alpha(dome->param.colour_b, 0);
    }

    BillboardParam ring;
    SetBillboardParam(&ring, position, D3DXVECTOR2(0.0f, 0.0f), k.c2, explosion_detail::kWholeUV, 0.0f);
    static_cast<void>(AddPiece(new CPrimitive(ring, 5, false, D3DXVECTOR3(0.0f, 1.0f, 0.0f), 1.5), "circle_18",
                               {{kTrackHalfSize, TrackLerp2, EaseSqrt, {1.6f * s, 1.6f * s}},
                                {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.7f}}},
                               true));  // the batcher owns it

    for (int i = 0; i < 3; ++i) {
        const float a = explosion_detail::kTwoPi * RandomUnit();
        // Heights start at s, 0.8 s and 0.6 s while the flare rises from 1.3 to about 1.43, so the
        // lower cylinders open wider.
        const float h = static_cast<float>(5 - i) / 5.0f * s;
        const float top = 1.3f + static_cast<float>(i) / 15.0f;
        CEffectModel* cylinder = AddModelPiece(
            1.5, explosion_detail::model_param(position, D3DXVECTOR3(0.0f, h, 0.0f), a, explosion_detail::with_alpha(k.c3, 0x78), 4.0f, 1.0f), 5,
            "effect09", [top](C3DModel& m) { return m.CreateCylinder(12, top, 1.0f); });
        if (!cylinder) continue;
        // Each cylinder starts with no width at full height and ends at width s with half its
        // height.
        SetTrack(cylinder->scale_track, {kTrackPosition, TrackLerp3, EaseSqrt, {s, h / 2.0f, s}});
        // The turn is -18, 0 and +18 degrees from the random start angle, so the middle cylinder
        // keeps its angle.
        SetTrack(cylinder->rotation_track,
                 {kTrackRotation, TrackLerp1, EaseLinear, {a + static_cast<float>(i - 1) * 0.3141593f}});
        SetTrack(cylinder->alpha_track, {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.6f}});
        // Clear at the flared ring, coloured at the other.
        cylinder->param.colour_a = explosion_detail::with_alpha(cylinder->param.colour_a, 0);
    }

    if (flash_strength > 0.0f) {
        const uint32_t alpha = FlashAlpha(flash_strength, 255.0f);
        static_cast<void>(CreateBillboard("circle_11", position, 1.5 * 0.7, 1.5f * 1.1f * s, explosion_detail::with_alpha(k.c2, alpha),
                                          5));  // the batcher owns it
        static_cast<void>(CreateCylinderFlash(position, explosion_detail::with_alpha(k.c2, alpha), 3.0f * 1.1f * s,
                                              explosion_detail::with_alpha(0x6464C8u, FlashAlpha(flash_strength, 60.0f)), 1.0,
                                              1.5 * 0.6));  // registered itself
    }
    if (sounds) {
        for (const char* name : {"ef929b", "ef078b", "ef079"}) PlaySE(name, 100, 0.0);
    }
}

void CExplosion::RingPair(const ExplosionColours& k) {
    const double lifetime = 1.4 + (1.8 - 1.4) * EffectRandom();
    // With size 1, r lies between 1.35 and 1.8. Both rings share this radius and lifetime, so they
    // widen together, the pass-2 ring reaching a fifth further.
    const float r = (0.9f + (1.2f - 0.9f) * RandomUnit()) * 1.5f * size;
    static_cast<void>(SpawnWindRing(position, explosion_detail::with_alpha(k.c3, 0x64), 5, lifetime, 0.2f * r, r));
    static_cast<void>(SpawnWindRing(position, k.c1, 2, lifetime, 0.2f * r, 1.2f * r));  // the batcher owns both
}

bool CExplosion::Update(double dt) {
    // The set is looked up on each update, so a change of variant would recolour later wind rings
    // but not the pieces already opened.
    const ExplosionColours k = ExplosionColourSet(variant);
    if (!started) {
        started = true;
        Open(k);
    }
    for (int n = TicksCrossed(elapsed, dt, 0.1); n > 0; --n) RingPair(k);
    return !Reached(elapsed, 0.75);
}

void SpawnExplosion(const EffectParam& record) {
    const D3DXVECTOR3& p = record.position;
    // Only the x scale counts; y and z of the record are not read.
    const float k = record.scale.x;
    static_cast<void>(CreatePrimitive("circle_11", p, 0.7, 2.0f * k, 0xC8C85032u, 5));  // the batcher owns it
    // The two glows are the same and lie in one place, so the count sets their strength and not
    // their spread.
    for (int i = 0; i < 2; ++i) {
        BillboardParam glow;
        SetBillboardParam(&glow, p, D3DXVECTOR2(0.2f * k * 1.4f, 0.2f * k * 1.4f), 0xFFC86432u, explosion_detail::kWholeUV, 0.0f);
        static_cast<void>(AddPiece(new CPrimitive(glow, 5, false, D3DXVECTOR3(0.0f, 1.0f, 0.0f), 0.66), "ball_03",
                                   {{kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.8f}}},
                                   true));  // the batcher owns it
    }
    new CExplosion(p, k, true, 1.0f, 1);  // left to the table
}

}  // namespace efEffect
