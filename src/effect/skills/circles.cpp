/*
 * Keeps two moving ground effects alive by feeding short-lived textured pieces into the scene.
 * Update turns the running clock into a count of periods crossed, spawns pieces for them, and
 * reports through its return value whether the effect goes on. A piece takes the position held at
 * its spawn, so SetPosition steers later pieces while those already made stay where they were. The
 * only state carried from one update to the next is the position, the end flags and the ring
 * count.
 */
#include "effect/skills/circles.h"

#include "effect/easing.h"
#include "effect/skills/makers.h"
#include "effect/skills/spawners.h"
#include "effect/tracks.h"

#include "engine/xorshift.h"

#include <cmath>

namespace efEffect {
namespace circles_detail {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};

float r(float a, float b) { return dunvel::random_float_range(a, b); }

}  // namespace circles_detail

// ---- CMagicSquare ----

CMagicSquare::CMagicSquare(const D3DXVECTOR3& position, D3DCOLOR colour, float spin, double duration, float size)
    : duration(duration), position(position), size(size), colour(colour), spin(spin) {}

void CMagicSquare::SetPosition(const float* xyz) { position = D3DXVECTOR3(xyz[0], xyz[1], xyz[2]); }

bool CMagicSquare::Update(double dt) {
    if (ends_after_duration && Reached(elapsed, duration)) return false;
    for (int n = TicksCrossed(elapsed, dt, 0.1); n > 0; --n) {
        // The quad starts at the angle reached so far and turns a little further. With spin 1 at
        // elapsed 1.0 it goes from 1.0 to 1.2 radians in its 0.5 s life. As a new quad comes every
        // 0.1 s, about five overlap at slightly different angles.
        const auto turn = static_cast<float>(elapsed * spin);
        BillboardParam param;
        SetBillboardParam(&param, position + D3DXVECTOR3(0.0f, 0.3f, 0.0f), D3DXVECTOR2(size, size), colour, circles_detail::kWholeUV,
                          turn);
        static_cast<void>(AddPiece(new CPrimitive(param, 5, false, D3DXVECTOR3(0.0f, 1.0f, 0.0f), 0.5), "s_ring0",
                                   {{kTrackRotation, TrackLerp1, EaseLinear, {turn + 0.2f * spin}},
                                    {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.7f}}},
                                   true));  // refused: skipped
    }
    return true;
}

// ---- CSkill ----

CSkill::CSkill(const D3DXVECTOR3& position, D3DCOLOR colour, double speed, float size, float height)
    : position(position), size(size), height(height), colour(colour), speed(speed) {}

void CSkill::SetPosition(const float* xyz) { position = D3DXVECTOR3(xyz[0], xyz[1], xyz[2]); }

void CSkill::Streak() {
    // Foot and top share the angle th and the top lies at 1.25 rho, so a streak leans straight
    // outwards by a quarter of its radius while it climbs 2 to 3 sizes.
    const float rho = circles_detail::r(0.7f, 0.9f) * size;
    const float th = circles_detail::r(0.0f, circles_detail::kTwoPi);
    const D3DXVECTOR3 p0 = position + rho * D3DXVECTOR3(std::cos(th), 0.0f, std::sin(th));
    const D3DXVECTOR3 p1 =
        position + D3DXVECTOR3(1.25f * rho * std::cos(th), circles_detail::r(2.0f, 3.0f) * size, 1.25f * rho * std::sin(th));
    // Dividing by speed here, as in the ring lifetime and both spawn periods, keeps the number of
    // pieces alive at one time about the same at any speed.
    const double lifetime = (0.4 + 0.2 * EffectRandom()) * 0.3 / speed;
    const float w = circles_detail::r(0.02f, 0.06f) * size;
    const float h = circles_detail::r(0.8f, 1.6f) * size;
    // The unit direction of flight is the axis the quad is stretched along.
    D3DXVECTOR3 way = p1 - p0;
    D3DXVec3Normalize(&way, &way);
    BillboardParam param;
    SetBillboardParam(&param, p0, D3DXVECTOR2(w, h), WithAlpha(colour, 120), circles_detail::kWholeUV, 0.0f);
    auto* streak = new CPrimitive(param, 5, true, way, lifetime);
    streak->camera_facing = 1;
    static_cast<void>(AddPiece(streak, "effect06",
                               {{kTrackPosition, TrackLerp3, EaseLinear, {p1.x, p1.y, p1.z}},
                                {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.8f}}},
                               true));  // refused: skipped
}

void CSkill::Ring() {
    const D3DXVECTOR3 lifted = position + D3DXVECTOR3(0.0f, 0.3f, 0.0f);
    // Rings come 0.1 / speed apart and last 0.3 / speed, so about three overlap. At speed 2 that
    // is 0.05 s and 0.15 s.
    const double lifetime = 0.3 / speed;
    static_cast<void>(CreatePrimitive("circle_18", lifted, lifetime, 1.6f * size, WithAlpha(colour, 120),
                                      5));  // refused: skipped
    const float th = circles_detail::r(0.0f, circles_detail::kTwoPi);
    ModelParam param{};
    param.position = lifted;
    param.scale = D3DXVECTOR3(0.7f * size, height, 0.7f * size);
    param.rotation = th;
    param.colour_a = param.colour_b = WithAlpha(colour, 100);
    param.uv[0] = 0.0f;
    param.uv[1] = 0.0f;
    param.uv[2] = 3.0f;
    param.uv[3] = 1.0f;
    CEffectModel* cone = AddModelPiece(lifetime, param, 5, "effect09",
                                       [](C3DModel& m) { return m.CreateCylinder(12, 1.5f, 1.0f); });
    // Without the cone there is nothing to track, but the ground flash above has already been
    // made.
    if (!cone) return;
    static_cast<void>(cone->model.SetColor(WithAlpha(colour, 100)));  // unlocked: stays white
    // Transparent at the upper rim, alpha 100 at the lower one.
    cone->param.colour_a &= 0x00FFFFFFu;
    cone->cull = 0;
    // The three values are the end scale: from 0.7 size wide and `height` tall to size wide and
    // flat.
    SetTrack(cone->scale_track, {kTrackPosition, TrackLerp3, EaseLinear, {size, 0.0f, size}});
    SetTrack(cone->rotation_track, {kTrackRotation, TrackLerp1, EaseLinear, {th + circles_detail::kPi / 20.0f}});
    SetTrack(cone->alpha_track, {kTrackAlpha, TrackFadeInOut, EaseSquare, {0.2f}, {0.6f}});
}

bool CSkill::Update(double dt) {
    if (end_now) return false;
    for (int n = TicksCrossed(elapsed, dt, 0.02 / speed); n > 0; --n) Streak();
    // The count limit sits in the loop condition, so one long frame cannot pass four rings. At
    // speed 1 a 1 s frame makes about 50 streaks but stops at the fourth ring.
    for (int n = TicksCrossed(elapsed, dt, 0.1 / speed); n > 0 && ring_count < 4; --n) {
        Ring();
        ++ring_count;  // also when the cone failed
    }
    return ring_count < 4;
}

}  // namespace efEffect
