/*
 * Composes one-shot fire and smoke scenes from many small pieces. Each spawner draws its random
 * values, creates pieces, gives them tracks and returns without keeping anything, so the pieces
 * play out on their own. Staggering comes from a negative elapsed or a delay, which is how one
 * call fills a second or more. The two small blasts share one helper, which also calls
 * SpawnFireBurst, and TrackHelix3 moves the smoke strands of the ring burst.
 */
#include "effect/skills/fire_bursts.h"

#include "effect/effect_sound.h"
#include "effect/effect_step.h"
#include "effect/skill_effect.h"
#include "effect/skills/fire_slots.h"
#include "effect/skills/fire_storm.h"
#include "effect/skills/makers.h"
#include "effect/skills/smoke.h"
#include "effect/skills/spawners.h"
#include "effect/tracks.h"

#include "engine/xorshift.h"
#include "field/geometry.h"

#include <cmath>

namespace efEffect {
namespace fire_bursts_detail {

constexpr float kTwoPi = 6.2831855f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};

BillboardParam quad(const D3DXVECTOR3& at, float size, D3DCOLOR colour, float rotation) {
    BillboardParam param;
    SetBillboardParam(&param, at, D3DXVECTOR2(size, size), colour, kWholeUV, rotation);
    return param;
}

// The common body of both small blasts; the sparks flag adds the hit sparks and one more sound.
// The parts are scaled from s by fixed factors, so their proportions hold at any size.
void blast(const D3DXVECTOR3& p, float s, bool sparks) {
    SpawnBallHit(p, 0xDCC83232u, s, 0.0);
    SpawnBallSparks(p, 0x8CC85032u, 0.15f, 1.1f * s, 8, 0.6, 0.0);
    if (sparks) SpawnHitSparks(p, 0xF0C83232u, 1.2f * s, 12, 0.5f, 0.8, 0.0);
    for (int i = 0; i < 2; ++i) {
        CBillboard* flash = CreateBillboard("circle_11", p, 0.4, 1.5f * 0.8f * s, 0x64C85032u, 5);
        // The second flash starts 0.05 s behind the first. The pointer is null if no flash was
        // made.
        if (flash && i > 0) flash->elapsed = -0.05 * i;
    }
    SpawnFireBurst(p, 0.6f * s);
    new CExplode(p, 0.8f * s, true, 0x00C85032u, -1, true, 0.4, 0.3f * s, 0.3f * s);  // left to the table
    for (const char* name : {"sb002", "sb005", "ef061"}) PlaySE(name, 100, 0.0);
    if (sparks) PlaySE("ef060", 100, 0.0);
}

// The rotation that turns the world's y axis towards the camera; none when
// the camera looks straight along the vertical.
D3DXMATRIX towards_camera() {
    D3DXMATRIX turn;
    D3DXMatrixIdentity(&turn);
    // Points from the scene back to the viewer. Looking along +z this is (0, 0, -1), and the
    // rotation then carries the point (0, 10, 0) to (0, 0, -10).
    const D3DXVECTOR3 back = -GetEffectView().direction;
    const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
    D3DXVECTOR3 cross;
    D3DXVec3Cross(&cross, &up, &back);
    // Parallel vectors have a zero cross product and so no rotation axis; the identity set above
    // is returned instead.
    if (D3DXVec3Length(&cross) < 1e-6f) return turn;
    D3DXVECTOR3 axis;
    float angle = 0.0f;
    static_cast<void>(dunvel::field::AxisAngleBetween(up, back, &axis, &angle));
    D3DXMatrixRotationAxis(&turn, &axis, angle);
    return turn;
}

}  // namespace fire_bursts_detail

// Winds a point round the vertical through base: a[0] is the starting angle, a[1] the radius and
// a[2] the height reached at the end. At the start the point is already a full radius away from
// base, not on it.
bool TrackHelix3(float* out, const float* base, double elapsed, double lifetime, EaseFunction ease, const float* a,
                 const float*) {
    const double u = elapsed / lifetime;
    float p = ease ? ease(u) : static_cast<float>(u);
    // Squaring makes the climb start slowly. Halfway through a linear ease p is 0.25, so the point
    // has turned 135° of its 540° and risen a quarter of the height.
    p *= p;
    const float angle = a[0] + 9.424778f * p;
    out[0] = base[0] + a[1] * std::sin(angle);
    out[1] = base[1] + a[2] * p;
    out[2] = base[2] + a[1] * std::cos(angle);
    return true;
}

