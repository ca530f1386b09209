/*
 * Composes melee hits from many short-lived quads, sparks and sounds. A spawn function makes its
 * whole composition in one call and keeps no state; later parts are made at once too, but with
 * their clocks set below zero or with a delay passed on. The larger effects are layered from the
 * smaller: the bright slash adds rings and sparks to the strong cross slash, and the converging
 * ring is a row of bursts. After the call the pieces run by themselves.
 */
#include "effect/skills/cross_slash.h"

#include "effect/catalogue/shared_effects.h"
#include "effect/easing.h"
#include "effect/effect_sound.h"
#include "effect/skill_effect.h"
#include "effect/skills/explosion.h"
#include "effect/skills/makers.h"
#include "effect/skills/spawners.h"
#include "effect/tracks.h"

#include <cmath>

namespace efEffect {
namespace cross_slash_detail {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;
constexpr float kWhole[4] = {0.0f, 0.0f, 1.0f, 1.0f};

// Starts the clock below zero, so the piece's timeline begins `seconds` later. It overwrites the
// clock rather than adding to it. Null, from a piece that was refused, is accepted, which lets
// callers wrap a maker directly.
void late(CBillboard* piece, double seconds) {
    if (piece && seconds > 0.0) piece->elapsed = -seconds;
}
void late(CEffect* effect, double seconds) {
    if (effect && seconds > 0.0) effect->elapsed = -seconds;
}

BillboardParam quad(const D3DXVECTOR3& at, float width, float height, D3DCOLOR colour, float rotation) {
    BillboardParam param;
    SetBillboardParam(&param, at, D3DXVECTOR2(width, height), colour, kWhole, rotation);
    return param;
}

// A "hit1" flash opening from nothing to `size`.
void hit_flash(const D3DXVECTOR3& at, float size, D3DCOLOR colour, double delay) {
    static_cast<void>(AddPiece(new CBillboard(0.2, quad(at, 0.0f, 0.0f, colour, 0.0f), 5), "hit1",
                               {{kTrackHalfSize, TrackLerp2, EaseSqrt, {size, size}},
                                {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.7f}}},
                               false, delay));  // the batcher owns it
}

// The strike angle in radians: a negative angle goes round once, a negative
// flip mirrors it; an angle that is no number gives 0 (straight up).
float strike_radians(float degrees, float flip) {
    if (!std::isfinite(degrees)) return 0.0f;
    // The wrap must come before the mirror: -90 becomes 270, and with a negative flip 360 - 270 =
    // 90. An angle below -360 stays negative after one turn, which the sine and cosine taken from
    // it handle equally well.
    if (degrees < 0.0f) degrees += 360.0f;
    if (flip < 0.0f) degrees = 360.0f - degrees;
    return degrees * 0.017453292f;
}

}  // namespace cross_slash_detail

void SpawnThrustStrike(const D3DXVECTOR3& position, float size, float degrees, float flip, float length, double delay) {
    using namespace cross_slash_detail;
    const D3DXVECTOR3& p = position;
    const float s = size;
    late(CreateBillboard("circle_11", p, 0.4, 2.6f * s, 0x50644BC8u, 5), delay);
    const float theta = strike_radians(degrees, flip);
    // 0 degrees gives (0, 1, 0) and 90 gives (1, 0, 0), in the world's xy plane.
    const D3DXVECTOR3 axis(std::sin(theta), std::cos(theta), 0.0f);
    // Half of the flight path. With size 2 and length 1 it is 5 × (0.3 + 1) = 6.5, so the streak
    // covers 13 units in its 0.2 s.
    const D3DXVECTOR3 v = 5.0f * (0.15f * s + length) * axis;
    const float w = 0.03f * s;
    const D3DXVECTOR3 from = p - v, to = p + v;
    // Stretched along its flight and turned about it towards the camera.
    auto* streak = new CPrimitive(quad(from, w, w * length, 0xC86464C8u, theta + kPi), 5, true, axis, 0.2);
    streak->camera_facing = 1;
    // The half size goes from {w, w × length} to {w × length, 0}, so the streak has no area left
    // when it arrives.
    static_cast<void>(AddPiece(streak, "ball_03",
                               {{kTrackPosition, TrackLerp3, EaseLinear, {to.x, to.y, to.z}},
                                {kTrackHalfSize, TrackLerp2, EaseLinear, {w * length, 0.0f}}},
                               false, delay));  // the batcher owns it
    // The flight is linear and lasts 0.2 s, so the streak passes the point at 0.1 s. Flashes,
    // sparks and sounds hang on this moment; a change to the streak's lifetime needs the same
    // change here.
    const double hit = delay + 0.1;
    const float s2 = 0.7f * s;
    for (int j = 0; j < 2; ++j) hit_flash(p, 2.0f * s2, 0xC86464C8u, 0.05 * j + hit);
    SpawnHitSparkBurst(p, 0xC83264C8u, 0.1f, s2, 1.0, hit);
    SpawnHitSparks(p, 0x643250C8u, 1.2f * s2, 16, 0.7f, 0.8, hit);
    PlaySE("ef908", 100, hit);
    PlaySE("ef703", 100, hit);
}

