/*
 * A timed sword-beam skill and two one-shot slash spawners. The skill's constructor places the
 * long-lived pillar and glows, then Update adds short-lived columns and smoke until the column
 * count ends it. SpawnSpiralSlash winds smoke arms in the plane of the effect view and finishes
 * with SpawnSlashBurst, which takes its own plane from the device camera through SlashFacing. The
 * two planes come from different sources, so changing one does not move the other.
 */
#include "effect/skills/sword_beam.h"

#include "device/d3d_app.h"
#include "effect/catalogue/effect_creators.h"
#include "effect/easing.h"
#include "effect/effect_sound.h"
#include "effect/effect_step.h"
#include "effect/skills/fire_storm.h"
#include "effect/skills/laser.h"
#include "effect/skills/spawners.h"
#include "effect/tracks.h"
#include "field/geometry.h"

#include <cmath>

namespace efEffect {
namespace sword_beam_detail {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kWhole[4] = {0.0f, 0.0f, 1.0f, 1.0f};

float between(float lo, float hi) { return lo + (hi - lo) * RandomUnit(); }

// One puff through the smoke-cloud slot, started `delay` seconds late.
void smoke_cloud(const D3DXVECTOR3& at, D3DCOLOR colour, float size, double lifetime, bool depth_test, double delay,
                 float spread, int32_t pass) {
    EffectParam record;
    record.position = at;
    record.scale = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
    // A start time below zero is the delay: 0.35 s late is a start of -0.35.
    record.start = -delay;
    EffectCreatorArgs args;
    args.values[0] = size;
    args.values[1] = static_cast<float>(lifetime);
    args.values[2] = spread;
    args.colours[0] = colour;
    args.ints[0] = pass;
    args.ints[1] = depth_test ? 1 : 0;
    static_cast<void>(CreateEffectBy(EffectCreator::SpawnSmokeCloud, record, args));  // the batcher owns it
}

}  // namespace sword_beam_detail

CSwordSkill04::CSwordSkill04(const D3DXVECTOR3& position, float scale) : position(position), scale(scale) {
    // The pillar's width grows with scale while its height stays 40, so the texture's v range
    // shrinks as scale grows to keep its proportions: 10 repeats at scale 2, 5 at scale 4. Scale
    // must not be zero.
    const float uv[4] = {0.25f, 0.0f, 0.5f, 20.0f / scale};
    BillboardParam beam;
    SetBillboardParam(&beam, position, D3DXVECTOR2(0.0f, 40.0f), 0xA0FFFFFFu, uv, 0.0f);
    beam.anchor = D3DXVECTOR2(0.0f, 1.0f);
    // The pillar begins with zero width and is opened by the half-size track to 0.25 scale. The
    // result may be null, hence the test before camera_facing; the downcast holds because the
    // piece passed in is a CPrimitive.
    if (auto* pillar = static_cast<CPrimitive*>(
            AddPiece(new CPrimitive(beam, 5, false, D3DXVECTOR3(0.0f, 1.0f, 0.0f), piece_lifetime), "beam_02",
                     {{kTrackHalfSize, TrackLerp2, EaseRiseHoldFall, {0.25f * scale, 40.0f}},
                      {kTrackUV, TrackRate4, EaseLinear, {0.0f, -5.0f, 0.0f, -5.0f}}},
                     true)))
        pillar->camera_facing = 1;
    float g = scale;
    for (int k = 0; k < 3; ++k, g *= 1.2f) {
        BillboardParam glow;
        SetBillboardParam(&glow, position, D3DXVECTOR2(0.0f, 0.0f), 0xA0C85032u, sword_beam_detail::kWhole, 0.0f);
        static_cast<void>(AddPiece(new CPrimitive(glow, 5, false, D3DXVECTOR3(0.0f, 1.0f, 0.0f), piece_lifetime),
                                   "ball_02", {{kTrackHalfSize, TrackLerp2, EaseRiseHoldFall, {g, g}}},
                                   true));  // the batcher owns it
    }
    for (const char* name : {"ef909", "ef077", "ef933", "ef931", "ef803", "ef063", "ef064", "ef072"})
        PlaySE(name, 100, 0.0);
}

void CSwordSkill04::Column() {
    const float rotation = sword_beam_detail::kTwoPi * RandomUnit();
    ModelParam param{};
    param.position = position;
    param.scale = D3DXVECTOR3(0.3f * scale, 1.2f * scale, 0.3f * scale);
    param.rotation = rotation;
    param.colour_a = param.colour_b = 0x78C85032u;
    param.uv[2] = 2.0f;
    param.uv[3] = 1.0f;
    CEffectModel* column =
        AddModelPiece(0.4, param, 5, "effect09", [](C3DModel& m) { return m.CreateCylinder(12, 1.5f, 1.0f); });
    if (!column) return;
    // Clears the alpha of the first colour in both places the model holds it, its param and its
    // own field: 0x78C85032 becomes 0x00C85032. The second colour keeps its alpha, so the column
    // shades from clear to tinted.
    column->param.colour_a &= 0x00FFFFFFu;
    column->colour_a &= 0x00FFFFFFu;
    column->cull = 0;
    SetTrack(column->scale_track, {kTrackPosition, TrackLerp3, EaseLinear, {scale, 0.3f * scale, scale}});
    // The target is the starting angle plus π/10, so every column turns 18 degrees whatever its
    // random start.
    SetTrack(column->rotation_track, {kTrackRotation, TrackLerp1, EaseLinear, {rotation + 0.31415927f}});
    SetTrack(column->alpha_track, {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.8f}});
}

