/*
 * Builds lasting ground marks, smoke and bubbles out of many short-lived pieces. The Update
 * methods count the periods crossed in the last step and spawn fresh pieces at the current
 * position; where pieces outlive their interval, they overlap and look like one steady mark. The
 * helpers pass a new piece to AddPiece and from then on use only the pointer it returns, which is
 * null when the piece was refused. The classes keep little state between frames: their settings
 * and, for the yin-yang circle, toggles that alternate faint and strong pieces.
 */
#include "effect/skills/ground_marks.h"

#include "effect/easing.h"
#include "effect/effect_int.h"
#include "effect/effect_sound.h"
#include "effect/skills/makers.h"
#include "effect/tracks.h"

#include "engine/xorshift.h"

#include <bit>
#include <cmath>

namespace efEffect {
namespace ground_marks_detail {

constexpr float kTwoPi = 6.2831855f;
constexpr float kThreePi = 9.424778f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};
const D3DXVECTOR3 kUp(0.0f, 1.0f, 0.0f);
constexpr D3DCOLOR kGrey = 0x00808080u;

float u() { return RandomUnit(); }
float u2() { return RandomUnitBelowOne(); }

// Replaces the colour's own alpha. The value must lie in 0 to 255, because the shift keeps only
// its low eight bits: 256 would come out as fully clear. Alpha(112, kGrey) gives 0x70808080.
D3DCOLOR Alpha(int32_t alpha, D3DCOLOR colour) {
    return (static_cast<uint32_t>(alpha) << 24) | (colour & 0x00FFFFFFu);
}

BillboardParam Param(const D3DXVECTOR3& at, float w, float h, D3DCOLOR colour, float rotation = 0.0f) {
    BillboardParam param;
    SetBillboardParam(&param, at, D3DXVECTOR2(w, h), colour, kWholeUV, rotation);
    return param;
}

// The fade shared by the marks that need no timing of their own; changing it alters them all
// together.
const PieceTrack kFade{kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.7f}};

// A quad lying flat on the floor, handed over with its tracks.
void Flat(const char* texture, const D3DXVECTOR3& at, float w, D3DCOLOR colour, int32_t pass, double lifetime,
          std::initializer_list<PieceTrack> tracks, float rotation = 0.0f) {
    static_cast<void>(AddPiece(new CPrimitive(Param(at, w, w, colour, rotation), pass, false, kUp, lifetime), texture,
                               tracks, true));  // refused: skipped
}
void Facing(const char* texture, const D3DXVECTOR3& at, float w, D3DCOLOR colour, int32_t pass, double lifetime,
            std::initializer_list<PieceTrack> tracks) {
    static_cast<void>(AddPiece(new CBillboard(lifetime, Param(at, w, w, colour), pass), texture, tracks,
                               true));  // refused: skipped
}

// A thin streak shooting up and out from a ring of 0.9 × size, stretched
// along its flight and turned to face the camera.
void Streak(const D3DXVECTOR3& position, float size, D3DCOLOR colour, int32_t pass) {
    const float w = (0.2f + 0.2f * u()) * size;
    // The start radius lies between 0.81 and 0.9 of the size, and the end radius is 1.125 times
    // that, so a streak leans slightly outwards as it climbs 0.9 to 1.35 sizes.
    const float r = (0.9f + 0.1f * u()) * 0.9f * size;
    const float a = kTwoPi * u2();
    const D3DXVECTOR3 p0 = position + D3DXVECTOR3(r * std::cos(a), 0.0f, r * std::sin(a));
    auto* streak = new CPrimitive(Param(p0, 0.1f * w, 2.0f * w, colour), pass, false, kUp, 1.2);
    CBillboard* taken = AddPiece(streak, "ball_03", {}, true);
    // A refused streak leaves before its height is drawn, so it takes one random number fewer than
    // an accepted one.
    if (!taken) return;
    const D3DXVECTOR3 to = position + D3DXVECTOR3(1.125f * r * std::cos(a), (0.9f + 0.45f * u()) * size,
                                                  1.125f * r * std::sin(a));
    SetTrack(taken->tracks[kTrackPosition], {kTrackPosition, TrackLerp3, EaseLinear, {to.x, to.y, to.z}});
    SetTrack(taken->tracks[kTrackAlpha], {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.8f}});
    // This cast relies on AddPiece handing back the very piece it was given, which was made as a
    // CPrimitive above.
    auto* quad = static_cast<CPrimitive*>(taken);
    // The axis has to match the path of the position track, or the long side would not lie along
    // the flight.
    const D3DXVECTOR3 way = to - p0;
    D3DXVec3Normalize(&quad->axis, &way);
    quad->up_axis = 1;
    quad->camera_facing = 1;
}

