/*
 * Builds a blast along a floor line in two stages. SpawnLineBlast makes the rings, glows and
 * optional smoke in one call, staggering them with negative elapsed times, then creates a
 * CPellaSkill7 five reaches long on the same heading. That effect builds a rotation from the y
 * axis onto its direction, drops one flipped cone and plays its sounds as it is constructed. Its
 * Update then turns the time crossed into streaks and cone pairs, with cone_count both placing the
 * next pair and deciding when the effect ends.
 */
#include "effect/skills/line_blast.h"

#include "effect/easing.h"
#include "effect/effect_sound.h"
#include "effect/skills/fire_slots.h"
#include "effect/skills/makers.h"
#include "effect/tracks.h"

#include "engine/xorshift.h"
#include "field/geometry.h"

#include <cmath>

namespace efEffect {
namespace line_blast_detail {

constexpr float kTwoPi = 6.2831855f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};

D3DCOLOR with_alpha(D3DCOLOR c, uint32_t alpha) { return (alpha << 24) | (c & 0x00FFFFFFu); }

// A cone of the blast along `direction`, untracked; null (and deleted) when
// its mesh could not be built.
CEffectModel* cone(double lifetime, const D3DXVECTOR3& at, const D3DXVECTOR3& scale, float bottom_radius,
                   const D3DXVECTOR3& direction) {
    ModelParam param{};
    param.position = at;
    param.scale = scale;
    param.rotation = 0.0f;
    param.colour_a = param.colour_b = 0xFFFF6446u;
    param.uv[0] = 0.0f;
    param.uv[1] = 0.0f;
    param.uv[2] = 3.0f;  // the texture three times round
    param.uv[3] = 1.0f;
    auto* model = new CEffectModel(lifetime, param, 5);
    // The model is deleted here on failure, so a caller sees only null and must test for it before
    // setting tracks.
    if (!model->model.CreateCylinder(32, 1.2f, bottom_radius)) {
        delete model;
        return nullptr;
    }
    TakeModelTexture(model, "effect06");
    // Pale yellow at the wide end to red at the narrow one; the alpha track
    // gives the rings their alphas. A failed lock leaves the cone in its
    // colour, which still draws.
    static_cast<void>(model->model.SetColorGradient(1.0f, 0.9019608f, 0.7058824f, 0.0f, 0.7843138f, 0.1960784f,
                                                    0.1960784f, 0.0f, EaseLinear));
    // The base colours differ only in alpha: 0xFFFF6446 becomes 0x00FF6446 for colour_a and
    // 0x96FF6446 for colour_b, so one end of the cone is clear and the other partly opaque.
    model->param.colour_a = with_alpha(model->param.colour_a, 0);
    model->param.colour_b = with_alpha(model->param.colour_b, 0x96);
    model->axis = direction;
    model->up_axis = 1;
    model->z_enable = 0;
    return model;
}

}  // namespace line_blast_detail

CPellaSkill7::CPellaSkill7(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float size)
    : position(position), direction(direction), size(size) {
    D3DXVECTOR3 axis;
    float angle = 0.0f;
    // The orientation must be ready before the first Update, since Streak turns its local vectors
    // with it. For a direction of (0, 0, 1), local y lands on z and a local (cos a, 0, sin a)
    // lands in the x-y plane, square to the blast.
    static_cast<void>(dunvel::field::AxisAngleBetween(D3DXVECTOR3(0.0f, 1.0f, 0.0f), direction, &axis, &angle));
    D3DXMatrixRotationAxis(&orientation, &axis, angle);

    // The first line_blast_detail::cone is flipped along its axis; it stretches to twice its
    // length and thins to a line. One that cannot be built is left out.
    if (CEffectModel* first = line_blast_detail::cone(0.56, position + 0.5f * size * direction,
                                   D3DXVECTOR3(0.3f * size, -0.5f * size, 0.3f * size), 0.0f, direction)) {
        const D3DXVECTOR3 to = position + 2.0f * size * direction;
        SetTrack(first->position_track, {kTrackPosition, TrackLerp3, EaseSqrt, {to.x, to.y, to.z}});
        SetTrack(first->scale_track, {kTrackPosition, TrackLerp3, EaseSqrt, {0.0f, -2.0f * size, 0.0f}});
        SetTrack(first->alpha_track, {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.7f}});
    }
    for (const char* name : {"ef073", "ef044", "ef082", "ef703", "ef810", "ef933"}) PlaySE(name, 100, 0.0);
}

