/*
 * Builds four large one-shot visuals from layered quads, cylinders and columns and plays their
 * sounds. A spawner creates its pieces in one call and returns without keeping them; the timing
 * lies in start delays, either handed to AddPiece or written as a negative elapsed on the new
 * object. Motion comes from tracks, given in the AddPiece list or set on the returned piece when
 * their targets need further random draws. A null return means the piece was refused: the rest of
 * its setup is skipped and the loops carry on.
 */
#include "effect/skills/spell_circles.h"

#include "effect/billboard.h"
#include "effect/catalogue/shared_effects.h"
#include "effect/effect_model.h"
#include "effect/effect_sound.h"
#include "effect/skill_effect.h"
#include "effect/skills/emitters.h"
#include "effect/skills/galaxy_ball.h"
#include "effect/skills/makers.h"
#include "effect/skills/recovery.h"
#include "effect/skills/thrust.h"
#include "effect/skills/upper.h"
#include "effect/tracks.h"

#include "engine/xorshift.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace efEffect {
namespace spell_circles_detail {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};
const D3DXVECTOR3 kUp(0.0f, 1.0f, 0.0f);

BillboardParam quad(const D3DXVECTOR3& at, float w, float h, D3DCOLOR colour, float rotation = 0.0f) {
    BillboardParam param;
    SetBillboardParam(&param, at, D3DXVECTOR2(w, h), colour, kWholeUV, rotation);
    return param;
}

PieceTrack fade(float in, float out) { return {kTrackAlpha, TrackFadeInOut, EaseLinear, {in}, {out}}; }

float u() { return RandomUnit(); }
// Raw 32-bit draw from the shared global generator; callers cut it down themselves, by the low bit
// for a sign or by modulo for a range.
uint32_t next() { return dunvel::xor128_global().next(); }

// A rising column placed directly: silent, pass-5 pieces, delayed.
void column(const D3DXVECTOR3& at, float s, D3DCOLOR colour, double delay) {
    auto* upper = new CUpper(at, colour, 1.0f, false, 5, s);  // the table owns it
    upper->elapsed = -delay;
}

}  // namespace spell_circles_detail

// Moves from the base to a[0] and arrives early, at the fraction b[0] of the lifetime, then holds.
// With b[0] = 0.6 and a lifetime of 2.0, x is 0.5 at 0.6 s and reaches 1 at 1.2 s. The clamp acts
// on the eased result, not on x, so the ease is also called with x above 1 and must return at
// least 1 there for the value to hold. b[0] and the lifetime must be non-zero because their
// product is the divisor; a null ease means linear.
bool TrackLerp1Until(float* out, const float* base, double elapsed, double lifetime, EaseFunction ease,
                     const float* a, const float* b) {
    const double x = elapsed / (static_cast<double>(b[0]) * lifetime);
    const float p = std::min(1.0f, ease ? ease(x) : static_cast<float>(x));
    out[0] = base[0] + (a[0] - base[0]) * p;
    return true;
}

void SpawnMagicCircle(const D3DXVECTOR3& position, float scale) {
    using namespace spell_circles_detail;
    const float s = scale;
    struct Circle {
        const char* texture;
        D3DCOLOR colour;
        int32_t pass;
        float turn;
    };
    // Both textures appear twice, as a coloured quad in pass 5 and a half-transparent black one in
    // pass 6. The two copies share the sign of turn, so they stay aligned while the other texture
    // spins the opposite way.
    static constexpr Circle kCircles[] = {{"magic_01", 0xDCC86432u, 5, 1.0f},
                                          {"magic_01", 0x78000000u, 6, 1.0f},
                                          {"magic_02", 0xDCC83232u, 5, -1.0f},
                                          {"magic_02", 0x78000000u, 6, -1.0f}};
    for (const Circle& c : kCircles) {
        static_cast<void>(AddPiece(new CBillboard(2.0, quad(position, s, s, c.colour), c.pass), c.texture,
                                   {{kTrackHalfSize, TrackLerp2Until, EaseSqrt, {2.0f * s, 2.0f * s}, {0.6f, 0.0f}},
                                    {kTrackRotation, TrackLerp1Until, EaseRoot8, {c.turn * 4.0f * kPi}, {0.6f}},
                                    fade(0.2f, 0.8f)},
                                   false));
    }
    // The 1.2 s delay starts this wider, fainter copy just as the four circles stop turning; with
    // 0.7 s of life it ends at 1.9 s, inside their 2.0 s.
    static_cast<void>(AddPiece(new CBillboard(0.7, quad(position, 2.0f * s, 2.0f * s, 0x50C86432u), 5), "magic_01",
                               {{kTrackHalfSize, TrackLerp2, EaseSqrt, {2.6f * s, 2.6f * s}}, fade(0.1f, 0.5f)},
                               false, 1.2));
    PlaySE("ef096b", 100, 0.0);
    PlaySE("ef098", 100, 0.0);
}

