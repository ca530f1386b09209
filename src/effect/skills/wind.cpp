/*
 * Builds whirlwinds out of many short-lived textured sheets and swirls, each moved by tracks once
 * it is in the table. The spawners make one piece apiece, and the effect classes decide when,
 * where and how large. CTornado and CWindSonic release pieces over time from Update by counting
 * the ticks a frame crosses, so the density does not depend on the frame rate. CMoveTornado makes
 * its sheets in the constructor and afterwards only advances a guide billboard, from which its
 * screen rectangle is read.
 */
#include "effect/skills/wind.h"

#include "effect/easing.h"
#include "effect/effect_int.h"
#include "effect/effect_sound.h"
#include "effect/skills/makers.h"
#include "effect/skills/spawners.h"
#include "effect/tracks.h"

#include "engine/xorshift.h"

#include <algorithm>
#include <cmath>

namespace efEffect {
namespace wind_detail {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};

float r() { return RandomUnit(); }

BillboardParam quad(const D3DXVECTOR3& p, float w, float h, D3DCOLOR colour, const float uv[4], float rotation) {
    BillboardParam param;
    SetBillboardParam(&param, p, D3DXVECTOR2(w, h), colour, uv, rotation);
    return param;
}

// Each sheet shows its texture mirrored either way at random: two draws,
// the lowest bit of each.
void mirrored_uv(float* uv) {
    const float b1 = static_cast<float>(dunvel::xor128_global().next() & 1u);
    const float b2 = static_cast<float>(dunvel::xor128_global().next() & 1u);
    uv[0] = b1;
    uv[1] = b2;
    // The far corner is the opposite of the near one, so a bit of 1 runs that axis from 1 to 0 and
    // flips the picture.
    uv[2] = 1.0f - b1;
    uv[3] = 1.0f - b2;
}

D3DCOLOR alpha_part(int32_t alpha, int32_t scale, D3DCOLOR rgb) {
    // Multiplied before dividing so that small alphas are not lost: 150 * 200 / 255 gives 117.
    // Both inputs must be 0 to 255, or the result would not fit the top byte.
    return (static_cast<uint32_t>((alpha * scale) / 255) << 24) | (rgb & 0x00FFFFFFu);
}

}  // namespace wind_detail

EffectScreenRect WholeRect(const CBillboard& guide) {
    float r[4];
    guide.GetScreenRect(r);
    return {r[0], r[1], r[2], r[3]};
}

EffectScreenRect MiddleOfRect(const CBillboard& guide) {
    EffectScreenRect r = WholeRect(guide);
    const float w = r.right - r.left, h = r.bottom - r.top;
    // Cuts a fifth off every side: a rectangle from 0 to 100 becomes 20 to 80.
    return {r.left + 0.2f * w, r.top + 0.2f * h, r.right - 0.2f * w, r.bottom - 0.2f * h};
}

bool AdvanceGuide(CBillboard& guide, double step) {
    // The guide is held outside the table, so its clock is moved here, before Update reads it. The
    // result tells the owner whether the guide is still alive.
    guide.elapsed += step;
    return guide.Update(step);
}

// ---- the spawners ----

bool SpawnTornadoSheet(const D3DXVECTOR3& point, D3DCOLOR colour, float start_size, float end_size, float orbit,
                       float angle, int32_t pass, double life) {
    using namespace wind_detail;
    // The starting angle is also the base of the rotation track below, so the sheet begins its
    // turn without a jump.
    const float theta = r() * wind_detail::kTwoPi;
    float uv[4];
    mirrored_uv(uv);
    // The track goals are multiplied by the life to keep the speed constant: half an orbit and one
    // full spin per second. A sheet of 2 s thus orbits once and spins twice.
    const auto l = static_cast<float>(life);
    auto* sheet = new CPrimitive(quad(point, start_size, start_size, colour, uv, theta), pass, false,
                                 D3DXVECTOR3(0.0f, 1.0f, 0.0f), life);
    CBillboard* taken =
        AddPiece(sheet, "wind_00",
                 {{kTrackPosition, TrackOrbit3, EaseLinear, {angle, 0.0f, orbit}, {angle + wind_detail::kPi * l, 0.0f, orbit}},
                  {kTrackHalfSize, TrackLerp2, EaseSquare, {end_size, end_size}},
                  {kTrackRotation, TrackLerp1, EaseLinear, {theta + wind_detail::kTwoPi * l}},
                  {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.8f}}},
                 true);
    // A refused sheet must not be touched again, so this check comes before the colour is written.
    if (!taken) return false;
    taken->colour &= 0x00FFFFFFu;  // the alpha track brings it in
    return true;
}

