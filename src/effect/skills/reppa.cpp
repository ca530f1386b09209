/*
 * Plays slash and impact bursts as one-shot compositions of flashes, sparks, specks and sounds.
 * All pieces are created in one call, and their order in time comes from delays: a negative
 * elapsed time for billboards, a delay argument for the shared spawners and sounds. CReppa runs
 * its composition from its first Update and ends there, leaving the pieces to play on.
 * SpawnImpactBurst ties a thrown blade to its hit by using the same delay as the blade's flight
 * time.
 */
#include "effect/skills/reppa.h"

#include "effect/easing.h"
#include "effect/effect_sound.h"
#include "effect/skills/impacts.h"
#include "effect/skills/makers.h"
#include "effect/skills/spawners.h"
#include "effect/tracks.h"

#include "engine/static_defaults.h"

#include <cmath>

namespace efEffect {
namespace reppa_detail {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;
constexpr float kWhole[4] = {0.0f, 0.0f, 1.0f, 1.0f};

// Accepts a null piece, so a creator's result can be passed straight in. With zero or negative
// seconds the elapsed time stays as it is.
void late(CBillboard* piece, double seconds) {
    if (piece && seconds > 0.0) piece->elapsed = -seconds;
}

// Holds a two-float property at A whatever the time.
bool hold2(float* out, const float*, double, double, EaseFunction, const float* a, const float*) {
    // A lerp would slide the anchor from its starting value to the goal; this track function
    // ignores start and time, so the blade turns about the same point throughout.
    out[0] = a[0];
    out[1] = a[1];
    return true;
}

// Glowing specks drifting outwards from half to nine tenths of a distance
// within 0.8 S, each starting at random up to 0.2 s late.
void specks(const D3DXVECTOR3& p, float s, D3DCOLOR colour) {
    for (int i = 0; i < 32; ++i) {
        const float a1 = kTwoPi * RandomUnit();
        const float a2 = kTwoPi * RandomUnitBelowOne();
        // The two angles give a vector of length 1, so r alone sets the distance.
        const D3DXVECTOR3 d(std::cos(a2) * std::cos(a1), std::sin(a1), std::sin(a2) * std::cos(a1));
        const float r = 0.8f * s * std::sqrt(RandomUnit());
        // The size k, 0.15 to 1.2, does not follow s; only the distances do. A speck starts at
        // half of k and grows to k.
        const float k = 1.05f * RandomUnit() + 0.15f;
        // For s = 5 and a draw of 0.25, r is 2, so the speck drifts from 1.0 to 1.8 units off the
        // centre.
        const D3DXVECTOR3 from = p + 0.5f * r * d;
        const D3DXVECTOR3 to = p + 0.9f * r * d;
        BillboardParam param;
        SetBillboardParam(&param, from, D3DXVECTOR2(0.5f * k, 0.5f * k), colour, kWhole, 0.0f);
        CBillboard* speck = AddPiece(new CBillboard(0.4, param, 5), "ball_02",
                                     {{kTrackPosition, TrackLerp3, EaseLinear, {to.x, to.y, to.z}},
                                      {kTrackHalfSize, TrackLerp2, EaseSqrt, {k, k}},
                                      {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.7f}}},
                                     false);
        // A start time between -0.2 and 0 staggers the specks, so they do not all light up in the
        // same frame.
        if (speck) speck->elapsed = UniformRealXorshift(dunvel::double_range_t{-0.2, 0.0});
    }
}

}  // namespace reppa_detail

CReppa::CReppa(const D3DXVECTOR3& position, float size, double start_delay)
    : CSkillEffect(kPassNone, start_delay), position(position), size(size) {}

// The frame time is not needed: the base class holds the start delay, and the first call does
// everything.
bool CReppa::Update(double) {
    using reppa_detail::late;
    const D3DXVECTOR3& p = position;
    const float s = size;
    // The flashes start at 0, 0.05 and 0.1 s; each lives 0.4 s, so they overlap.
    for (int i = 0; i < 3; ++i) late(CreateBillboard("circle_11", p, 0.4, 2.2f * s, 0x50644BC8u, 5), 0.05 * i);
    for (int i = 0; i < 2; ++i) late(CreateBillboard("circle_04", p, 0.4, 2.6f * s, 0x50FFFFFFu, 5), 0.08 * i);
    for (const char* name : {"ef933", "ef044", "ef703", "sb020"}) PlaySE(name, 100, 0.0);
    SpawnBallSparkle(p, 0xC8C86432u, s, 0.0);
    for (int i = 0; i < 3; ++i) late(CreateBillboard("circle_30", p, 0.3, 1.6f * s, 0x64C86496u, 5), 0.05 * i);
    SpawnHitSparksB(p, 0x646464C8u, 1.4f * s, 24, 1.0f, 1.2, 0.0);
    reppa_detail::specks(p, s, 0xC86464C8u);
    // Ending here removes only the effect; the pieces run on without it.
    return false;
}