void SpawnHealingSpiral(const D3DXVECTOR3& position, float scale) {
    using namespace spell_circles_detail;
    const float s = scale;
    // f serves as both height and start time, so the rings climb to nearly 12 units in about a
    // second. The scale changes their size but not the climb. The second ring at a height follows
    // 0.3 s later with the same size q and its own angle.
    for (int j = 0; j < 100; ++j) {
        const float f = static_cast<float>(j) / 100.0f;
        const float q = (4.0f + 2.0f * u()) * s;
        for (int e = 0; e < 2; ++e) {
            const D3DXVECTOR3 at = position + D3DXVECTOR3(0.0f, 12.0f * f, 0.0f);
            auto* ring = new CPrimitive(quad(at, q, q, 0x3CFFFFFFu, kTwoPi * u()), 2, true, kUp, 0.5);
            CBillboard* taken = AddPiece(ring, "wind_00",
                                         {{kTrackHalfSize, TrackLerp2, EaseSqrt, {4.0f * q, 4.0f * q}}}, true,
                                         f + 0.3 * e);
            if (!taken) continue;
            const float rate = 0.5f + 0.5f * u();
            const float k = (next() & 1u) ? 1.0f : -1.0f;
            SetTrack(taken->tracks[kTrackRotation], {kTrackRotation, TrackRate1, EaseLinear, {k * rate}});
            SetTrack(taken->tracks[kTrackAlpha], fade(0.2f, 0.6f));
        }
    }
    // Thirty strands start 0.05 s apart, with fifty crosses in a strand, making 1500 billboards
    // per call; the two loop counts set most of this effect's cost.
    for (int i = 0; i < 30; ++i) {
        const double b = 0.05 * i;
        const float theta0 = kTwoPi * u();
        const float radius = 11.0f * (0.8f + 0.4f * u());
        for (int k = 0; k < 50; ++k) {
            const double t = b + 0.007 * k;
            // The angle advances slowly along a strand: at k = 49 it has moved 3π · 0.147 / 1.7,
            // about 0.81 rad or 47 degrees.
            const float a = theta0 + 3.0f * kPi * (0.003f * static_cast<float>(k) / 1.7f);
            D3DXVECTOR3 o(radius * std::cos(a), 0.0f, radius * std::sin(a));
            // An even draw mirrors the cross through the column's axis.
            if (UniformIntXorshift(0, 2147483647) % 2 == 0) o = -o;
            // Height follows the start time t, so crosses appear from the bottom up: t = 0.85
            // gives 6 units, and the last, at t = 1.793, about 12.7. Radius and height ignore the
            // scale.
            const D3DXVECTOR3 x = position + D3DXVECTOR3(0.0f, static_cast<float>(12.0 * t / 1.7), 0.0f) + o;
            const double lifetime = 1.0 + 0.6 * u();
            const float z = 0.6f * (0.4f + 0.6f * u());
            const float rho = kTwoPi * u();
            CBillboard* cross = AddPiece(new CBillboard(lifetime, quad(x, z, z, 0xC86464C8u, rho), 5), "cross_00", {},
                                         true, t);
            if (!cross) continue;
            const float drop = 1.0f + u();
            // The target is absolute, so it repeats x.x and x.z to keep the fall vertical; the
            // cross sinks 1 to 2 units.
            SetTrack(cross->tracks[kTrackPosition], {kTrackPosition, TrackLerp3, EaseSquare, {x.x, x.y - drop, x.z}});
            const float sigma = (next() & 1u) ? -1.0f : 1.0f;
            // Adds between half a turn and a full turn to the starting angle rho, in either
            // direction.
            SetTrack(cross->tracks[kTrackRotation],
                     {kTrackRotation, TrackLerp1, EaseLinear, {rho + sigma * (kTwoPi - kPi * u())}});
            const uint32_t flicker = next();
            // Integer arithmetic: 128 to 254 times 200 / 255 truncates to 100 to 199, then becomes
            // a fraction. The target therefore stays below the quad's own alpha of 0xC8 = 200.
            // Multiplying before dividing matters, as 128 / 255 alone would be 0.
            const float alpha = static_cast<float>((128u + flicker % 127u) * 200u / 255u) / 255.0f;
            SetTrack(cross->tracks[kTrackAlpha], {kTrackAlpha, TrackLerp1, EaseAbsSin5, {alpha}});
            cross->time_scale = 1.5;
        }
    }
    for (int i = 0; i < 2; ++i) {
        auto* cure = new CCureBadStatus(position + D3DXVECTOR3(0.0f, 3.6f * i, 0.0f), 2.0f * s, 0x78FFFFFFu, 16.0f * s);
        cure->elapsed = -0.5 * i;  // the table owns it
    }
    PlaySE("ef048", 100, 0.0);
    PlaySE("ef071", 100, 0.0);
    PlaySE("ef075", 100, 0.0);
    PlaySE("ef108", 100, 0.3);
    PlaySE("ef112", 100, 0.3);
    PlaySE("ef121", 100, 0.0);
}

