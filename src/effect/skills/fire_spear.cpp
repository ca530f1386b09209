/*
 * Moves a spear picture along a three-part path and sets off smoke, rings and an impact as its
 * clock passes fixed times. The constructor turns the rise, hold and flight times into shares of
 * the whole, PathPoint maps a share to a place, and Update and Trail both place things through it.
 * The launchers at the end build one or many spears and stagger them by setting elapsed below 0
 * after construction, so a spear's times count from its own start.
 */
#include "effect/skills/fire_spear.h"

#include "effect/easing.h"
#include "effect/effect_resource.h"
#include "effect/effect_sound.h"
#include "effect/skills/fire_slots.h"
#include "effect/skills/hit_flashes.h"
#include "effect/skills/makers.h"
#include "effect/tracks.h"

#include <algorithm>
#include <cmath>

namespace efEffect {
namespace fire_spear_detail {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};
const D3DXVECTOR3 kUp(0.0f, 1.0f, 0.0f);
const D3DXVECTOR3 kAlongX(1.0f, 0.0f, 0.0f);
// The picture's width for a height of 1 (14 : 97).
constexpr float kSpearAspect = 0.14432989f;

// The finite check also turns away a NaN or infinite length, so the result has a usable direction
// and a zero vector is not divided.
D3DXVECTOR3 unit_or_x(const D3DXVECTOR3& v) {
    const float length = D3DXVec3Length(&v);
    return length > 0.0f && std::isfinite(length) ? v / length : kAlongX;
}

D3DXVECTOR3 lift() { return D3DXVECTOR3(0.0f, 5.0f * (0.9f + 0.4f * RandomUnit()), 0.0f); }

D3DXVECTOR3 on_circle(float rho, float theta) {
    return D3DXVECTOR3(rho * std::cos(theta), 0.0f, rho * std::sin(theta));
}

}  // namespace fire_spear_detail

D3DXVECTOR3 SpearHeading(const D3DXVECTOR3& from, const D3DXVECTOR3& to) {
    return fire_spear_detail::unit_or_x(D3DXVECTOR3(to.x - from.x, 0.0f, to.z - from.z));
}

D3DXVECTOR3 SpearHoverPoint(const D3DXVECTOR3& p, const D3DXVECTOR3& t) {
    const D3DXVECTOR3 d = SpearHeading(p, t);
    const D3DXVECTOR3 q = p - 3.25f * d;
    return q - 2.5f * d + fire_spear_detail::lift();
}

// ---- CFireSpear ----

CFireSpear::CFireSpear(const char* texture, const D3DXVECTOR3& start, const D3DXVECTOR3& hover,
                       const D3DXVECTOR3& end, float size, float impact_size, int32_t ring_count, double rise_time,
                       double hold_time, double flight_time, double smoke_start)
    : total(rise_time + hold_time + flight_time),
      smoke_start(smoke_start),
      rise_ratio(static_cast<float>(rise_time / (rise_time + hold_time + flight_time))),
      launch_ratio(static_cast<float>((rise_time + hold_time) / (rise_time + hold_time + flight_time))),
      start(start),
      hover(hover),
      end(end),
      direction(fire_spear_detail::unit_or_x(end - hover)),
      size(size),
      impact_size(impact_size),
      ring_count(ring_count),
      fire_form(smoke_start >= 0.0 ? 1 : 0) {
    using namespace fire_spear_detail;
    BillboardParam param;
    SetBillboardParam(&param, start, D3DXVECTOR2(kSpearAspect * size, size), 0xFFFFFFFFu, kWholeUV, 0.0f);
    // Made directly and not through AddPiece, because the spear keeps the picture in charm and
    // places it itself in Update. It gets the same total as its lifetime, so shares of that
    // lifetime match shares of the path.
    auto* sprite = new CPRSprite(param, 2, false, kUp, total);
    sprite->sheet.loop_mode = 1;
    // Eight cells share the 0.7 s, so a cell shows for 0.0875 s.
    sprite->sheet.period = 0.7;
    sprite->sheet.cell_width = 0.125f;
    sprite->sheet.cell_height = 1.0f;
    sprite->sheet.columns = 8;
    sprite->sheet.frame_count = 8;
    sprite->sheet.first_frame = 0;
    sprite->sheet.ease = EaseLinear;
    // The long side along the flight line, turned about it to the camera.
    sprite->axis = direction;
    sprite->up_axis = 1;
    sprite->camera_facing = 1;
    static_cast<void>(LoadEffectTexture(&sprite->texture, texture));  // untextured when missing
    // Using rise_ratio as a bound ties the fade to the rise whatever the times: a rise of 0.3 s in
    // 0.6 s gives 0.5.
    SetTrack(sprite->tracks[kTrackAlpha], {kTrackAlpha, TrackFadeInOut, EaseLinear, {rise_ratio}, {0.99f}});
    charm = sprite;
}

