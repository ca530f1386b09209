/*
 * Builds blow effects from short-lived pieces: flashes, sparks, thin rays, smoke, lightning and
 * small bursts of motes. The two upper hit classes make part of their show in the constructor;
 * their Update then walks a point along a path, leaves a CTwinkleBom at each step and throws rays
 * from the origin. The Spawn functions make everything in one call and stagger much of it through
 * a negative elapsed. Sizes, angles and alphas vary by random draws. Pieces belong to the batcher
 * or the table, so they can outlive the effect that made them.
 */
#include "effect/skills/launch_hits.h"

#include "effect/easing.h"
#include "effect/effect_int.h"
#include "effect/effect_sound.h"
#include "effect/lightning.h"
#include "effect/skills/makers.h"
#include "effect/skills/smoke.h"
#include "effect/skills/spawners.h"
#include "effect/skills/thunder.h"
#include "effect/tracks.h"

#include "engine/xorshift.h"

#include <algorithm>
#include <cmath>

namespace efEffect {
namespace launch_hits_detail {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};

float r() { return RandomUnit(); }
uint32_t next() { return dunvel::xor128_global().next(); }

// Every twinkle along the ground slam's volt is a live effect: at most this
// many, one every 3 units of its length.
constexpr int32_t kMostTwinkles = 128;

// A square quad in pass 5 that nobody owns yet: the callers here hand it to AddPiece at once.
CBillboard* quad(const D3DXVECTOR3& at, float half, float rotation, D3DCOLOR colour, double lifetime) {
    BillboardParam param;
    SetBillboardParam(&param, at, D3DXVECTOR2(half, half), colour, kWholeUV, rotation);
    return new CBillboard(lifetime, param, 5);
}

// The smoke puff of the blows: started 0.2 s into its timeline.
void smoke(const D3DXVECTOR3& at, float size, D3DCOLOR colour) {
    auto* puff = new CSmoke(at, size, colour, nullptr, 0.012, 1.0f, 0.0f);
    puff->elapsed = 0.2;
}

// Twenty-four sparks thrown from a disc of `radius` round p under gravity:
// `push` is the sideways velocity, `sign` +1 up or -1 down.
void sparks(const D3DXVECTOR3& p, float c, float radius, uint32_t rgb, float push, float sign) {
    for (int i = 0; i < 24; ++i) {
        const float b = r() * kTwoPi;
        // The radius is drawn evenly, which crowds the sparks toward the centre of the disc.
        const float rho = r() * radius;
        const D3DXVECTOR3 from = p + D3DXVECTOR3(rho * std::cos(b), 0.0f, rho * std::sin(b));
        const float size = (0.15f + 0.35f * r()) * c;
        // The remainder is 0 to 114, so the alpha lies between 140 and 254.
        const D3DCOLOR colour = WithAlpha(rgb, next() % 115u + 140u);
        const double life = 0.8 + 0.4 * EffectRandom();
        const float az = r() * kTwoPi;
        const float el = r() * kTwoPi;
        const D3DXVECTOR3 v = SphericalDirection(az, el);
        const float k1 = 1.8f - 1.4f * r();
        const float m = (1.0f + r()) * c;
        const float rise = 7.0f + 7.0f * r();
        // push is the same for all 24 sparks and shifts the whole shower to one side, on top of
        // each spark's own scatter.
        const float vx = (push + k1 * m * v.x) * c;
        // c enters the upward speed twice but gravity once, so larger hits throw higher. With c =
        // 0.5, sign 1, rise 10 and v.y 0, vy is 10 × 0.5 × 0.5 = 2.5 and the gravity -7.5.
        const float vy = (sign * rise * c + k1 * v.y) * c;
        const float vz = k1 * m * v.z * c;
        AddPiece(quad(from, size, 0.0f, colour, life), "ball_02",
                 {{kTrackPosition, TrackBallistic3, EaseLinear, {vx, vy, vz}, {0.0f, -15.0f * c, 0.0f}},
                  {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.7f}}},
                 true);
    }
}