void SpawnCrossSlash(const D3DXVECTOR3& position, bool strong, bool vertical, float size) {
    using namespace cross_slash_detail;
    const D3DXVECTOR3& p = position;
    const float s = size;
    const int n = strong ? 2 : 1;
    for (int i = 0; i < 2; ++i) late(CreateBillboard("circle_04", p, 0.4, 5.2f * s, 0x50FFFFFFu, 5), 0.08 * i);
    static_cast<void>(StartConcentrate(p, 0x78C85032u, 5, 0.15, 0.005, 7.0f * s, 0.2f));  // the table owns it
    SpawnBallSparkle(p, 0xC8C86432u, s, 0.0);
    // The strong form lays two rings on each other per wave, each at alpha 75 rather than 100. The
    // streak colour below is lowered in the same way, from 120 to 90.
    const D3DCOLOR ring = (strong ? 0x4Bu : 0x64u) << 24 | 0xC86496u;
    for (int w = 0; w < 3; ++w)
        for (int i = 0; i < n; ++i) late(CreateBillboard("circle_30", p, 0.3, 1.6f * s, ring, 5), 0.05 * w);
    for (int i = 0; i < 32 * n; ++i) {
        const float a1 = kTwoPi * RandomUnit();
        const float a2 = kTwoPi * RandomUnit();
        const D3DXVECTOR3 d = SphereDirection(a2, a1);
        // The square root pushes specks outwards: a draw of 0.25 gives a radius of 0.4 s instead
        // of 0.2 s.
        const float r = 0.8f * s * std::sqrt(RandomUnit());
        // The speck size, 0.15 to 1.2, does not follow the effect's size; only the distances do.
        const float k = 1.05f * RandomUnit() + 0.15f;
        const D3DXVECTOR3 to = p + 0.9f * r * d;
        CBillboard* speck = AddPiece(new CBillboard(0.4, quad(p + 0.5f * r * d, 0.5f * k, 0.5f * k, 0xC8C85032u, 0.0f), 5),
                                     "ball_02",
                                     {{kTrackPosition, TrackLerp3, EaseLinear, {to.x, to.y, to.z}},
                                      {kTrackHalfSize, TrackLerp2, EaseSqrt, {k, k}},
                                      {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.7f}}},
                                     false);
        // A random start up to 0.2 s late, so that the specks do not burst out in one step.
        if (speck) speck->elapsed = RandomRange(0.0, -0.2);
    }
    // Each streak stretches to its length while it thins to nothing.
    const float l = (strong ? 10.0f : 7.5f) * s;
    const D3DCOLOR streak = (strong ? 0x5Au : 0x78u) << 24 | 0xC85032u;
    for (int w = 0; w < 3; ++w) {
        for (int i = 0; i < n; ++i) {
            // The long side starts at zero and the thin side at a twentieth of the final length;
            // the end values swap which of them is zero. In the plain form at size 7, l is 52.5,
            // so a streak goes from 2.625 thick and no length to 52.5 long and no thickness.
            const float start_w = vertical ? l / 20.0f : 0.0f, start_h = vertical ? 0.0f : l / 20.0f;
            const float end_w = vertical ? 0.0f : l, end_h = vertical ? l : 0.0f;
            static_cast<void>(AddPiece(new CBillboard(0.2, quad(p, start_w, start_h, streak, -0.1f), 5), "ball_03",
                                       {{kTrackHalfSize, TrackLerp2, EaseSqrt, {end_w, end_h}},
                                        {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.7f}}},
                                       false, 0.04 * (w + 1)));  // the batcher owns it
        }
    }
    for (const char* name : {"ef909", "ef933", "ef044", "ef703", "sb022"}) PlaySE(name, 100, 0.0);
}

void SpawnCrossSlashWide(const D3DXVECTOR3& position, float size) {
    SpawnCrossSlash(position, false, false, size == 0.0f ? 7.0f : size);
}