// Puffs start in a ring around the point, not on it: w is 0.32 to 0.4 of scale, and the distance q
// lies between half of w and w.
void CSwordSkill04::Puff() {
    const float w = 0.8f * scale * sword_beam_detail::between(0.4f, 0.5f);
    const float p = sword_beam_detail::kTwoPi * RandomUnitBelowOne();
    const float q = sword_beam_detail::between(w / 2.0f, w);
    static_cast<void>(SpawnRisingSmoke(position + D3DXVECTOR3(q * std::cos(p), 0.0f, q * std::sin(p)), 0x64C83232u,
                                       0.4, w / 3.0f, 4.0f * scale, 10.0f));  // the batcher owns it
}

bool CSwordSkill04::Update(double dt) {
    for (int n = TicksCrossed(elapsed, dt, 0.1); n > 0; --n) {
        Column();
        // Counts the column just made, then leaves at the sixth, even in the middle of a long
        // frame: with five made and three ticks due, only one more appears.
        if (++columns_made >= kColumns) return false;
    }
    for (int n = TicksCrossed(elapsed, dt, 0.01); n > 0; --n) Puff();
    return true;
}

D3DXMATRIX SlashFacing() {
    D3DXVECTOR3 view(0.0f, 0.0f, 1.0f);
    // Without an application object the view stays on the z axis. Dropping y afterwards leaves
    // only the heading, so slashes stay upright when the camera looks up or down.
    if (const D3DApp* app = D3DApp::instance()) view = app->at - app->eye;
    view.y = 0.0f;
    D3DXVec3Normalize(&view, &view);  // looking straight down it stays zero
    D3DXVECTOR3 axis;
    float angle = 0.0f;
    dunvel::field::AxisAngleBetween(D3DXVECTOR3(0.0f, 0.0f, 1.0f), view, &axis, &angle);
    D3DXMATRIX m;
    D3DXMatrixRotationAxis(&m, &axis, angle);
    return m;
}

double SpawnSlashBurst(const D3DXVECTOR3& position, D3DCOLOR colour, float scale, float angle, D3DCOLOR second_colour) {
    const D3DXMATRIX m = SlashFacing();
    // The offset is 2π/5, or 72 degrees, and the line is measured from vertical: an angle of 72
    // degrees gives b = 0 and a slant straight up. The matrix then turns it to face the view.
    const float b = angle - 1.2566371f;
    const D3DXVECTOR3 slant(std::sin(b), std::cos(b), 0.0f);
    D3DXVECTOR3 w;
    D3DXVec3TransformNormal(&w, &slant, &m);
    // The three bursts run along w from one side to the other, each smaller and 0.025 s later than
    // the last, which reads as a sweep.
    SpawnBallBurst(position - 0.6f * scale * w, colour, 1.1f * scale, angle, second_colour, 1.0f, true, 0.0);
    SpawnBallBurst(position, colour, 0.8f * scale, angle, second_colour, 1.0f, true, 0.025);
    SpawnBallBurst(position + 0.6f * scale * w, colour, 0.6f * scale, angle, second_colour, 1.0f, true, 0.05);
    return 0.025;
}

void SpawnSpiralSlash(const D3DXVECTOR3& position, float scale, float angle) {
    const EffectView& view = GetEffectView();
    const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
    D3DXQUATERNION yaw, pitch, roll, q;
    D3DXQuaternionRotationAxis(&yaw, &up, view.yaw);
    D3DXQuaternionRotationAxis(&pitch, &view.right, view.pitch);
    D3DXQuaternionRotationAxis(&roll, &view.direction, view.roll);
    // D3DX applies the left factor first, so the turn is yaw, then pitch, then roll; swapping
    // factors would tilt the spiral's plane.
    D3DXQuaternionMultiply(&q, &yaw, &pitch);
    D3DXQuaternionMultiply(&q, &q, &roll);
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &q);
    // An angle whose cosine is exactly zero winds the same way as a positive one.
    const float sign = std::cos(angle) < 0.0f ? 1.0f : -1.0f;
    for (int i = 0; i < 40; ++i) {
        const float f = static_cast<float>(i) / 40.0f;
        for (int j = 0; j < 4; ++j) {
            // The arms stand a quarter turn apart, and f drives turn, distance and delay together.
            // For i = 20, j = 1 and sign -1, f is 0.5 and phi is 90 - 90 = 0 degrees: the puff
            // sits straight up in the plane, one scale out, 0.35 s late.
            const float phi = static_cast<float>(j) * sword_beam_detail::kPi / 2.0f + f * sword_beam_detail::kPi * sign;
            const D3DXVECTOR3 arm(std::sin(phi), std::cos(phi), 0.0f);
            D3DXVECTOR3 turned;
            D3DXVec3TransformNormal(&turned, &arm, &m);
            sword_beam_detail::smoke_cloud(position + 2.0f * scale * f * turned, 0xC8C85032u, 0.3f * scale, 0.3, false,
                                           0.1 + 0.5 * f, 5.0f, 5);
        }
    }
    static_cast<void>(SpawnSlashBurst(position, 0x8CC85032u, scale, angle, 0xC8C85032u));  // times nothing here
    // The 0.025 passed here and below equals what SpawnSlashBurst returns but is written out by
    // hand, so a new middle delay there must be copied here.
    SpawnBallSparks(position, 0x8CC86432u, 0.15f, 1.1f * scale, 8, 0.6, 0.025);
    SpawnHitSparksB(position, 0xF0C83232u, 1.2f * scale, 12, 0.5f, 0.8, 0.025);
    for (const char* name : {"sb020", "sb023", "ef063", "ef064"}) PlaySE(name, 100, 0.0);
}

}  // namespace efEffect