// One spark ray at p: length factor `length`, turned by `base` plus or
// minus a random fifth of pi.
void ray(const D3DXVECTOR3& p, float length, uint32_t rgb, float base) {
    const double life = 0.4 + 0.1 * EffectRandom();
    const float k2 = (1.6f + 0.9999999f * r()) * 1.6f;
    const float q0 = r();
    // Squaring favours small values: q0 = 0.5 gives q = 0.25, a turn of 9 degrees out of at most
    // 36 and a length factor of 0.9. Rays are thus denser and on average longer near the middle of
    // the fan.
    const float q = q0 * q0;
    const float h = (1.0f - 0.4f * q) * k2 * length;
    const float w = (0.002f + 0.018f * r()) * h;
    const D3DCOLOR colour = WithAlpha(rgb, next() % 80u + 160u);
    // The lowest bit of a fresh draw picks the side.
    const float turn = (next() & 1u) ? -kPi / 5.0f * q : kPi / 5.0f * q;
    const float anchor = 2.7f + 0.5f * r();
    static_cast<void>(SpawnSparkSlash(p, colour, h, w, life, base + turn, anchor));  // the batcher owns it
}

void slash_rays(const EffectParam& record, float degrees, bool with_smoke) {
    const D3DXVECTOR3 P = record.position + D3DXVECTOR3(0.0f, 0.3f, 0.0f);
    const float S = record.scale.x;
    const float a = record.rotation.x;
    static_cast<void>(CreateCylinderFlashB(P, 0x506464C8u, 3.0f * S, 0x64C85032u, 1.0f, 0.4));  // the table owns it
    // A second flash with the same settings follows 0.07 s later.
    if (CEffectModel* late = CreateCylinderFlashB(P, 0x506464C8u, 3.0f * S, 0x64C85032u, 1.0f, 0.4)) late->elapsed = -0.07;
    if (with_smoke) smoke(P + D3DXVECTOR3(0.0f, 0.125f * S, 0.0f), 0.8f * S, 0xA0F0F0F0u);
    // a is a signed side factor. With a = 1 and 25 degrees, theta is about 0.436 and the length
    // factor below about 0.83; with a = -1 that factor is about 1.17.
    const float theta = a * degrees * kPi / 180.0f;
    for (int i = 0; i < 12; ++i) {
        const double life = 0.4 + 0.1 * EffectRandom();
        const float k = (1.6f + 0.9999999f * r()) * 1.6f;
        // The factor reads the angle itself, so the side of the blow changes the length.
        const float h = (1.0f - 0.4f * theta) * k * 0.35f * S;
        const float b = r() * kTwoPi;
        // The scatter of up to 3 units and the shift of 1.5 a do not grow with S, unlike the
        // length of the rays.
        const float rho = 3.0f * r();
        const D3DXVECTOR3 at = P + D3DXVECTOR3(1.5f * a + rho * std::cos(b), 0.0f, rho * std::sin(b));
        const D3DCOLOR colour = WithAlpha(0xFFFFFFu, next() % 80u + 160u);
        const float w = (0.002f + 0.018f * r()) * h;
        const float anchor = 2.7f + 0.5f * r();
        // Rays start up to 0.2 s late, each by its own draw; one that could not be made is skipped
        // along with that draw.
        if (CBillboard* slash = SpawnSparkSlash(at, colour, h, w, life, theta, anchor))
            slash->elapsed = -0.2 * EffectRandom();
    }
    PlaySE("ef061", 100, 0.0);
    PlaySE("ef933", 100, 0.0);
}

}  // namespace launch_hits_detail

namespace lh = launch_hits_detail;

// ---- the twinkle burst ----

CTwinkleBom::CTwinkleBom(const D3DXVECTOR3& position, D3DCOLOR colour, float spread, double duration, float size)
    : duration(duration), position(position), size(size), colour(colour), spread(spread) {}