// A glow rising from the disc of the size, gathering towards the centre.
void Glow(const D3DXVECTOR3& position, float size, D3DCOLOR colour, int32_t pass, const char* texture) {
    const float a = kTwoPi * u2();
    const float r = u() * size;
    const D3DXVECTOR3 p = position + D3DXVECTOR3(r * std::cos(a), 0.0f, r * std::sin(a));
    const float g = (0.2f + 0.2f * u()) * size;
    CBillboard* taken = AddPiece(new CBillboard(1.4, Param(p, g, 2.0f * g, colour), pass), texture, {kFade}, true);
    if (!taken) return;
    // The glow climbs straight up by 2 to 2.5 sizes; only its starting point is random in the
    // plane.
    const float rise = (2.0f + 0.5f * u()) * size;
    SetTrack(taken->tracks[kTrackPosition], {kTrackPosition, TrackLerp3, EaseLinear, {p.x, p.y + rise, p.z}});
}

// floor(elapsed / P) - floor((elapsed - dt) / P) without slack: the ground
// fire's run-ahead counts its puffs from the summed steps as they fall.
int MarksCrossed(double elapsed, double dt, double period) {
    // With elapsed 0.13, dt 0.08 and period 0.06 the result is 2 - 0 = 2. A step that began below
    // zero counts from zero. While elapsed itself is still negative the result is zero or less,
    // which the caller's loop takes as no puffs.
    if (dt <= 0.0) return 0;
    const double before = elapsed - dt;
    const double now = std::trunc(elapsed / period);
    const double then = before > 0.0 ? std::trunc(before / period) : 0.0;
    return effect_int(now - then);
}

// Spawns one puff that starts 0.6 to 0.9 of the spread wide, swells to 2.4 times that and drifts
// upwards. The lifetime must not be zero, since the motion is divided by it.
void GroundSmoke(const D3DXVECTOR3& position, float spread, float lift, D3DCOLOR colour, double lifetime, double age,
                 int32_t pass) {
    const float s = (0.6f + 0.3f * u()) * spread;
    const float turn = kTwoPi * u();
    const float a = kTwoPi * u2();
    const float r = u() * spread;
    const D3DXVECTOR3 at = position + D3DXVECTOR3(r * std::cos(a), 0.0f, r * std::sin(a));
    CBillboard* puff = AddPiece(new CBillboard(lifetime, Param(at, s, s, colour, turn), pass), "smoke_00", {}, true);
    if (!puff) return;
    const auto l = static_cast<float>(lifetime);
    // Dividing speed by the lifetime and acceleration by its square makes the total rise
    // independent of how long the puff lives. A spread of 1.2 gives speed 2 over 0.6 s and 0.4
    // over 3 s, and both cover 1.2.
    const float accel = (0.75f + 0.5f * u()) * lift / (l * l);
    SetTrack(puff->tracks[kTrackPosition],
             {kTrackPosition, TrackBallistic3, EaseLinear, {0.0f, spread / l, 0.0f}, {0.0f, accel, 0.0f}});
    SetTrack(puff->tracks[kTrackHalfSize], {kTrackHalfSize, TrackLerp2, EaseLinear, {2.4f * s, 2.4f * s}});
    SetTrack(puff->tracks[kTrackAlpha], {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.6f}});
    // The age is set last and moves the puff along its tracks: a positive age starts it part of
    // the way through its life.
    puff->elapsed = age;
}

}  // namespace ground_marks_detail

namespace gm = ground_marks_detail;

// Moves from base to a with the easing, or linearly when ease is null, and adds a sideways swing
// along b that ignores the easing.
bool TrackSway3(float* out, const float* base, double elapsed, double lifetime, EaseFunction ease, const float* a,
                const float* b) {
    const double x = elapsed / lifetime;
    const float p = ease ? ease(x) : static_cast<float>(x);
    const auto uf = static_cast<float>(x);
    // One and a half swings that grow with time: about 0.33 of b at a sixth of the life, -0.6 at
    // half and 0.87 at five sixths. The sine is zero at both ends, so the path still starts at
    // base and finishes at a.
    const auto sway = static_cast<float>((0.2f + 0.8f * uf) * std::sin(static_cast<double>(gm::kThreePi * uf)));
    for (int i = 0; i < 3; ++i) out[i] = base[i] + (a[i] - base[i]) * p + b[i] * sway;
    return true;
}

