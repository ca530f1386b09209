/*
 * Builds one-off bursts out of short-lived pieces: stone chips and rings thrown along a heading,
 * and pillars of flat rings with rising motes. Each spawner works out start values, hands the
 * pieces and their tracks over and keeps no pointer afterwards. A track carries a piece from the
 * value it was made with to the target given here, over the piece's lifetime. Negative elapsed
 * time serves as a start delay, which is how staggered pieces are made. The pillars are put
 * together from the ring stack and the mote.
 */
#include "effect/skills/rock_thrust.h"

#include "effect/easing.h"
#include "effect/effect_sound.h"
#include "effect/skill_effect.h"
#include "effect/skills/hit_thrust.h"
#include "effect/skills/makers.h"
#include "effect/skills/thrust.h"
#include "effect/tracks.h"

#include "field/geometry.h"

#include <cmath>

namespace efEffect {
namespace rock_thrust_detail {

constexpr float kTwoPi = 6.2831855f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};
constexpr D3DCOLOR kStone = 0xC8F08C46u;
const D3DXVECTOR3 kUp(0.0f, 1.0f, 0.0f);

float u() { return RandomUnit(); }
float u2() { return RandomUnitBelowOne(); }

BillboardParam quad(const D3DXVECTOR3& p, float w, float h, D3DCOLOR colour, float rotation = 0.0f) {
    BillboardParam param;
    SetBillboardParam(&param, p, D3DXVECTOR2(w, h), colour, kWholeUV, rotation);
    return param;
}

// The track's own index picks the slot, so the two cannot disagree; a second track with the same
// index replaces the first.
void set(CBillboard* piece, const PieceTrack& track) { SetTrack(piece->tracks[track.index], track); }
PieceTrack fade(float in, float out) { return {kTrackAlpha, TrackFadeInOut, EaseLinear, {in}, {out}}; }
// Only the target is stored; the start is the position the piece was made with.
PieceTrack move_to(const D3DXVECTOR3& to, EaseFunction ease) {
    return {kTrackPosition, TrackLerp3, ease, {to.x, to.y, to.z}};
}

// A chip's settings once its batcher took it; the delay is drawn last.
void fly(CBillboard* chip, const D3DXVECTOR3& to) {
    set(chip, move_to(to, EaseSqrt));
    set(chip, fade(0.1f, 0.7f));
    // Up to 0.2 s of negative time, so that the chips do not all leave together.
    chip->elapsed = -0.2 * EffectRandom();
}

}  // namespace rock_thrust_detail

// x must not be negative, or the root is NaN. At x = 0.0375 the ratio is 0.25 and the result 0.5.
// Since the curve is flat from 0.15 on, a track of 2 s reaches its target after 0.3 s.
float EaseSqrtQuick(double x) {
    constexpr double w = static_cast<double>(0.15f);
    return x < w ? static_cast<float>(std::sqrt(x / w)) : 1.0f;
}

void SpawnRockThrust(const D3DXVECTOR3& position, float scale, float angle) {
    using namespace rock_thrust_detail;
    const float s = scale;
    const double a = angle;
    // Angle 0 heads along +z, a quarter turn along +x. d has unit length, so the multiples of s
    // below are real distances.
    const D3DXVECTOR3 d(static_cast<float>(std::sin(a)), 0.0f, static_cast<float>(std::cos(a)));
    D3DXVECTOR3 axis;
    float turn = 0.0f;
    // The rotation that tips the up axis onto the heading also tips the flat x-z circle into the
    // plane across it, so the chip offsets can be worked out lying flat.
    dunvel::field::AxisAngleBetween(kUp, d, &axis, &turn);
    D3DXMATRIX m;
    D3DXMatrixRotationAxis(&m, &axis, turn);

    for (int i = 0; i < 12; ++i) {
        const float k = (0.05f - 0.03f * u()) * s;
        const double lifetime = 0.4 + 0.1 * EffectRandom();
        const float p = kTwoPi * u2();
        const D3DXVECTOR3 across(0.6f * s * std::cos(p), 0.0f, 0.6f * s * std::sin(p));
        D3DXVECTOR3 v;
        D3DXVec3TransformCoord(&v, &across, &m);
        const float rotation = kTwoPi * u();
        CBillboard* chip = AddPiece(new CBillboard(lifetime, quad(position + v, k, k, kStone, rotation), 5),
                                    "stone_01", {}, false);
        // A chip that was not taken also skips the random draws below.
        if (!chip) continue;
        const float g = 1.2f + 1.2f * u();
        // v is in the target as well as in the start, so the chips fly parallel to the heading
        // instead of converging. At size 15 with g = 1.8 the path is 27 long.
        fly(chip, position + v + g * s * d);
    }
    for (int i = 0; i < 12; ++i) {
        const float k = (0.07f + 0.13f * u()) * s;
        const double lifetime = 0.4 + 0.1 * EffectRandom();
        const float rotation = kTwoPi * u();
        CBillboard* chip =
            AddPiece(new CBillboard(lifetime, quad(position, k, k, kStone, rotation), 5), "stone_01", {}, false);
        if (!chip) continue;
        const float p = kTwoPi * u2();
        const float g = 0.8f + 0.4f * u();
        // These fly out in the world x-y plane whatever the heading.
        fly(chip, position + g * s * D3DXVECTOR3(std::sin(p), std::cos(p), 0.0f));
    }
    static_cast<void>(CreatePrimitiveFading("circle_11", position, 0.4, 2.0f * s, 0x64C86432u, d));
    if (CPrimitive* late = CreatePrimitiveFading("circle_11", position, 0.4, 2.0f * s, 0x64C86432u, d))
        late->elapsed = -0.08;
    static_cast<void>(CreatePrimitiveFading("circle_04", position, 0.4, 4.0f * s, 0x64FFFFFFu, d));
    SpawnSparkStreakBurst(position, 0, s);
    new CHitThrust2(position, d, 0, 0.5f * s);  // the table owns it
    for (const char* name : {"ef703", "ef095", "ef704", "ef933", "ef061", "ef806", "ef060", "ef073", "ef803"})
        PlaySE(name, 100, 0.0);
}