// Works on the share of duration passed: two flashes in the first run, then rounds of 20 motes
// from 0.6 of it up to the end at 0.9.
bool CTwinkleBom::Update(double dt) {
    // A flag marks the first run because elapsed need not start at 0: SpawnGroundSlamVolt sets it
    // after construction.
    if (!started) {
        started = true;
        for (int i = 0; i < 2; ++i) {
            const float turn = lh::r() * lh::kTwoPi;
            AddPiece(lh::quad(position, 0.5f * size, turn, colour, duration), "explo_00",
                     {{kTrackHalfSize, TrackLerp2, EaseSqrt, {size, size}},
                      {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.7f}}},
                     false);
        }
    }
    if (elapsed >= static_cast<double>(0.6f) * duration) {
        // For a duration of 0.4 s the ticks are 0.06 s apart. With small frames the rounds come
        // near 0.24, 0.30 and 0.36 s, the last in the frame that ends the effect.
        const double interval = static_cast<double>(0.15f) * duration;
        for (int n = TicksCrossed(elapsed, dt, interval); n > 0; --n) {
            for (int i = 0; i < 20; ++i) {
                const float az = lh::r() * lh::kTwoPi;
                const float el = lh::r() * lh::kTwoPi;
                const D3DXVECTOR3 v = SphericalDirection(az, el);
                // The square root shifts the draw outward. A mote starts at half of d and drifts
                // to 0.9 d, so its centre stays within the spread.
                const float d = std::sqrt(lh::r()) * spread;
                const float z = (0.05f + 0.35f * lh::r()) * size;
                const D3DXVECTOR3 to = position + 0.9f * d * v;
                // Motes live 0.6 of the duration and go on after Update has answered false.
                AddPiece(lh::quad(position + 0.5f * d * v, 0.5f * z, 0.0f, colour, 0.6 * duration), "ball_02",
                         {{kTrackPosition, TrackLerp3, EaseLinear, {to.x, to.y, to.z}},
                          {kTrackHalfSize, TrackLerp2, EaseSqrt, {z, z}},
                          {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.7f}}},
                         false);
            }
        }
    }
    return elapsed < static_cast<double>(0.9f) * duration;
}

// ---- the upper hits ----

CUpperHitEx::CUpperHitEx(const D3DXVECTOR3& position, int32_t, uint8_t upward, uint8_t orange, float direction,
                         float size)
    : position(position), direction(direction), size(size), upward(upward != 0), orange(orange != 0) {
    // this-> picks the bool member, true for any nonzero byte, over the parameter of the same
    // name.
    static_cast<void>(CreateBillboardSoft("circle_11", position, 0.7, 3.0f * size,
                                          this->orange ? 0xC8C86432u : 0xC8643296u, 5));  // the batcher owns it
    if (this->upward) lh::smoke(position + D3DXVECTOR3(0.0f, 0.125f * size, 0.0f), size, 0xA0F0F0F0u);
    const float c = 0.25f * size;
    // The sideways push follows direction and is weaker for the upward hit. Size 4, direction 1
    // and upward give c = 1, a disc of radius 2 and a push of 2.8.
    lh::sparks(position, c, 0.5f * size, this->orange ? 0xC86432u : 0x643296u,
               size * direction * (this->upward ? 0.7f : 1.0f), this->upward ? 1.0f : -1.0f);
    for (const char* name : {"ef073", "ef060", "ef061", "ef064", "ef933"}) PlaySE(name, 100, 0.0);
}

