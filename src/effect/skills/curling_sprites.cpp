/*
 * Makes billboard effects that run by themselves once spawned. Each spawner loops over random
 * draws, hands a new piece to AddPiece with its fade, then adds the tracks for flight or turning
 * and sets a late start. When AddPiece returns null the loop goes on to the next piece.
 * SpawnTornado combines SpawnCurlingSprites, its own rings, SpawnWhirlwindColumn and sounds, while
 * SpawnRisingStreaks stands alone. No state is kept here between calls.
 */
#include "effect/skills/curling_sprites.h"

#include "effect/effect_sound.h"
#include "effect/skill_effect.h"
#include "effect/skills/afflictions.h"
#include "effect/tracks.h"

#include "engine/xorshift.h"

#include <cmath>

namespace efEffect {
namespace curling_sprites_detail {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;
constexpr float kWhole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
// The second quarter-row of the sprite sheet, one cell a piece.
constexpr float kCells[4][4] = {
    {0.0f, 0.25f, 0.25f, 0.5f}, {0.25f, 0.25f, 0.5f, 0.5f}, {0.5f, 0.25f, 0.75f, 0.5f}, {0.75f, 0.25f, 1.0f, 0.5f}};

// Winds the clock below zero, so a piece set to -0.3 has 0.3 s to run before its life starts. A
// null piece or a delay of zero or less changes nothing.
void late(CBillboard* piece, double seconds) {
    if (piece && seconds > 0.0) piece->elapsed = -seconds;
}

// The pieces appear over 0.6 s after the delay.
double spread(double delay) { return delay + 0.6 * (1.0 - EffectRandom()); }

}  // namespace curling_sprites_detail

// The three weights add up to 1: at p = 0.5 they are 0.25 for the base, 0.5 for a and 0.25 for b.
// Without an ease function p is the plain fraction of the lifetime.
bool TrackBezier3(float* out, const float* base, double elapsed, double lifetime, EaseFunction ease, const float* a,
                  const float* b) {
    const double u = elapsed / lifetime;
    const float p = ease ? ease(u) : static_cast<float>(u);
    const float q = 1.0f - p;
    for (int i = 0; i < 3; ++i) out[i] = q * q * base[i] + 2.0f * p * q * a[i] + p * p * b[i];
    return true;
}

void SpawnCurlingSprites(const D3DXVECTOR3& position, float size, float radius, float height, double life_factor,
                         double delay) {
    using namespace curling_sprites_detail;
    const D3DXVECTOR3& p = position;
    for (int i = 0; i < 30; ++i) {
        const double life = (0.8 + 0.4 * EffectRandom()) * life_factor;
        const float z = (0.8f + 0.4f * RandomUnit()) * size;
        const float rho = kTwoPi * RandomUnit();
        const auto cell = static_cast<size_t>(UniformIntXorshift(0, 2147483647) % 4);
        const float a = kTwoPi * RandomUnit();
        // Start, control and end points share this one direction, so each path stays in a single
        // upright plane through the centre.
        const D3DXVECTOR3 out(std::cos(a), 0.0f, std::sin(a));
        const float d0 = 0.5f * (0.9f + 0.2f * RandomUnit()) * radius;
        const D3DXVECTOR3 start = p + D3DXVECTOR3(d0 * out.x, (1.4f + 0.2f * RandomUnit()) * height, d0 * out.z);
        BillboardParam param;
        SetBillboardParam(&param, start, D3DXVECTOR2(z, z), 0xFFFFFFFFu, kCells[cell], rho);
        CBillboard* piece = AddPiece(new CBillboard(life, param, 2), "kyper0",
                                     {{kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.8f}}}, true);
        if (!piece) continue;
        // The control point lies at base height and pulls the path down. With start, control and
        // end at 1.5, 0 and 0.5 heights, the piece sinks to 0.375 at p = 0.75 and then climbs back
        // to 0.5.
        const D3DXVECTOR3 control = p + (0.8f + 0.4f * RandomUnit()) * radius * out;
        const D3DXVECTOR3 end =
            p + (1.3f + 0.4f * RandomUnit()) * radius * out + D3DXVECTOR3(0.0f, (0.4f + 0.2f * RandomUnit()) * height, 0.0f);
        SetTrack(piece->tracks[kTrackPosition], {kTrackPosition, TrackBezier3, EaseLinear,
                                                 {control.x, control.y, control.z}, {end.x, end.y, end.z}});
        // The target is an absolute angle, so it has to include the starting one; the turn itself
        // is at most a third of pi either way.
        const float turn = rho + (2.0f * RandomUnit() - 1.0f) * kPi / 3.0f;
        SetTrack(piece->tracks[kTrackRotation], {kTrackRotation, TrackLerp1, EaseLinear, {turn}});
        late(piece, spread(delay));
    }
}

