/*
 * Builds two timed light-pillar effects out of the same small helpers. Each constructor places the
 * long-lived pieces and starts the sounds at once, and Update then adds the repeating ones by
 * asking how many ticks of a fixed interval the last frame crossed. A start delay goes into the
 * clocks of the single pieces and never into the effect's own clock, so the repeating pieces do
 * not wait for it. A counter kept across frames decides the end, and Update returns false in the
 * frame where it reaches its limit.
 */
#include "effect/skills/marro_skill7.h"

#include "effect/catalogue/effect_creators.h"
#include "effect/easing.h"
#include "effect/effect_resource.h"
#include "effect/effect_sound.h"
#include "effect/effect_step.h"
#include "effect/lightning.h"
#include "effect/skills/laser.h"
#include "effect/skills/makers.h"
#include "effect/tracks.h"
#include "field/geometry.h"

#include <cmath>

namespace efEffect {
namespace marro_skill7_detail {

constexpr float kTwoPi = 6.2831855f;
constexpr float kWhole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
// How often a bolt is jagged anew.
constexpr float kRejag = 0.03f;

// Each scheme repeats one RGB value under four alphas, so its pieces differ in strength and not in
// hue: orange is C86432 at A0 for the balls, 64 for the rings, 78 for the cylinders and FF for the
// glow.
struct scheme {
    const char* beam;
    D3DCOLOR balls;
    D3DCOLOR rings;
    D3DCOLOR cylinders;
    D3DCOLOR glow;
    const char* bolts;  // null: untextured
};
constexpr scheme kOrange{"beam_02", 0xA0C86432u, 0x64C86432u, 0x78C86432u, 0xFFC86432u, "thunder_04"};
constexpr scheme kBlue{"beam_00", 0xA06464C8u, 0x646464C8u, 0x786464C8u, 0xFF6464C8u, nullptr};

const D3DXVECTOR3 kUp(0.0f, 1.0f, 0.0f);

// Swaps only the top byte: 0x78C86432 with alpha 0 becomes 0x00C86432. Alpha is meant to be 0 to
// 255; higher bits drop out of the shift.
D3DCOLOR with_alpha(D3DCOLOR c, uint32_t alpha) { return (alpha << 24) | (c & 0x00FFFFFFu); }

// The beam standing on the point, stretched up and turned to the camera.
void beam(const D3DXVECTOR3& p, const char* texture, double lifetime, float v_span, float width, bool depth_test,
          double delay) {
    // The strip takes a quarter of the texture's width and v_span of its height. The constructors
    // divide v_span by the scale because the beam's height stays 40 while its width grows: at
    // scale 1 the plain pillar passes 20, at scale 2 it passes 10.
    const float uv[4] = {0.25f, 0.0f, 0.5f, v_span};
    BillboardParam param;
    SetBillboardParam(&param, p, D3DXVECTOR2(0.0f, 40.0f), 0xA0FFFFFFu, uv, 0.0f);
    param.anchor = D3DXVECTOR2(0.0f, 1.0f);
    // The size track starts from width 0 and keeps the height at 40, so only the width moves. Both
    // v coordinates run at the same rate of -5, which scrolls the texture without stretching it.
    // AddPiece can answer null, so the flag is set only on a piece it returned.
    if (auto* pillar = static_cast<CPrimitive*>(
            AddPiece(new CPrimitive(param, 5, false, kUp, lifetime), texture,
                     {{kTrackHalfSize, TrackLerp2, EaseRiseHoldFall, {width, 40.0f}},
                      {kTrackUV, TrackRate4, EaseLinear, {0.0f, -5.0f, 0.0f, -5.0f}}},
                     depth_test, delay)))
        pillar->camera_facing = 1;
}

void foot_balls(const D3DXVECTOR3& p, D3DCOLOR colour, double lifetime, float s, float growth, bool depth_test,
                double delay) {
    // The three balls share one centre and grow from nothing to sizes in a geometric row: s 2 with
    // growth 1.4 gives 2, 2.8 and 3.92.
    float b = s;
    for (int k = 0; k < 3; ++k, b *= growth) {
        BillboardParam param;
        SetBillboardParam(&param, p, D3DXVECTOR2(0.0f, 0.0f), colour, kWhole, 0.0f);
        static_cast<void>(AddPiece(new CPrimitive(param, 5, false, kUp, lifetime), "ball_02",
                                   {{kTrackHalfSize, TrackLerp2, EaseRiseHoldFall, {b, b}}}, depth_test,
                                   delay));  // the batcher owns it
    }
}

// Four bolts from 40 above down to the foot, q beside the beam on each side.
void side_bolts(const D3DXVECTOR3& p, float q, float width, double lifetime, const char* texture, bool depth_off,
                double delay) {
    // The offsets lie along the world's X and Z axes, so the bolts keep their places when the
    // camera moves.
    const D3DXVECTOR3 sides[4] = {{q, 0.0f, 0.0f}, {-q, 0.0f, 0.0f}, {0.0f, 0.0f, q}, {0.0f, 0.0f, -q}};
    for (const D3DXVECTOR3& side : sides) {
        const D3DXVECTOR3 foot = p + side;
        const D3DXVECTOR3 top = foot + D3DXVECTOR3(0.0f, 40.0f, 0.0f);
        auto* bolt = new ::CLightningVolt(top, (foot + top) / 2.0f, foot, width, 0.0f, 0, lifetime, kRejag);
        bolt->tapered = 1;
        // A negative clock holds the bolt back until it has counted up to zero.
        bolt->elapsed = -delay;
        if (depth_off) bolt->z_enable = 0;
        if (texture) static_cast<void>(LoadEffectTexture(&bolt->texture, texture));  // untextured when missing
    }
}

// A cylinder flashing at the foot: it widens, flattens and turns a little.
void cylinder(const D3DXVECTOR3& p, float s, D3DCOLOR colour, bool depth_test) {
    // A random first angle keeps successive cylinders from lining up. The rotation track takes an
    // absolute end angle, which is why f is added again there.
    const float f = kTwoPi * RandomUnit();
    ModelParam param{};
    param.position = p;
    // This is the starting shape, and the scale track leads from it to s, 0.3 s, s. With s 2 the
    // width scale goes from 0.6 to 2 while the height scale goes from 2.4 to 0.6.
    param.scale = D3DXVECTOR3(0.3f * s, 1.2f * s, 0.3f * s);
    param.rotation = f;
    param.colour_a = param.colour_b = colour;
    param.uv[0] = 0.0f;
    param.uv[1] = 0.0f;
    param.uv[2] = 2.0f;
    param.uv[3] = 1.0f;
    CEffectModel* model =
        AddModelPiece(0.4, param, 5, "effect09", [](C3DModel& m) { return m.CreateCylinder(12, 1.5f, 1.0f); });
    if (!model) return;  // left without a mesh
    // Only one of the two colours loses its alpha, so the wall runs from clear at one ring to the
    // full colour at the other.
    model->param.colour_a = with_alpha(model->param.colour_a, 0);
    SetTrack(model->scale_track, {kTrackPosition, TrackLerp3, EaseLinear, {s, 0.3f * s, s}});
    SetTrack(model->rotation_track, {kTrackRotation, TrackLerp1, EaseLinear, {f + 0.31415927f}});
    // The two numbers are fractions of the lifetime: with 0.4 s the cylinder is fully lit from
    // 0.08 s to 0.32 s.
    SetTrack(model->alpha_track, {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.8f}});
    model->cull = 0;
    model->z_enable = depth_test ? 1 : 0;
}

// The creator reads its arguments by position. Lifetime and size are both floats, so swapping them
// would still compile and be misread.
void ball_drift(const D3DXVECTOR3& from, const D3DXVECTOR3& to, D3DCOLOR colour, double lifetime, float size) {
    EffectParam record;
    record.position = from;
    record.target = to;
    record.scale = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
    EffectCreatorArgs args;
    args.values[0] = static_cast<float>(lifetime);
    args.values[1] = size;
    args.colours[0] = colour;
    args.ints[0] = 0;  // no depth test
    static_cast<void>(CreateEffectBy(EffectCreator::SpawnBallDrift, record, args));  // the batcher owns it
}

}  // namespace marro_skill7_detail