bool CUpperHitEx::Update(double dt) {
    const double before = elapsed - dt;
    const float g = upward ? 1.0f : -1.0f;
    const float drift = upward ? 0.55f : 1.5f;
    for (int n = TicksCrossed(elapsed, dt, 0.05); n > 0; --n) {
        // u adds the steps already made to the clock, so it grows about twice as fast as the clock
        // alone would drive it. With frames of 0.01 s and steps counted from 0, the first five
        // ticks give 0.08, 0.28, 0.48, 0.68 and 0.88; the sixth, near 0.3 s, gives 1.08 and ends
        // the hit.
        const double u = 2.0 * (before + 0.05 * steps);
        const auto uf = static_cast<float>(u);
        const float e = EaseSqrt(u);
        // Sideways the path is even in u, but the height follows its square root, so the point
        // shoots off and then flattens out. g turns the path downward.
        const D3DXVECTOR3 point(position.x + size * direction * drift * uf, position.y + g * 1.5f * size * e,
                                position.z);
        // The bursts shrink along the path from 0.75 of size to 0.35, with 0.55 at u = 0.5.
        const float z = 0.75f * size + (0.35f * size - 0.75f * size) * uf;
        new CTwinkleBom(point, orange ? 0x80C84146u : 0x80964B96u, 1.1f * z, 0.4, z);  // left to the table
        // Tested after the burst is made, so the step that reaches 1 still leaves one. Returning
        // here also skips this frame's rays.
        if (u >= 1.0) return false;
        ++steps;
    }
    // Rays come only while the frame starts within the first 0.25 s, one per 0.01 s whatever the
    // frame rate. They centre on 20 or 140 degrees times direction, each up to 36 degrees off.
    if (before < 0.25) {
        const float base = (upward ? 20.0f : 140.0f) * direction * lh::kPi / 180.0f;
        for (int n = TicksCrossed(elapsed, dt, 0.01); n > 0; --n)
            lh::ray(position, 0.35f * size, orange ? 0xC84146u : 0x964B96u, base);
    }
    return true;
}

// For an equal size, c and the disc's radius are twice those of CUpperHitEx, and without a push
// the sparks fly up round the centre.
CUpperHitEx2::CUpperHitEx2(const D3DXVECTOR3& position, int32_t, uint8_t blue, float size)
    : position(position), size(size), blue(blue != 0) {
    static_cast<void>(CreateBillboardSoft("circle_11", position, 0.7, 10.0f * size,
                                          this->blue ? 0xC86464C8u : 0xC8C86432u, 5));  // the batcher owns it
    lh::smoke(position + D3DXVECTOR3(0.0f, size / 3.0f, 0.0f), 2.0f * size, 0xA0C8C8C8u);
    lh::sparks(position, 0.5f * size, size, this->blue ? 0x6464C8u : 0xC86432u, 0.0f, 1.0f);
    for (const char* name : {"ef073", "ef060", "ef061", "ef803", "ef064", "ef077"}) PlaySE(name, 100, 0.0);
}

// Keeps time as CUpperHitEx::Update does, but the point climbs straight up and evenly in u, to 3
// times size or slightly past it when the last u exceeds 1.
bool CUpperHitEx2::Update(double dt) {
    const double before = elapsed - dt;
    for (int n = TicksCrossed(elapsed, dt, 0.05); n > 0; --n) {
        const double u = 2.0 * (before + 0.05 * steps);
        const auto uf = static_cast<float>(u);
        const D3DXVECTOR3 point = position + D3DXVECTOR3(0.0f, 3.0f * size * uf, 0.0f);
        const float z = 1.5f * size + (0.7f * size - 1.5f * size) * uf;
        new CTwinkleBom(point, blue ? 0x804641C8u : 0x80C84146u, 1.1f * z, 0.4, z);  // left to the table
        if (u >= 1.0) return false;
        ++steps;
    }
    // A base angle of 0 spreads the rays evenly to both sides, with twice the length factor of
    // CUpperHitEx.
    if (before < 0.25)
        for (int n = TicksCrossed(elapsed, dt, 0.01); n > 0; --n)
            lh::ray(position, 0.7f * size, blue ? 0x4641C8u : 0xC84146u, 0.0f);
    return true;
}

// ---- the compositions ----

void SpawnUpperSlashRays(const EffectParam& record) { lh::slash_rays(record, 25.0f, true); }

// At 115 degrees the side of the blow matters far more: the length factor in slash_rays is about
// 0.2 for a = 1 and about 1.8 for a = -1.
void SpawnSideSlashRays(const EffectParam& record) { lh::slash_rays(record, 115.0f, false); }

