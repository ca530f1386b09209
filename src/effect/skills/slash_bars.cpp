/*
 * Layers flashes, sparks, glows and rings at one point for a sword hit, then starts a small effect
 * that stamps the slash line over them. The small and large entry points settle the scale and call
 * the common routine, the large one after adding its own extras; the blue hit stands apart with
 * fixed sizes. Pieces get their stagger from a negative elapsed time or a delay handed to
 * AddPiece, and a piece that could not be made is skipped.
 */
#include "effect/skills/slash_bars.h"

#include "effect/easing.h"
#include "effect/effect_sound.h"
#include "effect/skills/impacts.h"
#include "effect/skills/makers.h"
#include "effect/skills/spawners.h"
#include "effect/tracks.h"

#include "engine/xorshift.h"

#include <cmath>

namespace efEffect {
namespace slash_bars_detail {

constexpr float kTwoPi = 6.2831855f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};

float r() { return RandomUnit(); }

// Returns a billboard that no one holds yet; the callers here pass it straight to AddPiece.
CBillboard* quad(const D3DXVECTOR3& at, const D3DXVECTOR2& half, D3DCOLOR colour, float rotation, double lifetime) {
    BillboardParam param;
    SetBillboardParam(&param, at, half, colour, kWholeUV, rotation);
    return new CBillboard(lifetime, param, 5);
}

// The spark slashes of the spark slash burst, without its sounds.
void spark_slashes(const D3DXVECTOR3& p, float base) {
    for (int i = 0; i < 24; ++i) {
        const double lifetime = 0.4 + 0.1 * EffectRandom();
        // For the large hit's default scale of 12 the base is 4.2, which gives heights from about
        // 10 to 16.4.
        const float h = (1.6f + r()) * 1.5f * base;
        const float angle = r() * kTwoPi;
        // The width is 0.2 to 2 percent of the height, so long slashes stay thin in proportion.
        const float w = (0.002f + 0.018f * r()) * h;
        const D3DCOLOR c = WithAlpha(0x00FFFFFFu, 160u + dunvel::xor128_global().next() % 80u);
        const float anchor_end = 2.7f + 0.5f * r();
        // Each slash waits up to 0.2 s, so the 24 do not appear in one frame.
        if (CBillboard* slash = SpawnSparkSlash(p, c, h, w, lifetime, angle, anchor_end))
            slash->elapsed = -0.2 * EffectRandom();
    }
}

}  // namespace slash_bars_detail

namespace sb = slash_bars_detail;

CTeskSkill1::CTeskSkill1(const D3DXVECTOR3& position, D3DCOLOR colour, float rotation, float width)
    : position(position), width(width), colour(colour), rotation(rotation) {}

bool CTeskSkill1::Update(double dt) {
    // One bar for each tick, with the count kept across frames. Steady frames give bars at 0.04,
    // 0.08 and 0.12 s; a single 0.2 s frame crosses five ticks but stops after three bars.
    for (int n = TicksCrossed(elapsed, dt, 0.04); n > 0; --n) {
        static_cast<void>(AddPiece(sb::quad(position, D3DXVECTOR2(0.0f, 3.0f), colour, rotation, 0.2), "ball_03",
                                   {{kTrackHalfSize, TrackLerp2, EaseLinear, {width, 0.0f}},
                                    {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.7f}}},
                                   false));  // a refused bar still counts
        if (++bars >= kBars) return false;
    }
    return true;
}

void PlayBlueSlashHit(const D3DXVECTOR3& p) {
    SpawnBlueHitImpact(p, 6.0f, 0.0f);
    SpawnCircleFlash(p, 0xC85A5AE6u, 6.0f, 2, 1.0f, 0.0);
    // The second flash repeats the first 0.05 s later, through AddPiece's last argument.
    for (int j = 0; j < 2; ++j)
        static_cast<void>(AddPiece(sb::quad(p, D3DXVECTOR2(0.0f, 0.0f), 0xA06464C8u, 0.0f, 0.2), "hit1",
                                   {{kTrackHalfSize, TrackLerp2, EaseSqrt, {12.0f, 12.0f}},
                                    {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.7f}}},
                                   false, 0.05 * j));  // refused: skipped
    SpawnBallSparkle(p, 0xC8C86432u, 6.0f, 0.0);
    new CTeskSkill1(p, 0x786464C8u, -0.1f, 70.0f);  // left to the table
}