void SpawnCrossSlashBright(const D3DXVECTOR3& position, float size) {
    using cross_slash_detail::late;
    const float s = size == 0.0f ? 7.0f : size;
    for (int i = 0; i < 2; ++i) late(CreateBillboard("circle_04", position, 0.4, 3.8f * s, 0x50FF6446u, 5), 0.08 * i);
    static_cast<void>(StartConcentrate(position, 0x78FFFFFFu, 5, 0.15, 0.005, 9.0f * s, 0.2f));  // the table owns it
    SpawnHitSparks(position, 0xF0502814u, 1.5f * s, 16, 0.7f, 0.8, 0.0);
    SpawnHitSparks(position, 0xF0502814u, 2.1f * s, 16, 0.7f, 0.8, 0.0);
    // The replaced size is passed on, so that a size of 0 gives both layers the same 7.
    SpawnCrossSlash(position, true, false, s);
}

void SpawnConvergeBurst(const D3DXVECTOR3& position, float size, double delay) {
    using namespace cross_slash_detail;
    const D3DXVECTOR3& p = position;
    const float s = size;
    for (int i = 0; i < 2; ++i) {
        late(CreateBillboard("circle_04", p, 0.4, 3.8f * s, 0x5087CDEBu, 5), 0.08 * i + delay);
        late(CreateBillboard("circle_04", p, 0.4, 5.2f * s, 0x50FFFFFFu, 5), 0.08 * i + delay);
    }
    // These are effects, not quads, so the other overload of late sets their clock.
    late(StartConcentrate(p, 0x783232C8u, 5, 0.15, 0.005, 7.0f * s, 0.2f), delay);
    late(StartConcentrate(p, 0x78FFFFFFu, 5, 0.15, 0.005, 9.0f * s, 0.2f), delay);
    for (int i = 0; i < 16; ++i) {
        const float r1 = (1.5f + 0.6f * RandomUnit()) * s;
        const float a = kTwoPi * RandomUnit();
        // Length follows the streak's own radius r1, at 0.8 to 1.2 of it, so streaks that travel
        // further also tend to be longer.
        const float l = (0.8f + 0.4f * RandomUnit()) * r1;
        const D3DXVECTOR3 axis(std::sin(a), std::cos(a), 0.0f);
        // Opens with no length at 0.147 l wide, then grows to length l while it narrows to a third
        // of that width.
        auto* streak = new CPrimitive(quad(p, 0.147f * l, 0.0f, 0xF03232C8u, a), 5, true, axis, 0.28);
        streak->camera_facing = 1;  // along its line, turned towards the camera
        CBillboard* taken = AddPiece(streak, "hit2",
                                     {{kTrackHalfSize, TrackLerp2, EaseLinear, {0.049f * l, l}},
                                      {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.7f}}},
                                     false);
        // A refused streak is skipped here, before the draws for its target and delay are made.
        if (!taken) continue;
        // The reach is negative: the streak starts at the point and travels against its axis, 1.2
        // to 1.8 times r1 away.
        const float reach = (-1.2f - 0.6f * RandomUnit()) * r1;
        const D3DXVECTOR3 to = p + reach * axis;
        SetTrack(taken->tracks[kTrackPosition], {kTrackPosition, TrackLerp3, EaseLinear, {to.x, to.y, to.z}});
        late(taken, 0.04 * EffectRandom() + delay);
    }
}

void SpawnConvergeRing(const D3DXVECTOR3& position, float size, bool loud) {
    // The bursts start from 0.0 to 0.7 s. The sounds stand outside the loop and play once for the
    // whole ring.
    for (int i = 0; i < 8; ++i) SpawnConvergeBurst(position, size, 0.1 * i);
    PlaySE("ef026", 95, 0.0);
    if (loud) PlaySE("ef300", 100, 0.0);
}

D3DCOLOR CircleFlashColour(int32_t variant) {
    // The colours share alpha 0x64, so the variant changes the hue and not the strength.
    switch (variant) {
        case 1: return 0x64C86432u;
        case 4: return 0x64969632u;
        case 5: return 0x64C86496u;
        case 7: return 0x646464C8u;
        default: return 0x6464FA14u;
    }
}

void SpawnCircleFlashEffect(const D3DXVECTOR3& position, int32_t variant, float size, double delay) {
    using cross_slash_detail::late;
    const D3DCOLOR c = CircleFlashColour(variant);
    for (int i = 0; i < 2; ++i) late(CreatePrimitiveFading("circle_11", position, 0.4, 3.0f * size, c), 0.08 * i + delay);
    late(CreatePrimitiveFading("circle_04", position, 0.4, 6.0f * size, 0x64FFFFFFu), delay);
    // The variant goes on unchanged, so one that falls back to green for the rings still reaches
    // the explosion as its own number.
    late(new CExplosion(position, size, true, 1.0f, variant), delay);  // the table owns it
}

}  // namespace efEffect
