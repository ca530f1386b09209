/*
 * Chains knife slashes over time. A shared slash() makes one hit with flashes, spark burst, streak
 * and sound, and the series and flurries call it in a loop with k * interval as the delay, so one
 * call schedules them all. The swirl works apart from that: it starts a turning "wind_00" piece at
 * once and leaves a CKnifeSkill04 to go off 0.15 s later at a point ahead.
 */
#include "effect/skills/knife_flurry.h"

#include "effect/effect_sound.h"
#include "effect/skills/knife.h"
#include "effect/skills/makers.h"
#include "effect/skills/spawners.h"
#include "effect/tracks.h"

#include <cmath>

namespace efEffect {
namespace knife_flurry_detail {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kWhole[4] = {0.0f, 0.0f, 1.0f, 1.0f};

void rings(const char* texture, const D3DXVECTOR3& p, int count, float size, D3DCOLOR colour, double step) {
    for (int i = 0; i < count; ++i) {
        // The first ring needs no delay and keeps the elapsed it was created with.
        if (CBillboard* ring = CreateBillboard(texture, p, 0.4, size, colour, 5); ring && i > 0)
            ring->elapsed = -step * i;
    }
}

// One slash of a series or flurry at `at`, `delay` seconds late.
// `angle` gives the streak's angle, drawn after the sparks' draws.
template <class Angle>
void slash(const D3DXVECTOR3& at, float s, D3DCOLOR flash_colour, D3DCOLOR streak_colour, double delay,
           bool sparks, Angle&& angle) {
    for (int j = 0; j < 2; ++j) {
        BillboardParam param;
        SetBillboardParam(&param, at, D3DXVECTOR2(0.0f, 0.0f), flash_colour, kWhole, 0.0f);
        static_cast<void>(AddPiece(new CBillboard(0.2, param, 5), "hit1",
                                   {{kTrackHalfSize, TrackLerp2, EaseSqrt, {2.0f * s, 2.0f * s}},
                                    {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.7f}}},
                                   false, delay + 0.05 * j));  // the batcher owns it
    }
    SpawnHitSparkBurst(at, 0xC8C86432u, 0.1f, s, 1.0, delay);
    if (sparks) SpawnHitSparks(at, streak_colour, 0.8f * s, 16, 0.7f, 0.8, delay);
    auto* knife = new CKnifeSkill(at, 7.5f * s, streak_colour, angle(), 0.7f);
    // Set straight after creation, so that the streaks' ticks at 0.04, 0.08 and 0.12 s count from
    // the delayed start, in step with the flashes and the sound.
    knife->elapsed = -delay;
    PlaySE("ef908", 100, delay);
}

}  // namespace knife_flurry_detail

bool TrackAnchorOrbit2(float* out, const float* base, double elapsed, double lifetime, EaseFunction ease,
                       const float* a, const float*) {
    // lifetime must not be zero, and u is not clamped here. Without an ease function the progress
    // is linear.
    const double u = elapsed / lifetime;
    const float p = ease ? ease(u) : static_cast<float>(u);
    // base holds a start and an end angle here, not an anchor point, and a holds the start and end
    // radius. Angle pi / 2 with radius 0.5 gives (0.5, 0).
    const float angle = base[0] + (base[1] - base[0]) * p;
    const float radius = a[0] + (a[1] - a[0]) * p;
    out[0] = static_cast<float>(radius * std::sin(static_cast<double>(angle)));
    out[1] = static_cast<float>(-radius * std::cos(static_cast<double>(angle)));
    return true;
}

// Multiplying first loses less to rounding: alpha 163 gives 122, where dividing first would give
// 120. The product is at most 765, so it cannot overflow.
D3DCOLOR AlphaThreeQuarters(D3DCOLOR colour) { return WithAlpha(colour, 3u * (colour >> 24) / 4u); }

// ---- the swirl and its burst ----

CKnifeSkill04::CKnifeSkill04(const D3DXVECTOR3& position, float scale) : position(position), scale(scale) {}

// A delayed trigger, not an animation: the first call spawns everything and returns false to end
// the effect.
bool CKnifeSkill04::Update(double) {
    const float s = scale;
    knife_flurry_detail::rings("circle_11", position, 3, 2.2f * s, 0x50644BC8u, 0.05);
    knife_flurry_detail::rings("circle_04", position, 2, 2.6f * s, 0x50FFFFFFu, 0.08);
    for (const char* name : {"ef909", "ef933", "ef044", "ef703"}) PlaySE(name, 100, 0.0);
    SpawnSparkleBurst(position, s, 0.0);
    return false;
}