// ---- the pulsing marks ----

CGroundMark::CGroundMark(const D3DXVECTOR3& position, float size, int mode)
    : CSkillEffect(kPassNone, 0.0, mode), position(position), size(size) {}

// Moves the point at which later updates spawn their pieces.
void CGroundMark::SetPosition(const float* xyz) { position = D3DXVECTOR3(xyz[0], xyz[1], xyz[2]); }

CSquareTrap::CSquareTrap(const D3DXVECTOR3& position, float size, D3DCOLOR colour)
    : CGroundMark(position, size, 1), colour(colour) {}

// Three layers of squares, each piece living longer than its interval, so several overlap at any
// time: 0.5 s against 0.2 s and 0.1 s, and 2.4 s against 0.9 s.
bool CSquareTrap::Update(double dt) {
    if (finished) return false;
    // A hidden mark stays alive but spawns nothing. Ticks that pass meanwhile are not made up,
    // because only the current step is counted.
    if (!visible) return true;
    const auto a = static_cast<int32_t>(colour >> 24);
    // The mark's alpha scales each layer, and the first keeps only that alpha and is black. A full
    // alpha of 255 gives 120 here, then 76 and 178 for the two coloured layers, with fractions cut
    // off.
    for (int n = TicksCrossed(elapsed, dt, 0.2); n > 0; --n)
        gm::Flat("square01", position, 1.2f * size, gm::Alpha(a * 120 / 255, 0), 2, 0.5, {gm::kFade});
    for (int n = TicksCrossed(elapsed, dt, 0.1); n > 0; --n)
        gm::Flat("square03", position, 0.9f * size, gm::Alpha(static_cast<int32_t>(a * 0.3), colour), 5, 0.5, {gm::kFade});
    for (int n = TicksCrossed(elapsed, dt, 0.9); n > 0; --n)
        gm::Flat("square02", position, 0.0f, gm::Alpha(static_cast<int32_t>(a * 0.7), colour), 5, 2.4,
             {{kTrackHalfSize, TrackLerp2, EaseSqrt, {size, size}}, gm::kFade});
    return true;
}

// Only the record's position and x scale are used; the colours are fixed in Update.
CFlowerLight::CFlowerLight(const EffectParam& record) : CGroundMark(record.position, record.scale.x, 5) {}

bool CFlowerLight::Update(double dt) {
    if (finished) return false;
    if (!visible) return true;
    for (int n = TicksCrossed(elapsed, dt, 0.1); n > 0; --n) {
        gm::Flat("circle_02", position, 0.9f * size, 0x28969632u, 5, 0.5, {gm::kFade});
        gm::Facing("circle_02", position, 0.9f * size, 0x28969632u, 5, 0.5, {gm::kFade});
    }
    for (int n = TicksCrossed(elapsed, dt, 0.9); n > 0; --n) {
        const PieceTrack grow{kTrackHalfSize, TrackLerp2, EaseSqrt, {1.2f * size, 1.2f * size}};
        gm::Flat("circle_11", position, 0.0f, 0x3C969632u, 5, 2.4, {grow, gm::kFade});
        gm::Facing("circle_11", position, 0.0f, 0x3C969632u, 5, 2.4, {grow, gm::kFade});
    }
    // One count drives both loops, so streaks and glows come in equal numbers.
    const int marks = TicksCrossed(elapsed, dt, 0.1);
    for (int n = marks; n > 0; --n) gm::Streak(position, size, 0x78969632u, 5);
    for (int n = marks; n > 0; --n) gm::Glow(position, size, 0x5D969632u, 5, "ball_02");
    return true;
}

// ---- the ground fire and bubbles ----

CGroundFire::CGroundFire(const D3DXVECTOR3& position, float spread, float lift, D3DCOLOR colour, bool short_lived)
    : CSkillEffect(5, 0.0, 0), position(position), spread(spread), lift(lift), colour(colour),
      short_lived(short_lived) {}

// The field holds the bits of a float, not a number to convert: an integer 1 stored there would
// read as about 1.4e-45. Whoever sets the age must store it by its bit pattern too; all zero bits
// mean age 0.
float CGroundFire::SpawnAge() const { return std::bit_cast<float>(spare[1]); }

