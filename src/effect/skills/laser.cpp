/*
 * Builds two timed effects out of billboards, primitives and models: a beam that pulses at its
 * origin, and a staged dark blast. Each Update turns the time since the previous frame into counts
 * of ticks or one-off moments, makes the pieces due, and answers false once the effect is over.
 * The pieces then move and fade by the tracks given to them. Both effects rely on the caller
 * having added dt to elapsed before Update; CLastCurse adds it once more, which doubles its clock.
 */
#include "effect/skills/laser.h"

#include "effect/catalogue/catalogue_effects.h"
#include "effect/catalogue/shared_effects.h"
#include "effect/easing.h"
#include "effect/effect_light.h"
#include "effect/effect_sound.h"
#include "effect/skills/hit_thrust.h"
#include "effect/skills/makers.h"
#include "effect/tracks.h"

#include <cmath>

namespace efEffect {
namespace laser_detail {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kWhole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
constexpr D3DCOLOR kDark = 0xFF141450u;

// The frame's window (t - window, t] holds T, with the slack of the
// timelines: a time reached by summed steps is counted in exactly one frame.
bool holds(double t, double window, double T) { return Reached(t, T) && !Reached(t - window, T); }

// w and h go in as the half sizes that the kTrackHalfSize tracks start from, so a quad made with 0
// opens from nothing toward its track's target.
BillboardParam quad(const D3DXVECTOR3& at, float w, float h, D3DCOLOR colour, const float* uv = kWhole) {
    BillboardParam param;
    SetBillboardParam(&param, at, D3DXVECTOR2(w, h), colour, uv, 0.0f);
    return param;
}

// A screen quad of the curse in pass 2, depth test off.
CBillboard* curse_piece(const BillboardParam& param, double lifetime, const char* texture,
                        std::initializer_list<PieceTrack> tracks) {
    return AddPiece(new CBillboard(lifetime, param, 2), texture, tracks, false);
}

}  // namespace laser_detail

// Maps the share of a lifetime to a strength: 0.025 gives 0.5, 0.4 gives 1 and 0.85 gives 0.15 /
// 0.3 = 0.5. Nothing is clamped, so x outside 0 to 1 gives a negative strength.
float EaseRiseHoldFall(double x) {
    if (x < 0.05) return static_cast<float>(x / 0.05);
    if (x <= 0.7) return 1.0f;
    return static_cast<float>((1.0 - x) / 0.3);
}

// With a 2 s lifetime the rise takes 0.1 s and the fall starts at 1.8 s. CLaser::Update stops its
// pulses at the same 0.9, so a change here calls for one there.
float EaseRiseHoldFall10(double x) {
    if (x < 0.05) return static_cast<float>(x / 0.05);
    if (x <= 0.9) return 1.0f;
    return static_cast<float>((1.0 - x) / 0.1);
}

// ---- CLaser ----

CLaser::CLaser(const D3DXVECTOR3& origin, float width, double lifetime, float angle, float length)
    : lifetime(lifetime), origin(origin), direction(HeadingDirection(angle)), length(length), width(width) {
    // The last texture coordinate follows length over width, 2.5 for length 20 and width 2, so a
    // longer beam repeats the texture instead of stretching it. The width must not be 0.
    const float uv[4] = {0.75f, 0.0f, 1.0f, 0.25f * length / width};
    BillboardParam param = laser_detail::quad(origin, 0.0f, length, 0xFFFFFFFFu, uv);
    // The anchor puts the origin at one end of the quad, so the beam reaches out from it instead
    // of lying centred on it.
    param.anchor = D3DXVECTOR2(0.0f, 1.0f);
    auto* beam = static_cast<CPrimitive*>(
        AddPiece(new CPrimitive(param, 5, true, direction, lifetime), "beam_02",
                 {{kTrackHalfSize, TrackLerp2, EaseRiseHoldFall10, {0.5f * width, length}},
                  {kTrackUV, TrackRate4, EaseLinear, {0.0f, -5.0f, 0.0f, -5.0f}}},
                 true));
    if (beam) beam->camera_facing = 1;
}

// Both pieces live 0.3 s, and the ring stays even if the tube cannot be made. For width 2, v is
// 1.6 and the ring opens to a half size of 1.76.
void CLaser::Pulse() {
    const float v = 0.8f * width;
    auto* ring = static_cast<CPrimitive*>(
        AddPiece(new CPrimitive(laser_detail::quad(origin, 0.0f, 0.0f, 0x78C86432u), 5, true, direction, 0.3),
                 "circle_02",
                 {{kTrackHalfSize, TrackLerp2, EaseRoot4, {1.1f * v, 1.1f * v}},
                  {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.7f}}},
                 true));
    if (ring) ring->camera_facing = 1;