bool SpawnDriftingTornadoSheet(const D3DXVECTOR3& point, float start_size, float end_size, float orbit, float angle,
                               float drift, double life) {
    using namespace wind_detail;
    const float theta = r() * wind_detail::kTwoPi;
    float uv[4];
    mirrored_uv(uv);
    const auto l = static_cast<float>(life);
    D3DXVECTOR3 axis(0.0f, 1.0f, -0.2f);
    // The axis leans a little towards -z; normalising turns (0, 1, -0.2) into about (0, 0.981,
    // -0.196).
    D3DXVec3Normalize(&axis, &axis);
    auto* sheet =
        new CPrimitive(quad(point, start_size, start_size, 0xA0FFFFFFu, uv, theta), 2, true, axis, life);
    // Twice as fast as the plain sheet: one orbit and two spins per second. The middle goal
    // carries the drift over the whole life, and the depth test is off.
    CBillboard* taken = AddPiece(
        sheet, "wind_00",
        {{kTrackPosition, TrackOrbitDrift, EaseLinear, {angle, 0.0f, orbit}, {angle + wind_detail::kTwoPi * l, drift, orbit}},
         {kTrackHalfSize, TrackLerp2, EaseSquare, {end_size, end_size}},
         {kTrackRotation, TrackLerp1, EaseLinear, {theta + 2.0f * wind_detail::kTwoPi * l}},
         {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.8f}}},
        false);
    if (!taken) return false;
    taken->colour &= 0x00FFFFFFu;
    return true;
}

CBillboard* SpawnWindSwirl(const D3DXVECTOR3& point, float start_size, float end_size, D3DCOLOR colour, int32_t pass,
                           double life) {
    using namespace wind_detail;
    const float theta = r() * wind_detail::kTwoPi;
    const auto l = static_cast<float>(life);
    return AddPiece(new CBillboard(life, quad(point, start_size, start_size, colour, wind_detail::kWholeUV, theta), pass), "wind_03",
                    {{kTrackHalfSize, TrackLerp2, end_size > start_size ? EaseSqrt : EaseSquare, {end_size, end_size}},
                     {kTrackRotation, TrackLerp1, EaseLinear, {theta + wind_detail::kTwoPi * l}},
                     {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.3f}, {0.7f}}},
                    false);
}

// ---- CTornado ----

CTornado::CTornado(const D3DXVECTOR3& position, float radius, float height)
    : position(position),
      centre(position + D3DXVECTOR3(0.0f, height / 2.0f, 0.0f)),
      radius(radius),
      height(height),
      total(effect_int(height * 6.0f)) {
    for (const char* name : {"wind_00", "wind_03"}) static_cast<void>(resources.AddTexture(name));  // drawn untextured
    PlaySE("ef077", 100, 0.0);
    PlaySE("ef121", 100, 0.0);
}

bool CTornado::Update(double dt) {
    using namespace wind_detail;
    const double e = elapsed;
    if (spawned < total) {
        // Five sheets fall due per tick. A height of 10 gives 60 sheets, so at speed 1 the column
        // is complete after 12 ticks, about 0.24 s. speed must not be 0.
        const int due = 5 * TicksCrossed(e, dt, 0.02 / speed);
        for (int n = 0; n < due && spawned < total; ++n) {
            const float f = static_cast<float>(spawned) / static_cast<float>(total);
            // h is 0 at foot and top and 1 in the middle. It narrows the ring there to half its
            // width and at the same time widens the orbit, from 0 at both ends to radius / 5.
            const float h = std::sin(wind_detail::kPi * f);
            const float ring = radius * (0.9f + 0.2f * r()) * (2.0f - h) * 0.5f;
            const double life = (2.0 + 0.4 * r()) / speed;
            // f also sets the starting angle, so the sheets wind twice round the axis from foot to
            // top.
            static_cast<void>(SpawnTornadoSheet(D3DXVECTOR3(position.x, position.y + f * height, position.z),
                                                0xA0FFFFFFu, ring, ring, radius / 5.0f * h, 2.0f * wind_detail::kTwoPi * f, 2,
                                                life));  // a refused sheet still counts
            ++spawned;
        }
    }
    // Swirls keep coming for as long as the effect runs, even after the last sheet; each shrinks
    // to nothing at mid-height.
    for (int n = TicksCrossed(e, dt, 0.2 / speed); n > 0; --n)
        static_cast<void>(SpawnWindSwirl(centre, 3.0f * radius, 0.0f, 0x64FFFFFFu, 2, (1.6 + 0.4 * r()) / speed));
    // Both conditions must hold: a low tornado with few sheets still runs for 1 / speed, and a
    // tall one stays until its last sheet is out. Sheets already released live on in the table.
    return !(spawned >= total && e > 1.0 / speed);
}

