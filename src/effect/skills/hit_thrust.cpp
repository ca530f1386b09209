/*
 * Plays a thrust as a timed effect that, frame by frame, adds short-lived cones, waves, tubes and
 * rings along one direction. Update counts the time marks crossed since the last frame and calls a
 * builder for each; a builder that cannot make its mesh returns false, and Update passes that on
 * to end the effect. The builders share the position, direction, size and colour scheme fixed at
 * construction. The free functions below start a thrust with its sounds, some adding rings,
 * streaks or lightning around it.
 */
#include "effect/skills/hit_thrust.h"

#include "effect/catalogue/effect_creators.h"
#include "effect/easing.h"
#include "effect/effect_sound.h"
#include "effect/skills/makers.h"
#include "effect/skills/spawners.h"
#include "effect/tracks.h"

#include "engine/xorshift.h"

#include <cmath>

namespace efEffect {
namespace hit_thrust_detail {

constexpr float kTwoPi = 6.2831855f;

// The D3DCOLOR fields are packed ARGB, while the float triples are red, green and blue from 0 to
// 255, which grade() divides by 255. The alphas of cone, wave and tube are replaced by grade(), so
// a wave alpha of 0 here does not hide it; the ring keeps its own alpha of 0x64.
struct scheme {
    D3DCOLOR cone;
    float cone_end[3];
    D3DCOLOR wave;
    float wave_end[3];
    D3DCOLOR tube;
    float tube_rgb[3];
    D3DCOLOR ring;
};
constexpr scheme kOrange{0xFFFF6446u, {200, 50, 50},   0x00C86432u, {255, 100, 70},
                         0xFFFF6446u, {200, 80, 50},   0x64C89664u};
constexpr scheme kBlue{0xFF87CDEBu, {50, 50, 200},     0x006464C8u, {30, 145, 255},
                       0xFF87CDEBu, {135, 205, 235},   0x646464C8u};

// The comparison is false for a NaN length and isfinite turns away an infinite one. Length 1 is
// not demanded, yet the builders multiply offsets by the vector: a direction of length 2 puts
// waves twice as far ahead.
bool usable(const D3DXVECTOR3& v) {
    const float length = D3DXVec3Length(&v);
    return length > 0.0f && std::isfinite(length);
}

// Expects an alpha of 0 to 255; higher bits would be lost in the shift.
D3DCOLOR with_alpha(D3DCOLOR c, uint32_t alpha) { return (alpha << 24) | (c & 0x00FFFFFFu); }

// A model of the thrust: its cylinder built, or deleted and null.
CEffectModel* model(double lifetime, const D3DXVECTOR3& at, const D3DXVECTOR3& scale, float rotation, D3DCOLOR colour,
                    const float (&uv)[4], UINT segments, float top, float bottom) {
    ModelParam param{};
    param.position = at;
    param.scale = scale;
    param.rotation = rotation;
    param.colour_a = param.colour_b = colour;
    for (int i = 0; i < 4; ++i) param.uv[i] = uv[i];
    auto* m = new CEffectModel(lifetime, param, 5);
    if (!m->model.CreateCylinder(segments, top, bottom)) {
        delete m;
        return nullptr;
    }
    return m;
}

// Vertex colours from `from` at the top ring to `to` at the bottom, both
// transparent (the alpha track gives the rings their alphas); the start
// alphas of the two ends.
void grade(CEffectModel* m, const float (&from)[3], const float (&to)[3], uint32_t alpha_a, uint32_t alpha_b) {
    // A failed lock leaves the model in its colour, which still draws.
    static_cast<void>(m->model.SetColorGradient(from[0] / 255.0f, from[1] / 255.0f, from[2] / 255.0f, 0.0f,
                                                to[0] / 255.0f, to[1] / 255.0f, to[2] / 255.0f, 0.0f, EaseLinear));
    // Only the alpha byte changes, so model() must have set the colours first: the orange cone's
    // 0xFFFF6446 with alpha 100 becomes 0x64FF6446.
    m->param.colour_a = with_alpha(m->param.colour_a, alpha_a);
    m->param.colour_b = with_alpha(m->param.colour_b, alpha_b);
}

void along(CEffectModel* m, const D3DXVECTOR3& direction) {
    m->axis = direction;
    m->up_axis = 1;
}

}  // namespace hit_thrust_detail

CHitThrust3::CHitThrust3(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, bool blue, float size)
    : position(position), direction(direction), size(size), blue(blue) {
    for (const char* name : {"ball_02", "explo_00", "circle_11", "effect06", "effect09"})
        static_cast<void>(resources.AddTexture(name));  // a missing one is left out
}

bool CHitThrust3::Cones() {
    const hit_thrust_detail::scheme& k = blue ? hit_thrust_detail::kBlue : hit_thrust_detail::kOrange;
    constexpr float uv[4] = {0.0f, 0.01f, 2.0f, 1.0f};
    constexpr float white[3] = {255.0f, 255.0f, 255.0f};
    for (int i = 0; i < 2; ++i) {
        // The offset of 2.25 does not grow with size; only the cone's width does.
        CEffectModel* cone = hit_thrust_detail::model(0.3, position - 2.25f * direction, D3DXVECTOR3(0.0f, 3.0f, 0.0f),
                                                      0.0f, k.cone, uv, 16, 0.1f, 1.4f);
        if (!cone) return false;
        TakeModelTexture(cone, "effect06");
        SetTrack(cone->scale_track, {kTrackPosition, TrackLerp3, EaseSqrt, {2.0f * size, 3.0f, 2.0f * size}});
        const float turn = RandomUnit() * 0.7853982f;
        // Each cone draws its own random turn of up to an eighth of a circle; the opposite signs
        // make the two drift apart instead of turning together.
        SetTrack(cone->rotation_track, {kTrackRotation, TrackLerp1, EaseLinear, {i == 0 ? turn : -turn}});
        SetTrack(cone->alpha_track, {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.3f}, {0.4f}});
        hit_thrust_detail::grade(cone, white, k.cone_end, 100, 100);
        hit_thrust_detail::along(cone, direction);
    }
    return true;
}

