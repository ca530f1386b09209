/*
 * Makes rain out of separate drops, launched a few at a time by a timer effect. CCurseRain::Update
 * turns the time of the frame into a number of launches and picks a landing point for each;
 * SpawnCurseDrop builds the streak and the splash pieces in one go, the latter delayed until the
 * streak lands. The drops keep no link to the rain, so they run on when it ends. CreateCurseRain
 * schedules the sounds up front to match the fall time.
 */
#include "effect/skills/curse_rain.h"

#include "effect/easing.h"
#include "effect/effect_sound.h"
#include "effect/skills/paper_summon.h"
#include "effect/tracks.h"

#include "engine/xorshift.h"

#include <algorithm>
#include <cmath>

namespace efEffect {
namespace curse_rain_detail {

constexpr float kTwoPi = 6.2831855f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};
const D3DXVECTOR3 kUp(0.0f, 1.0f, 0.0f);

BillboardParam quad(const D3DXVECTOR3& at, float w, float h, D3DCOLOR colour, float rotation = 0.0f) {
    BillboardParam param;
    SetBillboardParam(&param, at, D3DXVECTOR2(w, h), colour, kWholeUV, rotation);
    return param;
}

PieceTrack fade(float in, float out) { return {kTrackAlpha, TrackFadeInOut, EaseLinear, {in}, {out}}; }

}  // namespace curse_rain_detail

CCurseRain::CCurseRain(const D3DXVECTOR3& centre, float size) : centre(centre), size(size) {}

bool CCurseRain::Update(double dt) {
    using namespace curse_rain_detail;
    // At 60 frames a second a frame spans about 5.8 intervals, so several drops start together; a
    // longer frame starts more.
    const int n = TicksCrossed(elapsed, dt, kDropInterval);
    for (int i = 0; i < n; ++i) {
        const float theta = kTwoPi * RandomUnitBelowOne();
        // The square root spreads the drops evenly over the area: a draw of 0.25 gives 11, and the
        // inner half of the radius holds a quarter of the disc.
        const float rho = 22.0f * std::sqrt(RandomUnit());
        const D3DXVECTOR3 q = centre + D3DXVECTOR3(rho * std::cos(theta), 0.0f, rho * std::sin(theta));
        SpawnCurseDrop(q, 30.0f, 10.0f * size, kFallAngle, 0.75, 0.0);
        // Leaves in the middle of a frame when the count is full, dropping its remaining launches,
        // so the total is exact.
        if (++drops >= kDrops) return false;
    }
    return true;
}

void CreateCurseRain(const D3DXVECTOR3& position, float scale) {
    new CCurseRain(position, scale);  // the table owns it
    PlaySE("ef940", 100, 0.0);
    for (const double at : {0.0, 1.0, 2.0}) PlaySE("ef077", 100, at);
    for (const double at : {0.75, 1.25, 1.75, 2.25, 2.75}) PlaySE("ef807z", 100, at);
    for (int i = 0; i < 40; ++i) {
        // Runs from the first landing at 0.75 s to the last at about 2.75 s; the two sounds share
        // each moment.
        const double at = 0.75 + 2.0 * EffectRandom();
        PlaySE("ef703", 100, at);
        PlaySE("ef704", 100, at);
    }
}

