/*
 * Builds the moment of a hit out of short-lived pieces, then keeps no hold on them. The spark,
 * smoke and ice spawners share one path: choose a colour set, turn degrees and mirror sign into
 * radians, let body() lay down streaks, flashes and sparks, then add the thunder, spiral or
 * shards, the rings and the sounds. A late start is a negative elapsed time or a delay argument,
 * so one call schedules a whole impact. Streak directions are worked out from the camera at spawn
 * time.
 */
#include "effect/skills/impacts.h"

#include "effect/catalogue/effect_creators.h"
#include "effect/easing.h"
#include "effect/effect_sound.h"
#include "effect/effect_step.h"
#include "effect/lightning.h"
#include "effect/skill_effect.h"
#include "effect/skills/knife.h"
#include "effect/skills/makers.h"
#include "effect/skills/spawners.h"
#include "effect/tracks.h"

#include "engine/graphic_services.h"
#include "field/geometry.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace efEffect {
namespace impacts_detail {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};

// One palette for a whole impact. streak colours the streaks and the bright flashes in body() and
// also the puffs of the smoke spiral, so a change to it shows in all three.
struct impact_colours {
    D3DCOLOR streak;
    D3DCOLOR flat_first;
    D3DCOLOR flat_last;  // and the rings
    D3DCOLOR burst;
};

constexpr impact_colours kSparkGreen{0xC832D732u, 0x506464C8u, 0x6432C832u, 0xC864FA14u};
constexpr impact_colours kSparkGold{0xC8A0A032u, 0x506464C8u, 0x64969632u, 0xC8FFD700u};
constexpr impact_colours kSmoke{0xC8DC4669u, 0x50DC4669u, 0x64C85032u, 0xC8C86432u};
constexpr impact_colours kSmokeCool{0xC86464C8u, 0x506464C8u, 0x643250C8u, 0xC83264C8u};
constexpr impact_colours kIce{0xC85046F0u, 0x506464C8u, 0x643232C8u, 0xC85A5AE6u};

// Turns an angle into a direction in the frame's x-y plane: 0 gives the frame's y axis, pi / 2 its
// x axis. TransformNormal ignores the matrix's translation, which a direction must not pick up.
D3DXVECTOR3 in_frame(const D3DXMATRIX& frame, float a) {
    const D3DXVECTOR3 local(std::sin(a), std::cos(a), 0.0f);
    D3DXVECTOR3 out;
    D3DXVec3TransformNormal(&out, &local, &frame);
    return out;
}

// Steps 1 to 4 of every impact: the streaks (when an angle is given) at
// `delay`, then the flat and bright flashes and the spark burst 0.1 s later.
void body(const D3DXVECTOR3& p, float s, std::optional<float> angle, float length, const impact_colours& c,
          double delay) {
    const double later = delay + 0.1;
    if (angle) {
        const float a = *angle;
        // v is 1.5 * s long, so the streak runs from length * v before the point to length * v
        // past it. With s = 1 and length = 3 that is 4.5 units on either side, crossed in 0.2 s.
        const D3DXVECTOR3 v = in_frame(CameraFrame(), a) * (1.5f * s);
        const D3DXVECTOR3 from = p - length * v;
        const D3DXVECTOR3 to = p + length * v;
        const float quarter[4] = {0.75f, 0.0f, 1.0f, 1.0f};
        for (int i = 0; i < 3; ++i) {
            BillboardParam param;
            SetBillboardParam(&param, from, D3DXVECTOR2(0.06f * s, 0.06f * s * length), c.streak, quarter, a);
            static_cast<void>(AddPiece(new CBillboard(0.2, param, 5), "spark_ball",
                                       {{kTrackPosition, TrackLerp3, EaseLinear, {to.x, to.y, to.z}},
                                        {kTrackHalfSize, TrackLerp2, EaseLinear, {0.4f * s, 2.0f * s * length}},
                                        {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.7f}}},
                                       false, 0.05 * i + delay));  // refused: skipped
        }
    }
    for (int i = 0; i < 2; ++i) {
        // A flash that comes back null is left out. With delay 0 the two open at 0.1 and 0.17 s.
        if (CEffectModel* flash = CreateCylinderFlash(p, c.flat_first, 2.0f * s, c.flat_last, 1.0f, 0.4))
            flash->elapsed = -(0.07 * i + later);
    }
    for (int j = 0; j < 2; ++j) {
        BillboardParam param;
        SetBillboardParam(&param, p, D3DXVECTOR2(0.0f, 0.0f), c.streak, kWholeUV, 0.0f);
        static_cast<void>(AddPiece(new CBillboard(0.2, param, 5), "hit1",
                                   {{kTrackHalfSize, TrackLerp2, EaseSqrt, {1.4f * s, 1.4f * s}},
                                    {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.7f}}},
                                   false, 0.05 * j + later));  // refused: skipped
    }
    SpawnHitSparkBurst(p, c.burst, 0.1f, 0.7f * s, 1.0, later);
}