// The place and width come from the thrust's age when the wave is made. At size 0.5 and 0.175 s, p
// is 0.5, so the wave sits 0.75 ahead and starts from a width scale of 0. It opens to sqrt(0.5) ×
// 1, about 0.71. Waves made in the same frame share these values and differ only in their random
// rotation.
bool CHitThrust3::Wave() {
    const hit_thrust_detail::scheme& k = blue ? hit_thrust_detail::kBlue : hit_thrust_detail::kOrange;
    constexpr float uv[4] = {0.0f, 0.01f, 6.0f, 1.0f};
    constexpr float white[3] = {255.0f, 255.0f, 255.0f};
    // The last frame can overshoot 0.35 s; without the cap 1 - p would go negative and the square
    // root below would give NaN.
    const auto p = static_cast<float>(std::min(1.0, elapsed / 0.35));
    const float d = 3.0f * size * p;
    const float rotation = hit_thrust_detail::kTwoPi * RandomUnit();
    CEffectModel* wave =
        hit_thrust_detail::model(0.225, position + d * direction, D3DXVECTOR3(0.0f, 2.0f, 0.0f), rotation, k.wave, uv,
                                 20, 0.4f, 1.0f);
    if (!wave) return false;
    TakeModelTexture(wave, "effect06");
    const float w = std::sqrt(1.0f - p) * 2.0f * size;
    SetTrack(wave->scale_track, {kTrackPosition, TrackLerp3, EaseSqrt, {w, 2.0f, w}});
    SetTrack(wave->alpha_track, {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.35f}, {0.4f}});
    hit_thrust_detail::grade(wave, white, k.wave_end, 150, 100);
    hit_thrust_detail::along(wave, direction);
    return true;
}

// The tube trades width for length: at size 0.5 it starts 0.5 wide with no length and ends 3 long
// with no width. Its ring opens from nothing to a half size of 0.65 and lives 0.4 s, twice as long
// as the tube. Only a failed tube is reported; the outcome of adding the ring is ignored.
bool CHitThrust3::TubeAndRing() {
    const hit_thrust_detail::scheme& k = blue ? hit_thrust_detail::kBlue : hit_thrust_detail::kOrange;
    constexpr float uv[4] = {0.0f, 0.01f, 3.0f, 0.8f};
    const float rotation = hit_thrust_detail::kTwoPi * RandomUnit();
    CEffectModel* tube =
        hit_thrust_detail::model(0.2, position, D3DXVECTOR3(size, 0.0f, size), rotation, k.tube, uv, 16, 1.0f, 1.0f);
    if (!tube) return false;
    TakeModelTexture(tube, "effect01");
    SetTrack(tube->scale_track, {kTrackPosition, TrackLerp3, EaseSqrt, {0.0f, 6.0f * size, 0.0f}});
    SetTrack(tube->uv_track, {kTrackUV, TrackLerp4, EaseSqrt, {0.0f, 0.0f, 1.0f, 1.0f}});
    SetTrack(tube->alpha_track, {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.3f}, {0.6f}});
    hit_thrust_detail::grade(tube, k.tube_rgb, k.tube_rgb, 50, 100);
    hit_thrust_detail::along(tube, direction);

    BillboardParam param;
    const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    SetBillboardParam(&param, position, D3DXVECTOR2(0.0f, 0.0f), k.ring, whole, 0.0f);
    static_cast<void>(AddPiece(new CPrimitive(param, 5, true, direction, 0.4), "circle_11",
                               {{kTrackHalfSize, TrackLerp2, EaseSqrt, {1.3f * size, 1.3f * size}},
                                {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.3f}}},
                               true));  // the batcher owns it
    return true;
}