void SpawnFireBurst(const D3DXVECTOR3& position, float size) {
    // size sets how far the glows fly, not how big they are; the quad size q below does not depend
    // on it.
    const float m = 1.4f * size;
    for (int i = 0; i < 20; ++i) {
        // The first ten glows have a q of 0.28 to 0.42, the last ten half that.
        const float g = i < 10 ? 1.0f : 0.5f;
        const float q = (1.4f + (2.1f - 1.4f) * RandomUnit()) * 0.4f * 0.5f * g;
        CBillboard* glow = AddPiece(new CBillboard(0.7 * 0.7, fire_bursts_detail::quad(position, q, 0xA0C85032u, 0.0f), 5), "ball_02", {},
                                    false);
        if (!glow) continue;  // refused: its draws are skipped
        // The sign merely mirrors a random direction. The distance is 1.2 to 1.8 × m, so with size
        // 1 a glow travels 1.68 to 2.52 units.
        const float d = (-1.2f - (1.8f - 1.2f) * RandomUnit()) * m;
        const float elevation = fire_bursts_detail::kTwoPi * RandomUnitBelowOne();
        const float azimuth = fire_bursts_detail::kTwoPi * RandomUnitBelowOne();
        const D3DXVECTOR3 to = position + d * SphereDirection(azimuth, elevation);
        SetTrack(glow->tracks[kTrackPosition], {kTrackPosition, TrackLerp3, EaseSqrt, {to.x, to.y, to.z}});
        SetTrack(glow->tracks[kTrackAlpha], {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.9f}});
        // Holds each glow back by up to 0.07 s so that they do not all start in the same frame.
        glow->elapsed = -(0.1 * 0.7 * EffectRandom());
    }
}

namespace fire_bursts {

// The twenty puffs share position, colour and time offset; here they differ in size alone, 8 to 12
// for a size of 10.
void SpawnSmokeBurst(const D3DXVECTOR3& position, float size, double lifetime, double start_base) {
    for (int i = 0; i < 20; ++i) {
        const float w = dunvel::random_float_range(0.8f, 1.2f);
        SpawnSmokeCloudPuff(position, 0xA0C85032u, w * size, lifetime, false, start_base - 0.4, 5.0f, 5);
    }
}

}  // namespace fire_bursts

// Shares its name with the six-argument blast of the barrage; the number of arguments decides
// which one a call reaches.
void SpawnFireBlast(const D3DXVECTOR3& position, float size) { fire_bursts_detail::blast(position, size, false); }

void SpawnFireBlastSparks(const D3DXVECTOR3& position, float size) {
    fire_bursts_detail::blast(position, size, true);
}

void SpawnMolotovStorm(const D3DXVECTOR3& position) {
    for (const char* name : {"ef063", "ef064", "ef704"}) PlaySE(name, 100, 0.0);
    static_cast<void>(StartMolotov(position, {0.5f, 10.0f, 15, 0x786464C8u, 0xF03232C8u, 3.5f, 3.5f, 0.03, 1.5},
                                   0.0));  // registered itself
    new CFireStorm(position, true, 1.6f);  // left to the table
}

// Plays in two stages: rings and smoke strands first, then from 0.6 s the fire, with its own
// sounds.
void SpawnFireRingBurst(const D3DXVECTOR3& position, float size) {
    const float s3 = 3.0f * size;
    for (int i = 0; i < 5; ++i) {
        ModelParam param{};
        param.position = position;
        param.scale = D3DXVECTOR3(s3, 0.0f, s3);
        param.rotation = 0.0f;
        param.colour_a = 0x50C85032u;
        param.colour_b = 0x78C83232u;
        param.uv[2] = 8.0f;
        param.uv[3] = 1.0f;
        // A flat annulus: the height is 0.
        CEffectModel* ring = AddModelPiece(0.7, param, 5, "effect06",
                                           [](C3DModel& m) { return m.CreateCylinder(32, 0.5f, 1.0f); });
        if (!ring) continue;
        // The target scale is 0, so the rings close in on the centre: with size 10 they shrink
        // from 30 to nothing.
        SetTrack(ring->scale_track, {kTrackPosition, TrackLerp3, EaseLinear, {0.0f, 0.0f, 0.0f}});
        SetTrack(ring->alpha_track, {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.4f}, {0.9f}});
        // A failed lock leaves the ring in its colour, which still draws.
        static_cast<void>(ring->model.SetColorGradient(200.0f / 255.0f, 80.0f / 255.0f, 50.0f / 255.0f,
                                                       80.0f / 255.0f, 200.0f / 255.0f, 50.0f / 255.0f,
                                                       50.0f / 255.0f, 120.0f / 255.0f, EaseLinear));
        // Rings follow at 0.1 s intervals; the fifth starts at 0.4 s and is gone at 1.1 s.
        ring->elapsed = -0.1 * i;
    }
    // Three strands a third of a turn apart. The twenty puffs of a strand take the same path 0.02
    // s after one another, which draws the spiral; the last starts at 0.68 s.
    for (int g = 0; g < 3; ++g) {
        for (int j = 0; j < 20; ++j) {
            const float s = (0.3f + 0.15f * RandomUnit()) * size;
            const float rotation = fire_bursts_detail::kTwoPi * RandomUnit();
            static_cast<void>(AddPiece(
                new CBillboard(0.8, fire_bursts_detail::quad(position, s, 0x64C85032u, rotation), 5), "smoke_00",
                {{kTrackPosition, TrackHelix3, EaseLinear, {2.0943952f * static_cast<float>(g), 0.9f * size, 5.0f * size}},
                 {kTrackHalfSize, TrackLerp2, EaseSqrt, {1.5f * s, 1.5f * s}},
                 {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.15f}, {0.7f}}},
                true, 0.3 + 0.02 * j));  // the batcher owns it
        }
    }
    PlaySE("ef048", 100, 0.0);
    PlaySE("ef075", 100, 0.0);
    // These sounds, the molotov and the storm below share the 0.6 s delay; change all three
    // together.
    for (const char* name : {"ef063", "ef064", "ef704"}) PlaySE(name, 100, 0.6);
    // At size 8 the factors give 3.5 here and 1.6 for the storm, the same measures as in
    // SpawnMolotovStorm.
    static_cast<void>(StartMolotov(position,
                                   {0.5f, 10.0f, 15, 0xA0C85032u, 0xC8F0321Fu, 0.4375f * size, 0.4375f * size, 0.03, 1.5},
                                   0.6));  // registered itself
    auto* storm = new CFireStorm(position, false, 0.2f * size);
    storm->elapsed = -0.6;
}