// Short-lived puffs last 0.6 s, so about ten overlap; the others last 3 s in pass 2, so about
// fifty do. The finished flag is read only after spawning, so the last update still lays its
// puffs.
bool CGroundFire::Update(double dt) {
    const double age = SpawnAge();
    for (int n = gm::MarksCrossed(elapsed, dt, 0.06); n > 0; --n) {
        if (short_lived)
            SpawnGroundSmoke(position, spread, lift, colour, 0.6, age);
        else
            SpawnGroundSmokeBack(position, spread, lift, colour, 3.0, age);
    }
    return !finished;
}

void SpawnGroundSmoke(const D3DXVECTOR3& position, float spread, float lift, D3DCOLOR colour, double lifetime,
                      double age) {
    gm::GroundSmoke(position, spread, lift, colour, lifetime, age, 5);
}

void SpawnGroundSmokeBack(const D3DXVECTOR3& position, float spread, float lift, D3DCOLOR colour, double lifetime,
                          double age) {
    gm::GroundSmoke(position, spread, lift, colour, lifetime, age, 2);
}

void SpawnBubble(const D3DXVECTOR3& position, float size) {
    const float b = (0.4f + 0.2f * gm::u()) * size;
    auto* bubble = new CBBSprite(1.8, gm::Param(position, 0.2f * b, 0.2f * b, 0xC8C86496u), 5);
    // The sheet is two by two cells of half the texture each, four frames in all. Its period
    // equals the bubble's lifetime of 1.8 s, so the two must be changed together.
    bubble->sheet.loop_mode = 2;
    bubble->sheet.period = 1.8;
    bubble->sheet.cell_width = bubble->sheet.cell_height = 0.5f;
    bubble->sheet.columns = 2;
    bubble->sheet.frame_count = 4;
    bubble->sheet.first_frame = 0;
    bubble->sheet.ease = EaseCube;
    CBillboard* taken = AddPiece(bubble, "bubble_00", {}, true);
    if (!taken) return;
    // The parity of the draw picks the side the bubble swings to first, left or right with equal
    // chance. The sway fills only the x component of the track; y and z stay zero.
    const float sign = UniformIntXorshift(0, 2147483647) % 2 == 0 ? -1.0f : 1.0f;
    const float sway = sign * (0.6f + 0.4f * gm::u()) * size;
    SetTrack(taken->tracks[kTrackPosition],
             {kTrackPosition, TrackSway3, EaseLinear, {position.x, position.y + 4.0f * size, position.z}, {sway}});
    SetTrack(taken->tracks[kTrackHalfSize], {kTrackHalfSize, TrackLerp2, EaseLinear, {b, b}});
}

void SpawnBubbleBurst(const EffectParam& record) {
    const D3DXVECTOR3& p = record.position;
    const float k = record.scale.x;
    static_cast<void>(CreateBillboard("ball_02", p, 0.2, 0.4f * k, 0xDC3232C8u, 5));  // the batcher owns them
    static_cast<void>(CreateBillboard("ball_02", p, 0.2, 0.9f * k, 0xDC3232C8u, 5));
    static_cast<void>(CreateBillboard("hit1", p, 0.2, 1.2f * k, 0xDC3232C8u, 5));
    const float k1 = 1.1f * k;
    // Sparks start with no length and stretch as they fly. Their thickness doesn't depend on the
    // record's scale, while their length and distance do.
    for (int i = 0; i < 8; ++i) {
        const float a = gm::kTwoPi * gm::u();
        const float l = (1.4f + 0.7f * gm::u()) * 0.15f * 0.5f;
        const float w = (0.4f + 0.2f * gm::u()) * k1 * 1.7f;
        auto* spark = new CPrimitive(gm::Param(p, l, 0.0f, 0x8C6464C8u, a), 5, false, gm::kUp, 0.21);
        CBillboard* taken = AddPiece(spark, "ball_03", {}, false);
        if (!taken) continue;
        SetTrack(taken->tracks[kTrackHalfSize], {kTrackHalfSize, TrackLerp2, EaseLinear, {0.5f * l, w}});
        // The distance is negative, so a spark flies against d. Its axis can still be d, because
        // the quad lies along the same line either way.
        const float m = (-1.2f - 0.6f * gm::u()) * k1;
        // The elevation is drawn in its own statement, before the azimuth, which fixes the order
        // of the two draws.
        const float elevation = gm::kTwoPi * gm::u2();
        const D3DXVECTOR3 d = SphereDirection(gm::kTwoPi * gm::u2(), elevation);
        const D3DXVECTOR3 to = p + m * d;
        SetTrack(taken->tracks[kTrackPosition], {kTrackPosition, TrackLerp3, EaseLinear, {to.x, to.y, to.z}});
        SetTrack(taken->tracks[kTrackAlpha], {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.8f}});
        // Each spark starts up to 0.03 s late, so the burst doesn't open all at once.
        taken->elapsed = -0.03 * EffectRandom();
        auto* quad = static_cast<CPrimitive*>(taken);
        quad->up_axis = 1;
        quad->camera_facing = 1;
        quad->axis = d;
    }
    for (int i = 0; i < 2; ++i)
        if (CBillboard* ring = CreateBillboard("circle_11", p, 0.4, 1.5f * k, 0x646464C8u, 5); ring && i == 1)
            ring->elapsed = -0.05;
    for (int j = 0; j < 20; ++j) {
        // The first ten bubbles have half sizes of 0.28 to 0.42, the other ten half of that.
        const float f = j < 10 ? 1.0f : 0.5f;
        const float v = (1.4f + 0.7f * gm::u()) * 0.2f * f;
        // Removing this draw would shift every random value taken after it.
        static_cast<void>(gm::u());  // drawn and not used
        CBillboard* taken =
            AddPiece(new CBillboard(0.49, gm::Param(p, v, v, 0xA0FFFFFFu), 5), "Bubble_add", {}, false);
        if (!taken) continue;
        const float m = (-1.2f - 0.6f * gm::u()) * 1.4f * k;
        const float elevation = gm::kTwoPi * gm::u2();
        const D3DXVECTOR3 d = SphereDirection(gm::kTwoPi * gm::u2(), elevation);
        const D3DXVECTOR3 to = p + m * d;
        SetTrack(taken->tracks[kTrackPosition], {kTrackPosition, TrackLerp3, EaseSqrt, {to.x, to.y, to.z}});
        SetTrack(taken->tracks[kTrackAlpha], {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.9f}});
        taken->elapsed = -0.07 * EffectRandom();
    }
    PlaySE("sb002", 100, 0.0);
    PlaySE("sb005", 100, 0.0);
}

