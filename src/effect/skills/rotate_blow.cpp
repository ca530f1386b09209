/*
 * Runs a whirling blow as an emitter: the constructor makes the opening bands, flashes and smoke,
 * and Update then adds discs and streaks at fixed time steps until the blow is over. The emitter
 * holds only the blow's parameters and its clock; the pieces it makes run on their own lifetimes
 * and can outlast it. The tick counts come from the time crossed in a frame, so a long frame makes
 * several pieces at once. The free function adds rings and sounds round a blue blow.
 */
#include "effect/skills/rotate_blow.h"

#include "effect/easing.h"
#include "effect/effect_sound.h"
#include "effect/skills/makers.h"
#include "effect/skills/smoke.h"
#include "effect/skills/spawners.h"
#include "effect/skills/thrust.h"
#include "effect/tracks.h"

#include "engine/xorshift.h"

#include <algorithm>

namespace efEffect {
namespace rotate_blow_detail {

constexpr float kTwoPi = 6.2831855f;

// streak_rgb has a zero top byte because Streak ORs a random alpha into it; the other colours
// carry their own alpha.
struct scheme {
    D3DCOLOR band;
    D3DCOLOR flash_first;
    D3DCOLOR flash_last;
    D3DCOLOR streak_rgb;
};
constexpr scheme kOrange{0xC8C83232u, 0x64DC4B4Bu, 0x64964B64u, 0x00C84146u};
constexpr scheme kBlue{0xC83232C8u, 0x644B4BDCu, 0x64644B96u, 0x004641C8u};

// The mask clears the old alpha, or the OR would mix both values. alpha must be at most 255, as
// higher bits are shifted out.
D3DCOLOR with_alpha(D3DCOLOR c, uint32_t alpha) { return (alpha << 24) | (c & 0x00FFFFFFu); }

}  // namespace rotate_blow_detail

CRotateBlow::CRotateBlow(const D3DXVECTOR3& position, float scale, float radius, bool blue, double duration)
    : duration(duration),
      position(position),
      scale(scale),
      radius(radius),
      colour(blue ? rotate_blow_detail::kBlue.band : rotate_blow_detail::kOrange.band),
      blue(blue) {
    const rotate_blow_detail::scheme& k = blue ? rotate_blow_detail::kBlue : rotate_blow_detail::kOrange;
    for (int i = 0; i < 2; ++i) {
        ModelParam param{};
        param.position = position;
        // Height starts at the value the scale track ends on, so a band only widens: for radius 15
        // it stays 2.25 high while x and z go from 0 to 18.
        param.scale = D3DXVECTOR3(0.0f, 0.15f * radius, 0.0f);
        param.rotation = 0.0f;
        param.colour_a = param.colour_b = colour;
        param.uv[0] = 0.0f;
        param.uv[1] = 0.01f;
        param.uv[2] = 6.0f;
        param.uv[3] = 1.0f;
        CEffectModel* band = AddModelPiece(0.6, param, 5, "effect01",
                                           [](C3DModel& m) { return m.CreateCylinder(32, 1.2f, 0.65f); });
        if (!band) continue;  // left without a mesh
        SetTrack(band->scale_track,
                 {kTrackPosition, TrackLerp3, EaseLinear, {1.2f * radius, 0.15f * radius, 1.2f * radius}});
        SetTrack(band->alpha_track, {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.35f}});
        // The rate is 0.3π a second, so a band turns about 32 degrees in its 0.6 s.
        SetTrack(band->rotation_track, {kTrackRotation, TrackRate1, EaseLinear, {i == 0 ? 0.9424778f : -0.9424778f}});
        // Replaces the scheme's single alpha of 200, so that the band fades from one rim to the
        // other.
        band->param.colour_a = rotate_blow_detail::with_alpha(band->param.colour_a, 255);
        band->param.colour_b = rotate_blow_detail::with_alpha(band->param.colour_b, 50);
    }
    for (int i = 0; i < 2; ++i) {
        if (CEffectModel* flash = CreateCylinderFlashB(position + D3DXVECTOR3(0.0f, 0.1f, 0.0f), k.flash_first,
                                                       8.0f * scale, k.flash_last, 0.3f, 0.5);
            flash && i > 0)
            flash->elapsed = -0.05;
    }
    auto* smoke = new CSmoke(position + D3DXVECTOR3(0.0f, 0.8f * scale, 0.0f), 4.0f * scale, 0x50DCDCDCu, nullptr,
                             0.012, 1.0f, 0.0f);
    smoke->elapsed = 0.2;  // starts 0.2 s into its own timeline
}