// With rise 0.5, hold 1.5 and flight 0.25 the ratios are 0.222 and 0.889. Elapsed 0.25 is then u
// 0.111, half way up to the hover point, and elapsed 2.125 is u 0.944, half way from there to the
// end. A rise time of 0 skips the first branch, but the flight time must be above 0 because 1 - r2
// is a divisor.
D3DXVECTOR3 CFireSpear::PathPoint(double u) const {
    const double r1 = rise_ratio, r2 = launch_ratio;
    if (u < r1) return start + (hover - start) * static_cast<float>(u / r1);
    if (u < r2) return hover;
    return hover + (end - hover) * static_cast<float>((u - r2) / (1.0 - r2));
}

bool CFireSpear::Update(double dt) {
    AdvanceCharm(dt);
    // The cap keeps a long last frame from carrying the picture beyond the end point.
    const double u = std::min(1.0, elapsed / total);
    if (charm) charm->position = PathPoint(u);
    if (fire_form) {
        if (StepCrossed(elapsed, dt, smoke_start)) {
            PlaySE("ef063", 100, 0.0);
            PlaySE("ef064", 100, 0.0);
        }
        if (elapsed >= smoke_start) Trail(dt, u);
    }
    // The product gives back rise plus hold in seconds. The ring sets are made together and the
    // later ones wait through their own delay, so they need nothing from the spear afterwards.
    if (StepCrossed(elapsed, dt, launch_ratio * total)) {
        const D3DCOLOR colour = fire_form ? 0x78C85032u : 0x786464C8u;
        for (int32_t i = 0; i < ring_count; ++i) SpawnSpearRings(*this, colour, 0.1 * i);
        if (ring_count != 0) PlaySE("ef044", 100, 0.0);
        PlaySE("ef037", 100, 0.0);
    }
    // The impact has to come before the return, because the same frame ends the spear: u reaches 1
    // and the result is false.
    if (StepCrossed(elapsed, dt, total) && impact_size > 0.0f) Impact();
    return u < 1.0;
}

// The window of the previous frame, so each puff set is placed where the
// spear was at its own time and aged since.
void CFireSpear::Trail(double dt, double u) {
    // A long frame can cross several ticks. In flight with dt 0.05 there can be two sets, at p and
    // p + 0.025, which start 0.05 and 0.025 s old, so the trail stays evenly spaced instead of
    // bunching at the current place.
    const double interval = u < launch_ratio ? 0.15 : 0.025;
    const double p = elapsed - dt;
    const int n = TicksCrossed(p, dt, interval);
    for (int k = 0; k < n; ++k) {
        const double t = p + k * interval;
        const D3DXVECTOR3 x = PathPoint(std::min(1.0, t / total));
        for (int j = 0; j < 8; ++j)
            SpawnSmokeCloudPuff(x + 0.125f * size * static_cast<float>(j) * direction, 0xC8C85032u, 0.2f * size, 0.4,
                                true, elapsed - t, 5.0f, 5);
    }
}

