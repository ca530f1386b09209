/*
 * Drops a picture onto a point and sets off a two-step impact, and separately lays out a grid of
 * bursts. The constructor starts the fall, and Update waits for the effect's clock to cross
 * fall_time, which is also the picture's lifetime, so the landing and the impact stay together.
 * SpawnGridBursts keeps no object: it makes everything in one call and spreads it out through
 * start delays.
 */
#include "effect/skills/morning_shot.h"

#include "effect/easing.h"
#include "effect/effect_sound.h"
#include "effect/skills/makers.h"
#include "effect/skills/spawners.h"
#include "effect/tracks.h"

namespace efEffect {
namespace morning_shot_detail {

constexpr float kWhole[4] = {0.0f, 0.0f, 1.0f, 1.0f};

// Accepts a null piece, and leaves the clock of the first piece in a row alone because its offset
// is zero.
void late(CBillboard* piece, double seconds) {
    if (piece && seconds > 0.0) piece->elapsed = -seconds;
}

}  // namespace morning_shot_detail

CMorningShot::CMorningShot(const D3DXVECTOR3& position, float size) : target(position), size(size) {
    BillboardParam param;
    SetBillboardParam(&param, target + D3DXVECTOR3(0.0f, 40.0f, 0.0f), D3DXVECTOR2(size, size), 0xFFFFFFFFu,
                      morning_shot_detail::kWhole, 0.0f);
    // Opaque and straight down at constant speed; gone at the moment of impact.
    static_cast<void>(AddPiece(new CBillboard(fall_time, param, 0), "frypan",
                               {{kTrackPosition, TrackLerp3, EaseLinear, {target.x, target.y, target.z}}},
                               true));  // the batcher owns it
}

// Takes the enlarged size k that Update works out, not the member size.
void CMorningShot::Burst(float k) const {
    SpawnBallRing(target, 0xC8C86432u, k);
    SpawnCircleFlash(target, 0xF0C83232u, k, 2, 1.4f, 0.0);
    SpawnHitSparks(target, 0xF0C83232u, 1.2f * k, 12, 1.0f, 0.8, 0.0);
}

bool CMorningShot::Update(double dt) {
    using morning_shot_detail::late;
    // Size 2 gives k 10, and so "circle_11" flashes of 22.
    const float k = 5.0f * size;
    if (Crossed(elapsed, dt, fall_time)) {
        for (int i = 0; i < 3; ++i)
            late(CreateBillboard("circle_11", target, 0.4, 2.2f * k, 0x50644BC8u, 5), 0.05 * i);
        for (int i = 0; i < 2; ++i)
            late(CreateBillboard("circle_04", target, 0.4, 2.6f * k, 0x50FFFFFFu, 5), 0.08 * i);
        Burst(k);
        for (const char* name : {"sb005", "sb001", "sb000", "sb006", "ef909", "ef044", "ef703"})
            PlaySE(name, 100, 0.0);
    }
    if (Crossed(elapsed, dt, fall_time + 0.12)) {
        Burst(k);
        return false;
    }
    return true;
}

void SpawnGridBursts(const D3DXVECTOR3& position, float scale) {
    struct point {
        int dx, dz, wave;
    };
    // Offsets count steps of 5 and wave counts steps of 0.1 s. The waves follow the distance from
    // the centre: 5, about 7.07, then 10.
    constexpr point grid[] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},  {0, -1, 0}, {1, -1, 1}, {-1, 1, 1},
                              {1, 1, 1},  {-1, -1, 1}, {2, 0, 2}, {-2, 0, 2}, {0, 2, 2},  {0, -2, 2}};
    const float s = scale;
    for (const point& g : grid) {
        const D3DXVECTOR3 q = position + D3DXVECTOR3(5.0f * static_cast<float>(g.dx), 0.0f, 5.0f * static_cast<float>(g.dz));
        const double delay = 0.1 * g.wave;
        SpawnBallBurst(q, 0xA0C85032u, s, 3.9269910f, 0xDCC85032u, 1.2f, true, delay);
        SpawnBallSparks(q, 0x8CC86432u, 0.15f, 1.1f * s, 8, 0.6, delay);
        SpawnCircleFlash(q, 0xDCC85032u, s, 1, 1.0f, delay);
    }
    // The sounds play once for the whole grid and do not follow the later waves.
    for (const char* name : {"ef044", "sb001", "sb022", "ef703"}) PlaySE(name, 100, 0.0);
}

}  // namespace efEffect