void SpawnKnifeSkill04(const D3DXVECTOR3& position, float scale, float angle) {
    const float s = scale;
    BillboardParam param;
    SetBillboardParam(&param, position, D3DXVECTOR2(0.3f * s, 0.3f * s), 0xC86464C8u, knife_flurry_detail::kWhole,
                      angle + knife_flurry_detail::kPi / 2.0f);
    // TrackAnchorOrbit2 reads this pair as an angle range of one full turn. Over the same time the
    // rotation track takes the quad one full turn the other way, down to back.
    param.anchor = D3DXVECTOR2(knife_flurry_detail::kPi / 2.0f, 5.0f * knife_flurry_detail::kPi / 2.0f);
    const float back = angle + knife_flurry_detail::kPi / 2.0f - knife_flurry_detail::kTwoPi;
    static_cast<void>(AddPiece(new CPrimitive(param, 5, false, D3DXVECTOR3(0.0f, 1.0f, 0.0f), 0.3), "wind_00",
                               {{kTrackHalfSize, TrackLerp2, EaseLinear, {s, s}},
                                {kTrackRotation, TrackLerp1, EaseLinear, {back}},
                                {kTrackAnchor, TrackAnchorOrbit2, EaseLinear, {0.5f, 0.5f}},
                                {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.7f}}},
                               false));  // the batcher owns it
    // The burst lies 0.8 * s away in the x-z plane: angle 0 is along +z, pi / 2 along +x.
    const D3DXVECTOR3 ahead(0.8f * s * std::sin(angle), 0.0f, 0.8f * s * std::cos(angle));
    auto* burst = new CKnifeSkill04(position + ahead, s);
    burst->elapsed = -0.15;
    PlaySE("ef907", 100, 0.0);
}

// ---- series and flurries ----

void SpawnKnifeCrossSeries(const D3DXVECTOR3& position, int count, float scale, double interval) {
    if (count <= 0) count = 2;
    // Written as a negation so that NaN also falls back to 0.2.
    if (!(interval > 0.0)) interval = 0.2;
    for (int k = 0; k < count; ++k) {
        // Each stroke is turned a quarter circle from the last: 45, 135, 225 degrees. The third
        // lies on the line of the first, so two strokes are enough for a cross.
        knife_flurry_detail::slash(position, scale, 0xA06464C8u, 0x786464C8u, k * interval, false,
                                   [k] { return 0.7853982f + static_cast<float>(k) * 1.5707964f; });
    }
}

void SpawnKnifeFlurry(const D3DXVECTOR3& position, int count, float scale, bool sparks, D3DCOLOR colour,
                      double interval) {
    const float s = scale;
    const D3DCOLOR streaks = AlphaThreeQuarters(colour);
    // There is no default here: a count of zero or less makes nothing. SpawnKnifeFlurrySlow and
    // SpawnKnifeFlurryFast replace such a count before calling.
    for (int k = 0; k < count; ++k) {
        const float t = knife_flurry_detail::kTwoPi * RandomUnit();
        // Slash centres lie on a level circle of radius 1.4 * s, raised 0.7 * s above the point.
        const D3DXVECTOR3 at = position + D3DXVECTOR3(1.4f * s * std::cos(t), 0.7f * s, 1.4f * s * std::sin(t));
        knife_flurry_detail::slash(at, s, colour, streaks, k * interval, sparks,
                                   [] { return knife_flurry_detail::kTwoPi * RandomUnit(); });
    }
}

void SpawnKnifeFlurryFixed(const D3DXVECTOR3& position, float scale) {
    SpawnKnifeFlurry(position, 16, scale, false, 0xA06464C8u, 0.03);
}

void SpawnKnifeFlurrySlow(const D3DXVECTOR3& position, int count, float scale, double interval) {
    // With both defaults this is six slashes 0.06 s apart, the last starting at 0.3 s.
    SpawnKnifeFlurry(position, count > 0 ? count : 6, scale, false, 0xA06464C8u, interval > 0.0 ? interval : 0.06);
}

void SpawnKnifeFlurryFast(const D3DXVECTOR3& position, int count, float scale, double interval) {
    // With both defaults this equals SpawnKnifeFlurryFixed: sixteen slashes, the last starting at
    // 0.45 s.
    SpawnKnifeFlurry(position, count > 0 ? count : 16, scale, false, 0xA06464C8u, interval > 0.0 ? interval : 0.03);
}

}  // namespace efEffect
