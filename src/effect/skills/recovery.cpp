/*
 * Builds the recovery signs out of many short-lived pieces. The effect classes are clocks: their
 * Update turns the frame's time into a number of ticks, spawns pieces for each tick and returns
 * false once the sign is over, while pieces already handed over play out their own lifetimes.
 * Movement, growth, turning and fading are given to a piece as tracks just after AddPiece, and
 * only if it returned a piece. A negative elapsed time is the common way to start a piece or a
 * whole effect late. The free functions compose these effects and bursts and keep no pointer to
 * them.
 */
#include "effect/skills/recovery.h"

#include "effect/easing.h"
#include "effect/effect_sound.h"
#include "effect/skills/emitters.h"
#include "effect/skills/glaciation.h"
#include "effect/skills/particles.h"
#include "effect/tracks.h"

#include "device/d3d_app.h"
#include "engine/xorshift.h"
#include "field/geometry.h"

#include <algorithm>
#include <cmath>

namespace efEffect {
namespace recovery_detail {

// The frame that reaches t, with the slack of Reached on both sides: the
// elapsed time less the frame's step can differ from the last frame's
// elapsed time in its last bit.
bool crossed(double elapsed, double dt, double t) { return Reached(elapsed, t) && !Reached(elapsed - dt, t); }

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};
constexpr float kBeamUV[4] = {0.0f, 0.01f, 1.0f, 1.0f};
const D3DXVECTOR3 kUp(0.0f, 1.0f, 0.0f);

float u() { return RandomUnit(); }
float u2() { return RandomUnitBelowOne(); }
uint32_t next() { return dunvel::xor128_global().next(); }

BillboardParam quad(const D3DXVECTOR3& p, float w, float h, D3DCOLOR colour, float rotation = 0.0f,
                    const float* uv = kWholeUV) {
    BillboardParam param;
    SetBillboardParam(&param, p, D3DXVECTOR2(w, h), colour, uv, rotation);
    return param;
}

// Alpha rises until the fraction `in` of the lifetime and falls from the fraction `out` on:
// fade(0.2f, 0.8f) on a beam of 1.8 s rises for 0.36 s and falls from 1.44 s.
PieceTrack fade(float in, float out) { return {kTrackAlpha, TrackFadeInOut, EaseLinear, {in}, {out}}; }
// A track goes into the slot its own index names, so a second track of the same kind replaces the
// first.
void set(CBillboard* piece, const PieceTrack& track) { SetTrack(piece->tracks[track.index], track); }

// D3DCOLOR packs alpha in the top byte, then red, green and blue; the track's goals run red,
// green, blue, alpha, each as 0 .. 1.
PieceTrack to_colour(D3DCOLOR c) {
    return {kTrackColour,
            TrackLerp4,
            EaseLinear,
            {static_cast<float>((c >> 16) & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
             static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>(c >> 24) / 255.0f}};
}

// A vertical streak or beam: oriented along the up axis and turned about it
// to the camera.
void stand_up(CBillboard* piece) {
    // The cast is unchecked, so pass in only pieces that were created as CPrimitive, as both
    // callers do.
    auto* primitive = static_cast<CPrimitive*>(piece);
    primitive->up_axis = 1;
    primitive->camera_facing = 1;
}

// Two light beams hanging from `top`, their textures sliding apart; the
// colour track (when given) turns them to a second colour.
void light_beams(const D3DXVECTOR3& top, float s, D3DCOLOR colour, double lifetime, float length,
                 const PieceTrack* colour_track) {
    for (const float slide : {0.5f, -0.5f}) {
        BillboardParam param = quad(top, 0.5f * s, 0.0f, colour, 0.0f, kBeamUV);
        // The quad starts with no height and its half-height goal is negative, so with this anchor
        // the beam stays fixed at `top` and grows downwards to twice `length`.
        param.anchor = D3DXVECTOR2(0.0f, 1.0f);
        CBillboard* beam = AddPiece(new CPrimitive(param, 5, false, kUp, lifetime), "effect01", {}, false);
        // AddPiece gives null for a refused piece; from here on only the returned pointer may be
        // used, not the one passed in.
        if (!beam) continue;
        set(beam, {kTrackHalfSize, TrackLerp2, EaseRoot4, {1.2f * s, -length}});
        set(beam, {kTrackUV, TrackRate4, EaseLinear, {slide, 0.0f, slide, 0.0f}});
        if (colour_track) set(beam, *colour_track);
        set(beam, fade(0.2f, 0.8f));
        stand_up(beam);
    }
}

// A cross falling `fall_unit`·(5 + u) while it spins half to a whole turn
// either way and twinkles up to a random level.
void rain_cross(double lifetime, const D3DXVECTOR3& at, float w, float turn, D3DCOLOR colour, float fall_unit) {
    CBillboard* cross = AddPiece(new CBillboard(lifetime, quad(at, w, w, colour, turn), 5), "cross_00", {}, true);
    if (!cross) return;
    set(cross, {kTrackPosition, TrackLerp3, EaseSquare, {at.x, at.y - (5.0f + u()) * fall_unit, at.z}});
    // The low random bit picks the direction. The angle added lies between pi and two pi: u() =
    // 0.5 gives 1.5 pi, three quarters of a turn.
    const float sign = (next() & 1u) ? -1.0f : 1.0f;
    set(cross, {kTrackRotation, TrackLerp1, EaseLinear, {turn + sign * (kTwoPi - kPi * u())}});
    set(cross, {kTrackAlpha, TrackLerp1, EaseAbsSin5, {static_cast<float>(100u + next() % 100u) / 255.0f}});
}

void heal_cross(const D3DXVECTOR3& at, D3DCOLOR colour, float size, float rotation, double lifetime, double delay) {
    SpawnHealCross(&at, colour, lifetime, size, rotation, delay);
}

}  // namespace recovery_detail

// ---- cure ----

CCureBadStatus::CCureBadStatus(const D3DXVECTOR3& position, float scale, D3DCOLOR colour, float spread)
    : position(position), size(0.25f * scale), spread(spread), colour(colour), coloured((colour & 0x00FFFFFFu) != 0) {
    using namespace recovery_detail;
    for (const char* name : {"ball_03", "cross_00"}) static_cast<void>(resources.AddTexture(name));  // kept loaded only
    PlaySE("ef109", 100, 0.0);
}

bool CCureBadStatus::Update(double dt) {
    using namespace recovery_detail;
    const float z = size;
    // Counting ticks rather than frames keeps the density the same at any frame rate; a long frame
    // makes up all its ticks at once.
    const int n = TicksCrossed(elapsed, dt, kTick);
    const int m = spread > 1.0f ? 3 * n : n;
    for (int i = 0; i < m; ++i) {
        // Lifetimes share the 1/1.7 time scale of kTick and kEnd: a random value of 0.5 gives 0.5
        // / 1.7, about 0.29 s.
        const double life = (0.4 + 0.2 * EffectRandom()) / 1.7;
        const float w = (0.5f + 0.2f * u()) * z;
        // The two pieces of a pair share lifetime and base width, but each draws its own place:
        // first the cross at 2 w, then the ball at 0.5 w.
        for (int j = 0; j < 2; ++j) {
            D3DXVECTOR3 p;
            if (spread <= 1.0f) {
                const float e = kTwoPi * u2();
                const float a = kTwoPi * u2();
                const D3DXVECTOR3 d = SphereDirection(e, a);
                // The square root pushes points outwards: a draw of 0.25 already lands at half the
                // radius.
                p = position + 4.0f * z * std::sqrt(u2()) * d;
            } else {
                const float t = kTwoPi * u2();
                // With the square root the disc is covered evenly: a quarter of the draws fall
                // inside half the radius, which holds a quarter of the area.
                const float q = spread * std::sqrt(u2());
                const float y4 = u();
                const float y = 4.0f * z * y4 * std::sqrt(u2());
                p = position + D3DXVECTOR3(q * std::cos(t), y, q * std::sin(t));
            }
            p.y += 2.8f * z;
            const float width = j == 0 ? 2.0f * w : 0.5f * w;
            // `coloured` looks at the RGB bits alone, so an opaque black such as 0xFF000000 still
            // takes pass 2.
            auto* piece = new CBBAfter(life, quad(p, width, width, colour), coloured ? 5 : 2);
            piece->interval = 0.0588235302883036;
            piece->after_lifetime = life;
            CBillboard* taken = AddPiece(piece, j == 0 ? "cross_00" : "ball_03", {}, false);
            if (!taken) continue;
            set(taken, {kTrackPosition, TrackLerp3, EaseSquare, {p.x, p.y + (4.0f + 2.0f * u()) * z, p.z}});
            set(taken, {kTrackRotation, TrackLerp1, EaseSquare, {3.0f * kTwoPi}});
            set(taken, fade(0.2f, 0.7f));
        }
    }
    // The test comes after the spawning, so the last frame still delivers its ticks.
    return !Reached(elapsed, kEnd);
}

void SpawnCureSparkle(const D3DXVECTOR3& position, float scale) {
    using namespace recovery_detail;
    // A spread of exactly 1 selects the ball, since the disc needs more than 1.
    new CCureBadStatus(position, scale, 0x78FFFFFFu, 1.0f);  // left to the table
}

void SpawnCureShower(const D3DXVECTOR3& position, float scale) {
    using namespace recovery_detail;
    const float s = scale;
    for (int i = 0; i < 60; ++i) {
        const float t = kTwoPi * u2();
        const float q = s * std::sqrt(u());
        const D3DXVECTOR3 ground = position + D3DXVECTOR3(q * std::cos(t), 0.0f, q * std::sin(t));
        const float h = (1.2f + 0.3f * u()) * s;
        const float w = (0.02f + 0.02f * u()) * s;
        // The streak starts at half-size w by 2 w and is stretched to 3 w by 12 w while it falls
        // to the ground point below it. Its colour track changes only the alpha, from 0x78 to
        // 0xC8.
        auto* streak = new CPrimitive(quad(ground + D3DXVECTOR3(0.0f, h, 0.0f), w, 2.0f * w, 0x786464C8u), 5, false,
                                      kUp, 0.7);
        CBillboard* taken = AddPiece(streak, "ball_02", {}, true);
        if (!taken) continue;
        set(taken, {kTrackPosition, TrackLerp3, EaseSquare, {ground.x, ground.y, ground.z}});
        set(taken, {kTrackHalfSize, TrackLerp2, EaseLinear, {3.0f * w, 12.0f * w}});
        set(taken, to_colour(0xC86464C8u));
        set(taken, fade(0.1f, 0.7f));
        stand_up(taken);
        // The streaks start one after another; the last one, i = 59, waits 0.59 s.
        taken->elapsed = -0.01 * i;
    }
    // The shower's scale serves as the spread, while the pieces grow at a quarter of it but never
    // below scale 1: s = 8 gives scale 2, so z = 0.5, on a disc of radius 8.
    auto* cure = new CCureBadStatus(position, std::max(1.0f, 0.25f * s), 0x78FFFFFFu, s);
    // The sparkle sets in just after the last streak has started. Its sound does not wait, because
    // the constructor has already played it.
    cure->elapsed = -0.6;
}

// ---- revival ----

CRevival::CRevival(const D3DXVECTOR3& position, float scale, int32_t cross_bursts, float heal_size, bool bright)
    : position(position), scale(scale), cross_bursts(cross_bursts), heal_size(heal_size), bright(bright) {
    using namespace recovery_detail;
    // The beams hang from 9.6 scale and are 12 scale long, so they reach 2.4 scale below the
    // position.
    light_beams(position + D3DXVECTOR3(0.0f, 9.6f * scale, 0.0f), scale, bright ? 0x50FFFFFFu : 0x505A5AE6u, 1.8,
                6.0f * scale, nullptr);
    PlaySE("ef107", 100, 0.0);
}

bool CRevival::Update(double dt) {
    using namespace recovery_detail;
    const float s = scale;
    if (elapsed <= 1.0) {
        const D3DCOLOR cross_colour = bright ? 0xC86464C8u : 0xC83232C8u;
        for (int n = TicksCrossed(elapsed, dt, 0.02); n > 0; --n) {
            const double life = 1.2 + 0.6 * EffectRandom();
            const float w = (0.15f + 0.15f * u()) * s;
            const float q = kTwoPi * u();
            const float t = kTwoPi * u2();
            // The crosses fall in a ring between 0.1 s and 0.6 s from the centre, which leaves the
            // middle free.
            const float r = 0.6f * s - 0.5f * s * u();
            // The start height of 5 to 6 s matches the fall of 5 to 6 s in rain_cross, so a cross
            // ends within one s of the position's height: from 5.2 s a fall of 5.7 s ends at -0.5
            // s.
            const D3DXVECTOR3 at(position.x + r * std::cos(t), position.y + (5.0f + u()) * s,
                                 position.z + r * std::sin(t));
            rain_cross(life, at, w, q, cross_colour, s);
        }
    }
    // True in a single frame, which makes this block a one-shot without a flag of its own.
    if (crossed(elapsed, dt, 1.2)) {
        if (heal_size > 0.0f)
            heal_cross(position + D3DXVECTOR3(0.0f, 0.5f * s, 0.0f), 0xC8FFFFFFu, 4.0f * heal_size, 0.0f, 1.5, 0.0);
        for (int k = 0; k < cross_bursts; ++k) {
            for (int j = 0; j < 2; ++j) {
                const double life = 1.0 + 0.5 * u();
                const float e = kTwoPi * u();
                const float a = kTwoPi * u();
                const D3DXVECTOR3 d = SphereDirection(e, a);
                // The distance of 3 to 6 units and the lift of 2.5 are in world units and do not
                // follow the scale; only the size below does.
                const D3DXVECTOR3 p = position + D3DXVECTOR3(0.0f, 2.5f, 0.0f) + 3.0f * (1.0f + u()) * d;
                const float size = (0.8f + 0.4f * u()) * (j == 0 ? 2.0f : 4.0f) * 0.3f * s;
                // Both crosses of a burst share one delay, so burst k = 2 appears as a pair 0.1 s
                // after the first.
                heal_cross(p, 0xFF6464C8u, size, kPi / 4.0f, life, 0.05 * k);
            }
        }
        if (cross_bursts != 0) {
            PlaySE("ef108", 100, 0.0);
            PlaySE("ef112", 100, 0.0);
        }
    }
    if (Reached(elapsed, 1.2)) {
        const D3DCOLOR ring_colour = bright ? 0x506464C8u : 0x503232C8u;
        // Only the marks from 1.2 s on count, however long the frame.
        const double from = std::max(elapsed - dt, 1.15);
        // The lower bound 1.15 lies between the marks 1.1 and 1.2: a frame of 0.5 s ending at 1.45
        // counts 1.2, 1.3 and 1.4, three marks instead of five.
        for (int n = TicksCrossed(elapsed, elapsed - from, 0.1); n > 0; --n) {
            const double life = 0.7 + 0.2 * EffectRandom();
            const float w = 2.5f * s * (0.8f + 0.4f * u());
            const D3DXVECTOR3 at = position + D3DXVECTOR3(0.0f, 0.1f, 0.0f);
            static_cast<void>(SpawnWindRing(at, ring_colour, 5, life, 0.4f * w, w));  // the batcher owns it
            static_cast<void>(SpawnWindRing(at, ring_colour, 5, life, 0.2f * w, 0.7f * w));
            // `rings` counts pairs across frames; the tenth ends the effect and drops any ticks
            // still left in this frame.
            if (++rings >= kRings) return false;
        }
    }
    return true;
}

// ---- blessing ----

CFortune::CFortune(const D3DXVECTOR3& position, float scale, D3DCOLOR first_colour, D3DCOLOR second_colour,
                   double beam_lifetime)
    : beam_lifetime(beam_lifetime),
      position(position),
      scale(scale),
      first_colour(first_colour),
      second_colour(second_colour) {
    using namespace recovery_detail;
    for (int pass = 0; pass < 2; ++pass) {
        const D3DCOLOR c = pass == 0 ? first_colour : second_colour;
        float* tint = pass == 0 ? first_tint : second_tint;
        // The lifted channel may pass 1 and is kept so, because TintByte clamps only after
        // blending: 0xC8 gives 0.784 + 0.3 = 1.084.
        tint[0] = static_cast<float>((c >> 16) & 0xFF) / 255.0f + 0.3f;
        tint[1] = static_cast<float>((c >> 8) & 0xFF) / 255.0f + 0.3f;
        tint[2] = static_cast<float>(c & 0xFF) / 255.0f + 0.3f;
        tint[3] = static_cast<float>(c >> 24) / 255.0f;
    }
}

// Blends first, then clamps and rounds. Between tints of 1.084 and 0.496, v = 0 gives 255 and v =
// 0.25 gives 0.937, which is byte 239.
uint8_t CFortune::TintByte(float first, float second, float v) {
    using namespace recovery_detail;
    const float c = first + v * (second - first);
    if (c >= 1.0f) return 255;
    if (c <= 0.0f) return 0;
    return static_cast<uint8_t>(255.0f * c + 0.5f);
}

bool CFortune::Update(double dt) {
    using namespace recovery_detail;
    const float s = scale;
    // The beams and the sound wait for the first Update instead of the constructor, so an effect
    // given a negative elapsed time holds them back too.
    if (!started) {
        started = true;
        const PieceTrack turn = to_colour(second_colour);
        light_beams(position + D3DXVECTOR3(0.0f, 2.4f * s, 0.0f), s, first_colour, beam_lifetime, 1.5f * s, &turn);
        PlaySE("ef107", 100, 0.0);
    }
    // This check precedes the spawning, so the frame that passes 0.4 s adds no crosses, even for
    // ticks that lie before the limit.
    if (elapsed > 0.4) return false;
    for (int n = TicksCrossed(elapsed, dt, 0.02); n > 0; --n) {
        const double life = 1.2 + 0.6 * EffectRandom();
        const float w = (0.15f + 0.15f * u()) * 0.25f * s;
        const float q = kTwoPi * u();
        // One v serves all three channels, so each cross gets a true mix of the two tints rather
        // than a random hue.
        const float v = u2();
        const D3DCOLOR colour = 0xC8000000u | (static_cast<uint32_t>(TintByte(first_tint[0], second_tint[0], v)) << 16) |
                                (static_cast<uint32_t>(TintByte(first_tint[1], second_tint[1], v)) << 8) |
                                TintByte(first_tint[2], second_tint[2], v);
        const float t = kTwoPi * u2();
        const float r = 1.2f * s - s * u();
        const D3DXVECTOR3 at(position.x + r * std::cos(t), position.y + (5.0f + u()) * 0.25f * s,
                             position.z + r * std::sin(t));
        rain_cross(life, at, w, q, colour, 0.25f * s);
    }
    return true;
}

void SpawnFortuneTrio(const D3DXVECTOR3& position, float scale) {
    using namespace recovery_detail;
    // The colours form a ring: red turns to olive, blue to red and olive to blue.
    new CFortune(position, scale, 0x50C83232u, 0x50969632u, 0.8);  // left to the table
    auto* blue = new CFortune(position, scale, 0x503232C8u, 0x50C83232u, 0.8);
    blue->elapsed = -0.3;
    auto* olive = new CFortune(position, scale, 0x50969632u, 0x503232C8u, 0.8);
    olive->elapsed = -0.6;
}

void SpawnCrossBurst(const D3DXVECTOR3& position, float scale) {
    using namespace recovery_detail;
    const float s = scale;
    if (CBillboard* flash = AddPiece(new CBillboard(0.7, quad(position, 0.0f, 0.0f, 0x64FFFFFFu), 5), "circle_11", {},
                                     false)) {
        set(flash, {kTrackHalfSize, TrackLerp2, EaseRoot4, {s, s}});
        set(flash, fade(0.0f, 0.8f));
    }
    heal_cross(position, 0xF0FFFFFFu, 1.2f * s, kPi / 4.0f, 1.25, 0.0);
    D3DXVECTOR3 back(0.0f, 0.0f, -1.0f);
    if (const D3DApp* app = D3DApp::instance()) back = app->eye - app->at;
    D3DXVec3Normalize(&back, &back);
    D3DXVECTOR3 axis;
    float angle = 0.0f;
    // Finds the turn that carries the up axis onto the direction from the look-at point to the
    // eye; without an app, -z stands in for that direction.
    dunvel::field::AxisAngleBetween(kUp, back, &axis, &angle);
    D3DXMATRIX m;
    D3DXMatrixRotationAxis(&m, &axis, angle);
    for (int i = 0; i < 32; ++i) {
        const double life = 0.7 + 0.4 * EffectRandom();
        const float w = (0.04f + 0.04f * u()) * s;
        const float reach = (0.8f + 0.6f * u()) * s;
        // The piece starts with zero alpha and becomes visible only through its flicker track.
        auto* spark = new CBBAfter(life, quad(position, w, w, 0x00FFFFFFu), 5);
        CBillboard* taken = AddPiece(spark, "cross_00", {}, true);
        if (!taken) continue;
        const float e = kTwoPi * u2();
        const float a = kTwoPi * u2();
        const D3DXVECTOR3 d = SphereDirection(e, a);
        // Folding y to the positive side keeps the directions in the upper half-space; the matrix
        // then tips that half-space towards the camera, so no cross flies away from the viewer.
        const D3DXVECTOR3 v(reach * d.x, std::fabs(reach * d.y), reach * d.z);
        D3DXVECTOR3 out;
        D3DXVec3TransformNormal(&out, &v, &m);
        const D3DXVECTOR3 target = position + out;
        set(taken, {kTrackPosition, TrackLerp3, EaseSqrt, {target.x, target.y, target.z}});
        set(taken, {kTrackAlpha, TrackLerp1, EaseFlicker, {0.7f + 0.2f * u()}});
        // The cast holds because the piece was created as CBBAfter above; a life of 0.9 s gives an
        // after-image lifetime of 0.3 s.
        static_cast<CBBAfter*>(taken)->after_lifetime = life / 3.0;
    }
    PlaySE("ef906", 100, 0.0);
    PlaySE("se070", 100, 0.08);
}

}  // namespace efEffect
