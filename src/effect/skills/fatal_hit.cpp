/*
 * Makes two hit visuals, mostly by firing off billboards with staggered starts that then run by
 * themselves. CreateFatalHit lays down flashes and a spark burst and leaves a CFatalHit behind,
 * which stamps crossed streaks on its own clock until its stamp count is full. SpawnRingFlashBurst
 * keeps no effect object: everything is made in the one call, and the delays alone spread it over
 * time. Both stagger pieces by starting their clocks below zero.
 */
#include "effect/skills/fatal_hit.h"

#include "effect/easing.h"
#include "effect/effect_sound.h"
#include "effect/skills/makers.h"
#include "effect/skills/spawners.h"
#include "effect/tracks.h"

#include "engine/static_defaults.h"

#include <cmath>

namespace efEffect {
namespace fatal_hit_detail {

constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kQuarterPi = 0.7853982f;
constexpr float kWhole[4] = {0.0f, 0.0f, 1.0f, 1.0f};

BillboardParam quad(const D3DXVECTOR3& at, float width, float height, D3DCOLOR colour, float rotation = 0.0f) {
    BillboardParam param;
    SetBillboardParam(&param, at, D3DXVECTOR2(width, height), colour, kWhole, rotation);
    return param;
}

// A clock below zero holds the piece back for that long. Null is accepted, so the result of a
// maker can be passed straight in.
void delay(CBillboard* piece, double seconds) {
    if (piece && seconds > 0.0) piece->elapsed = -seconds;
}

}  // namespace fatal_hit_detail

// The division comes first and drops the remainder: alpha 203 gives 40 a fifth, so four fifths are
// 160. A numerator up to 5 stays within a byte (5 × 51 = 255); an alpha below 5 gives 0.
D3DCOLOR FifthsOfAlpha(D3DCOLOR colour, uint32_t numerator) {
    return WithAlpha(colour, numerator * ((colour >> 24) / 5u));
}

CFatalHit::CFatalHit(const D3DXVECTOR3& position, float length, D3DCOLOR colour, float angle, float width_factor)
    : position(position), length(length), colour(colour), angle(angle), width_factor(width_factor) {}

bool CFatalHit::Update(double dt) {
    using fatal_hit_detail::quad;
    for (int n = TicksCrossed(elapsed, dt, 0.04); n > 0; --n) {
        for (int j = 0; j < 2; ++j) {
            // With the angle -0.1 the two arms lie at about 0.685 and 2.256 radians, a right angle
            // apart.
            const float rotation = static_cast<float>(j) * fatal_hit_detail::kHalfPi + fatal_hit_detail::kQuarterPi +
                                   angle;
            // The streak starts with no length and ends with no width: at length 6 and factor 1 it
            // goes from 0 by 0.3 to 6 by 0.
            static_cast<void>(AddPiece(new CBillboard(0.2, quad(position, 0.0f, length / 20.0f * width_factor,
                                                                colour, rotation),
                                                      5),
                                       "ball_03",
                                       {{kTrackHalfSize, TrackLerp2, EaseLinear, {length, 0.0f}},
                                        {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.7f}}},
                                       true));  // the batcher owns it
        }
        // The count lives in the object and so carries over between updates; it, not a clock
        // limit, ends the effect.
        if (++count >= 3) return false;
    }
    return true;
}

CFatalHit* CreateFatalHit(const D3DXVECTOR3& position, D3DCOLOR colour, D3DCOLOR spark_colour, float scale) {
    using fatal_hit_detail::delay;
    // The flashes and the spark burst use this reduced size, while the CFatalHit below takes the
    // unreduced scale.
    const float s = 0.8f * scale;
    for (int i = 0; i < 2; ++i) {
        delay(CreateBillboard("ball_03", position, 0.4, 2.0f * s, 0xF0F0F0F0u, 6), 0.05 * i);
        delay(CreateBillboard("circle_11", position, 0.4, 2.0f * s, WithAlpha(colour, (colour >> 24) >> 1), 5),
              0.05 * i);
    }
    for (int i = 0; i < 2; ++i) {
        // These start at size 0 and open through their track; their delay goes in through AddPiece
        // instead of the helper.
        static_cast<void>(AddPiece(new CBillboard(0.2, fatal_hit_detail::quad(position, 0.0f, 0.0f,
                                                                               FifthsOfAlpha(colour, 4)),
                                                  5),
                                   "hit1",
                                   {{kTrackHalfSize, TrackLerp2, EaseSqrt, {2.0f * s, 2.0f * s}},
                                    {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.7f}}},
                                   false, 0.05 * i));
    }
    SpawnHitSparkBurst(position, spark_colour, 0.1f, 1.5f * s, 1.0, 0.0);
    auto* hit = new CFatalHit(position, 6.0f * scale, FifthsOfAlpha(colour, 3), -0.1f, 1.0f);
    PlaySE("sb021", 100, 0.0);
    PlaySE("sb023", 100, 0.0);
    return hit;
}

void SpawnRingFlashBurst(const D3DXVECTOR3& position, float scale) {
    using fatal_hit_detail::delay;
    const float s = scale;
    SpawnHitSparkBurst(position, 0xC8643296u, 0.1f, 0.7f * s, 1.0, 0.1);
    // The last pair starts at 0.25 s and is gone by 0.65 s, about when the last "circle_04" ends
    // (0.64 s).
    for (int i = 0; i < 6; ++i) {
        delay(CreateBillboard("circle_11", position, 0.4, 1.54f * s, 0x50644BC8u, 5), 0.05 * i);
        delay(CreateBillboard("circle_02", position, 0.4, 1.54f * s, 0x80808080u, 6), 0.05 * i);
    }
    for (int i = 0; i < 4; ++i) delay(CreateBillboard("circle_04", position, 0.4, 1.82f * s, 0x50FFFFFFu, 5), 0.08 * i);
    for (int i = 0; i < 3; ++i) delay(CreateBillboard("circle_30", position, 0.3, 1.6f * s, 0x64C86496u, 5), 0.05 * i);
    for (int i = 0; i < 32; ++i) {
        const float a1 = fatal_hit_detail::kTwoPi * RandomUnit();
        const float a2 = fatal_hit_detail::kTwoPi * RandomUnitBelowOne();
        // With a1 as elevation and a2 as heading, d has length 1, so r alone sets the distance.
        const D3DXVECTOR3 d(std::cos(a2) * std::cos(a1), std::sin(a1), std::sin(a2) * std::cos(a1));
        // The square root pushes the sparks outward: three in four get an r above half of its
        // limit of 0.8 s.
        const float r = 0.8f * s * std::sqrt(RandomUnit());
        const float k = 1.05f * RandomUnit() + 0.15f;
        // A spark moves from 0.5 r to 0.9 r along its direction, so it begins at most 0.4 s and
        // ends at most 0.72 s from the centre.
        const D3DXVECTOR3 from = position + 0.5f * r * d;
        const D3DXVECTOR3 to = position + 0.9f * r * d;
        CBillboard* spark =
            AddPiece(new CBillboard(0.4, fatal_hit_detail::quad(from, 0.5f * k, 0.5f * k, 0xC8643296u), 5), "ball_02",
                     {{kTrackPosition, TrackLerp3, EaseLinear, {to.x, to.y, to.z}},
                      {kTrackHalfSize, TrackLerp2, EaseSqrt, {k, k}},
                      {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.7f}}},
                     false);
        // Each spark draws its own delay, which keeps the 32 from popping up in one frame.
        if (spark) spark->elapsed = UniformRealXorshift(dunvel::double_range_t{-0.2, 0.0});
    }
}

}  // namespace efEffect