void SpawnStoneBurst(const EffectParam& record) {
    const D3DXVECTOR3& p = record.position;
    const float S = record.scale.x;
    for (int i = 0; i < 12; ++i) {
        const float size = (0.1f + 0.1f * lh::r()) * S;
        const double life = 0.4 + 0.1 * EffectRandom();
        const float turn = lh::r() * lh::kTwoPi;
        const float b = lh::r() * lh::kTwoPi;
        // e is the circle's radius: b = 0 sends a stone 2 e up and b = π leaves it at p, so no
        // target lies below the start.
        const float e = (0.8f + 0.4f * lh::r()) * S;
        // Out over a circle standing in the x-y plane whose lowest point is p.
        const D3DXVECTOR3 to = p + D3DXVECTOR3(e * std::sin(b), e * (std::cos(b) + 1.0f), 0.0f);
        // The last argument holds each stone back by up to 0.2 s.
        AddPiece(lh::quad(p, size, turn, 0xC86464C8u, life), "stone_01",
                 {{kTrackPosition, TrackLerp3, EaseSqrt, {to.x, to.y, to.z}},
                  {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.7f}}},
                 false, 0.2 * EffectRandom());
    }
    lh::smoke(p + D3DXVECTOR3(0.0f, 0.3f + 0.125f * S, 0.0f), 0.8f * S, 0xA0F0F0F0u);
    for (const char* name : {"ef060", "ef061", "ef803"}) PlaySE(name, 100, 0.0);
}

void SpawnGroundSlam(const EffectParam& record) {
    const D3DXVECTOR3& p = record.position;
    const float S = record.scale.x;
    const float a = record.rotation.x;
    // The record's value sets the puffs and the scale sets the rays. A value of 10 gives m = 4:
    // with a = 1 the four puffs stand 0, 2.4, 4.8 and 7.2 along x, their sizes falling from 2.8 to
    // 1.6.
    const float m = 0.4f * record.value.AsFloat();
    for (int i = 0; i < 4; ++i) {
        const auto fi = static_cast<float>(i);
        lh::smoke(p + D3DXVECTOR3(0.6f * fi * m * a, 0.05f * fi * m - 2.0f, 0.0f), (0.7f - 0.1f * fi) * m,
                  0xA0F0F0F0u);
    }
    // Rays on a disc standing across the x axis, moved back against the
    // blow for scales above 4.
    const float back = -2.0f * std::max(0.0f, S - 4.0f) * a;
    for (int i = 0; i < 12; ++i) {
        const double life = 0.3 + 0.05 * EffectRandom();
        const float k = (1.6f + 0.9999999f * lh::r()) * 1.2f;
        const float h = k * 0.35f * S;
        const float b = lh::r() * lh::kTwoPi;
        const float rho = 3.0f * lh::r();
        // For a scale of 6 and a = 1 the disc stands 4 units back along x; up to a scale of 4 it
        // stays at p.
        const D3DXVECTOR3 at = p + D3DXVECTOR3(back, rho * std::sin(b), rho * std::cos(b));
        const D3DCOLOR colour = WithAlpha(0xFFFFFFu, lh::next() % 80u + 160u);
        const float w = (0.002f + 0.018f * lh::r()) * h;
        const float anchor = 2.7f + 0.5f * lh::r();
        // a = 1 or -1 lays the rays over by a quarter turn to that side.
        if (CBillboard* slash = SpawnSparkSlash(at, colour, h, w, life, a * lh::kPi / 2.0f, anchor))
            slash->elapsed = -0.1 * EffectRandom();
    }
    PlaySE("ef061", 100, 0.0);
    PlaySE("ef933", 100, 0.0);
}