void CRotateBlow::Disc(double progress) {
    const uint32_t k = dunvel::xor128_global().next() % 50u;
    // With progress 0.5 and radius 15 the disc made below sits 16 above position.
    const double lifetime = 0.35 + 0.15 * EffectRandom();
    const float end_size = (0.8f + 0.9f * RandomUnit()) * radius;
    const float spin = rotate_blow_detail::kTwoPi * RandomUnit();
    const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
    const D3DXVECTOR3 at = position + D3DXVECTOR3(0.0f, 1.0f + 2.0f * radius * static_cast<float>(progress), 0.0f);
    static_cast<void>(SpawnWindDisc(at, spin, ((100u + k) << 24) | 0x00FFFFFFu, &up, lifetime, 1.0f, end_size));
}

void CRotateBlow::Streak() {
    const rotate_blow_detail::scheme& k = blue ? rotate_blow_detail::kBlue : rotate_blow_detail::kOrange;
    const float a = 0.7f * scale;
    const double lifetime = 0.3 + 0.05 * EffectRandom();
    const float b = (1.6f + 0.99999988f * RandomUnit()) * 1.6f;
    const float u = RandomUnit();
    // Squaring favours upright streaks, and c drives both lean and length: u = 0.5 gives c = 0.25,
    // a lean of 9 degrees and a length factor of 0.9, while u = 1 gives 36 degrees and 0.6.
    const float c = u * u;
    const float length = (1.0f - 0.4f * c) * b * a;
    const float width = (0.002f + 0.018f * RandomUnit()) * length;
    const uint32_t alpha = 160u + dunvel::xor128_global().next() % 80u;
    // The low bit only picks the side to lean to.
    const float lean = (dunvel::xor128_global().next() & 1u) ? -0.62831855f : 0.62831855f;
    const float slide = 2.7f + 0.5f * RandomUnit();
    static_cast<void>(SpawnSparkStreak(position, (alpha << 24) | k.streak_rgb, length, width, lifetime, lean * c,
                                       slide));  // the batcher owns it
}

bool CRotateBlow::Update(double dt) {
    // elapsed already includes dt here, so this is the time at which the frame began.
    const double before = elapsed - dt;
    if (elapsed != 0.0) {
        const int n = TicksCrossed(elapsed, dt, 0.025);
        // Each tick gets its own progress, so the discs of one long frame are stacked in height
        // instead of coinciding. For a blow of 0.9 s and a frame begun at 0.225, tick 1 gives 0.25
        // / 0.9, about 0.28. The clamp holds a frame that overshoots the duration.
        for (int i = 0; i < n; ++i) Disc(std::clamp((before + 0.025 * i) / duration, 0.0, 1.0));
    }
    // With the timelines' slack, so that the frame reaching half the blow is its last.
    if (!Reached(before, 0.5 * duration)) {
        // The test uses the frame's beginning, so a frame that starts just before the half still
        // makes streaks for its whole length.
        for (int m = TicksCrossed(elapsed, dt, 0.01); m > 0; --m) Streak();
    }
    // Tested after the spawning, so the last frame still emits. A blow of 0.9 s ends at 0.6 s, as
    // long as its bands live.
    return !Reached(elapsed, duration - 0.3);
}

void SpawnRotateBlow(const D3DXVECTOR3& position, float scale) {
    const float s = scale;
    for (int i = 0; i < 2; ++i) {
        if (CPrimitive* ring = CreatePrimitiveFading("circle_11", position, 0.4, 3.75f * s, 0x646464C8u); ring && i > 0)
            ring->elapsed = -0.08 * i;
    }
    static_cast<void>(CreatePrimitiveFading("circle_04", position, 0.4, 7.5f * s, 0x64FFFFFFu));  // the batcher owns it
    // Scale and radius are separate sizes: at s = 15 the streaks and flashes are sized from 5, the
    // bands and discs from 15.
    new CRotateBlow(position, s / 3.0f, s, true, 0.9);  // left to the table
    for (const char* name : {"ef909", "ef933", "ef044", "ef703", "ef061", "ef810"}) PlaySE(name, 100, 0.0);
    PlaySE("ef810", 100, 0.3);
}

}  // namespace efEffect
