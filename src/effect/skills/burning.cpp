/*
 * Turns elapsed time into fire: each Update asks TicksCrossed how many multiples of an interval
 * the frame passed and makes that many smoke puffs, embers, rings or path points, so the amounts
 * follow time and not the frame rate. CFireBody holds the whole behaviour of two effects, which
 * differ by fire_ and their constructor arguments. Its smoke goes through the public spawners into
 * one shared puff builder, which gives each billboard its motion, growth and fade as tracks.
 * CMoveFire walks a line instead and ends itself at the far end. The Play functions at the bottom
 * pair sounds with ready-made argument sets.
 */
#include "effect/skills/burning.h"

#include "effect/easing.h"
#include "effect/effect_int.h"
#include "effect/effect_sound.h"
#include "effect/skills/makers.h"
#include "effect/skills/particles.h"
#include "effect/skills/spawners.h"
#include "effect/tracks.h"

#include <algorithm>
#include <cmath>

namespace efEffect {
namespace burning_detail {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};

float r() { return RandomUnit(); }
float between(float lo, float hi) { return lo + (hi - lo) * RandomUnit(); }

// Builds one smoke billboard and describes its whole life in tracks, so nothing has to update it
// afterwards. The lifetime must not be 0, because the speeds and accelerations are divided by it.
// Answers null when the piece cannot be added.
CBillboard* puff(const D3DXVECTOR3& point, D3DCOLOR colour, float k, double lifetime, bool depth_test, double start,
                 float spread, int32_t pass) {
    // The half size starts between 0.4 k and 0.6 k; the size track below ends at 2.4 times that,
    // so between 0.96 k and 1.44 k.
    const float z = (0.4f + 0.2f * r()) * k;
    const float turn = r() * kTwoPi;
    BillboardParam param;
    SetBillboardParam(&param, point, D3DXVECTOR2(z, z), colour, kWholeUV, turn);
    CBillboard* b = AddPiece(new CBillboard(lifetime, param, pass), "smoke_00", {}, depth_test);
    if (!b) return nullptr;
    b->elapsed = start;
    const float c = RandomUnitBelowOne() * kTwoPi;
    const float kick = r() * spread * k;
    const float ox = kick * std::cos(c);
    const float oz = kick * std::sin(c);
    // The sideways pull is a multiple of the kick with the opposite sign. With g = -1.3 the drift
    // turns back at 1 / 1.3 = 0.77 of the lifetime and ends at 1 - 1.3 / 2 = 0.35 of the kick.
    const float g = -1.3f - 0.3f * r();
    const auto L = static_cast<float>(lifetime);
    const float lift = (5.0f + 3.0f * r()) * k;
    // Speeds are divided by L and accelerations by L squared, so the puff covers the same path
    // whatever its lifetime; only the pace changes.
    SetTrack(b->tracks[kTrackPosition],
             {kTrackPosition, TrackBallistic3, EaseLinear, {ox / L, k / L, oz / L}, {g * ox / (L * L), lift / (L * L), g * oz / (L * L)}});
    SetTrack(b->tracks[kTrackHalfSize], {kTrackHalfSize, TrackLerp2, EaseLinear, {2.4f * z, 2.4f * z}});
    // Fades in over the first fifth of the life and out from three fifths on.
    SetTrack(b->tracks[kTrackAlpha], {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.6f}});
    return b;
}

// The colour with its alpha byte scaled, rounded and kept inside a byte.
D3DCOLOR scaled_alpha(D3DCOLOR colour, float factor) {
    // For example 0xA0 is 160, and 160 * 0.625 = 100 gives 0x64. The colour is unsigned, so the
    // shift leaves just the alpha byte.
    const float a = std::round(static_cast<float>(colour >> 24) * factor);
    const auto byte = static_cast<uint32_t>(std::clamp(effect_int(a), 0, 255));
    return (byte << 24) | (colour & 0x00FFFFFFu);
}

}  // namespace burning_detail

namespace bn = burning_detail;

CBillboard* SpawnSmokeCloud(const D3DXVECTOR3& point, D3DCOLOR colour, float size, double lifetime, bool depth_test,
                            double start, float spread, int32_t pass) {
    return bn::puff(point, colour, size, lifetime, depth_test, start, spread, pass);
}

CBillboard* SpawnSmokeCloudOverlay(const D3DXVECTOR3& point, D3DCOLOR colour, float size, double lifetime,
                                   double start, float spread, int32_t pass) {
    return bn::puff(point, colour, size, lifetime, false, start, spread, pass);
}

// ---- the fire bottle and the fire ----

CFireBody::CFireBody(bool fire, const D3DXVECTOR3& position, float ember_size, float hop_size, int32_t ember_count,
                     D3DCOLOR smoke_colour, D3DCOLOR ember_colour, bool depth, double ember_interval,
                     double ember_lifetime, float smoke_size, float ring_size)
    : position(position),
      smoke_size(smoke_size),
      ring_size(ring_size),
      ember_interval(ember_interval),
      ember_lifetime(ember_lifetime),
      ember_size(ember_size),
      hop_size(hop_size),
      ember_count(ember_count),
      smoke_colour(smoke_colour),
      ember_colour(ember_colour),
      depth(depth),
      fire_(fire) {
    static_cast<void>(resources.AddTexture("smoke_00"));  // a missing one is left out
}

