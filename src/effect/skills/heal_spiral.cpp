/*
 * Runs healing visuals as timed emitters: an Update looks at the clock after the frame's step,
 * sends the pieces whose ticks fell in that frame and returns false once its work is over. The
 * pieces play out on their own tracks, so an effect can end before they do. CHeal and CHealing go
 * from a spiral to a burst to optional waves, CSimpleHeal runs falling crosses and waves side by
 * side, and CPointCure goes from discs to one closing burst. Setters take effect at the next
 * Update and leave pieces already sent alone.
 */
#include "effect/skills/heal_spiral.h"

#include "effect/catalogue/catalogue_effects.h"
#include "effect/easing.h"
#include "effect/effect_sound.h"
#include "effect/skills/glaciation.h"
#include "effect/tracks.h"

#include "engine/xorshift.h"

#include <algorithm>
#include <cmath>

namespace efEffect {
namespace heal_spiral_detail {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};

float r() { return RandomUnit(); }
float angle() { return RandomUnitBelowOne() * kTwoPi; }
uint32_t next() { return dunvel::xor128_global().next(); }


BillboardParam quad(const D3DXVECTOR3& p, float w, D3DCOLOR colour, float rotation = 0.0f) {
    BillboardParam param;
    SetBillboardParam(&param, p, D3DXVECTOR2(w, w), colour, kWholeUV, rotation);
    return param;
}

// Replaces the track in the slot that track.index names, so tracks can be added once AddPiece has
// accepted the piece. The piece must not be null; callers test AddPiece's result first.
void set(CBillboard* piece, const PieceTrack& track) { SetTrack(piece->tracks[track.index], track); }

// Turns one way or the other at random by up to two turns less a half.
void random_spin(CBillboard* piece) {
    // The low bit picks the direction; the turn runs from π to 2π, 1.5π when r() is 0.5. The
    // track's target is an absolute angle, hence the starting rotation in the sum.
    const float sign = (next() & 1u) ? -1.0f : 1.0f;
    set(piece, {kTrackRotation, TrackLerp1, EaseLinear, {piece->rotation + sign * (kTwoPi - kPi * r())}});
}

void twinkle(CBillboard* piece, uint32_t alpha) {
    set(piece, {kTrackAlpha, TrackLerp1, EaseAbsSine10, {TwinkleLevel(next(), alpha)}});
}

// Two heal crosses on a ring round `centre`: the waves of CHeal and CSimpleHeal.
void heal_cross_pair(const D3DXVECTOR3& centre, float radius, D3DCOLOR rgb, float size) {
    for (int i = 0; i < 2; ++i) {
        const float k = 1.0f + 0.5f * r();
        // The first angle is drawn in its own statement because C++ leaves the order of evaluating
        // arguments open; with two draws in one call, which number became which angle could differ
        // between compilers.
        const float a1 = angle();
        const D3DXVECTOR3 d = SphericalDirection(a1, angle());
        const D3DXVECTOR3 point = centre + radius * (0.7f + 0.8f * r()) * d;
        SpawnHealCross(&point, rgb | 0xFF000000u, i == 0 ? 2.0 : 4.0, (0.8f + 0.4f * r()) * k * size, kPi / 4.0f,
                       0.0);
    }
}

}  // namespace heal_spiral_detail

// Picks a level from about half to nearly all of alpha. With alpha 200, a remainder of 0 gives 128
// · 200 / 255 = 100 and one of 126 gives 254 · 200 / 255 = 199, so the result runs from 0.39 to
// 0.78. The product must come before the integer division, which drops the fraction; alpha is
// expected in 0 to 255, where the product cannot overflow.
float TwinkleLevel(uint32_t next, uint32_t alpha) {
    return static_cast<float>(((next % 127u) + 128u) * alpha / 255u) / 255.0f;
}

// ---- CHeal ----