// Step 6: two rings and a white one, from D + 0.1.
void rings(const D3DXVECTOR3& p, float s, D3DCOLOR colour, double delay) {
    const double later = delay + 0.1;
    for (int i = 0; i < 2; ++i) {
        if (CBillboard* ring = CreateBillboard("circle_11", p, 0.4, 2.8f * s, colour, 5))
            ring->elapsed = -(0.08 * i + later);
    }
    if (CBillboard* ring = CreateBillboard("circle_04", p, 0.4, 4.0f * s, 0x64FFFFFFu, 5)) ring->elapsed = -later;
}

// The lead sound of each group goes out at once whatever the delay; the others wait for the
// flashes. With delay 0.5, "ef909" plays now and "ef060" at 0.6 s. SpawnSparkImpact and
// SpawnSmokeImpact pass their rings flag as b, so the third group goes with the rings.
void spark_sounds(bool a, bool b, double delay) {
    const double later = delay + 0.1;
    PlaySE("ef909", 100, 0.0);
    PlaySE("ef060", 100, later);
    PlaySE("ef061", 100, later);
    if (a) {
        PlaySE("ef933", 100, 0.0);
        PlaySE("ef063", 100, later);
        PlaySE("ef064", 100, later);
    }
    if (b) {
        PlaySE("ef082", 100, 0.0);
        PlaySE("ef703", 100, later);
        PlaySE("ef704", 100, later);
    }
}

// start is a starting elapsed time, not a delay: a puff due in 0.35 s gets -0.35. The size goes in
// twice, as the record's scale and as values[0].
void smoke_cloud(const D3DXVECTOR3& p, D3DCOLOR colour, float size, double lifetime, double start, float spread,
                 int32_t pass) {
    EffectParam record;
    record.position = p;
    record.start = start;
    record.scale = D3DXVECTOR3(size, size, size);
    EffectCreatorArgs args;
    args.colours[0] = colour;
    args.values[0] = size;
    args.values[1] = static_cast<float>(lifetime);
    args.values[2] = spread;
    args.ints[0] = pass;
    args.ints[1] = 0;  // no depth test
    static_cast<void>(CreateEffectBy(EffectCreator::SpawnSmokeCloud, record, args));  // a spawner answers nothing
}

}  // namespace impacts_detail

D3DXMATRIX CameraFrame() {
    const auto& view = dunvel::graphic_services::d3d();
    D3DXVECTOR3 forward = view.at - view.eye;
    D3DXVec3Normalize(&forward, &forward);
    D3DXVECTOR3 up = view.up;
    D3DXVec3Normalize(&up, &up);
    D3DXMATRIX frame;
    dunvel::field::AlignMatrix(&frame, D3DXVECTOR3(0.0f, 0.0f, 1.0f), forward, D3DXVECTOR3(0.0f, 1.0f, 0.0f), up);
    return frame;
}

void SpawnSparkImpact(const D3DXVECTOR3& position, bool sounds_a, float scale, float degrees, float mirror,
                      float streak_length, float thunder, bool rings, int32_t variant, double delay) {
    const impacts_detail::impact_colours& c = variant == 3 ? impacts_detail::kSparkGreen : impacts_detail::kSparkGold;
    std::optional<float> angle;
    // An exact comparison is enough, as kNoStreak is a constant handed through untouched. The
    // empty optional then makes body() skip the streaks, and mirror and streak_length have no
    // effect.
    if (degrees != kNoStreak) angle = StrikeAngle(degrees, mirror);
    impacts_detail::body(position, scale, angle, streak_length, c, delay);
    // thunder acts as a switch; its size is not passed on. The two times differ by delay, so with
    // delay 0.5 the bolts begin between 0.5 and 0.8 s.
    if (thunder > 0.0f) SpawnThunderSparks(position, scale, delay + 0.1, 0.1);
    if (rings) impacts_detail::rings(position, scale, c.flat_last, delay);
    impacts_detail::spark_sounds(sounds_a, rings, delay);
}