void SpawnColumnCircle(const D3DXVECTOR3& position, float scale) {
    using namespace spell_circles_detail;
    const float s = scale;
    const float r = 16.0f * s;
    auto* circle = new CPrimitive(quad(position, r, r, 0xC8C83232u), 5, true, kUp, 2.5);
    // To 50, 200, 50, 200 of 255: from red to green.
    const PieceTrack green{kTrackColour, TrackLerp4, EaseLinear, {0.19607845f, 0.7843138f, 0.19607845f, 0.7843138f}};
    static_cast<void>(AddPiece(circle, "magic_00", {green, fade(0.4f, 0.8f)}, true));
    // Five directions 72 degrees apart, listed in steps of 144 degrees. The order does not show,
    // since the five columns of one step share a delay.
    static constexpr float kRays[] = {kPi / 2.0f, 1.7f * kPi, 0.9f * kPi, 2.1f * kPi, 1.3f * kPi};
    // Runs outwards from the centre to the rim in 0.5 s. At w = 0 rho is 0, so five columns stand
    // on the same spot.
    for (int w = 0; w <= 10; ++w) {
        const float f = static_cast<float>(w) / 10.0f;
        const float rho = r * f;
        const D3DCOLOR colour = 0xC8C80032u | (static_cast<uint32_t>(50 + 3 * w) << 8);
        for (const float a : kRays)
            column(position + D3DXVECTOR3(rho * std::cos(a), 0.0f, rho * std::sin(a)), s, colour, 0.5 * f);
    }
    // The step is 2π / 50, so i = 50 closes the lap on the starting angle. Placing +o and -o sends
    // two fronts round from opposite points, and a spot passed by one is reached by the other 25
    // steps, or 1 s, later.
    for (int i = 0; i <= 50; ++i) {
        const float a = kPi / 2.0f + 0.12566371f * static_cast<float>(i);
        // Red falls from 200 to 50 while green rises from 50 to 200, ending on the hue the circle
        // fades to. The channels are shifted in unmasked, so i must stay at 66 or below: at 67 red
        // would be -1 and overwrite the alpha byte.
        const D3DCOLOR colour = 0xC8000032u | (static_cast<uint32_t>(200 - 3 * i) << 16) |
                                (static_cast<uint32_t>(50 + 3 * i) << 8);
        const D3DXVECTOR3 o(r * std::cos(a), 0.0f, r * std::sin(a));
        column(position + o, s, colour, 0.04 * i);
        column(position - o, s, colour, 0.04 * i);
    }
    for (int i = 0; i < 2; ++i)
        for (const char* name : {"ef064", "ef109", "ef802"}) PlaySE(name, 100, 0.15 * i);
    PlaySE("ef104", 100, 0.0);
    PlaySE("ef104", 100, 0.5);
}

