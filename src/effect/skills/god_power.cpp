/*
 * Plays a charge followed by a release along one direction. The constructor queues the charging
 * pulses at once, staggered by negative elapsed times, and Update then idles until release_time.
 * In the frame that crosses it, Release fires the burst and its sounds; from there Sparkle and
 * Funnel run at fixed rates until both counters reach their limits, which ends the effect. The
 * direction is normalised at construction, and the later steps depend on it having unit length.
 */
#include "effect/skills/god_power.h"

#include "effect/easing.h"
#include "effect/effect_sound.h"
#include "effect/skills/hit_thrust.h"
#include "effect/skills/thrust.h"
#include "effect/tracks.h"

namespace efEffect {
namespace god_power_detail {

constexpr float kWhole[4] = {0.0f, 0.0f, 1.0f, 1.0f};

D3DCOLOR with_alpha(D3DCOLOR c, uint32_t alpha) { return (alpha << 24) | (c & 0x00FFFFFFu); }

// A white "effect06" funnel opening backwards along `direction`, its first
// ring transparent; null (and the model deleted) when the mesh cannot be built.
CEffectModel* funnel(double lifetime, const D3DXVECTOR3& at, const D3DXVECTOR3& scale,
                     const D3DXVECTOR3& direction) {
    ModelParam param{};
    param.position = at;
    param.scale = scale;
    param.rotation = 0.0f;
    param.colour_a = param.colour_b = 0xFFFFFFFFu;
    param.uv[0] = 0.0f;
    param.uv[1] = 0.0f;
    param.uv[2] = 3.0f;
    param.uv[3] = 1.0f;
    auto* model = new CEffectModel(lifetime, param, 5);
    // The model is still owned here, so a failed mesh is deleted before returning null and callers
    // only need to test the pointer.
    if (!model->model.CreateCylinder(32, 1.2f, 0.6f)) {
        delete model;
        return nullptr;
    }
    TakeModelTexture(model, "effect06");
    SetTrack(model->alpha_track, {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.7f}});
    // Both colours start opaque white; only their alphas are replaced, by 0 at one end and 150 at
    // the other.
    model->param.colour_a = with_alpha(model->param.colour_a, 0);
    model->param.colour_b = with_alpha(model->param.colour_b, 150);
    model->axis = direction;
    model->up_axis = 1;
    return model;
}

}  // namespace god_power_detail

const D3DCOLOR CGodPower::kSparkleColours[12] = {0x64FFFFFFu, 0x6464FA14u, 0x6432C832u, 0x646464C8u,
                                                 0x643232C8u, 0x64643296u, 0x64969632u, 0x64C86432u,
                                                 0x64C85032u, 0x64C83232u, 0x64C86496u, 0x64FFFFFFu};

// Pulses start 0.15 s apart and release_time falls one step after the last start. Three pulses
// start at 0, 0.15 and 0.3 s and the release comes at 0.45 s, while the last pulse, living 0.3 s,
// is still fading.
CGodPower::CGodPower(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float size, int pulses)
    : release_time(0.15 * pulses), position(position), direction(direction), size(size) {
    // The parameter hides the member of the same name, so `this->` is needed to normalise the
    // stored copy; `d` below refers to that copy.
    D3DXVec3Normalize(&this->direction, &this->direction);
    const float s = size;
    const D3DXVECTOR3& d = this->direction;
    for (int i = 0; i < pulses; ++i) {
        CEffectModel* pulse = god_power_detail::funnel(0.3, position, D3DXVECTOR3(3.6f * s, -2.0f, 3.6f * s), d);
        if (!pulse) continue;
        const D3DXVECTOR3 ahead = position + 0.6f * s * d;
        SetTrack(pulse->position_track, {kTrackPosition, TrackLerp3, EaseSqrt, {ahead.x, ahead.y, ahead.z}});
        // The pulse narrows from 3.6 s to 0.6 s and stretches from 2 to 8 while moving ahead, so
        // it appears to gather to a point.
        SetTrack(pulse->scale_track, {kTrackPosition, TrackLerp3, EaseSqrt, {0.6f * s, -8.0f, 0.6f * s}});
        pulse->elapsed = -0.15 * i;
        PlaySE("ef109", 100, 0.15 * i);
        PlaySE("ef70z", 100, 0.15 * i);
    }
}

void CGodPower::Release() {
    SpawnSparkStreakBurst(position, 0, size);
    new CHitThrust2(position, direction, 1, 0.5f * size);  // left to the table
    for (const char* name : {"ef044", "ef048", "ef082", "ef703", "ef931", "ef933"}) PlaySE(name, 100, 0.0);
}

void CGodPower::Sparkle() {
    const float s = size;
    BillboardParam param;
    // The remainder walks the palette in order and starts again after the twelfth sparkle, keeping
    // the index inside the array.
    SetBillboardParam(&param, position, D3DXVECTOR2(s, s), kSparkleColours[sparkles_made % 12],
                      god_power_detail::kWhole, 0.0f);
    const D3DXVECTOR3 end = position + 5.0f * s * direction;
    static_cast<void>(AddPiece(new CBillboard(0.4, param, 5), "ball_02",
                               {{kTrackPosition, TrackLerp3, EaseLinear, {end.x, end.y, end.z}},
                                {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.7f}}},
                               false));  // refused: still counted
    ++sparkles_made;
}

void CGodPower::Funnel() {
    const float s = size;
    // A burst straight up starts at the point itself.
    const D3DXVECTOR3 start = direction.y == 1.0f ? position : position + 0.8f * s * direction;
    // The reverse of a charging pulse: it starts narrow and long, then widens sixfold and flattens
    // as it moves back to the position.
    if (CEffectModel* f = god_power_detail::funnel(0.4, start, D3DXVECTOR3(0.8f * s, -8.0f, 0.8f * s), direction)) {
        SetTrack(f->position_track, {kTrackPosition, TrackLerp3, EaseSquare, {position.x, position.y, position.z}});
        SetTrack(f->scale_track, {kTrackPosition, TrackLerp3, EaseSquare, {4.8f * s, -2.0f, 4.8f * s}});
    }
    // Counted even when no funnel was built, since Update would otherwise never reach its limit
    // and the effect would not end.
    ++funnels_made;
}

bool CGodPower::Update(double dt) {
    if (!Reached(elapsed, release_time)) return true;
    // The time before this frame had not reached the release yet, so this holds for one frame
    // only.
    if (!Reached(elapsed - dt, release_time)) Release();
    // Ticks are counted on the effect's whole clock, not from the release: about 50 sparkles and
    // 10 funnels a second. The counter test keeps a long frame from exceeding the limit.
    for (int n = TicksCrossed(elapsed, dt, 0.02); n > 0 && sparkles_made < kSparkles; --n) Sparkle();
    for (int n = TicksCrossed(elapsed, dt, 0.1); n > 0 && funnels_made < kFunnels; --n) Funnel();
    // Both limits have to be met, so the slower of the two series decides when the effect ends.
    return sparkles_made < kSparkles || funnels_made < kFunnels;
}

}  // namespace efEffect