// ---- the yin-yang circle ----

CYinyang::CYinyang(const EffectParam& record)
    : CSkillEffect(kPassNone, 0.0, 5), position(record.position), size(record.scale.x) {}

// Returns true every time, so the circle never ends itself from here.
bool CYinyang::Update(double dt) {
    const int copies = TicksCrossed(elapsed, dt, 0.03);
    for (int i = 0; i < copies; ++i) {
        // Half a radian a second: the copies make one steadily turning symbol.
        const auto phi = static_cast<float>(0.5 * ((elapsed - dt) + 0.03 * i));
        // A copy starts at the angle of its own tick and turns a further 0.1 radian over its life.
        // With elapsed 1.06, dt 0.06 and two ticks the copies start at 0.5 and 0.515. About
        // sixteen overlap, which is why each is so faint.
        gm::Flat("yinyang", position, 0.9f * size, 0x24FFFFFFu, 2, 0.5,
             {{kTrackRotation, TrackLerp1, EaseLinear, {phi + 0.1f}},
              {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.3f}, {0.7f}}},
             phi);
    }
    for (int n = TicksCrossed(elapsed, dt, 0.7); n > 0; --n) {
        // The toggle is a member flipped once per ring, so faint and strong rings keep alternating
        // across frames, however many fall in one. The faint ones go to pass 5 and the strong ones
        // to pass 6.
        const bool faint = ring_toggle;
        ring_toggle = !ring_toggle;
        gm::Flat("circle_04", position, 0.8f * size, gm::Alpha(faint ? 112 : 224, gm::kGrey), faint ? 5 : 6, 2.4,
             {{kTrackHalfSize, TrackLerp2, EaseSqrt, {1.2f * size, 1.2f * size}}, gm::kFade});
    }
    const int marks = TicksCrossed(elapsed, dt, 0.05);
    // Streaks and glows share one count but keep separate toggles, so either loop can change
    // without upsetting the other's alternation. With a tick each 0.05 s about 24 streaks and 28
    // glows are alive at once.
    for (int n = marks; n > 0; --n) {
        const bool faint = streak_toggle;
        streak_toggle = !streak_toggle;
        gm::Streak(position, size, gm::Alpha(faint ? 96 : 240, gm::kGrey), faint ? 5 : 6);
    }
    for (int n = marks; n > 0; --n) {
        const bool faint = glow_toggle;
        glow_toggle = !glow_toggle;
        gm::Glow(position, size, gm::Alpha(faint ? 60 : 90, gm::kGrey), faint ? 5 : 6, faint ? "ball_02" : "ball_03");
    }
    return true;
}

}  // namespace efEffect