CHeal::CHeal(const D3DXVECTOR3& position, D3DCOLOR colour, int32_t, int32_t waves, uint8_t cross, float a, float b)
    : position(position),
      a(a),
      b(b),
      colour(colour),
      rgb(colour & 0x00FFFFFFu),
      alpha(static_cast<int32_t>(colour >> 24)),
      waves(waves),
      cross(cross != 0) {
    for (const char* name : {"cross_00", "cross_01", "circle_01"})
        static_cast<void>(resources.AddTexture(name));  // kept loaded only
    PlaySE("ef071", 100, 0.0);
}

void CHeal::SetPosition(const float* xyz) { position = D3DXVECTOR3(xyz[0], xyz[1], xyz[2]); }

// The flag is rewritten on each call, so a non-zero value given before the next Update takes a
// stop back.
void CHeal::SetParam3(uint32_t value) { stopped = value == 0; }

// Phase 0 draws the helix and closes it with the burst; phase 1 sends the waves. The clock goes
// back to 0 between them, so the ticks of phase 1 count from the burst.
bool CHeal::Update(double dt) {
    using namespace heal_spiral_detail;
    if (stopped) return false;
    const float x = position.x, y = position.y, z = position.z;
    if (phase == 0) {
        const char* texture = cross ? "cross_00" : "ball_05";
        const D3DCOLOR tint = cross ? rgb : colour;
        const double before = elapsed - dt;
        const int ticks = TicksCrossed(elapsed, dt, 0.02);
        for (int j = 0; j < ticks; ++j) {
            // Ticks that share a frame are spread along the helix instead of landing on one spot:
            // with before = 0.10 and three ticks they stand at 0.10, 0.12 and 0.14 s, so u is
            // 0.14, 0.17 and 0.2. The cap at 0.7 keeps u from passing 1, where pow would get a
            // negative base and return NaN.
            const float u = static_cast<float>(std::min(0.7, before + 0.02 * j) / 0.7);
            const float phi = 4.0f * kPi * u;
            // The fourth root keeps the helix wide until near the top: at u = 0.5 the radius is
            // still 0.84 · 3a at height 2.5a, and it closes to 0 at u = 1.
            const float radius = 3.0f * a * std::pow(1.0f - u, 0.25f);
            const float height = y + 5.0f * a * u;
            for (const float side : {1.0f, -1.0f}) {
                const D3DXVECTOR3 at(x + side * radius * std::cos(phi), height, z + side * radius * std::sin(phi));
                const double life = (0.5 + 0.3 * r()) * (cross ? 2.2 : 1.0);
                const float size = (0.4f + 0.6f * r()) * b;
                const float rotation = r() * kTwoPi;
                CBillboard* piece =
                    AddPiece(new CBillboard(life, quad(at, size, tint, rotation), 5), texture,
                             {{kTrackPosition, TrackRate3, EaseSquare, {0.0f, -0.5f - 0.5f * r(), 0.0f}}}, true);
                if (!piece) continue;
                if (cross) {
                    random_spin(piece);
                    twinkle(piece, static_cast<uint32_t>(alpha));
                } else {
                    set(piece, {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.7f}});
                }
            }
        }
        if (!StepCrossed(elapsed, dt, 0.7)) return true;
        // Ball particles end here whatever waves says; the burst and the waves belong to the cross
        // form.
        if (!cross) return false;
        const D3DXVECTOR3 top(x, y + 5.0f * a, z);
        for (int i = 0; i < 32; ++i) {
            const double life = (0.5 + 0.3 * r()) * 2.2;
            const float size = (0.4f + 0.6f * r()) * b;
            const float rotation = r() * kTwoPi;
            const float reach = 3.0f * r();
            const float rise = 5.0f + 3.0f * r();
            const float c = r() * kTwoPi;
            if (CBillboard* piece = AddPiece(new CBillboard(life, quad(top, size, rgb, rotation), 5), "cross_00",
                                             {{kTrackPosition, TrackBallistic3, EaseLinear,
                                               {reach * std::cos(c), rise, reach * std::sin(c)}, {0.0f, -10.0f, 0.0f}}},
                                             true))
                twinkle(piece, static_cast<uint32_t>(alpha));
        }
        if (waves == 0) return false;
        phase = 1;
        elapsed = 0.0;
        PlaySE("ef108", 100, 0.0);
        return true;
    }
    if (waves_made < waves)
        for (int n = TicksCrossed(elapsed, dt, 0.05); n > 0; --n) {
            heal_cross_pair(D3DXVECTOR3(x, y + 2.5f * a, z), 3.0f * a, rgb, b);
            // Returns inside the loop on the last wave, dropping ticks left over from a long
            // frame: with waves = 3, a frame holding four ticks still sends three pairs.
            if (++waves_made >= waves) return false;
        }
    return true;
}