void SpawnSparkBlast(const D3DXVECTOR3& position, float scale) {
    const float s = scale;
    SpawnSparkImpact(position, true, s, kNoStreak, kNoStreak, 3.0f, 2.0f * s, true, 4, 0.0);
    for (int i = 0; i < 2; ++i) {
        SpawnBallRing(position, 0xC8C86432u, 0.6f * s);
        SpawnCircleFlash(position, 0xF0C83232u, 0.6f * s, 2, 1.4f, 0.0);
        SpawnHitSparks(position, 0xF0C83232u, 0.72f * s, 12, 1.0f, 0.8, 0.0);
    }
    for (const char* name : {"sb005", "sb002", "sb006"}) PlaySE(name, 100, 0.0);
}

void SpawnSmokeImpact(const D3DXVECTOR3& position, bool sounds_a, float scale, float degrees, float mirror,
                      float streak_length, float spiral_length, bool rings, bool cool) {
    const impacts_detail::impact_colours& c = cool ? impacts_detail::kSmokeCool : impacts_detail::kSmoke;
    // kNoStreak is not looked for here: the smoke forms convert the angle and draw streaks in
    // every case.
    const float a = StrikeAngle(degrees, mirror);
    impacts_detail::body(position, scale, a, streak_length, c, 0.0);
    // The 0.1 starts the spiral with the flashes, and the streak's angle decides which way it
    // winds.
    if (spiral_length > 0.0f) SpawnSmokeSpiral(position, c.streak, scale, a, spiral_length, 0.1);
    if (rings) impacts_detail::rings(position, scale, c.flat_last, 0.0);
    impacts_detail::spark_sounds(sounds_a, rings, 0.0);
}

void SpawnSmokeImpactSmall(const D3DXVECTOR3& position, float scale, float degrees, float mirror) {
    SpawnSmokeImpact(position, false, scale, degrees, mirror, 1.0f, 0.0f, false, false);
}

void SpawnSmokeImpactMedium(const D3DXVECTOR3& position, float scale, float degrees, float mirror) {
    SpawnSmokeImpact(position, true, scale, degrees, mirror, 1.4f, 1.5f * scale, false, false);
}

void SpawnSmokeImpactLarge(const D3DXVECTOR3& position, float scale, float degrees, float mirror) {
    SpawnSmokeImpact(position, true, scale, degrees, mirror, 3.0f, 2.0f * scale, true, false);
}

void SpawnIceImpact(const D3DXVECTOR3& position, bool sounds_a, float scale, float degrees, float mirror,
                    float streak_length, float ice, bool rings) {
    impacts_detail::body(position, scale, StrikeAngle(degrees, mirror), streak_length, impacts_detail::kIce, 0.0);
    // Only the sign of ice counts. The shards get no delay, so some may fly before the flashes
    // open at 0.1 s.
    if (ice > 0.0f) SpawnIceShards(position, scale, 0.0);
    if (rings) impacts_detail::rings(position, scale, impacts_detail::kIce.flat_last, 0.0);
    PlaySE("ef909", 100, 0.0);
    PlaySE("ef376", 100, 0.0);
    if (sounds_a) {
        PlaySE("ef933", 100, 0.0);
        PlaySE("ef095", 100, 0.1);
    }
    if (rings) {
        PlaySE("ef082", 100, 0.0);
        PlaySE("ef703", 100, 0.1);
        PlaySE("ef806", 100, 0.1);
    }
}

