/*
 * Builds wind gusts from short-lived quads, each handed to AddPiece with the tracks that animate
 * it. Both spawners pick a set of colours and call gust once per swirl, with start delays 0.05 s
 * apart. For each call gust adds a swirl, a fainter echo and, if asked for, a flare.
 * TrackGrowShrink2 sizes the first swirl; the other two pieces use the shared tracks.
 */
#include "effect/skills/wind_bursts.h"

#include "effect/billboard.h"
#include "effect/skill_effect.h"
#include "effect/skills/spell_circles.h"
#include "effect/tracks.h"

namespace efEffect {
namespace wind_bursts_detail {

constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};
constexpr float kTurnStart = -1.2566371f;  // -0.4π
constexpr float kTurnEnd = -4.0840702f;    // -1.3π
const D3DXVECTOR3 kUp(0.0f, 1.0f, 0.0f);

struct Colours {
    D3DCOLOR swirl, faint, flare;
};

// One swirl, its faint echo and its flare, as billboards or flat quads.
void gust(const D3DXVECTOR3& p, const Colours& k, float s, float f, bool flat, double d) {
    const auto make = [&](float half, float rotation, D3DCOLOR colour) -> CBillboard* {
        BillboardParam param;
        SetBillboardParam(&param, p, D3DXVECTOR2(half, half), colour, kWholeUV, rotation);
        if (flat) return new CPrimitive(param, 5, false, kUp, 0.6);
        return new CBillboard(0.6, param, 5);
    };
    // The half size reaches 2s at 0.2 of the 0.6 s life, which is 0.12 s, and then holds, because
    // the second target is 2s as well.
    static_cast<void>(AddPiece(make(s, kTurnStart, k.swirl), "wind_00",
                               {{kTrackHalfSize, TrackGrowShrink2, EaseLinear, {2.0f * s, 2.0f * s}, {0.2f, 2.0f * s}},
                                {kTrackRotation, TrackLerp1Until, EaseLinear, {kTurnEnd}, {0.2f}},
                                {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.7f}}},
                               false, d));
    // The extra 0.12 s delay and the starting values 2s and kTurnEnd let the echo begin where the
    // swirl stops growing and turning, so a change to the swirl's timing or targets must be
    // repeated here.
    static_cast<void>(AddPiece(make(2.0f * s, kTurnEnd, k.faint), "wind_00",
                               {{kTrackHalfSize, TrackLerp2, EaseLinear, {3.2f * s, 3.2f * s}},
                                {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.5f}}},
                               false, d + 0.12));
    // A flare of 0 or less adds no piece; at exactly 1 its size stays at 2s.
    if (f > 0.0f)
        static_cast<void>(AddPiece(make(2.0f * s, kTurnEnd, k.flare), "wind_00",
                                   {{kTrackHalfSize, TrackLerp2, EaseSqrt, {2.0f * s * f, 2.0f * s * f}},
                                    {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.5f}}},
                                   false, d + 0.12));
}

}  // namespace wind_bursts_detail

bool TrackGrowShrink2(float* out, const float* base, double elapsed, double lifetime, EaseFunction ease,
                      const float* a, const float* b) {
    const auto m = static_cast<float>(static_cast<double>(b[0]) * lifetime);
    const auto e = [ease](double x) { return ease ? ease(x) : static_cast<float>(x); };
    // When b[0] is 0, m is 0 and an elapsed time from 0 on skips this branch, so the division by m
    // is not reached.
    if (elapsed < m) {
        const float p = e(elapsed / m);
        for (int i = 0; i < 2; ++i) out[i] = base[i] + (a[i] - base[i]) * p;
    } else {
        const float p = e((elapsed - m) / (lifetime - m));
        for (int i = 0; i < 2; ++i) out[i] = a[i] + (b[1] - a[i]) * p;
    }
    return true;
}

void SpawnWindBurst(const D3DXVECTOR3& position, D3DCOLOR colour, float size, int32_t count, float flare) {
    using namespace wind_bursts_detail;
    // Keeps 0.4 of the alpha, cut to a whole number: 0xC8 is 200, which gives 80 or 0x50, the same
    // pair SpawnWindBurstFlat writes out.
    const auto faint_alpha = static_cast<uint32_t>(static_cast<float>(colour >> 24) * 0.4f);
    const Colours k{colour, (faint_alpha << 24) | (colour & 0x00FFFFFFu), 0x50FFFFFFu};
    for (int32_t i = 0; i < count; ++i) gust(position, k, size, flare, false, 0.05 * i);
}

void SpawnWindBurstFlat(const D3DXVECTOR3& position, float size, float flare) {
    using namespace wind_bursts_detail;
    const Colours k{0xC8C85032u, 0x50C85032u, 0x50FFFFFFu};
    for (int i = 0; i < 3; ++i) gust(position, k, size, flare, true, 0.05 * i);
}

}  // namespace efEffect