void SpawnPowerSwirl(const D3DXVECTOR3& position, float height, float scale) {
    using namespace spell_circles_detail;
    const float s = scale;
    // The gathering particles, rings and flashes centre on this raised point, while the tubes and
    // wind discs below stay at position. The height is in world units and is not multiplied by the
    // scale.
    const D3DXVECTOR3 m = position + D3DXVECTOR3(0.0f, height, 0.0f);
    for (const D3DCOLOR colour : {0x78FFFFFFu, 0x78C86432u})
        static_cast<void>(StartConcentrate(m, colour, 5, 0.15, 0.005, 6.0f * s, 0.2f));
    for (int i = 0; i < 3; ++i)
        if (CPrimitive* ring = CreatePrimitiveFading("circle_11", m, 0.4, 3.75f * s, 0x64C86432u))
            ring->elapsed = -0.08 * i;
    for (int i = 0; i < 2; ++i)
        if (CPrimitive* ring = CreatePrimitiveFading("circle_04", m, 0.4, 7.5f * s, 0x64FFFFFFu))
            ring->elapsed = -0.08 * i;
    for (int i = 0; i < 3; ++i)
        if (CEffectModel* flash = CreateCylinderFlashB(m + D3DXVECTOR3(0.0f, 0.1f, 0.0f), 0x64DC4B4Bu, 8.0f * s / 3.0f,
                                                       0x64964B64u, 0.3f, 0.5))
            flash->elapsed = -0.05 * i;
    for (int k = 0; k < 2; ++k) {
        ModelParam param{};
        param.position = position;
        // Starts with zero width but its final height, so the scale track opens the tube sideways
        // without stretching it upwards.
        param.scale = D3DXVECTOR3(0.0f, 0.15f * s, 0.0f);
        param.rotation = 0.0f;
        param.colour_a = param.colour_b = 0xC8C83232u;
        param.uv[0] = 0.0f;
        param.uv[1] = 0.01f;
        param.uv[2] = 6.0f;
        param.uv[3] = 1.0f;
        CEffectModel* tube = AddModelPiece(0.6, param, 5, "effect01",
                                           [](C3DModel& model) { return model.CreateCylinder(32, 1.2f, 0.65f); });
        if (!tube) continue;  // left untextured and untracked
        SetTrack(tube->scale_track, {kTrackPosition, TrackLerp3, EaseLinear, {1.2f * s, 0.15f * s, 1.2f * s}});
        SetTrack(tube->alpha_track, {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.35f}});
        // The two tubes are otherwise identical; opposite rates make them counter-rotate.
        SetTrack(tube->rotation_track,
                 {kTrackRotation, TrackRate1, EaseLinear, {k == 0 ? 0.9424779f : -0.9424779f}});
    }
    for (int k = 0; k < 10; ++k) {
        const uint32_t x = next();
        const double lifetime = 0.35 + 0.15 * EffectRandom();
        const float end = (0.8f + 0.9f * u()) * s;
        const float rotation = kTwoPi * u();
        // White with a random alpha of 100 to 149; the modulo keeps the sum within one byte before
        // the shift.
        const D3DCOLOR colour = ((x % 50u + 100u) << 24) | 0xFFFFFFu;
        if (CPrimitive* disc = SpawnWindDisc(position, rotation, colour, &kUp, lifetime, 1.0f, end))
            disc->elapsed = -0.025 * k;
    }
    for (const char* name : {"ef044", "ef061", "ef703", "ef908", "ef933"}) PlaySE(name, 100, 0.0);
}

}  // namespace efEffect