    const float r = RandomUnit() * laser_detail::kTwoPi;
    ModelParam param{};
    param.position = origin;
    param.scale = D3DXVECTOR3(0.7f * v, 4.0f * v, 0.7f * v);
    param.rotation = r;
    param.colour_a = param.colour_b = 0x64C86432u;
    param.uv[2] = 3.0f;
    param.uv[3] = 1.0f;
    CEffectModel* tube =
        AddModelPiece(0.3, param, 5, "effect09", [](C3DModel& m) { return m.CreateCylinder(12, 1.5f, 1.0f); });
    if (!tube) return;
    // The mask clears the alpha and keeps the other bytes, 0x64C86432 becoming 0x00C86432, in the
    // parameters and in the effect's own copy alike.
    tube->param.colour_a &= 0x00FFFFFFu;
    tube->colour_a &= 0x00FFFFFFu;
    // The scale runs from (0.7 v, 4 v, 0.7 v) to (v, 0, v): the tube gets wider while its height
    // shrinks to nothing, and it turns on by π/20, or 9 degrees.
    SetTrack(tube->scale_track, {kTrackPosition, TrackLerp3, EaseLinear, {v, 0.0f, v}});
    SetTrack(tube->rotation_track, {kTrackRotation, TrackLerp1, EaseLinear, {r + 0.15707964f}});
    SetTrack(tube->alpha_track, {kTrackAlpha, TrackFadeInOut, EaseSquare, {0.2f}, {0.6f}});
    tube->axis = direction;
    tube->up_axis = 1;
    tube->cull = 0;
}

bool CLaser::Update(double dt) {
    // elapsed already includes dt, so this is the clock at the end of the previous frame.
    const double t0 = elapsed - dt;
    const double last = 0.9 * lifetime;
    if (t0 < last) {
        // A long frame can cross several ticks. With lifetime 1, a frame from 0.82 to 1.02 crosses
        // four, but only i = 0 and 1 (0.82 and 0.87) stay within 0.9, so two pulses are made.
        const int n = TicksCrossed(elapsed, dt, 0.05);
        for (int i = 0; i < n; ++i) {
            if (t0 + 0.05 * i > last) break;
            Pulse();
        }
    }
    return !Reached(elapsed, lifetime);
}

// ---- CLastCurse ----