void CFireSpear::Impact() {
    if (fire_form) {
        // The lengths are written for an impact size of 6: a size of 3 halves them to 0.225, 4.5
        // and 1.5. The count and the times stay fixed.
        const float k = impact_size / 6.0f;
        FireValues fire{};
        fire.size1 = 0.45f * k;
        fire.size2 = 9.0f * k;
        fire.count = 13;
        fire.colour1 = 0xA0C85032u;
        fire.colour2 = 0xC8F0321Fu;
        fire.flag = 1;
        fire.a = 0.035;
        fire.b = 1.4;
        fire.c = 3.0f * k;
        fire.d = 3.0f * k;
        static_cast<void>(StartFire(end, fire, 0.0));  // registered itself
        static_cast<void>(CreateBillboardSoft("circle_11", end + D3DXVECTOR3(0.0f, impact_size / 2.0f, 0.0f), 0.7,
                                              2.5f * impact_size, 0x64C85032u, 5));  // the batcher owns it
        for (const char* name : {"ef063", "ef064", "ef704", "ef703"}) PlaySE(name, 100, 0.0);
    } else {
        hit_flashes::SpawnRedHitRing(end, impact_size);
        PlaySE("sb020", 100, 0.0);
    }
}

// ---- the rings and volleys ----

void SpawnSpearRings(const CFireSpear& spear, D3DCOLOR colour, double delay) {
    using namespace fire_spear_detail;
    const float k = 1.5f * spear.size;
    if (CPrimitive* glow = CreatePrimitiveFading("circle_04", spear.hover, 0.6, 3.0f * k, 0x646464C8u, spear.direction)) {
        // With z_enable at 0 the glow is not cut off by nearer scenery.
        glow->z_enable = 0;
        glow->elapsed = -delay;
    }
    // The rings sit along the flight line and grow from nothing. For size 5, k is 7.5: the first
    // opens at the hover point to 7.5, the fifth opens 2 units further on to 6.9, 0.04 s later.
    for (int i = 0; i < 5; ++i) {
        const float f = static_cast<float>(i) / 5.0f;
        BillboardParam param;
        SetBillboardParam(&param, spear.hover + 0.5f * spear.size * f * spear.direction, D3DXVECTOR2(0.0f, 0.0f), colour,
                          kWholeUV, kTwoPi * RandomUnit());
        const float s = (1.0f - 0.1f * f) * k;
        static_cast<void>(AddPiece(new CPrimitive(param, 5, true, spear.direction, 0.6), "wind_00",
                                   {{kTrackHalfSize, TrackLerp2, EaseSqrt, {s, s}},
                                    {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.7f}}},
                                   false, delay + 0.05 * f));  // refused: skipped
    }
}

// Impact size 0 and ring count 0 leave one sound as the launch event, and the negative smoke start
// switches the trail off.
void ThrowSpear(const char* texture, const D3DXVECTOR3& p, const D3DXVECTOR3& t) {
    new CFireSpear(texture, p, SpearHoverPoint(p, t), t, 3.0f, 0.0f, 0, 0.3, 0.05, 0.25, -1.0);  // the table owns it
}