// ---- the pillar ----

CMarroSkill7::CMarroSkill7(const D3DXVECTOR3& position, float scale, bool blue, double delay)
    : position(position), scale(scale), blue(blue) {
    namespace md = marro_skill7_detail;
    const md::scheme& k = blue ? md::kBlue : md::kOrange;
    const double d = delay;
    const float w = 0.5f * scale;
    // piece_lifetime and depth_test hold their default member values here. Changing them on the
    // finished object does not reach these pieces, though Update still reads depth_test for each
    // cylinder.
    md::beam(position, k.beam, piece_lifetime, 20.0f / scale, 0.25f * scale, depth_test, d);
    md::foot_balls(position, k.balls, piece_lifetime, scale, 1.2f, depth_test, d);
    // The flag is inverted because side_bolts asks whether depth testing is off, while beam and
    // foot_balls ask whether it is on.
    md::side_bolts(position, 0.25f * scale, 0.0875f * scale, piece_lifetime, k.bolts, !depth_test, d);
    if (d > 0.0) {
        // The glow starts at once and outlives the delay by a second. With d 1 the life is 2 and
        // the fractions are 0.5 and 0.75: it brightens until 1 s, holds until 1.5 s and is gone at
        // 2 s. Without a delay there would be no time to brighten, hence the guard.
        const double life = d + 1.0;
        BillboardParam param;
        SetBillboardParam(&param, position, D3DXVECTOR2(w, w), k.glow, md::kWhole, 0.0f);
        static_cast<void>(AddPiece(new CPrimitive(param, 5, false, md::kUp, life), "ball_02",
                                   {{kTrackAlpha, TrackFadeInOut, EaseLinear, {static_cast<float>(d / life)},
                                     {static_cast<float>((life - 0.5) / life)}}},
                                   depth_test));  // the batcher owns it
    }
    for (const char* name : {"ef909", "ef153", "ef933", "ef931", "ef930b", "ef803"}) PlaySE(name, 100, d);
}