void SpawnRisingStreaks(const D3DXVECTOR3& position, float size, float radius, double delay) {
    using namespace curling_sprites_detail;
    const D3DXVECTOR3& p = position;
    for (int i = 0; i < 30; ++i) {
        const float z = (0.7f + 0.7f * RandomUnit()) * size;
        const float reach = (0.9f + 0.1f * RandomUnit()) * radius;
        const float a = kTwoPi * RandomUnit();
        const D3DXVECTOR3 out(std::cos(a), 0.0f, std::sin(a));
        const D3DXVECTOR3 start = p + reach * out;
        BillboardParam param;
        SetBillboardParam(&param, start, D3DXVECTOR2(0.3f * z, 4.0f * z), 0x7864FA14u, kWhole, 0.0f);
        auto* streak = new CPrimitive(param, 5, false, D3DXVECTOR3(0.0f, 1.0f, 0.0f), 0.5);
        if (!AddPiece(streak, "ball_03", {{kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.8f}}}, true)) continue;
        // At radius 1 and reach 1 the flight goes 0.25 outwards and 3.2 to 4 up, less than 5
        // degrees off the vertical.
        const D3DXVECTOR3 end = p + 1.25f * reach * out + D3DXVECTOR3(0.0f, (3.2f + 0.8f * RandomUnit()) * radius, 0.0f);
        SetTrack(streak->tracks[kTrackPosition], {kTrackPosition, TrackLerp3, EaseLinear, {end.x, end.y, end.z}});
        // Along its line of flight, turned about it towards the camera; a
        // streak with no flight keeps the upright axis.
        const D3DXVECTOR3 flight = end - start;
        const float length = D3DXVec3Length(&flight);
        if (length > 0.0f && std::isfinite(length)) streak->axis = flight / length;
        streak->up_axis = 1;
        streak->camera_facing = 1;
        late(streak, spread(delay));
    }
}

void SpawnTornado(const D3DXVECTOR3& position, float scale) {
    using namespace curling_sprites_detail;
    const D3DXVECTOR3& p = position;
    const float s = scale;
    for (int i = 0; i < 3; ++i) {
        // The 0.1 step is not scaled: at scale 1 the swirls get 1, 1.1 and 1.2, at scale 0 still
        // 0, 0.1 and 0.2. They start 0.3 s apart.
        const float grow = s + 0.1f * static_cast<float>(i);
        SpawnCurlingSprites(p + D3DXVECTOR3(0.0f, 0.4f * s * static_cast<float>(i), 0.0f), 0.6f, 1.3f * grow, grow,
                            0.6, 0.3 * i);
    }
    const float column = 1.1f * s + 3.3f;
    for (int j = 0; j < 20; ++j) {
        // The fraction stops at 0.95, so at scale 1 the column is 4.4 high and the top rings sit
        // at 4.18.
        const float f = static_cast<float>(j) / 20.0f;
        const float q = (0.6f + 0.3f * RandomUnit()) * s;
        for (int e = 0; e < 2; ++e) {
            BillboardParam param;
            SetBillboardParam(&param, p + D3DXVECTOR3(0.0f, f * column, 0.0f), D3DXVECTOR2(q, q), 0x3CFFFFFFu, kWhole,
                              kTwoPi * RandomUnit());
            CBillboard* ring = AddPiece(new CPrimitive(param, 5, true, D3DXVECTOR3(0.0f, 1.0f, 0.0f), 0.5), "wind_00",
                                        {{kTrackHalfSize, TrackLerp2, EaseSqrt, {4.0f * q, 4.0f * q}},
                                         {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.6f}}},
                                        true);
            if (!ring) continue;
            const float rate = 0.5f + 0.5f * RandomUnit();
            const float sign = (dunvel::xor128_global().next() & 1u) ? 1.0f : -1.0f;
            SetTrack(ring->tracks[kTrackRotation], {kTrackRotation, TrackRate1, EaseLinear, {sign * rate}});
            // The last ring, j = 19 and e = 1, starts 0.95 + 0.3 = 1.25 s in.
            late(ring, j / 20.0 + 0.3 * e);
        }
    }
    SpawnWhirlwindColumn(p, s, column, 0.2);
    for (const char* name : {"ef073", "ef810", "ef098", "ef703"}) PlaySE(name, 100, 0.2);
}

}  // namespace efEffect