// Makes one thin quad just outside the first cone's starting radius k = 0.3 size and sends it
// forward, parallel to the blast. For a size of 30, k is 9; with draws from 0 to 1 it starts 9 to
// 10.8 from the axis, flies 18 to 27 ahead and lives 0.12 to 0.18 s.
void CPellaSkill7::Streak() {
    const float k = 0.3f * size;
    const double lifetime = (0.4 + 0.2 * EffectRandom()) * 0.3;
    const float w = (0.02f + 0.04f * RandomUnit()) * k;
    const float l = (0.8f + 0.8f * RandomUnit()) * k;
    const float f = 1.0f + 0.2f * RandomUnit();
    const float a = line_blast_detail::kTwoPi * RandomUnitBelowOne();
    const D3DXVECTOR3 across_local(std::cos(a), 0.0f, std::sin(a));
    D3DXVECTOR3 across;
    // The local vector has no y part, so once turned it stands square to the direction and the
    // streaks surround the blast line instead of lying on it.
    D3DXVec3TransformNormal(&across, &across_local, &orientation);
    const D3DXVECTOR3 start = position + across * f * k;

    BillboardParam param;
    SetBillboardParam(&param, start, D3DXVECTOR2(w, l), 0x78C86432u, line_blast_detail::kWholeUV, 0.0f);
    auto* streak = static_cast<CPrimitive*>(
        AddPiece(new CPrimitive(param, 5, false, D3DXVECTOR3(0.0f, 1.0f, 0.0f), lifetime), "effect06", {}, true));
    if (!streak) return;  // refused: its last draw is skipped
    const D3DXVECTOR3 up_local(0.0f, 1.0f, 0.0f);
    D3DXVECTOR3 along;
    D3DXVec3TransformNormal(&along, &up_local, &orientation);
    // The unit direction is scaled to length k, so g below counts in radii: half of 4 to 6 gives a
    // flight of 2 to 3 k.
    along *= k;
    const float g = 4.0f + 2.0f * RandomUnit();
    const D3DXVECTOR3 target = start + 0.5f * g * along;
    SetTrack(streak->tracks[kTrackPosition], {kTrackPosition, TrackLerp3, EaseLinear, {target.x, target.y, target.z}});
    SetTrack(streak->tracks[kTrackAlpha], {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.8f}});
    // Stretched along its flight and turned to face the camera.
    D3DXVECTOR3 flight = target - start;
    D3DXVec3Normalize(&flight, &flight);
    streak->axis = flight;
    streak->up_axis = 1;
    streak->camera_facing = 1;
}

// Adds one cone of the current pair, which starts ahead of its base and is drawn back onto it
// while it flares. For a size of 30, the first pair and a factor of 0.7, the base is 6 ahead and
// the cone starts at 18; its x and z scale grow from 4.2 to 25.2 while y goes from -5.6 to -1.4.
bool CPellaSkill7::Cone(float factor) {
    // Both cones of a pair read the same cone_count, because Update raises it only after the
    // second. The last pair, at count 9, is based 33 ahead for a size of 30.
    const D3DXVECTOR3 base = position + direction * static_cast<float>(cone_count + 2) * size / 10.0f;
    // The length does not follow the size.
    CEffectModel* model = line_blast_detail::cone(0.4, base + 0.4f * size * direction,
                               D3DXVECTOR3(0.2f * size * factor, -8.0f * factor, 0.2f * size * factor), 0.6f, direction);
    if (!model) return false;
    SetTrack(model->position_track, {kTrackPosition, TrackLerp3, EaseSqrt, {base.x, base.y, base.z}});
    SetTrack(model->scale_track,
             {kTrackPosition, TrackLerp3, EaseSqrt, {1.2f * size * factor, -2.0f * factor, 1.2f * size * factor}});
    SetTrack(model->alpha_track, {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.7f}});
    return true;
}