void SpawnSmokeScreen(const D3DXVECTOR3& position) {
    new CSmokeBall(position, 1.0);  // left to the table
    // Taken once for all 600 puffs, so the screen faces the camera as it stood at the call and
    // does not turn with it later.
    const D3DXMATRIX turn = fire_bursts_detail::towards_camera();
    for (int k = 0; k < 200; ++k) {
        // Later steps reach further out with larger puffs: k = 50 gives f = 0.25, a reach of 15
        // and a factor of 1.25. As they also start later, the screen grows outwards.
        const float f = static_cast<float>(k) / 200.0f;
        const float reach = 30.0f * std::sqrt(f);
        const float m = 1.0f + f;
        for (int n = 0; n < 3; ++n) {
            const float a = fire_bursts_detail::kTwoPi * RandomUnitBelowOne();
            const float r = RandomUnit() * reach;
            // A disc lying flat 10 units up the y axis; the rotation stands it up to face the
            // viewer, 10 units nearer than position.
            const D3DXVECTOR3 local(r * std::cos(a), 10.0f, r * std::sin(a));
            D3DXVECTOR3 offset;
            D3DXVec3TransformCoord(&offset, &local, &turn);
            // Gives 140 to 199, which stays within the alpha byte when shifted.
            const uint32_t alpha = 140u + dunvel::xor128_global().next() % 60u;
            const D3DCOLOR colour = (k % 2 == 0 ? 0xB4B4B4u : 0xF0F0F0u) | (alpha << 24);
            const float s = (0.4f + 0.2f * RandomUnit()) * 5.0f * m;
            const float q = fire_bursts_detail::kTwoPi * RandomUnit();
            const double lifetime = (0.8 + 0.4 * EffectRandom()) / 0.7;
            CBillboard* puff =
                AddPiece(new CBillboard(lifetime, fire_bursts_detail::quad(position + offset, s, colour, q), 2), "smoke_00", {}, false);
            if (!puff) continue;  // refused: its draws are skipped
            // Unseen until its first update gives it its alpha.
            puff->colour &= 0x00FFFFFFu;
            const float speed = 5.0f * (0.75f + 0.5f * RandomUnit());
            const float b = fire_bursts_detail::kTwoPi * RandomUnit();
            const float lift = 15.0f * RandomUnit();
            // Between -45° and +45°. It is added to q below because the track takes the final
            // rotation, not a change.
            const float turn_by = 1.5707964f * RandomUnit() - 0.7853982f;
            // There is no upward speed at first; the lift is in the second group, as an
            // acceleration of 0 to 15, so puffs drift sideways and then rise more and more.
            SetTrack(puff->tracks[kTrackPosition], {kTrackPosition, TrackBallistic3, EaseLinear,
                                                    {speed * std::cos(b), 0.0f, speed * std::sin(b)},
                                                    {0.0f, lift, 0.0f}});
            SetTrack(puff->tracks[kTrackHalfSize], {kTrackHalfSize, TrackLerp2, EaseLinear, {2.4f * s, 2.4f * s}});
            SetTrack(puff->tracks[kTrackRotation], {kTrackRotation, TrackLerp1, EaseLinear, {q + turn_by}});
            SetTrack(puff->tracks[kTrackAlpha], {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.7f}});
            // Starts run from 0.5 s for k = 0 to 1.495 s for k = 199. With lifetimes of 1.14 to
            // 1.71 s the last puff is gone after about 3.2 s.
            puff->elapsed = -(0.5 + 0.005 * k);
        }
    }
}

}  // namespace efEffect
