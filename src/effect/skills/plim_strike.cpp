/*
 * Plays the falling strike and the shared ground impacts. Update derives the mesh's whole pose
 * from elapsed time: a clamped fall, a sine squash after landing and a linear fade, with the
 * impact fired on the frame that crosses the landing time. The free functions keep no state; they
 * launch tubes, rings, flashes and smoke that then run on their own tracks. A late start is a
 * negative elapsed time or a delay, while a positive preset makes a smoke column begin partway
 * through its run.
 */
#include "effect/skills/plim_strike.h"

#include "effect/catalogue/catalogue_effects.h"
#include "effect/easing.h"
#include "effect/effect_sound.h"
#include "effect/skill_effect.h"
#include "effect/skills/makers.h"
#include "effect/skills/smoke.h"
#include "effect/skills/spawners.h"
#include "effect/tracks.h"

#include "field/field_map.h"
#include "field/model.h"

#include <algorithm>
#include <cmath>

namespace efEffect {
namespace plim_strike_detail {

// The three phases run one after another, so their sum, 1.5 s, is the effect's life. Changing one
// moves the start of the phases after it.
constexpr double kFall = 0.5;
constexpr double kHold = 0.5;
constexpr double kFade = 0.5;
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr D3DCOLOR kGreySmoke = 0xA0F0F0F0u;

// Presetting elapsed skips the first part of the column's run, so a larger started value leaves
// fewer puffs to come.
void smoke_column(const D3DXVECTOR3& at, float size, D3DCOLOR colour, double step, double started) {
    auto* smoke = new CSmoke(at, size, colour, nullptr, step, 1.0f, 0.0f);  // left to the table
    smoke->elapsed = started;
}

// Two flat cylinder flashes, the second 0.07 s after the first.
void flashes(const D3DXVECTOR3& at, float size) {
    // A flash that could not be made is skipped without stopping the other; only the second gets
    // the negative start time.
    for (int i = 0; i < 2; ++i) {
        CEffectModel* flash = CreateCylinderFlashB(at, 0x506464C8u, size, 0x64C85032u, 1.0f, 0.7);
        if (flash && i > 0) flash->elapsed = -0.07;
    }
}

// Starts with zero radius at height h and eases to radius a and height a / 2. With the impact's
// values at scale 1 that is a height of 1.6 sinking to 0.2 while the radius opens to 0.4.
void tube(const D3DXVECTOR3& p, float a, float h, double delay) {
    ModelParam param{};
    param.position = p;
    param.scale = D3DXVECTOR3(0.0f, h, 0.0f);
    param.rotation = RandomUnit() * kTwoPi;
    param.colour_a = param.colour_b = 0x3287CDEBu;
    const float uv[4] = {0.0f, 0.0f, 3.0f, 0.8f};
    for (int i = 0; i < 4; ++i) param.uv[i] = uv[i];
    auto* m = new CEffectModel(0.4, param, 5);
    // A tube without geometry is deleted before any texture or track is given to it, and the
    // caller carries on with the next one.
    if (!m->model.CreateCylinder(16, 1.0f, 1.0f)) {
        delete m;
        return;
    }
    TakeModelTexture(m, "effect01");
    SetTrack(m->scale_track, {kTrackPosition, TrackLerp3, EaseLinear, {a, 0.5f * a, a}});
    SetTrack(m->uv_track, {kTrackUV, TrackLerp4, EaseSqrt, {0.0f, 0.0f, 1.0f, 1.0f}});
    SetTrack(m->alpha_track, {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.3f}, {0.6f}});
    // A failed lock leaves the tube in its colour, which still draws.
    static_cast<void>(m->model.SetColorGradient(135.0f / 255.0f, 205.0f / 255.0f, 235.0f / 255.0f, 0.0f,
                                                200.0f / 255.0f, 80.0f / 255.0f, 50.0f / 255.0f, 0.0f, EaseLinear));
    // Only the top byte is replaced, so the blue stays: colour_b goes from 0x3287CDEB to
    // 0x6487CDEB. This comes after the gradient call and has the last word on both alphas.
    m->param.colour_a = (m->param.colour_a & 0x00FFFFFFu) | (50u << 24);
    m->param.colour_b = (m->param.colour_b & 0x00FFFFFFu) | (100u << 24);
    m->axis = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
    m->up_axis = 1;
    m->elapsed = -delay;
}

// The half size grows from zero to 0.5 s, so the finished ring is s across. It lies flat because
// its axis is vertical.
void ring(const D3DXVECTOR3& p, float s, double delay) {
    BillboardParam param;
    const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    SetBillboardParam(&param, p, D3DXVECTOR2(0.0f, 0.0f), 0x64C89664u, whole, 0.0f);
    static_cast<void>(AddPiece(new CPrimitive(param, 5, true, D3DXVECTOR3(0.0f, 1.0f, 0.0f), 0.29), "Circle_11",
                               {{kTrackHalfSize, TrackLerp2, EaseSqrt, {0.5f * s, 0.5f * s}},
                                {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.3f}}},
                               true, delay));  // the batcher owns it
}

}  // namespace plim_strike_detail