bool CHitThrust3::Update(double dt) {
    // Without a way to face, every piece would be turned onto nothing.
    const bool facing = hit_thrust_detail::usable(direction);
    // With the timelines' slack, as the ticks below count.
    const bool cones = Reached(elapsed, 0.005) && !Reached(elapsed - dt, 0.005);
    // True in just one frame, the one whose end has reached 0.005 s while its start had not: with
    // 0.016 s frames from 0, that is the first.
    if (cones && facing && !Cones()) return false;
    for (int n = TicksCrossed(elapsed, dt, 0.045); n > 0; --n)
        if (facing && !Wave()) return false;
    // The limit is tested before the loop, not inside it: with 3 made and three marks crossed in
    // one long frame, the count ends at 6. Marks also count when the direction is unusable, though
    // nothing is built for them.
    if (ring_count < 4) {
        for (int n = TicksCrossed(elapsed, dt, 0.035); n > 0; --n) {
            if (facing && !TubeAndRing()) return false;
            ++ring_count;
        }
    }
    return !Reached(elapsed, 0.35);
}

// Angle 0 points along +z and a quarter turn along +x. The result has length 1 for a finite angle,
// so it passes usable().
D3DXVECTOR3 HeadingDirection(float angle) {
    const double a = angle;
    return D3DXVECTOR3(static_cast<float>(std::sin(a)), 0.0f, static_cast<float>(std::cos(a)));
}

CHitThrust3* PlayHitThrust3(const D3DXVECTOR3& position, D3DXVECTOR3 direction, float scale, double delay) {
    auto* thrust = new CHitThrust3(position, direction, false, 0.5f * scale);
    thrust->elapsed = -delay;
    PlaySE("ef704", 100, delay);
    PlaySE("ef044", 100, delay);
    return thrust;
}

CHitThrust3* PlayHitThrust3AtAngle(const D3DXVECTOR3& position, float scale, float angle) {
    return PlayHitThrust3(position, HeadingDirection(angle), scale, 0.0);
}

void SpawnHitThrust3Blue(const D3DXVECTOR3& position, float scale, D3DXVECTOR3 direction) {
    // Only the rings need a direction to face; the streaks, the thrust and the sounds below are
    // started regardless.
    if (hit_thrust_detail::usable(direction)) {
        for (int i = 0; i < 2; ++i) {
            CPrimitive* ring = CreatePrimitiveFading("circle_11", position, 0.4, 2.0f * scale, 0x646464C8u, direction);
            // Creation can yield null, so the pointer is tested before the second ring is held
            // back.
            if (ring && i > 0)
                ring->elapsed = -0.08 * i;
        }
        static_cast<void>(CreatePrimitiveFading("circle_04", position, 0.4, 4.0f * scale, 0x64FFFFFFu, direction));
    }
    SpawnSparkStreakBurst(position, 0, scale);
    new CHitThrust3(position, direction, true, 0.5f * scale);  // left to the table
    for (const char* name : {"ef704", "ef933", "ef061", "ef806"}) PlaySE(name, 100, 0.0);
}

void SpawnHitThrust3BlueAtAngle(const D3DXVECTOR3& position, float scale, float angle) {
    SpawnHitThrust3Blue(position, scale, HeadingDirection(angle));
}

void SpawnThunderThrust(const D3DXVECTOR3& position, float scale, float angle) {
    EffectParam record;
    record.position = position;
    record.rotation.x = angle;
    record.scale = D3DXVECTOR3(0.3f * scale, 0.3f * scale, 0.3f * scale);
    record.value = EffectValue::FromFloat(2.0f * scale);
    EffectCreatorArgs args;
    args.ints[0] = 1;
    static_cast<void>(CreateEffectBy(EffectCreator::SpawnLightningBurst, record, args));  // a spawner keeps nothing
    SpawnHitThrust3BlueAtAngle(position, scale, angle);
}

// At scale 1, s is 0.35, so a streak is 0.84 to 1.365 long and between 0.2 and 2 percent of that
// wide.
void SpawnSparkStreakBurst(const D3DXVECTOR3& position, int32_t colour, float scale) {
    const float s = 0.35f * scale;
    // The top byte of the colour is dropped because each streak draws its own alpha. Black can
    // still be had by passing a nonzero top byte over a zero RGB.
    const D3DCOLOR rgb = colour == 0 ? 0x00FFFFFFu : static_cast<D3DCOLOR>(colour) & 0x00FFFFFFu;
    for (int i = 0; i < 24; ++i) {
        const double lifetime = 0.4 + 0.1 * EffectRandom();
        const float length = 1.5f * s * (1.6f + RandomUnit());
        const float angle = hit_thrust_detail::kTwoPi * RandomUnit();
        const float width = length * (0.002f + 0.018f * RandomUnit());
        const uint32_t alpha = 160u + dunvel::xor128_global().next() % 80u;
        const float slide = 2.7f + 0.5f * RandomUnit();
        // A negative age delays this streak by its own random amount, so the burst does not appear
        // all in one frame.
        if (CBillboard* streak = SpawnSparkStreak(position, (alpha << 24) | rgb, length, width, lifetime, angle, slide))
            streak->elapsed = -0.2 * EffectRandom();
    }
}

}  // namespace efEffect