bool CLastCurse::Update(double dt) {
    namespace ld = laser_detail;
    // The curse runs at twice the frame's time.
    elapsed += dt;
    // The caller's dt and the one added above make the window 2 dt. The end at 6.5 is thus reached
    // after 3.25 s of frames.
    const double t = elapsed, window = 2.0 * dt, t0 = t - window;
    const float k = size;
    // Tested on the window's start, so the frame that passes 3 s still runs the gathering, and the
    // return at the end of this block keeps that frame from the blast's events.
    if (t0 < 3.0) {
        for (int n = TicksCrossed(t, window, 0.03); n > 0; --n) {
            const float elevation = RandomUnitBelowOne() * ld::kTwoPi;
            const float azimuth = RandomUnitBelowOne() * ld::kTwoPi;
            const D3DXVECTOR3 d = SphereDirection(elevation, azimuth);
            // Motes start 10 to 15 k from the centre in random directions, and their position
            // track ends on the centre.
            const float r = (RandomUnit() * 5.0f + 10.0f) * k;
            const double lifetime = EffectRandom() * 0.2 + 0.8;
            const float s = (RandomUnit() * 1.8f + 1.8f) * k;
            const D3DXVECTOR3& centre = position;
            static_cast<void>(ld::curse_piece(ld::quad(position + r * d, s, s, 0xC8141450u), lifetime, "ball_02",
                                              {{kTrackPosition, TrackLerp3, EaseSquare, {centre.x, centre.y, centre.z}},
                                               {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.9f}}}));
        }
        if (state == 0) {
            if (ld::holds(t, window, 0.5)) {
                for (const float g : {5.0f * k, 10.0f * k})
                    static_cast<void>(ld::curse_piece(ld::quad(position, 0.0f, 0.0f, ld::kDark), 4.2, "ball_03",
                                                      {{kTrackHalfSize, TrackLerp2, EaseSqrt, {g, g}},
                                                       {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.4f}, {0.9f}}}));
            }
            // Set before the streamer block is tested, so the frame that reaches 1 s goes straight
            // on to it.
            if (ld::holds(t, window, 1.0)) state = 1;
        }
        if (state == 1) {
            // Streamers get larger with time: for k = 1, f is 2.5 at 1 s and about 3.33 at 3 s.
            const float f = static_cast<float>(((t - 1.0) / 6.0 + k) * 2.5);
            // Doubling the ticks makes pairs; the parity of j then turns one streamer by -π and
            // the other by π.
            const int count = 2 * TicksCrossed(t, window, 0.3);
            for (int j = 0; j < count; ++j) {
                const float s = (RandomUnit() * 0.2f + 0.9f) * f;
                const double lifetime = EffectRandom() * 0.3 + 1.0;
                const D3DXVECTOR3 foot = position - D3DXVECTOR3(0.0f, 2.0f * k, 0.0f);
                BillboardParam param = ld::quad(foot, 0.5f * s, 0.0f, 0xC8141450u);
                // The anchor pins one edge at the foot, 2 k under the centre, so the growing half
                // height stretches the quad away from there and not both ways.
                param.anchor = D3DXVECTOR2(0.0f, -1.0f);
                const float turn = j % 2 == 0 ? -ld::kPi : ld::kPi;
                static_cast<void>(ld::curse_piece(param, lifetime, "ball_02",
                                                  {{kTrackHalfSize, TrackLerp2, EaseLinear, {1.25f * s, 5.0f * s}},
                                                   {kTrackRotation, TrackLerp1, EaseSqrt, {turn}},
                                                   {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.4f}, {0.9f}}}));
            }
        }
        if (ld::holds(t, window, 1.0) || ld::holds(t, window, 2.0))
            PlaySE("ef104", 100, 0.0);
        return true;
    }
    const auto at = [&](double when) { return ld::holds(t, window, when); };
    // At most one of these branches runs in a frame, and the end at 6.5 is tested only when no
    // event falls into the window.
    if (at(3.8) || at(3.9) || at(4.0)) {
        ModelParam param{};
        param.position = position;
        param.scale = D3DXVECTOR3(40.0f * k, 0.0f, 40.0f * k);
        // Both colours are the same dark blue, and only the alpha runs from opaque to 0. The
        // gradient below repeats the bytes 0x14, 0x14, 0x50 as 20, 20 and 80 over 255.
        param.colour_a = ld::kDark;
        param.colour_b = 0x00141450u;
        param.uv[2] = 8.0f;
        param.uv[3] = 1.0f;
        auto* ring = new CEffectModel(0.5, param, 2);
        // Texture, tracks and gradient are set only once the mesh exists. Without it the ring is
        // deleted here, while the sound still plays.
        if (ring->model.CreateCylinder(32, 0.3f, 1.0f)) {
            TakeModelTexture(ring, "effect06");
            SetTrack(ring->scale_track, {kTrackPosition, TrackLerp3, EaseSquare, {0.0f, 0.0f, 0.0f}});
            SetTrack(ring->alpha_track, {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.3f}, {1.0f}});
            // A failed lock leaves the ring in colour A, which still draws.
            static_cast<void>(ring->model.SetColorGradient(20.0f / 255.0f, 20.0f / 255.0f, 80.0f / 255.0f, 1.0f,
                                                           20.0f / 255.0f, 20.0f / 255.0f, 80.0f / 255.0f, 0.0f,
                                                           EaseLinear));
            ring->camera_facing = 1;
            ring->z_enable = 0;
        } else {
            delete ring;
        }
        PlaySE("ef082", 100, 0.0);
    } else if (at(4.5)) {
        // Two streaks with half heights k and 4 k keep their half width of 120 k while the height
        // closes to 0.
        for (const float h : {k, 4.0f * k})
            static_cast<void>(ld::curse_piece(ld::quad(position, 120.0f * k, h, ld::kDark), 2.0, "ball_02",
                                              {{kTrackHalfSize, TrackLerp2, EaseLinear, {120.0f * k, 0.0f}}}));
        static_cast<void>(ld::curse_piece(ld::quad(position, 15.0f * k, 15.0f * k, ld::kDark), 2.0, "ball_03",
                                          {{kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.2f}}}));
        static_cast<void>(ld::curse_piece(ld::quad(position, 30.0f * k, 30.0f * k, ld::kDark), 2.0, "ball_03",
                                          {{kTrackHalfSize, TrackLerp2, EaseLinear, {36.0f * k, 0.0f}}}));
        static_cast<void>(CreateBillboardSoft("circle_17", position, 0.6, 60.0f * k, 0xC8141450u, 2));
        static_cast<void>(CreateBillboardSoft("ring00", position, 2.0, 50.0f * k, 0x64000000u, 2));
        const D3DXVECTOR3 above = position + D3DXVECTOR3(0.0f, 5.0f * k, 0.0f);
        static_cast<void>(StartExplode(above, 0.0f, false, ld::kDark, 1, true, 3.0, 40.0f * k,
                                       10.0f * k));  // left to the table
        for (const char* name : {"ef929", "ef078", "ef079"}) PlaySE(name, 100, 0.0);
    } else if (at(5.5)) {
        static_cast<void>(CScreenFade::Create(0xFF000000u, 1.5, 0.333, 0.666));  // left to the table
    } else if (Reached(t, 6.5)) {
        return false;
    }
    return true;
}

}  // namespace efEffect