// ---- CMoveTornado ----

CMoveTornado::CMoveTornado(const D3DXVECTOR3& position, float drift, float size, double speed, double start_elapsed)
    : CSkillEffect(5, -start_elapsed), size(size) {
    using namespace wind_detail;
    // The whole crossing takes 15 / speed, but its length is fixed at 15 * drift: speed 3 covers
    // it in 5 s.
    const double life = 15.0 / speed;
    const D3DXVECTOR3 foot(position.x, position.y, position.z - 1.0f);
    guide = std::make_unique<CBillboard>(life, quad(foot, 1.2f * size, 2.4f * size, colour, wind_detail::kWholeUV, 0.0f), 5);
    // Written to the param and to the live value together, so that the two agree.
    guide->param.anchor = guide->anchor = D3DXVECTOR2(0.0f, 0.5f);
    SetTrack(guide->tracks[kTrackPosition],
             {kTrackPosition, TrackLerp3, EaseLinear, {foot.x + 15.0f * drift, foot.y, foot.z}});
    SetTrack(guide->tracks[kTrackHalfSize], {kTrackHalfSize, TrackLerp2, EaseSquare, {0.6f * size, 2.4f * size}});
    for (int i = 0; i < 120; ++i) {
        const float f = static_cast<float>(i) / 120.0f;
        const float h = EaseSineHump(f);
        const float ring = (0.9f + 0.2f * r()) * 1.2f * size * (2.0f - h) * 0.5f;
        const double sheet_life = (0.9 + 0.2 * r()) * life;
        // The sheets take the same drift of 15 * drift as the guide, so that the visible column
        // and the reported rectangle travel together. Change both or neither. Their lives vary by
        // a tenth, so they keep only roughly in step.
        static_cast<void>(SpawnDriftingTornadoSheet(D3DXVECTOR3(foot.x, foot.y + 2.4f * size * f, foot.z), ring,
                                                    ring / 2.0f, 1.2f * size / 5.0f * h, 2.0f * wind_detail::kTwoPi * f,
                                                    15.0f * drift, sheet_life));  // a refused sheet is skipped
    }
    for (const char* name : {"ef940", "ef077b", "ef048", "ef064"}) PlaySE(name, 100, 0.0);
}

bool CMoveTornado::Update(double dt) {
    if (!guide) return false;
    return AdvanceGuide(*guide, dt);
}

void CMoveTornado::GetScreenRects(std::vector<EffectScreenRect>* rects) {
    // Adds to the list without clearing it, so the caller can gather several effects. Only the
    // middle of the guide counts, not its outer fifths.
    if (guide && rects) rects->push_back(MiddleOfRect(*guide));
}

// ---- CWindSonic ----

CWindSonic::CWindSonic(const D3DXVECTOR3& position, uint8_t rings, float alpha_factor, double start_delay, float size)
    : CSkillEffect(kPassNone, start_delay),
      position(position),
      size(size),
      alpha(std::clamp(effect_int(alpha_factor * 255.0f), 0, 255)),
      rings(rings),
      second_sound(rings) {
    // The sounds are queued now, so the start delay has to be added by hand.
    for (int i = 0; i < 3; ++i) PlaySE("ef075b", 100, start_delay + 0.01 + 0.2 * i);
}

D3DCOLOR CWindSonic::Faded(int32_t alpha_of_255, D3DCOLOR rgb) const {
    return wind_detail::alpha_part(alpha, alpha_of_255, rgb);
}