bool CMarroSkill7::Update(double dt) {
    const marro_skill7_detail::scheme& k = blue ? marro_skill7_detail::kBlue : marro_skill7_detail::kOrange;
    // True only in the frame that passes 0.01 s, since elapsed already includes dt; this keeps the
    // rings from being made again in later frames.
    if (Reached(elapsed, 0.01) && !Reached(elapsed - dt, 0.01)) {
        for (int i = 0; i < 2; ++i) {
            if (CBillboard* ring = CreateBillboard("circle_11", position, 0.4, 2.0f * scale, k.rings, 5); ring && i > 0)
                ring->elapsed = -0.08 * i;
        }
        static_cast<void>(CreateBillboard("circle_04", position, 0.4, 4.0f * scale, 0x64FFFFFFu, 5));
    }
    // A long frame can cross several ticks and makes one cylinder for each: going from 0.05 s to
    // 0.35 s crosses 0.1, 0.2 and 0.3.
    for (int n = TicksCrossed(elapsed, dt, 0.1); n > 0; --n) {
        marro_skill7_detail::cylinder(position, scale, k.cylinders, depth_test);
        // The test sits inside the loop so that a long frame cannot make more than kCylinders.
        if (++cylinder_count >= kCylinders) return false;
    }
    return true;
}

// ---- the stronger blue pillar ----

CHoumeizan::CHoumeizan(const D3DXVECTOR3& position, float scale) : position(position), scale(scale) {
    namespace md = marro_skill7_detail;
    // The colours and the beam texture here and in Cylinder repeat the values of kBlue as
    // literals, so a change to kBlue does not reach this effect.
    md::beam(position, "beam_00", piece_lifetime, 10.0f / scale, 0.5f * scale, true, 0.0);
    md::foot_balls(position, 0xA06464C8u, piece_lifetime, scale, 1.4f, true, 0.0);
    md::side_bolts(position, 0.4f * scale, 0.175f * scale, piece_lifetime, nullptr, false, 0.0);
    // The rings keep their sizes whatever the scale.
    for (int i = 0; i < 2; ++i) {
        if (CBillboard* ring = CreateBillboard("circle_11", position, 0.4, 30.0f, 0x646464C8u, 5); ring && i > 0)
            ring->elapsed = -0.05 * i;
    }
    static_cast<void>(CreateBillboard("circle_04", position, 0.4, 60.0f, 0x64FFFFFFu, 5));
    for (const char* name : {"ef077", "ef078b", "ef153", "ef933", "ef931", "ef930", "ef803"}) PlaySE(name, 100, 0.0);
}