bool CPlimStrike::Update(double dt) {
    namespace ps = plim_strike_detail;
    if (!mesh.model) return false;
    const double t = elapsed;
    if (Reached(t, ps::kFall + ps::kHold + ps::kFade)) return false;
    // Clamping p at 1 keeps the point on the ground for the rest of the effect. At t = 0.25 s, p
    // is 0.5 and the mesh hangs at half its starting height.
    const auto p = static_cast<float>(std::min(1.0, t / ps::kFall));
    const D3DXVECTOR3 point(position.x, position.y + (1.0f - p) * height, position.z);
    const float b = shrink;
    D3DXVECTOR3 scaling(b, b, b);
    // The sine is zero at both ends of the 0.35 s window, so the squash joins the resting shape
    // without a jump. At the middle q = 1: twice as wide and half as high.
    if (t >= ps::kFall && t < ps::kFall + 0.7 * ps::kHold) {
        const auto q = static_cast<float>(std::sin((t - ps::kFall) / (0.7 * ps::kHold) * ps::kPi));
        scaling = D3DXVECTOR3(b * (1.0f + q), b * ((1.0f - q) * 0.5f + 0.5f), b * (1.0f + q));
    }
    const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
    D3DXQUATERNION turn;
    D3DXQuaternionRotationAxis(&turn, &up, heading);
    D3DXMATRIX world;
    // Scaling is applied first, then the turn, then the move. The turn is about the vertical, so
    // the squash stays vertical whatever the heading.
    D3DXMatrixTransformation(&world, nullptr, nullptr, &scaling, nullptr, &turn, &point);
    if (auto* map = dynamic_cast<dunvel::field::CFieldMap*>(mesh.model); map && map->model)
        static_cast<void>(map->model->SetWorldMatrix(world));  // the mesh it answers is the map's
    if (t >= ps::kFall + ps::kHold)
        mesh.SetAlpha(static_cast<float>(1.0 - (t - (ps::kFall + ps::kHold)) / ps::kFade));
    // Comparing this frame's time with the previous one lets the impact fire on a single frame,
    // even when no frame lands exactly on 0.5 s.
    if (Reached(t, ps::kFall) && !Reached(t - dt, ps::kFall)) {
        const D3DXVECTOR3 above(point.x, point.y + 0.175f * scale, point.z);
        for (int i = 0; i < 2; ++i) ps::smoke_column(above, 0.7f * scale, ps::kGreySmoke, 0.015, 0.4);
        ps::flashes(point, 2.0f * scale);
        for (const char* name : {"ef060", "ef061", "ef803"}) PlaySE(name, 100, 0.0);
    }
    return true;
}

void SpawnStrikeImpact(const D3DXVECTOR3& position, float scale) {
    namespace ps = plim_strike_detail;
    // a is the radius each tube opens to and h the height it starts from; at scale 2 they are 0.8
    // and 3.2.
    const float a = 0.4f * scale;
    const float h = 1.6f * scale;
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 3; ++i) {
            const double delay = 0.05 * i + 0.2 * j;
            ps::tube(position, a, h, delay);
            ps::ring(position, scale, delay);
        }
    }
    // Flashes and smoke are sized from half the scale, unlike the tubes and rings: at scale 2 the
    // flashes get 3 and the columns 1.
    const float half = 0.5f * scale;
    ps::flashes(position, 3.0f * half);
    const D3DXVECTOR3 above(position.x, position.y + 0.125f * half, position.z);
    for (int i = 0; i < 2; ++i) ps::smoke_column(above, half, 0x78F0F0F0u, 0.012, 0.2);
    for (const char* name : {"se910", "ef060", "ef073"}) PlaySE(name, 100, 0.0);
}

void SmokePuff(const D3DXVECTOR3& position, float scale) {
    static_cast<void>(SpawnSmokePuff(position, plim_strike_detail::kGreySmoke, scale, nullptr, 0.0));  // always true
}

void SmokeColumnBurst(const D3DXVECTOR3& position, float scale) {
    // Only the last 0.2 s of the column's 0.6 s of puffs run.
    plim_strike_detail::smoke_column(D3DXVECTOR3(position.x, position.y + 0.25f * scale, position.z), scale,
                                     plim_strike_detail::kGreySmoke, 0.015, 0.4);
}

}  // namespace efEffect