// Makes one ground ring and one upright band at the same point, both lasting 0.7 s and both scaled
// by v. If the band cannot be made the ring still runs alone.
void CFireBody::Ring(int32_t pass) {
    const float v = ring_size;
    const D3DXVECTOR3 g(position.x, position.y + 0.1f, position.z);
    // The ring's two sizes and the band's start and end width keep one ratio, 4.16 / 1.248 = 2.6 /
    // 0.78 = 10 / 3. Change them together or the two drift apart.
    static_cast<void>(CreateCircleRing(g, 0.7, 1.248f * v, 4.16f * v, smoke_colour, pass, fire_));
    ModelParam param{};
    param.position = g;
    param.scale = D3DXVECTOR3(0.78f * v, 2.0f * v, 0.78f * v);
    param.rotation = bn::r() * bn::kTwoPi;
    const D3DCOLOR band = bn::scaled_alpha(smoke_colour, 0.625f);
    // One colour of the band has the tint with zero alpha and the other the scaled alpha, so the
    // band runs from clear to tinted instead of ending in a hard edge.
    param.colour_a = band & 0x00FFFFFFu;
    param.colour_b = band;
    param.uv[2] = 4.0f;
    param.uv[3] = 1.0f;
    CEffectModel* model = AddModelPiece(0.7, param, pass, "effect09",
                                        [](C3DModel& m) { return m.CreateCylinder(24, 1.3f, 1.0f); });
    if (!model) return;
    // While the band widens, its height scale sinks from 2 v to 0.5 v, so it flattens as it
    // spreads.
    SetTrack(model->scale_track, {kTrackPosition, TrackLerp3, EaseLinear, {2.6f * v, 0.5f * v, 2.6f * v}});
    // A slight turn of 9 degrees from the random start angle over the band's life.
    SetTrack(model->rotation_track, {kTrackRotation, TrackLerp1, EaseLinear, {param.rotation + bn::kPi / 20.0f}});
    SetTrack(model->alpha_track, {kTrackAlpha, TrackFadeInOut, EaseSquare, {0.2f}, {0.6f}});
    model->cull = 0;
    model->z_enable = fire_ ? 1 : 0;
}

// Spawns what this frame's ticks call for and tests the end last, so the final frame still makes
// its pieces.
bool CFireBody::Update(double dt) {
    const int32_t pass = depth ? 3 : 5;
    for (int n = TicksCrossed(elapsed, dt, 0.01); n > 0; --n) {
        const float k = smoke_size * bn::between(0.8f, 1.2f);
        // The depth member picks only the pass; whether the puffs test depth follows fire_ alone.
        if (fire_) static_cast<void>(SpawnSmokeCloud(position, smoke_colour, k, 0.6, true, 0.0, 5.0f, pass));
        else static_cast<void>(SpawnSmokeCloudOverlay(position, smoke_colour, k, 0.6, 0.0, 5.0f, pass));
    }
    if (ember_interval != 0.0) {
        // embers_made outlasts the frame, so the cap holds for the whole effect. The count is
        // reached only if count times interval fits into the effect's life: 15 embers at 0.035 s
        // need 0.525 s of the bottle's 0.8 s.
        for (int n = TicksCrossed(elapsed, dt, ember_interval); n > 0 && embers_made < ember_count; --n) {
            const double life = RandomRange(0.9, 1.1) * ember_lifetime;
            const float z = bn::between(0.75f, 1.25f) * ember_size;
            const float c = bn::r() * bn::kTwoPi;
            const float u = hop_size == 0.0f ? 0.0f : bn::between(hop_size, 2.0f * hop_size);
            const float h = hop_size == 0.0f ? 0.0f : bn::between(hop_size, 1.5f * hop_size);
            BillboardParam param;
            // Embers are drawn in pass 5 whatever pass the smoke and rings use.
            SetBillboardParam(&param, position, D3DXVECTOR2(z, z), ember_colour, bn::kWholeUV, 0.0f);
            AddPiece(new CBillboard(life, param, 5), "ball_03",
                     {{kTrackPosition, TrackHop3, EaseLinear, {u * std::cos(c), h, u * std::sin(c)}},
                      {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.9f}}},
                     true);
            ++embers_made;
        }
    }
    // The cap stops the rings, not the end of the effect: 0.8 s would hold four intervals of 0.18
    // s and 0.5 s about five of 0.1 s.
    const int32_t ring_limit = fire_ ? 2 : 3;
    if (ring_size > 0.0f)
        for (int n = TicksCrossed(elapsed, dt, fire_ ? 0.1 : 0.18); n > 0 && rings_made < ring_limit; --n) {
            Ring(pass);
            ++rings_made;
        }
    return !Reached(elapsed, fire_ ? 0.5 : 0.8);
}