bool CPellaSkill7::Update(double dt) {
    // A long step catches up: crossing three marks makes three streaks. The streaks come before
    // the cones, so the step that ends the effect still adds its own.
    for (int n = TicksCrossed(elapsed, dt, 0.01); n > 0; --n) Streak();
    for (int n = TicksCrossed(elapsed, dt, 0.02); n > 0; --n) {
        for (const float factor : {0.7f, 0.35f}) {
            if (!Cone(factor)) return false;
        }
        // Returning from inside the loop drops any marks left over, so even one very long step
        // cannot make more than kConePairs pairs.
        if (++cone_count >= kConePairs) return false;
    }
    return true;
}

void SpawnLineBlast(const D3DXVECTOR3& position, bool with_smoke, float angle, float reach) {
    // Only an exact zero selects the default reach; other values pass through unchanged, and every
    // distance below scales with l.
    const float l = reach != 0.0f ? reach : 6.0f;
    const D3DXVECTOR3 way(std::sin(angle), 0.0f, std::cos(angle));

    for (int i = 0; i < 2; ++i) {
        CPrimitive* ring = CreatePrimitiveFading("circle_11", position, 0.4, 3.0f * l, 0x64FF6446u, way);
        // A negative elapsed holds the second ring back by 0.08 s. The test is needed because the
        // maker can answer null.
        if (ring && i > 0) ring->elapsed = -0.08;
    }
    static_cast<void>(CreatePrimitiveFading("circle_04", position, 0.4, 6.0f * l, 0x64FFFFFFu, way));  // the batcher owns it

    for (int i = 0; i < 256; ++i) {
        // The factor is 1/256, so t runs from 0 to 255/256 and stops just short of the far end.
        // With l at 6, glow 128 has t = 0.5 and is centred 15 along the line.
        const float t = static_cast<float>(i) * 0.00390625f;
        const D3DXVECTOR3 on_line = position + way * t * 5.0f * l;
        const float elevation = line_blast_detail::kTwoPi * RandomUnitBelowOne();
        const float azimuth = line_blast_detail::kTwoPi * RandomUnitBelowOne();
        const D3DXVECTOR3 d = SphereDirection(azimuth, elevation);
        // The square root pushes the glows outward: a draw of 0.25 gives half the full radius, not
        // a quarter. With l at 6 the radius reaches 10.2.
        const float r = std::sqrt(RandomUnit()) * l * 1.7f;
        const D3DXVECTOR3 p = on_line + d * r;
        const float s = 0.5f + 1.5f * RandomUnit();

        BillboardParam param;
        SetBillboardParam(&param, p, D3DXVECTOR2(0.5f * s, 0.5f * s), 0xC8C83232u, line_blast_detail::kWholeUV, 0.0f);
        if (CBillboard* glow = AddPiece(new CBillboard(0.3, param, 5), "ball_02", {}, false)) {
            const float rise = (0.6f + 1.8f * RandomUnit()) * s;
            const float heading = line_blast_detail::kTwoPi * RandomUnitBelowOne();
            const float drift = 2.0f * RandomUnit();
            const D3DXVECTOR3 to = p + D3DXVECTOR3(drift * std::cos(heading), rise, drift * std::sin(heading));
            SetTrack(glow->tracks[kTrackPosition], {kTrackPosition, TrackLerp3, EaseLinear, {to.x, to.y, to.z}});
            SetTrack(glow->tracks[kTrackHalfSize], {kTrackHalfSize, TrackLerp2, EaseSqrt, {s, s}});
            SetTrack(glow->tracks[kTrackAlpha], {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.7f}});
            // The glows light up along the line, each with a little jitter.
            glow->elapsed = RandomRange(0.0, -0.1) - 0.2 * t;
        }
        // This gives 32 puffs over the 256 steps. A puff shares the glow's point and line delay
        // but not its jitter, and it is made even when the glow was refused.
        if (with_smoke && i % 8 == 0)
            SpawnSmokeCloudPuff(p, 0xC8C85032u, l, 0.4, false, -0.2 * t, 5.0f, 5);
    }
    // The size is 30 for the default reach, which matches the length the glows cover.
    new CPellaSkill7(position, way, 5.0f * l);  // left to the table
}

}  // namespace efEffect