// ---- CSimpleHeal (the catalogue's class) ----

void CSimpleHeal::SetPosition(const float* xyz) { position = D3DXVECTOR3(xyz[0], xyz[1], xyz[2]); }

void CSimpleHeal::SetParam3(uint32_t value) { stopped = value == 0 ? 1 : 0; }

// Falling crosses and waves share one clock. The end depends on that clock alone, at 0.4 s; the
// wave count just limits how many pairs are sent before then.
bool CSimpleHeal::Update(double dt) {
    using namespace heal_spiral_detail;
    if (stopped) return false;
    const D3DXVECTOR3 above = position + D3DXVECTOR3(0.0f, 4.5f, 0.0f);
    for (int n = TicksCrossed(elapsed, dt, 0.01); n > 0; --n) {
        const float a1 = angle();
        const D3DXVECTOR3 d = SphericalDirection(a1, angle());
        const float e = (0.5f + 0.7f * r()) * 3.0f;
        const D3DXVECTOR3 at = above + e * d;
        const double life = (0.5 + 0.3 * r()) * 2.2;
        const float size = (0.4f + 0.6f * r()) * scale;
        const float rotation = r() * kTwoPi;
        const float drop = -3.0f - 2.0f * r();
        if (CBillboard* piece = AddPiece(new CBillboard(life, quad(at, size, colour & 0x00FFFFFFu, rotation), 5),
                                         "cross_00",
                                         {{kTrackPosition, TrackLerp3, EaseSquare, {at.x, at.y + drop, at.z}}}, true))
            twinkle(piece, static_cast<uint32_t>(alpha));
    }
    if (waves_made < waves)
        for (int n = TicksCrossed(elapsed, dt, 0.1); n > 0 && waves_made < waves; --n) {
            heal_cross_pair(position + D3DXVECTOR3(0.0f, 2.5f, 0.0f), 3.0f, colour & 0x00FFFFFFu, scale);
            ++waves_made;
        }
    return elapsed < 0.4;
}

// The magma glow is moved by its holder the same way.
void CMagma::SetPosition(const float* xyz) { position = D3DXVECTOR3(xyz[0], xyz[1], xyz[2]); }

// ---- CHealing ----

CHealing::CHealing(const D3DXVECTOR3& position, float a, D3DCOLOR colour, int32_t, int32_t waves, float end_cross,
                   float s, float b)
    : position(position),
      scale(s),
      height(b),
      cross_size(a * (1.0f + std::max(0.0f, s - 3.0f) / 6.0f)),
      rgb(colour & 0x00FFFFFFu),
      alpha(colour >> 24),
      waves(waves),
      end_cross(end_cross) {
    // cross_size, set above, equals a up to s = 3 and then grows by a sixth of a per unit, so s =
    // 6 gives 1.5a. A colour with alpha byte 0 makes the first Update end the effect.
    for (const char* name : {"cross_00", "cross_01", "circle_01"})
        static_cast<void>(resources.AddTexture(name));  // kept loaded only
    PlaySE("ef071", 100, 0.0);
}

void CHealing::SetPosition(const float* xyz) { position = D3DXVECTOR3(xyz[0], xyz[1], xyz[2]); }

void CHealing::SetParam3(uint32_t value) { alpha = value; }