bool CWindSonic::Update(double dt) {
    using namespace wind_detail;
    const double e = elapsed;
    if (swirls < 24) {
        // 24 swirls at a twentieth of the period run to about 1.2 periods, so the last few overlap
        // the hits.
        for (int n = TicksCrossed(e, dt, period / 20.0); n > 0 && swirls < 24; --n) {
            static_cast<void>(SpawnWindSwirl(position, 1.5f * size, 0.0f, Faded(200, 0x6464C8u), 5, period));
            ++swirls;
        }
    }
    // Nothing below runs until the charge is over.
    if (!Reached(e, period)) return true;
    // stage makes this a one-time step; it moves to 1 at once and then counts the flashes.
    if (stage == 0) {
        stage = 1;
        const float s2 = 2.0f * size;
        for (int n = 0; n < hits; ++n) {
            const double delay = 0.18 * n;
            SpawnBallHit(position, 0xC832C832u, s2, delay);
            SpawnBallSparks(position, 0x7864F064u, 0.15f, 1.1f * s2, 8, 0.6f, delay);
            for (int j = 0; j < 2; ++j) {
                CBillboard* circle = CreateBillboard("circle_11", position, 0.4, 1.2f * s2, 0x6464F064u, 5);
                // The first circle of the first hit has no delay and keeps the clock it was made
                // with.
                if (circle && 0.05 * j + delay > 0.0) circle->elapsed = -(0.05 * j + delay);
            }
        }
        if (hits >= 2)
            static_cast<void>(CreateBillboardSoft("circle_11", position, 0.7, 3.0f * size, Faded(150, 0x6464C8u), 5));
    }
    // Starting from stage 1, two flashes 0.2 s apart bring it to 3 and end the effect. The second
    // returns at once, so that frame releases no more rings.
    for (int n = TicksCrossed(e, dt, 0.2); n > 0 && stage < 3; --n) {
        static_cast<void>(CreateCylinderFlash(position, Faded(120, 0x64C832u), 3.0f * size, Faded(150, 0x6464C8u), 1.0f,
                                              0.6));  // a ring that cannot be built is left out
        static_cast<void>(CreateBillboardSoft("circle_11", position, 0.7, 1.8f * size, Faded(150, 0x6464C8u), 5));
        PlaySE("ef810", 100, 0.0);
        PlaySE("ef061", 100, 0.0);
        if (second_sound) PlaySE("ef044", 100, 0.0);
        if (++stage >= 3) return false;
    }
    if (rings) {
        for (int n = TicksCrossed(e, dt, 0.03); n > 0; --n) {
            for (int j = 0; j < 2; ++j) {
                const float elevation = r() * wind_detail::kTwoPi;
                const float azimuth = r() * wind_detail::kTwoPi;
                auto* ring = new CPrimitive(quad(position, 0.0f, 0.0f, Faded(200, 0x6464C8u), wind_detail::kWholeUV, 0.0f), 5,
                                            true, SphericalDirection(azimuth, elevation), 0.5);
                // Each tick sends out two rings in random directions, opening to 2 and 4 times the
                // size.
                const float to = (2.0f + 2.0f * static_cast<float>(j)) * size;
                static_cast<void>(AddPiece(ring, "wind_00",
                                           {{kTrackHalfSize, TrackLerp2, EaseLinear, {to, to}},
                                            {kTrackRotation, TrackLerp1, EaseLinear, {wind_detail::kTwoPi}},
                                            {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.8f}}},
                                           true));  // a refused ring is left out
            }
        }
    }
    return true;
}

CWindSonic* CreateWindSonic(const D3DXVECTOR3& position, float scale) {
    return new CWindSonic(position, 0, 1.0f, 0.0, scale * 1.3f);
}

CWindSonic* CreateWindSonicWithRings(const D3DXVECTOR3& position, float scale) {
    // The 1 switches on the stream of rings and also the extra sound at each flash, since the
    // constructor copies it to second_sound.
    auto* sonic = new CWindSonic(position, 1, 1.0f, 0.0, scale * 1.3f);
    PlaySE("ef933", 100, 0.0);
    PlaySE("ef810", 100, 0.0);
    return sonic;
}

}  // namespace efEffect
