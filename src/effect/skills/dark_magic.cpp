/*
 * Gathers glows and sparks round a point and releases them as one burst. The constructor queues
 * the build-up in one go, with start delays scaled to the duration, so Update has nothing to
 * animate and merely watches for the moment the duration passes. It then calls Burst and returns
 * false, which ends the effect. The ring, flash and vortices that Burst makes are separate effects
 * and run on without it.
 */
#include "effect/skills/dark_magic.h"

#include "effect/billboard.h"
#include "effect/catalogue/effect_creators.h"
#include "effect/easing.h"
#include "effect/effect_sound.h"
#include "effect/effect_step.h"
#include "effect/skills/lime_bomb.h"
#include "effect/skills/makers.h"
#include "effect/tracks.h"

#include <algorithm>
#include <cmath>

namespace efEffect {
namespace dark_magic_detail {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};

BillboardParam quad(const D3DXVECTOR3& at, float size, D3DCOLOR colour) {
    BillboardParam param;
    SetBillboardParam(&param, at, D3DXVECTOR2(size, size), colour, kWholeUV, 0.0f);
    return param;
}

}  // namespace dark_magic_detail

namespace dmd = dark_magic_detail;

CEffect* StartBlackHole(const D3DXVECTOR3& position, double start_delay, float size, double lifetime) {
    EffectParam record;
    record.position = position;
    // A negative start elapsed is what makes the vortex wait: a delay of 0.15 s starts its clock
    // at -0.15.
    record.start = -start_delay;
    record.scale = D3DXVECTOR3(size, size, size);
    record.value = EffectValue::FromFloat(static_cast<float>(lifetime));
    return CreateEffectBy(EffectCreator::CBlackHole, record);
}

// For a unit direction the cross product's length is the sine of the angle to the vertical. asin
// answers at most 90 degrees, so a direction below the horizon takes the supplement: (0, -0.6,
// 0.8) has length 0.8, asin gives 53.1 degrees and the turn is 126.9.
D3DXMATRIX CameraDiscTurn(const D3DXVECTOR3& c) {
    D3DXVECTOR3 axis(c.z, 0.0f, -c.x);  // (0, 1, 0) × c
    const float length = D3DXVec3Length(&axis);
    float angle = 0.0f;
    // A vertical direction leaves no axis to normalise; a fixed axis with angle 0 gives the
    // identity.
    if (length < 1e-6f) {
        axis = D3DXVECTOR3(-1.0f, 0.0f, 0.0f);
    } else {
        // Rounding can push the length just above 1, where asin would return NaN.
        angle = std::asin(std::min(length, 1.0f));
        if (c.y < 0.0f) angle = dmd::kPi - angle;
    }
    D3DXMATRIX m;
    D3DXMatrixRotationAxis(&m, &axis, angle);
    return m;
}

CDarkMagic::CDarkMagic(const D3DXVECTOR3& position, bool extra_sounds, int32_t vortex_count, bool flash,
                       double duration, float size)
    : CSkillEffect(kPassNone),
      duration(duration),
      position(position),
      size(size),
      extra_sounds(extra_sounds),
      vortex_count(vortex_count),
      flash(flash) {
    const float S = size;
    const double D = duration;
    for (int i = 0; i < 4; ++i) {
        // The glows grow from size 0 and live D from 0.3 D on, so they outlast the burst by 0.3 D.
        const bool even = i % 2 == 0;
        const float grow = even ? 0.4f * S : 0.5f * S;
        static_cast<void>(AddPiece(new CBillboard(D, dmd::quad(position, 0.0f, even ? 0xB4643296u : 0xF0F0F0F0u),
                                                  even ? 5 : 6),
                                   even ? "ball_05" : "ball_03",
                                   {{kTrackHalfSize, TrackLerp2, EaseSqrt, {grow, grow}},
                                    {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.9f}}},
                                   false, 0.3 * D));  // the batcher owns it
    }
    for (int f = 0; f < 60; ++f) {
        const float s = (0.1f - 0.05f * RandomUnit()) * S;
        const float a1 = dmd::kTwoPi * RandomUnitBelowOne();
        const float a2 = dmd::kTwoPi * RandomUnitBelowOne();
        const D3DXVECTOR3 d = SphereDirection(a2, a1);
        const float r = S * (0.5f + 0.5f * RandomUnit());
        const bool odd = f % 2 != 0;
        // The position track draws the spark from its random start to the centre. The last one, f
        // = 59, starts at 0.688 D and lives 0.3 D, so it is gone at 0.988 D, just before the
        // burst.
        static_cast<void>(AddPiece(new CBillboard(0.3 * D, dmd::quad(position + r * d, s, odd ? 0xF0F0F0F0u : 0xC8643296u),
                                                  odd ? 6 : 5),
                                   odd ? "ball_03" : "ball_05",
                                   {{kTrackPosition, TrackLerp3, EaseLinear, {position.x, position.y, position.z}},
                                    {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.9f}}},
                                   false, 0.7 * D * f / 60.0));
    }
    PlaySE("ef075", 90, 0.0);
    PlaySE("ef109", 100, 0.0);
    if (flash) PlaySE("ef104", 100, 0.0);
}

void CDarkMagic::Burst() {
    const float S = size;
    static_cast<void>(AddPiece(new CBillboard(static_cast<double>(0.7f), dmd::quad(position, 0.0f, 0xA0643296u), 5),
                               "circle_11",
                               {{kTrackHalfSize, TrackLerp2, EaseRoot4, {1.5f * S, 1.5f * S}},
                                {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.7f}}},
                               false));
    for (int i = 0; i < vortex_count; ++i) {
        const float v = (0.3f + 0.1f * RandomUnit()) * S;
        const D3DXMATRIX turn = CameraDiscTurn(GetEffectView().direction);
        const float a = dmd::kTwoPi * RandomUnitBelowOne();
        D3DXVECTOR3 offset(std::cos(a), 0.0f, std::sin(a));
        D3DXVec3TransformCoord(&offset, &offset, &turn);
        // The square root spreads the vortices evenly over the disc's area: a draw of 0.25 lands
        // at half the radius, and the circle inside that holds a quarter of the area.
        offset *= std::sqrt(RandomUnit()) * S;
        static_cast<void>(StartBlackHole(position + offset, 0.05 * i, v, 1.0));  // left to the table
    }
    if (flash) static_cast<void>(CreateBillboard("circle_04", position, 0.4, 3.0f * S, 0xA0F0F0F0u, 6));
    static_cast<void>(StartBlackHole(position, 0.0, S, 2.0));
    for (const char* name : {"ef098", "ef153", "ef073"}) PlaySE(name, 100, 0.0);
    if (extra_sounds) {
        PlaySE("ef931", 100, 0.0);
        PlaySE("ef077b", 100, 0.0);
    }
    if (flash) {
        for (const char* name : {"ef044", "ef082", "ef147"}) PlaySE(name, 100, 0.0);
    }
}

bool CDarkMagic::Update(double dt) {
    const bool burst = duration > 0.0 ? StepCrossed(elapsed, dt, duration) : dt > 0.0;
    if (!burst) return true;
    Burst();
    return false;
}

}  // namespace efEffect