void PlaySwordHit(const D3DXVECTOR3& p, uint8_t variant, float s, float width, float rotation) {
    const bool grey = variant != 0;
    // The second and third colours of a variant differ only in alpha, C8 against 78, so the slash
    // line is fainter than the glows and matches their hue.
    const D3DCOLOR k1 = grey ? 0xC8969632u : 0xC8C86432u;
    const D3DCOLOR k2 = grey ? 0xC8969632u : 0xC8C85032u;
    const D3DCOLOR k3 = grey ? 0x78969632u : 0x78C85032u;
    SpawnBallSparkle(p, k1, s, 0.0);
    if (grey) {
        SpawnSparkImpact(p, true, 0.5f * s, kNoStreak, kNoStreak, 3.0f, s, true, 4, 0.0);
    } else {
        // Three equal rings start 0.05 s apart. The test guards the write to elapsed when no ring
        // was made.
        for (int i = 0; i < 3; ++i)
            if (CBillboard* ring = CreateBillboard("circle_30", p, 0.3, 1.5f * s, 0x64C86496u, 5))
                ring->elapsed = -0.05 * i;
        SpawnHitSparks(p, 0xC8C85032u, s, 16, 1.0f, 1.0, 0.0);
        SpawnCrimsonHitImpact(p, s, 0.0f);
        SpawnCircleFlash(p, 0xC8C86432u, s, 2, 1.0f, 0.0);
    }
    for (int i = 0; i < 32; ++i) {
        const float e = RandomUnitBelowOne() * sb::kTwoPi;
        const float az = RandomUnitBelowOne() * sb::kTwoPi;
        const D3DXVECTOR3 d = SphericalDirection(az, e);
        // The square root moves glows outwards: a draw of 0.25 gives half the full reach, not a
        // quarter. At s = 6 the reach is at most 4.8.
        const float q = 0.8f * s * std::sqrt(sb::r());
        const float z = 0.15f + 1.05f * sb::r();
        const D3DXVECTOR3 to = p + 0.9f * q * d;
        // A glow starts halfway out and drifts to 0.9 of its reach while its size doubles; for a
        // reach of 4.8 that is from 2.4 to 4.32.
        CBillboard* glow = AddPiece(sb::quad(p + 0.5f * q * d, D3DXVECTOR2(0.5f * z, 0.5f * z), k2, 0.0f, 0.4),
                                    "ball_02",
                                    {{kTrackPosition, TrackLerp3, EaseLinear, {to.x, to.y, to.z}},
                                     {kTrackHalfSize, TrackLerp2, EaseSqrt, {z, z}},
                                     {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.7f}}},
                                    false);
        // Spreads the starts over 0.2 s, so the glows swell up in turn.
        if (glow) glow->elapsed = RandomRange(0.0, -0.2);
    }
    new CTeskSkill1(p, k3, rotation, width);  // left to the table
}

void PlaySwordHitSmall(const D3DXVECTOR3& p, uint8_t variant, float s) {
    PlaySwordHit(p, variant, s == 0.0f ? 6.0f : s, 40.0f, -0.1f);
}

void PlaySwordHitLarge(const D3DXVECTOR3& p, uint8_t variant, float s) {
    // Has to come first, because the slashes, the rings and the final call all use s. PlaySwordHit
    // has no default of its own, and a 0 passed on would give pieces of no size.
    if (s == 0.0f) s = 12.0f;
    sb::spark_slashes(p, 0.35f * s);
    const D3DCOLOR k4 = variant != 0 ? 0x64969632u : 0x64C85032u;
    for (int i = 0; i < 2; ++i)
        if (CBillboard* ring = CreateBillboard("circle_11", p, 0.4, 2.0f * s, k4, 5)) ring->elapsed = -0.05 * i;
    static_cast<void>(CreateBillboard("circle_04", p, 0.4, 4.0f * s, 0x64FFFFFFu, 5));  // the batcher owns it
    PlaySE("ef061", 100, 0.0);
    PlaySE("sb006", 100, 0.0);
    // The width is a half extent and does not follow s, so the bars grow to 160 units at any
    // scale, twice those of the small hit.
    PlaySwordHit(p, variant, s, 80.0f, -0.1f);
}

}  // namespace efEffect