// Makes one cross of the spiral (falls) or of the burst at the top. Both are given a colour with a
// zero alpha byte and take their alpha from the twinkle. A falling one sinks by 1 to 2 and spins;
// a burst one is thrown sideways at up to scale and upwards at 5 to 8, against a pull of 10.
void CHealing::TwinklingCross(const D3DXVECTOR3& at, bool falls) {
    using namespace heal_spiral_detail;
    const double life = (0.5 + 0.3 * r()) * 2.0;
    const float size = (0.4f + 0.6f * r()) * cross_size;
    const float rotation = r() * kTwoPi;
    CBillboard* piece = AddPiece(new CBillboard(life, quad(at, size, rgb, rotation), 5), "cross_00", {}, true);
    if (!piece) return;
    twinkle(piece, alpha);
    piece->time_scale = 1.5;
    if (falls) {
        set(piece, {kTrackPosition, TrackLerp3, EaseSquare, {at.x, at.y - 1.0f - r(), at.z}});
        random_spin(piece);
        return;
    }
    const float q = r();
    const float c = r() * kTwoPi;
    set(piece, {kTrackPosition, TrackBallistic3, EaseLinear,
                {q * scale * std::cos(c), 5.0f + 3.0f * r(), q * scale * std::sin(c)}, {0.0f, -10.0f, 0.0f}});
}

// wave_clock doubles as the state: 0 means the spiral still runs. With waves, the frame that
// passes kSpiralEnd does three things in this order: the last spiral crosses, the burst with its
// cross or sound, and the first step of wave_clock, which shuts the spiral off from the next frame
// on.
bool CHealing::Update(double dt) {
    using namespace heal_spiral_detail;
    if (alpha == 0) return false;
    if (wave_clock == 0.0) {
        const int ticks = TicksCrossed(elapsed, dt, 1.0 / 150.0);
        for (int i = 0; i < ticks; ++i) {
            // Steps of 1/150 s up to 7/15 s make about 70 ticks, hence some 140 crosses over two
            // turns. The cap keeps a long frame from climbing past height.
            const double u = std::min(kSpiralEnd, elapsed - dt + i / 150.0) / kSpiralEnd;
            const auto phi = static_cast<float>(4.0 * 3.141592653589793 * u);
            const float q = scale * static_cast<float>(std::pow(1.0 - std::max(0.0, std::min(1.0, u)), 0.25));
            const D3DXVECTOR3 middle(position.x, position.y + height * static_cast<float>(u), position.z);
            const D3DXVECTOR3 o(q * std::cos(phi), 0.0f, q * std::sin(phi));
            TwinklingCross(middle - o, true);
            TwinklingCross(middle + o, true);
        }
    }
    if (StepCrossed(elapsed, dt, kSpiralEnd)) {
        const D3DXVECTOR3 top(position.x, position.y + height, position.z);
        for (int i = 0; i < 32; ++i) TwinklingCross(top, false);
        if (waves == 0) return false;
        if (end_cross > 0.0f) {
            const D3DXVECTOR3 middle(position.x, position.y + height / 2.0f, position.z);
            SpawnHealCross(&middle, rgb | 0xFF000000u, 0.833333, end_cross, kPi / 4.0f, 0.0);
            if (play_sounds) PlaySE("ef112", 100, 0.0);
        } else if (play_sounds) {
            PlaySE("ef108", 100, 0.0);
        }
    }
    if (waves != 0 && Reached(elapsed, kSpiralEnd)) {
        // The whole step of the passing frame counts, so a long frame can send its first wave at
        // once: one of 0.06 s already holds the tick at 0.05 s.
        wave_clock += dt;
        for (int n = TicksCrossed(wave_clock, dt, 0.05); n > 0; --n) {
            for (int k = 0; k < 2; ++k) {
                const float a1 = angle();
                const D3DXVECTOR3 d = SphericalDirection(a1, angle());
                const D3DXVECTOR3 point =
                    D3DXVECTOR3(position.x, position.y + height / 2.0f, position.z) + (0.7f + 0.8f * r()) * scale * d;
                const double life = (1.0 + 0.5 * EffectRandom()) / 1.5;
                const float size = (k == 0 ? 2.6f : 4.0f) * (0.8f + 0.4f * r()) * cross_size;
                SpawnHealCross(&point, rgb | 0xFF000000u, life, size, kPi / 4.0f, 0.0);
            }
            if (++waves_made >= waves) return false;
        }
    }
    return true;
}