// Plays the ground slam and adds rings, a row of bursts and the volt. Only the volt is handed
// back; the other pieces stay with their owners.
CEffect* SpawnGroundSlamVolt(const EffectParam& record) {
    const D3DXVECTOR3& p = record.position;
    const float S = record.scale.x;
    const float a = record.rotation.x;
    const float L = record.value.AsFloat();
    SpawnGroundSlam(record);
    SpawnShineFlash(p, 0x00C86432u, 0.7f * S, 0x00C83232u, 0.3, 0.0);
    // Two pairs of rings, with delays of 0, 0.07, 0.15 and 0.22 s.
    for (int i = 0; i < 2; ++i) {
        for (const double lag : {0.0, 0.07}) {
            if (CEffectModel* ring = CreateCylinderFlash(p, 0x50C86432u, 1.3f * S, 0x64C83232u, 1.0f, 0.4))
                ring->elapsed = -(lag + 0.15 * i);
        }
    }
    // Every twinkle is a live effect: a length from data beyond any row is held.
    const int n = RecordCount("SpawnGroundSlamVolt", "twinkles", L / 3.0f, lh::kMostTwinkles);
    const float q = 0.2f * S;
    // With n = 0 the loop is skipped, and with it the division by n. For L = 30 and n = 10 the
    // bursts stand 3 apart from 0 to 27 and start 0.04 s after one another, so the row runs
    // outward from p.
    for (int j = 0; j < n; ++j) {
        const float x = p.x + L * a * static_cast<float>(j) / static_cast<float>(n);
        const D3DXVECTOR3 at(x, p.y - 0.5f * q + q * lh::r(), p.z);
        auto* burst = new CTwinkleBom(at, 0x80C86432u, 1.1f * q, 0.4, q);
        burst->elapsed = -0.04 * j;
    }
    return new efEffect::CLightningVolt(p - D3DXVECTOR3(0.0f, 0.0f, 1.0f), 0.25f * S, true, record.start, a, L);
}

// Eight arcs fan out from a point beside the record's position and three upright bolts rise from
// it, all held back by W through a negative elapsed.
void SpawnUpperLightning(const EffectParam& record) {
    const D3DXVECTOR3& p = record.position;
    const float S = record.scale.x;
    const float a = record.rotation.x;
    const float L = record.value.AsFloat();
    const double W = record.value2.AsFloat();
    const float h = 0.5f * S;
    const D3DXVECTOR3 P(p.x + S * a, p.y, p.z - 1.0f);
    SpawnShineFlash(P, 0x00C86432u, 3.0f * h, 0x00C83232u, 0.5, W);
    for (int j = 1; j <= 4; ++j) {
        for (const float g : {-1.0f, 1.0f}) {
            const float c = static_cast<float>(j) * lh::kPi / 8.0f;
            const float e = 4.0f + 2.0f * lh::r();
            // With j = 4 the cosine is 0 and the arc ends e to the side and 0.7 e up; with j = 1
            // it ends about 0.38 e to the side and 1.62 e up. g mirrors it, and M is the midpoint.
            const D3DXVECTOR3 Q = P + D3DXVECTOR3(g * std::sin(c) * e, (std::cos(c) + 0.7f) * e, 0.0f);
            const D3DXVECTOR3 M = P + (Q - P) / 2.0f;
            if (CLightningRun* run = CreateLightningRun("thunder_04", P, M, Q, 0.2f * h, 0.8f * h,
                                                        effect_int(3.0f * h), 0.3, 0.7f * h)) {
                run->z_enable = 0;
                run->elapsed = -W;
            }
        }
    }
    // Integer division: L = 21 gives 10 segments, and a negative L gives 0.
    const int32_t segments = std::max(0, effect_int(L)) / 2;  // the bolt holds it to its points
    for (int i = 0; i < 3; ++i) {
        if (CLightningRun* run =
                CreateLightningRun("thunder_04", P, P + D3DXVECTOR3(0.0f, L / 2.0f, 0.0f),
                                   P + D3DXVECTOR3(0.0f, L, 0.0f), (i == 0 ? 0.35f : 0.15f) * h, 0.9f * h, segments,
                                   0.02 * L, L / 10.0f))
            run->elapsed = -W;
    }
    // The sounds and the slash rays do not wait for W, and the rays start from the record's own
    // position, not from the shifted P.
    PlaySE("ef153", 100, 0.0);
    PlaySE("ef931", 100, 0.0);
    SpawnUpperSlashRays(record);
}

}  // namespace efEffect
