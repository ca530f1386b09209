/*
 * Builds the short-lived pieces of a hit burst and of a gun shot, and leaves them to run on their
 * own tracks and lifetimes. The burst makes its bands, flash, sparks and rays in a single Update
 * and then ends. The shot adds its flashes and glows at once and returns a tracer. The tracer's
 * private bar is stepped by Update and read back by GetScreenRects as the area the shot covers,
 * with the same length and lifetime as the glow but on a clock of its own.
 */
#include "effect/skills/skill_hit1.h"

#include "effect/easing.h"
#include "effect/effect_sound.h"
#include "effect/effect_step.h"
#include "effect/skills/makers.h"
#include "effect/skills/skill_hit10.h"
#include "effect/skills/wind.h"
#include "effect/tracks.h"

namespace efEffect {
namespace skill_hit1_detail {

constexpr float kTwoPi = 6.2831855f;
constexpr float kWhole[4] = {0.0f, 0.0f, 1.0f, 1.0f};

// Shows the whole texture. Width and height are half extents, the measure the half-size tracks
// work in, so a height of 0.25 gives a quad 0.5 tall.
BillboardParam quad(const D3DXVECTOR3& at, float width, float height, D3DCOLOR colour, float rotation = 0.0f,
                    const D3DXVECTOR2& anchor = D3DXVECTOR2(0.0f, 0.0f)) {
    BillboardParam param;
    SetBillboardParam(&param, at, D3DXVECTOR2(width, height), colour, kWhole, rotation);
    param.anchor = anchor;
    return param;
}

}  // namespace skill_hit1_detail

// ---- CSkillHit1 ----

CSkillHit1::CSkillHit1(const D3DXVECTOR3& position, float scale) : position(position), size(7.0f * scale) {
    if (scale >= 2.5f)
        static_cast<void>(CreateCylinderFlash(position, 0xA06464C8u, 30.0f * scale, 0xC8C86432u, 1.0f, 0.7));
}

bool CSkillHit1::Update(double) {
    using skill_hit1_detail::quad;
    const float s = size;
    for (int j = 0; j < 2; ++j) {
        ModelParam param{};
        param.position = position;
        // The height is 0 here and at the end of the scale track, so the band stays a flat ring
        // while it opens. At scale 1 it widens from 2.1 to 7.
        param.scale = D3DXVECTOR3(0.3f * s, 0.0f, 0.3f * s);
        param.rotation = skill_hit1_detail::kTwoPi * RandomUnit();
        param.colour_a = param.colour_b = colour;
        const float uv[4] = {0.0f, 0.0f, 5.0f, 0.75f};
        for (int i = 0; i < 4; ++i) param.uv[i] = uv[i];
        auto* band = new CEffectModel(0.25, param, 5);
        if (!band->model.CreateCylinder(16, 1.0f, 0.3f)) {
            delete band;
            return false;
        }
        TakeModelTexture(band, "effect06");
        SetTrack(band->scale_track, {kTrackPosition, TrackLerp3, EaseSqrt, {s, 0.0f, s}});
        // The opposite signs make the two bands slide over each other; in its 0.25 s each turns
        // about 0.079 radians.
        SetTrack(band->rotation_track,
                 {kTrackRotation, TrackRate1, EaseLinear, {j == 0 ? -0.31415927f : 0.31415927f}});
        SetTrack(band->alpha_track, {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.6f}});
        band->param.colour_b &= 0x00FFFFFFu;  // clear at the last ring
        // With the view direction as the cylinder's axis, the flat ring lies square to the line of
        // sight. Without a valid view there is no such axis to take, so up_axis is 0.
        if (EffectViewValid()) {
            band->up_axis = 1;
            band->axis = GetEffectView().direction;
        } else {
            band->up_axis = 0;
        }
        band->z_enable = 0;
    }
    static_cast<void>(AddPiece(new CBillboard(0.25, quad(position, 0.0f, 0.0f, colour), 5), "circle_18",
                               {{kTrackHalfSize, TrackLerp2, EaseRoot4, {0.6f * s, 0.6f * s}},
                                {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.65f}}},
                               false));  // the batcher owns it
    for (int i = 0; i < 10; ++i) {
        const double lifetime = 0.4 + 0.1 * EffectRandom();
        const float distance = 0.3f + 0.2f * RandomUnit();
        // SpawnGlowSpark picks the alpha itself, between 128 and 254, and scales the distance by
        // 0.8 to 1.2, so a distance of 0.5 can become 0.6.
        static_cast<void>(SpawnGlowSpark(position, spark_colour, lifetime, s, distance, false));  // batcher's
    }
    // One random start turns the whole star, while the fixed step of 2π/5 keeps the rays even:
    // from 1.0 they stand at 1.0, 2.26, 3.51, 4.77 and 6.03.
    const float r0 = skill_hit1_detail::kTwoPi * RandomUnit();
    for (int m = 0; m < 5; ++m) {
        const float rotation = r0 + 1.2566371f * static_cast<float>(m);
        // The half width is 0.3 at both ends of the track, so only the length grows. The OR
        // replaces the alpha C8 with FF, making the rays opaque where the bands are not.
        static_cast<void>(AddPiece(new CBillboard(0.3, quad(position, 0.3f, 0.0f, colour | 0xFF000000u, rotation,
                                                             D3DXVECTOR2(0.0f, 0.8f)),
                                                  5),
                                   "ball_05",
                                   {{kTrackHalfSize, TrackLerp2, EaseSquare, {0.3f, 1.1f * s}},
                                    {kTrackAnchor, TrackLerp2, EaseSquare, {0.0f, 1.2f}},
                                    {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.7f}}},
                                   false));
    }
    return false;
}