void SpawnWindSpin(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float size, D3DCOLOR colour, double lifetime,
                   double delay) {
    BillboardParam param;
    // The rotation starts at +pi and its goal is -5 pi, so the blade covers 6 pi, which makes the
    // three turns.
    SetBillboardParam(&param, from, D3DXVECTOR2(size, size), colour, reppa_detail::kWhole, reppa_detail::kPi);
    // Three turns backwards about a point half the blade off its centre.
    static_cast<void>(AddPiece(new CPrimitive(param, 5, false, D3DXVECTOR3(0.0f, 1.0f, 0.0f), lifetime), "wind_00",
                               {{kTrackPosition, TrackLerp3, EaseLinear, {to.x, to.y, to.z}},
                                {kTrackRotation, TrackLerp1, EaseLinear, {-15.707963f}},
                                {kTrackAnchor, reppa_detail::hold2, EaseLinear, {0.0f, -0.5f}},
                                {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.9f}}},
                               false, delay));  // the batcher owns it
}

void SpawnImpactBurst(const D3DXVECTOR3& source, const D3DXVECTOR3& target, float size, bool blue, bool big,
                      double delay) {
    using reppa_detail::late;
    const D3DXVECTOR3& b = target;
    const float s = size;
    const double d = delay;
    // This colour stays for the big hit; the other branch replaces it with one that matches its
    // own burst.
    D3DCOLOR blade = 0xC8969632u;
    if (big) {
        SpawnSparkImpact(b, true, s, kNoStreak, kNoStreak, 3.0f, 2.0f * s, true, 4, d);
    } else {
        // Both colours share their RGB and differ in alpha, 0xC8 against 0x8C for the ball burst.
        const D3DCOLOR c = blue ? 0xC85A5AE6u : 0xC8C86496u;
        const D3DCOLOR c2 = blue ? 0x8C5A5AE6u : 0x8CC86496u;
        SpawnBallBurst(b, c2, s, reppa_detail::kTwoPi * RandomUnit(), c, 1.0f, true, d);
        SpawnBallSparks(b, 0x8C6464C8u, 0.15f, 1.1f * s, 8, 0.6, d);
        SpawnHitSparksB(b, blue ? 0xF03232C8u : 0xF0643296u, 1.2f * s, 12, 0.5f, 0.8, d);
        SpawnShineFlash(b, 0xC86432u, 1.5f * s, 0xC83232u, 0.2, d);
        SpawnShineFlash(b, 0xC86432u, 2.0f * s, 0xC83232u, 0.2, d);
        // The stagger is added to the hit's delay: d = 0.3 starts the two rings at 0.3 and 0.35 s.
        for (int i = 0; i < 2; ++i) late(CreateBillboard("circle_11", b, 0.3, 1.5f * s, HalfAlpha(c), 5), 0.05 * i + d);
        for (int i = 0; i < 2; ++i) late(CreateBillboard("circle_30", b, 0.3, 2.8f * s, HalfAlpha(c), 5), 0.05 * i + d);
        for (const char* name : {"ef061", "ef044", "sb020"}) PlaySE(name, 100, d);
        blade = blue ? 0xC86464C8u : 0xC8C86496u;
    }
    // The blade's flight takes the delay, so it arrives as the hit goes off.
    SpawnWindSpin(source, target, 3.0f, blade, delay, 0.0);
    // Belongs to the throw, so it takes no delay, unlike the sounds of the hit.
    PlaySE("ef907", 100, 0.0);
}

void SpawnImpactBurstBlue(const D3DXVECTOR3& source, const D3DXVECTOR3& target, float size, bool big, double delay) {
    // Only an exact 0 selects the default; any other size passes through unchanged.
    SpawnImpactBurst(source, target, size == 0.0f ? 5.0f : size, true, big, delay);
}

}  // namespace efEffect