void SpawnSmokeSpiral(const D3DXVECTOR3& position, D3DCOLOR colour, float scale, float angle, float length,
                      double delay) {
    // h picks the winding from the streak's world height. With a level camera, angle 0 points up,
    // so y is 1 and h is -1; a downward streak gives h = 1.
    const float h = impacts_detail::in_frame(CameraFrame(), angle).y < 0.0f ? 1.0f : -1.0f;
    const EffectView& view = GetEffectView();
    const D3DXVECTOR3 y_axis(0.0f, 1.0f, 0.0f);
    D3DXQUATERNION yaw, pitch, roll, turn;
    D3DXQuaternionRotationAxis(&yaw, &y_axis, view.yaw);
    D3DXQuaternionRotationAxis(&pitch, &view.right, view.pitch);
    D3DXQuaternionRotationAxis(&roll, &view.direction, view.roll);
    // The product applies its left factor first: yaw, then pitch, then roll. Rotations do not
    // commute, so another order would tilt the plane away from the view.
    D3DXQuaternionMultiply(&turn, &yaw, &pitch);
    D3DXQuaternionMultiply(&turn, &turn, &roll);
    D3DXMATRIX plane;
    D3DXMatrixRotationQuaternion(&plane, &turn);
    for (int i = 0; i < 40; ++i) {
        // f runs from 0 to 39 / 40 and drives radius, start and winding together. For i = 20,
        // length 2 and delay 0.1: radius 1, start at 0.35 s, arms turned by a quarter circle.
        const float f = static_cast<float>(i) / 40.0f;
        const float r = f * length;
        const double d = 0.5 * f + delay;
        for (int j = 0; j < 4; ++j) {
            // The arms sit a quarter circle apart and each sweeps almost half a circle by the last
            // ring. At i = 0 the radius is zero, so the four puffs share the point.
            const float b = h * f * impacts_detail::kPi + static_cast<float>(j) * impacts_detail::kPi / 2.0f;
            const D3DXVECTOR3 w = impacts_detail::in_frame(plane, b);
            impacts_detail::smoke_cloud(position + r * w, colour, 0.3f * scale, 0.3, -d, 5.0f, 5);
        }
    }
}

void SpawnIceShards(const D3DXVECTOR3& position, float scale, double delay) {
    const float s = scale;
    for (int i = 0; i < 12; ++i) {
        const float k = (0.15f + 0.15f * RandomUnit()) * s;
        const double lifetime = 0.4 + 0.1 * EffectRandom();
        const float spin = impacts_detail::kTwoPi * RandomUnit();
        BillboardParam param;
        SetBillboardParam(&param, position, D3DXVECTOR2(k, k), 0xC86464C8u, impacts_detail::kWholeUV, spin);
        CBillboard* shard = AddPiece(new CBillboard(lifetime, param, 5), "ice_01",
                                     {{kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.7f}}}, false);
        // A refused shard also skips the draws below, which shifts the random sequence for the
        // shards after it. That is why its target and start are set after creation.
        if (!shard) continue;
        const float b = impacts_detail::kTwoPi * RandomUnitBelowOne();
        const float e = 1.4f + 0.7f * RandomUnit();
        const D3DXVECTOR3 to = position + e * s * D3DXVECTOR3(std::sin(b), std::cos(b), 0.0f);
        SetTrack(shard->tracks[kTrackPosition], {kTrackPosition, TrackLerp3, EaseSqrt, {to.x, to.y, to.z}});
        shard->elapsed = -(0.2 * EffectRandom() + delay);
    }
}

void SpawnThunderSparks(const D3DXVECTOR3& position, float scale, double t1, double t2) {
    const float s = scale;
    // Clamped so that t1 before t2 cannot give a positive elapsed, which would start a bolt
    // partway through its life.
    const double wait = std::max(0.0, t1 - t2);
    for (int i = 0; i < 30; ++i) {
        const double lifetime = 0.15 + 0.1 * RandomUnit();
        const float jitter = (0.1f + 0.1f * RandomUnit()) * s;
        const float width = (0.04f + 0.04f * RandomUnit()) * s;
        // The angles are drawn into named values one by one. C++ does not fix the order in which
        // call arguments are evaluated, so drawing inside the SphereDirection call could swap
        // them.
        const float e_elevation = impacts_detail::kTwoPi * RandomUnitBelowOne();
        const float e_azimuth = impacts_detail::kTwoPi * RandomUnitBelowOne();
        const D3DXVECTOR3 end = position + 2.0f * s * SphereDirection(e_azimuth, e_elevation);
        const float m_elevation = impacts_detail::kTwoPi * RandomUnitBelowOne();
        const float m_azimuth = impacts_detail::kTwoPi * RandomUnitBelowOne();
        // q slides from s / 3 down to s / 4. For s = 1 the bolt's bend is pushed 0.33 to 0.25
        // units away from the midpoint of the straight line.
        const float q = s / 3.0f + RandomUnit() * (0.25f * s - s / 3.0f);
        const D3DXVECTOR3 bend = (position + end) * 0.5f + q * SphereDirection(m_azimuth, m_elevation);
        if (CLightningRun* bolt =
                CreateLightningRun("thunder_04", position, bend, end, width, jitter, 15, lifetime, 0.5f)) {
            bolt->z_enable = 0;
            bolt->elapsed = -(0.3 * EffectRandom() + wait);
        }
    }
}

}  // namespace efEffect