// ---- CMachineGun ----

CMachineGun::CMachineGun(const D3DXVECTOR3& position, float direction, float width, float length, double lifetime,
                         double start_elapsed)
    : CSkillEffect(5, -start_elapsed, 0), lifetime(lifetime), direction(direction) {
    using skill_hit1_detail::quad;
    // The anchor holds one end of the bar at the hit. Its half extent grows to length, so the full
    // bar becomes twice as long; GetScreenRects makes up for that by keeping one half.
    bar = std::make_unique<CBillboard>(lifetime, quad(position, 0.0f, width, 0xC8FFFFFFu, 0.0f,
                                                      D3DXVECTOR2(-direction, 0.0f)),
                                       5);
    SetTrack(bar->tracks[kTrackHalfSize], {kTrackHalfSize, TrackLerp2, EaseLinear, {length, width}});
    const D3DXVECTOR3 end = position + D3DXVECTOR3(direction * length, 0.0f, 0.0f);
    static_cast<void>(AddPiece(new CBillboard(lifetime, quad(position, width, 0.25f * width, 0xC8C86432u), 5),
                               "ball_03",
                               {{kTrackPosition, TrackLerp3, EaseLinear, {end.x, end.y, end.z}},
                                {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.9f}}},
                               false));  // the glow runs from now, whatever the tracer's delay
    PlaySE("ef044", 100, 0.0);
}

bool CMachineGun::Update(double dt) {
    if (!bar) return false;
    // A stopped layer gives a step of 0, which holds the bar at its present length instead of
    // ending the tracer.
    const double step = (layer_mask & ActiveLayerMask()) ? dt : 0.0;
    if (Reached(elapsed, lifetime)) return false;
    return AdvanceGuide(*bar, step);
}

void CMachineGun::GetScreenRects(std::vector<EffectScreenRect>* rects) {
    if (!bar || !rects) return;
    EffectScreenRect r = WholeRect(*bar);
    // Height and half width are measured before an edge moves, since both trims need the untouched
    // size. A top of 100 and bottom of 200 become 120 and 180.
    const float h = r.bottom - r.top;
    r.top += 0.2f * h;
    r.bottom -= 0.2f * h;
    const float half = (r.right - r.left) / 2.0f;
    // The kept half starts at the hit: for direction 1, a rectangle from 40 to 140 becomes 40 to
    // 90. A direction of 0 is treated like a positive one.
    if (direction < 0.0f) r.left += half;
    else r.right -= half;
    rects->push_back(r);
}

CMachineGun* SpawnMachineGunShot(const EffectParam& record) {
    using skill_hit1_detail::quad;
    const D3DXVECTOR3& p = record.position;
    const float s = record.scale.x;
    for (const char* texture : {"hit1", "shine_00"}) {
        const float rotation = skill_hit1_detail::kTwoPi * RandomUnit();
        static_cast<void>(AddPiece(new CBillboard(0.25, quad(p, 0.0f, 0.0f, 0xFFFF5032u, rotation), 5), texture,
                                   {{kTrackHalfSize, TrackLerp2, EaseRoot4, {s, s}},
                                    {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.65f}}},
                                   false));  // the batcher owns it
    }
    for (int i = 0; i < 5; ++i) {
        const double lifetime = 0.25 + 0.1 * EffectRandom();
        const float distance = 0.1f + 0.1f * RandomUnit();
        static_cast<void>(SpawnGlowSpark(p, 0xC8C85032u, lifetime, s, distance, false));  // batcher's
    }
    static_cast<void>(AddPiece(new CBillboard(0.25, quad(p, 3.0f * s, 3.0f * s, 0x46C85032u), 5), "ball_02",
                               {{kTrackAlpha, TrackFadeInOut, EaseLinear, {0.05f}, {0.7f}}}, false));
    // Only scale.x sizes the shot. At 4 the flashes open to a half size of 4, the still glow has
    // 12, and the tracer gets a width of 1.
    return new CMachineGun(p, record.rotation.x, 0.25f * s, record.value.AsFloat(), 0.25, record.start);
}

}  // namespace efEffect