// The unnamed integer is accepted and ignored. Depth is fixed to false, so the bottle's smoke and
// rings use pass 5.
CMolotov::CMolotov(const D3DXVECTOR3& position, float ember_size, float hop_size, int32_t ember_count,
                   D3DCOLOR smoke_colour, D3DCOLOR ember_colour, int32_t, double ember_interval,
                   double ember_lifetime, float smoke_size, float ring_size)
    : CFireBody(false, position, ember_size, hop_size, ember_count, smoke_colour, ember_colour, false, ember_interval,
                ember_lifetime, smoke_size, ring_size) {}

CFire::CFire(const D3DXVECTOR3& position, float ember_size, float hop_size, int32_t ember_count,
             D3DCOLOR smoke_colour, D3DCOLOR ember_colour, uint8_t depth, double ember_interval,
             double ember_lifetime, float smoke_size, float ring_size)
    : CFireBody(true, position, ember_size, hop_size, ember_count, smoke_colour, ember_colour, depth != 0,
                ember_interval, ember_lifetime, smoke_size, ring_size) {}

// ---- the moving fire ----

CMoveFire::CMoveFire(const D3DXVECTOR3& start, const D3DXVECTOR3& end, D3DCOLOR colour, double travel, float size)
    : travel(travel), start(start), end(end), size(size), colour(colour) {
    static_cast<void>(resources.AddTexture("smoke_00"));  // a missing one is left out
}

bool CMoveFire::Update(double dt) {
    if (Crossed(elapsed, dt, 0.01)) {
        BillboardParam param;
        SetBillboardParam(&param, start, D3DXVECTOR2(2.5f * size, 2.5f * size), colour, bn::kWholeUV, 0.0f);
        // The head gets the travel time as its lifetime, so its position track reaches the end
        // point just as it expires, shrunk to nothing.
        auto* head = new CBBAfter(travel, param, 5);
        head->interval = 0.033;
        head->after_lifetime = 0.3;
        AddPiece(head, "smoke",
                 {{kTrackPosition, TrackLerp3, EaseLinear, {end.x, end.y, end.z}},
                  {kTrackHalfSize, TrackLerp2, EaseLinear, {0.0f, 0.0f}},
                  {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {1.0f}}},
                 true);
        PlaySE("ef044", 100, 0.0);
        PlaySE("ef064", 100, 0.0);
    }
    const double before = elapsed - dt;
    // Points are counted from the frame's start, not from the multiples themselves. With before =
    // 0.11, dt = 0.05 and a travel of 0.5 s, two ticks are crossed and the fractions are 0.22 and
    // 0.27.
    for (int i = 0, n = TicksCrossed(elapsed, dt, 0.025); i < n; ++i) {
        // Without a travel time the path is done at once: its one point is the end.
        const double u = travel > 0.0 ? (before + 0.025 * i) / travel : 1.0;
        const D3DXVECTOR3 point = start + (end - start) * static_cast<float>(u);
        static_cast<void>(SpawnFireSmoke(point, colour, bn::between(0.8f, 1.2f) * size, nullptr, 0.4));  // the batcher owns it
        // The slack lets a fraction that rounding left just under 1 count as arrival. Returning
        // here also drops the frame's remaining ticks.
        if (u + kStepSlack >= 1.0) return false;
    }
    return true;
}

// ---- the compositions ----

void PlayFireBottleSmall(const D3DXVECTOR3& p, float s) {
    PlaySE("ef063", 100, 0.0);
    PlaySE("ef064", 100, 0.0);
    new CMolotov(p, 0.3f + s / 20.0f, 3.0f * s, 12, 0xA0C85032u, 0xC8F0321Fu, 0, 0.04, 1.2, s, 0.9f * s);  // left to the table
}

void PlayFireBottle(const D3DXVECTOR3& p, float s) {
    for (const char* name : {"ef063", "ef064", "ef704"}) PlaySE(name, 100, 0.0);
    new CMolotov(p, 0.3f + s / 20.0f, 3.0f * s, 15, 0xA0C85032u, 0xC8F0321Fu, 0, 0.035, 1.4, s, s);  // left to the table
}

void PlayFireBottleLarge(const D3DXVECTOR3& p, float s) {
    // The negative elapsed values delay the rings to 0.1 s and 0.18 s, so the second follows the
    // first by 0.08 s.
    for (int i = 0; i < 2; ++i)
        if (CPrimitive* ring = CreatePrimitiveFading("circle_11", p, 0.4, 4.2f * s, 0x64C85032u))
            ring->elapsed = -(0.1 + 0.08 * i);
    if (CPrimitive* ring = CreatePrimitiveFading("circle_04", p, 0.4, 6.0f * s, 0x64FFFFFFu)) ring->elapsed = -0.1;
    for (const char* name : {"ef063", "ef064", "ef704", "ef703"}) PlaySE(name, 100, 0.0);
    new CMolotov(p, 0.3f + s / 20.0f, 3.0f * s, 18, 0xA0C85032u, 0xC8F0321Fu, 0, 0.03, 1.6, s, s);  // left to the table
}

}  // namespace efEffect