void SpawnCurseDrop(const D3DXVECTOR3& q, float fall, float drop_size, float angle, double fall_time, double delay) {
    using namespace curse_rain_detail;
    const float s = drop_size;
    // At the rain's angle this is about (-0.31, -0.95, 0), so with a fall of 30 the streak starts
    // 9.3 towards +x and 28.5 above q.
    const D3DXVECTOR3 d(std::cos(angle), std::sin(angle), 0.0f);

    const float t = (0.04f + 0.02f * RandomUnit()) * s;
    const float h = (0.8f + 0.4f * RandomUnit()) * s;
    // Begins without height, then stretches to h and narrows to a third while it falls; its
    // lifetime is the fall time, so it ends as it reaches q.
    auto* streak = new CPrimitive(quad(q - fall * d, t, 0.0f, 0xC8000000u), 2, false, kUp, fall_time);
    if (CBillboard* taken = AddPiece(streak, "hit2",
                                     {{kTrackHalfSize, TrackLerp2, EaseLinear, {t / 3.0f, h}},
                                      {kTrackPosition, TrackLerp3, EaseLinear, {q.x, q.y, q.z}}, fade(0.0f, 0.8f)},
                                     false, delay)) {
        // Along its line of fall, turned about it to the camera.
        auto* along = static_cast<CPrimitive*>(taken);
        along->axis = -d;
        along->up_axis = 1;
        along->camera_facing = 1;
    }

    const double landing = fall_time + delay;
    for (int i = 0; i < 6; ++i) {
        const float r = (0.1f + 0.05f * RandomUnit()) * s;
        CBillboard* ring = AddPiece(new CPrimitive(quad(q, r, r, 0x32000000u, kTwoPi * RandomUnit()), 2, true, kUp, 0.5),
                                    "wind_00", {{kTrackHalfSize, TrackLerp2, EaseSqrt, {4.0f * r, 4.0f * r}}}, true,
                                    landing);
        if (!ring) continue;
        const float rate = 0.5f + 0.5f * RandomUnit();
        const float sign = (dunvel::xor128_global().next() & 1u) ? 1.0f : -1.0f;
        SetTrack(ring->tracks[kTrackRotation], {kTrackRotation, TrackRate1, EaseLinear, {sign * rate}});
        SetTrack(ring->tracks[kTrackAlpha], fade(0.2f, 0.6f));
    }

    const float w = (0.02f + 0.01f * RandomUnit()) * s;
    for (int i = 0; i < 4; ++i) {
        const float elevation = kTwoPi * RandomUnitBelowOne();
        const float azimuth = kTwoPi * RandomUnitBelowOne();
        const D3DXVECTOR3 dir = DirectionFromAngles(azimuth, elevation);
        const float r = 0.12f * s * (1.0f - 0.8f * RandomUnit());
        const D3DXVECTOR3 o = r * dir;
        const float z = (0.3f + 0.6f * RandomUnit()) * w;
        const auto alpha =
            static_cast<uint32_t>(std::min(255, static_cast<int>((0.7f + 0.6f * RandomUnit()) * 100.0f)));
        const double lifetime = 0.4 + 0.2 * EffectRandom();
        CBillboard* splash = AddPiece(new CBillboard(lifetime, quad(q + o, z, z, alpha << 24), 2), "ball_03", {}, true,
                                      landing);
        if (!splash) continue;
        const float u1 = RandomUnit();
        const float u2 = RandomUnit();
        // x and z share u1, which keeps the splash on its own bearing; the lift and the downward
        // pull both grow with the drop size.
        SetTrack(splash->tracks[kTrackPosition],
                 {kTrackPosition, TrackBallistic3, EaseLinear,
                  {(1.0f + u1) * o.x, o.y + (1.0f + u2) * 0.8f * s, (1.0f + u1) * o.z}, {0.0f, -1.6f * s, 0.0f}});
        SetTrack(splash->tracks[kTrackAlpha], fade(0.0f, 0.7f));
    }

    struct Tube {
        D3DCOLOR colour;
        float radius, height, first_ring;
    };
    // Two shapes, narrow and tall or wider and low, each made at alpha 50 and again at alpha 6.
    // For a drop size of 10 they are 0.4 by 8 and 0.5 by 4.
    for (const Tube& tube : {Tube{0x32000000u, 0.04f, 0.8f, 1.0f}, Tube{0x32000000u, 0.05f, 0.4f, 2.0f},
                             Tube{0x06000000u, 0.04f, 0.8f, 1.0f}, Tube{0x06000000u, 0.05f, 0.4f, 2.0f}})
        static_cast<void>(CreateHopCylinder(q, tube.colour, tube.radius * s, tube.height * s, tube.first_ring, 2, 0.4,
                                            landing));  // registered itself
}

}  // namespace efEffect