void SpawnRingStack(const D3DXVECTOR3& position, const char* texture, float size, float height) {
    using namespace rock_thrust_detail;
    for (int i = 0; i < 10; ++i) {
        // Turn, height and delay all follow from i: with height 9, ring 9 starts at 0.54 rad, 8.1
        // up and 0.54 s late, and its 1.4 s end at 1.94 s.
        const float turn = 0.06f * static_cast<float>(i);
        const D3DXVECTOR3 at(position.x, position.y + height * static_cast<float>(i) / 10.0f, position.z);
        static_cast<void>(AddPiece(new CPrimitive(quad(at, size, size, 0x502828C8u, turn), 5, false, kUp, 1.4), texture,
                                   {{kTrackRotation, TrackLerp1, EaseLinear, {turn + 0.4f}}, fade(0.1f, 0.7f)}, true,
                                   0.06 * i));  // the batcher owns it
    }
}

D3DXVECTOR3 RisingMoteStart(const D3DXVECTOR3& position, float radius, float height, float angle, float spread,
                            float u3) {
    // Area grows with the square of the radius, so without the root the starts would crowd the
    // centre. u3 = 0.25 already gives half the full radius.
    const float r = std::sqrt(u3) * spread * radius;
    return position + D3DXVECTOR3(r * std::cos(angle), height / 5.0f, r * std::sin(angle));
}

void SpawnRisingMote(const D3DXVECTOR3& position, float radius, float height, float size, double start_delay) {
    using namespace rock_thrust_detail;
    const double lifetime = 0.8 + 0.4 * EffectRandom();
    const float t = kTwoPi * u2();
    const float f = 1.0f + 0.2f * u();
    const D3DXVECTOR3 start = RisingMoteStart(position, radius, height, t, f, u2());
    // Made with zero size; the size track below grows it, ending four times as tall as wide.
    CBillboard* mote =
        AddPiece(new CBillboard(lifetime, quad(start, 0.0f, 0.0f, 0x646464C8u), 5), "ball_02", {}, true);
    if (!mote) return;
    set(mote, {kTrackHalfSize, TrackLerp2, EaseLinear, {size, 4.0f * size}});
    // The climb counts from the start, itself height / 5 up: for height 9 the mote ends between 9
    // and 16.2 above position.
    const float g = 0.8f + 0.8f * u();
    set(mote, move_to(start + D3DXVECTOR3(0.0f, g * height, 0.0f), EaseLinear));
    set(mote, fade(0.1f, 0.8f));
    if (start_delay > 0.0) mote->elapsed = -start_delay;
}

void SpawnRingPillar(const D3DXVECTOR3& position, float scale) {
    SpawnRingStack(position, "s_ring0", scale, 9.0f);
    // The pairs leave 0.05 s apart, the last at 0.45 s, while the stack is still adding rings.
    for (int i = 0; i < 10; ++i) {
        for (int j = 0; j < 2; ++j) SpawnRisingMote(position, scale, 9.0f, scale / 6.0f, 0.05 * i);
    }
    for (const char* name : {"ef805", "ef071", "ef108"}) PlaySE(name, 100, 0.0);
}

void SpawnRingPillars(const D3DXVECTOR3& position, float scale) {
    const float s = scale;
    for (int i = 0; i < 5; ++i) {
        // The factor is a fifth of a full turn in radians, which spaces the columns evenly, the
        // first towards +z.
        const float b = 1.2566371f * static_cast<float>(i);
        SpawnRingStack(position + D3DXVECTOR3(0.6f * s * std::sin(b), 0.0f, 0.6f * s * std::cos(b)), "s_ring0",
                       0.4f * s, 9.0f);
    }
    SpawnRingStack(position, "circle_04", s, 9.0f);
    for (int i = 0; i < 10; ++i) {
        for (int j = 0; j < 3; ++j) SpawnRisingMote(position, s, 9.0f, s / 6.0f, 0.05 * i);
    }
    for (const char* name : {"ef805", "ef071", "ef108", "ef107"}) PlaySE(name, 100, 0.0);
}

}  // namespace efEffect