// ---- CPointCure ----

CPointCure::CPointCure(const D3DXVECTOR3& position, D3DCOLOR colour, uint8_t star, float cross_factor, float s)
    : position(position), scale(s), colour(colour), star(star), cross_factor(cross_factor) {
    PlaySE("ef70z", 100, 0.0);
}

void CPointCure::SetPosition(const float* xyz) { position = D3DXVECTOR3(xyz[0], xyz[1], xyz[2]); }

// Replaces the alpha byte with the low byte of the value and keeps the rest of the colour. A value
// of 0 does not end this effect, unlike in the classes above.
void CPointCure::SetParam3(uint32_t value) { colour = (colour & 0x00FFFFFFu) | ((value & 0xFFu) << 24); }

// Discs start until 0.3 s; the closing burst comes in the single frame that passes 0.4 s, which
// also ends the effect. A disc lives 0.5 s, so late ones are still opening when the sparks fly.
bool CPointCure::Update(double dt) {
    using namespace heal_spiral_detail;
    const float s = scale;
    if (!Reached(elapsed, 0.3))
        for (int n = TicksCrossed(elapsed, dt, 0.03); n > 0; --n) {
            const float a1 = angle();
            const D3DXVECTOR3 axis = SphericalDirection(a1, angle());
            auto* disc = new CPrimitive(quad(position, 0.0f, colour), 5, true, axis, 0.5);
            static_cast<void>(AddPiece(disc, "wind_00",
                                       {{kTrackHalfSize, TrackLerp2, EaseLinear, {1.4f * s, 1.4f * s}},
                                        {kTrackRotation, TrackLerp1, EaseLinear, {kTwoPi}},
                                        {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.8f}}},
                                       true));
        }
    if (!StepCrossed(elapsed, dt, 0.4)) return true;
    // Halves the alpha alone: it is brought down to the low bits first, so that no bit spills into
    // red. 200 becomes 100.
    const D3DCOLOR half = (colour & 0x00FFFFFFu) | (((colour >> 24) >> 1) << 24);
    for (int i = 0; i < 32; ++i) {
        const float size = (0.03f + 0.07f * r()) * s;
        const double life = 0.6 + 0.1 * r();
        const float a1 = angle();
        const D3DXVECTOR3 d = SphericalDirection(a1, angle());
        const D3DXVECTOR3 to = position + (0.7f * s + r() * 0.8f * s) * d;
        static_cast<void>(AddPiece(new CBillboard(life, quad(position, size, half), 5), "ball_03",
                                   {{kTrackPosition, TrackLerp3, EaseSqrt, {to.x, to.y, to.z}},
                                    {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.7f}}},
                                   true));
    }
    const float cross = 2.0f * s * cross_factor;
    const int crosses = star ? 2 : 1;
    // The crosses start at size 0 and with full alpha, whatever alpha colour holds. The first is
    // turned by π/4; the star flag adds a second, unturned one over it.
    for (int i = 0; i < crosses; ++i)
        static_cast<void>(AddPiece(new CBillboard(0.7, quad(position, 0.0f, colour | 0xFF000000u, i == 0 ? kPi / 4.0f : 0.0f), 5),
                                   "cross_01",
                                   {{kTrackHalfSize, TrackLerp2, EaseSineHump, {cross, cross}},
                                    {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.6f}}},
                                   false));
    if (star) {
        const float ring = 2.5f * s * cross_factor;
        static_cast<void>(AddPiece(new CBillboard(0.7, quad(position, 0.0f, colour), 5), "circle_30",
                                   {{kTrackHalfSize, TrackLerp2, EaseSqrt, {ring, ring}},
                                    {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.7f}}},
                                   false));
    }
    PlaySE(star ? "ef014" : "ef228", 100, 0.1);
    return false;
}

}  // namespace efEffect