void CHoumeizan::Cylinder() {
    const float s1 = 1.5f * scale;
    marro_skill7_detail::cylinder(position, s1, 0x786464C8u, true);
    // The ring follows the cylinder: both widen linearly over 0.4 s from 0.3 of their final width.
    // At scale 2, s1 is 3 and the ring grows from 1.233 to 4.11. Changing the cylinder's starting
    // scale or lifetime means changing these too.
    const float from = 1.37f * 0.3f * s1, to = 1.37f * s1;
    BillboardParam param;
    SetBillboardParam(&param, position, D3DXVECTOR2(from, from), 0x646464C8u, marro_skill7_detail::kWhole, 0.0f);
    static_cast<void>(AddPiece(new CPrimitive(param, 5, false, marro_skill7_detail::kUp, 0.4), "circle_19",
                               {{kTrackHalfSize, TrackLerp2, EaseLinear, {to, to}}}, true));  // the batcher owns it
}

// One random angle and reach serve the whole throw. The bolts use the direction after the turn,
// while the glows use the same angle unturned and so stay level with the position.
void CHoumeizan::Sideways(const D3DXMATRIX& turn) {
    const float r = 40.0f + 20.0f * RandomUnit();
    const float c = marro_skill7_detail::kTwoPi * RandomUnitBelowOne();
    const D3DXVECTOR3 out(r * std::cos(c), 0.0f, r * std::sin(c));
    D3DXVECTOR3 turned;
    // Transforming as a normal applies the rotation alone and keeps the length r; the position is
    // added afterwards.
    D3DXVec3TransformNormal(&turned, &out, &turn);
    const D3DXVECTOR3 end = position + turned;
    for (int j = 0; j < 2; ++j) {
        // The second bolt runs between the same ends but is three times as wide, 0.3 to 0.45 of
        // the scale against 0.1 to 0.15, with its own random draw.
        const float g = j == 0 ? 1.0f : 3.0f;
        const float width = (0.1f + 0.05f * RandomUnit()) * g * scale;
        auto* bolt = new ::CLightningVolt(position, position + (end - position) / 2.0f, end, width, 0.0f, 0, 0.7,
                                        marro_skill7_detail::kRejag);
        bolt->tapered = 1;
        bolt->z_enable = 0;
    }
    for (int k = 0; k < 6; ++k) {
        // Even glows are half as large as odd ones, so the first two, which take the other colour,
        // are one small and one large.
        const float h = k % 2 == 0 ? 0.5f : 1.0f;
        const float z = (0.8f + 0.8f * RandomUnit()) * scale * h;
        // The glows stop at 0.6 to 0.9 of the bolts' reach: for r 50 that is 30 to 45.
        const float d = (0.6f + 0.3f * RandomUnit()) * r;
        const D3DXVECTOR3 drift = position + D3DXVECTOR3(d * std::cos(c), 0.0f, d * std::sin(c));
        marro_skill7_detail::ball_drift(position, drift, k < 2 ? 0xFF643296u : 0xFF6464C8u, 0.7, z);
    }
}

bool CHoumeizan::Update(double dt) {
    // Cylinders come before the tick test, so one due in the effect's last frame is still made.
    // They have no counter of their own and end with the ticks.
    for (int n = TicksCrossed(elapsed, dt, 0.08); n > 0; --n) Cylinder();
    const int m = TicksCrossed(elapsed, dt, 0.02);
    if (m <= 0) return true;
    // Fetched only when a tick is due, then shared by all throws of this frame.
    const D3DXMATRIX turn = ViewTurn(GetEffectView().direction);
    for (int i = 0; i < m; ++i) {
        Sideways(turn);
        if (++tick_count >= kTicks) return false;
    }
    return true;
}

// The ground plane has Y as its normal, so after this turn the plane faces along the view and
// directions in it spread across the picture. For a view along +Z the axis is X and the angle a
// quarter turn. The view must be of unit length.
D3DXMATRIX ViewTurn(const D3DXVECTOR3& view) {
    D3DXVECTOR3 axis;
    float angle = 0.0f;
    // Looking straight down the fallback axis is -X and the angle a half
    // turn; straight up, no turn.
    dunvel::field::AxisAngleBetween(D3DXVECTOR3(0.0f, 1.0f, 0.0f), view, &axis, &angle);
    D3DXMATRIX m;
    D3DXMatrixRotationAxis(&m, &axis, angle);
    return m;
}

}  // namespace efEffect