void SpawnSpearFan(const D3DXVECTOR3& p, const D3DXVECTOR3& t, float impact_size) {
    using namespace fire_spear_detail;
    constexpr double kDelay[9] = {0.8, 0.2, 0.6, 0.4, 0.0, 0.7, 0.1, 0.5, 0.3};
    const D3DXVECTOR3 d = SpearHeading(p, t);
    for (int i = 0; i < 9; ++i) {
        D3DXMATRIX turn;
        // Turns the heading from -90 to +90 degrees in steps of 22.5. At i = 4 the turn is 0, so
        // that spear hangs 6.5 + 5 = 11.5 straight behind the caster, and its delay of 0 makes it
        // the first.
        D3DXMatrixRotationY(&turn, static_cast<float>(i) * kPi / 8.0f - kPi / 2.0f);
        D3DXVECTOR3 di;
        D3DXVec3TransformNormal(&di, &d, &turn);
        const D3DXVECTOR3 q = p - 6.5f * di;
        const D3DXVECTOR3 hover = q - 5.0f * d + lift();
        // The delay is taken off the smoke start because elapsed begins at minus that delay. With
        // a delay of 0.8 the smoke start is 0.8, reached 1.6 s after the call, the same moment as
        // for a delay of 0.
        auto* spear = new CFireSpear("spear_f", p, hover, t, 5.0f, impact_size, 1, 0.5, 1.5, 0.25, 1.6 - kDelay[i]);
        spear->elapsed = -kDelay[i];  // the table owns it
    }
    PlaySE("ef075", 100, 0.0);
    PlaySE("ef109b", 100, 0.0);
}

void RainSpears(const D3DXVECTOR3& p, float scale) {
    using namespace fire_spear_detail;
    for (int i = 0; i < 30; ++i) {
        const bool spear = i % 2 == 0;
        const float theta = kTwoPi * RandomUnit();
        // The square root spreads the points evenly over the disc; a plain draw would crowd them
        // at the centre.
        const float rho = 13.0f * std::sqrt(RandomUnit());
        const D3DXVECTOR3 high(0.0f, 13.0f, 0.0f);
        // Hover and end share an angle, 8 and 1 beyond rho, so a piece drops 13 while moving 7
        // inwards. The first launches 1.5 s after the call, when the delayed sounds below play;
        // the last starts 0.29 s behind and lands at 1.99 s.
        auto* piece = new CFireSpear(spear ? "spear_n" : "sword_n", p + high, p + on_circle(rho + 8.0f, theta) + high,
                                     p + on_circle(rho + 1.0f, theta), 5.0f, spear ? scale : 0.0f, spear ? 1 : 0, 0.5,
                                     1.0, 0.2, -1.0);
        piece->elapsed = -0.01 * i;  // the table owns it
    }
    PlaySE("ef075", 100, 0.0);
    PlaySE("ef109b", 100, 0.0);
    for (const char* name : {"ef060", "ef061", "ef803"}) PlaySE(name, 100, 1.5);
}

void RainSpearsAt(const D3DXVECTOR3& p, const D3DXVECTOR3& t, float impact_size) {
    using namespace fire_spear_detail;
    // Unlike SpearHeading this keeps the height difference, so a caster above the target gathers
    // the pieces higher as well as further back.
    const D3DXVECTOR3 behind = p + 7.0f * unit_or_x(p - t);
    for (int i = 0; i < 60; ++i) {
        const bool spear = i % 2 == 0;
        const float theta = kTwoPi * RandomUnitBelowOne();
        const float rho = 14.0f * std::sqrt(RandomUnit());
        const float h = 6.5f + 6.5f * RandomUnit();
        const D3DXVECTOR3 hover = behind + on_circle(rho, theta) + D3DXVECTOR3(0.0f, h, 0.0f);
        // Reusing rho and theta at the target keeps the layout of the group. Launches run from
        // 1.75 s to 2.34 s after the call, which is why the sounds below come in two rounds.
        auto* piece = new CFireSpear(spear ? "spear_n" : "sword_n", p, hover, t + on_circle(rho, theta), 5.0f,
                                     spear ? impact_size : 0.0f, spear ? 1 : 0, 0.5, 1.25, 0.25, -1.0);
        piece->elapsed = -0.01 * i;  // the table owns it
    }
    PlaySE("ef075", 100, 0.0);
    PlaySE("ef109b", 100, 0.0);
    for (const double delay : {1.75, 2.25})
        for (const char* name : {"ef060", "ef061", "ef803", "sb022"}) PlaySE(name, 100, delay);
}

}  // namespace efEffect
