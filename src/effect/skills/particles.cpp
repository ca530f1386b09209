/*
 * Makes single drifting particles and rings of ten, each with randomised size, direction and lift.
 * A particle is first handed over with its size and fade tracks, and its position track is added
 * only if it was accepted; a refusal comes back as null. Speeds are divided by the lifetime and
 * accelerations by its square, so a longer life slows the motion without lengthening the path. The
 * ring functions pick colours and passes, then call the ball spawner at each point and skip
 * refusals.
 */
#include "effect/skills/particles.h"

#include "effect/easing.h"
#include "effect/skill_effect.h"
#include "effect/tracks.h"

#include "engine/xorshift.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace efEffect {
namespace particles_detail {

constexpr float kTwoPi = 6.2831855f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};

float unit() { return RandomUnit(); }

BillboardParam particle_param(const D3DXVECTOR3& p, float size, D3DCOLOR colour, float rotation) {
    BillboardParam param;
    SetBillboardParam(&param, p, D3DXVECTOR2(size, size), colour, kWholeUV, rotation);
    return param;
}

// Shared by the balls, smoke and wind rings: with a life of 1 s the piece is full from 0.2 s to
// 0.6 s and then fades until the end.
PieceTrack envelope() { return {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.6f}}; }

// Gives one byte as 0 to 1: shift 16 is red, 8 green, 0 blue and 24 alpha. A byte of 0xC8 gives
// 200 / 255, about 0.78.
float channel(D3DCOLOR c, int shift) { return static_cast<float>((c >> shift) & 0xFFu) / 255.0f; }

// The drifting puff of the three smoke spawners: a kick of up to `kick`
// scales dragged back by k, lifted by g; `extra` joins the start velocity.
struct smoke_kind {
    const char* texture;
    float kick;
    float lift;
};

CBillboard* smoke(const smoke_kind& kind, const D3DXVECTOR3& p, D3DCOLOR colour, float s, int32_t pass, double life,
                  const D3DXVECTOR3& extra, bool sideways_push, float rise) {
    // The starting size is 0.4 to 0.6 of the scale; the size track takes it to 2.4 times that.
    const float size = (unit() * 0.2f + 0.4f) * s;
    CBillboard* puff = AddPiece(new CBillboard(life, particle_param(p, size, colour, 0.0f), pass), kind.texture,
                                {{kTrackHalfSize, TrackLerp2, EaseLinear, {2.4f * size, 2.4f * size}}, envelope()},
                                true);
    if (!puff) return nullptr;
    const float theta = unit() * kTwoPi;
    const float sigma = unit() * kind.kick;
    const float vx = sigma * std::cos(theta) * s, vz = sigma * std::sin(theta) * s;
    // Always negative, between -1.3 and -1.6, so the acceleration works against the sideways kick.
    const float k = -1.3f - unit() * 0.30000007f;
    const float g = (unit() * 0.5f + kind.lift) * s;
    const auto d = static_cast<float>(life);
    // With life 2, vx 4 and k -1.5 the speed is 2 and the acceleration -1.5; over the whole life
    // these amount to vx and k times vx again.
    D3DXVECTOR3 v(vx / d, 0.0f, vz / d);
    // The random direction supplies only x and z; the upward part comes from rise, which is not
    // multiplied by the scale. Without the push, rise has no effect.
    if (sideways_push) {
        const float alpha = unit() * kTwoPi;
        const float beta = unit() * kTwoPi;
        const D3DXVECTOR3 e = SphericalDirection(beta, alpha);
        v += D3DXVECTOR3(e.x * s / d, 0.8f * rise / d, e.z * s / d);
    }
    // Added as it is, so the caller must already have divided it by the lifetime.
    v += extra;
    // The drag uses vx and vz alone, so neither the push nor extra is slowed by it.
    SetTrack(puff->tracks[kTrackPosition], {kTrackPosition,
                                            TrackBallistic3,
                                            EaseLinear,
                                            {v.x, v.y, v.z},
                                            {k * vx / (d * d), g / (d * d), k * vz / (d * d)}});
    return puff;
}

// Ten points on the ring, each with the sparks `spark` makes there.
template <class Spark> void ring(const D3DXVECTOR3& centre, float radius, float lift, Spark&& spark) {
    // The angles are drawn independently, so the ten points are not evenly spaced and may bunch
    // together.
    for (int i = 0; i < 10; ++i) {
        const float theta = unit() * kTwoPi;
        spark(centre + D3DXVECTOR3(radius * std::cos(theta), lift, radius * std::sin(theta)));
    }
}

void one_colour_ring(const D3DXVECTOR3& centre, float radius, float s, D3DCOLOR colour) {
    ring(centre, radius, 0.0f, [&](const D3DXVECTOR3& at) {
        // The target colour 0 has no red, green, blue or alpha, so the sparks darken while they
        // fade.
        static_cast<void>(SpawnBallParticle(at, colour, 0, SparkPass(colour), 1.0, s));  // refused: skipped
    });
}

// Makes two sparks at each point, 0.6 above the centre's height: one in pass 2 that turns towards
// black at alpha 0x32, and one in pass 5 that turns towards zero. They draw their own random
// values and so drift apart.
void burst_ring(const D3DXVECTOR3& centre, float radius, float s, D3DCOLOR dark, D3DCOLOR glow) {
    ring(centre, radius, 0.6f, [&](const D3DXVECTOR3& at) {
        static_cast<void>(SpawnBallParticle(at, dark, 0x32000000u, 2, 1.0, s));  // refused: skipped
        static_cast<void>(SpawnBallParticle(at, glow, 0, 5, 1.0, s));
    });
}

// Entry 5 has the same value as kBlack, and that equality is what sends it to pass 2. Change both
// together.
constexpr D3DCOLOR kColoured[8] = {0x00000000u, 0xB43232C8u, 0x64C86432u, 0x78643296u,
                                   0x6432C832u, 0x64000000u, 0x64969632u, 0x78C85032u};
constexpr D3DCOLOR kBlack = 0x64000000u;
constexpr D3DCOLOR kTypedBlack = 0x3C000000u;

}  // namespace particles_detail

// The colour track takes its target as red, green, blue, alpha in 0 to 1, hence the shifts 16, 8,
// 0 and 24. Life must not be zero, because the motion is divided by it.
CBillboard* SpawnBallParticle(const D3DXVECTOR3& position, D3DCOLOR colour_from, D3DCOLOR colour_to, int32_t pass,
                              double life, float s) {
    const float size = (particles_detail::unit() * 0.19999999f + 0.8f) * s;
    const float rotation = particles_detail::unit() * particles_detail::kTwoPi;
    CBillboard* spark =
        AddPiece(new CBillboard(life, particles_detail::particle_param(position, size, colour_from, rotation), pass), "ball_02",
                 {{kTrackHalfSize, TrackLerp2, EaseLinear, {1.6f * size, 1.6f * size}},
                  {kTrackColour,
                   TrackLerp4,
                   EaseLinear,
                   {particles_detail::channel(colour_to, 16), particles_detail::channel(colour_to, 8), particles_detail::channel(colour_to, 0), particles_detail::channel(colour_to, 24)}},
                  particles_detail::envelope()},
                 true);
    if (!spark) return nullptr;
    const float theta = particles_detail::unit() * particles_detail::kTwoPi;
    const float sigma = particles_detail::unit() * 5.0f;
    const float vx = sigma * std::cos(theta) * s, vz = sigma * std::sin(theta) * s;
    const float k = -1.3f - particles_detail::unit() * 0.30000007f;
    // Positive, 7.5 to 12, so the spark speeds up as it climbs from a gentle start of s over the
    // lifetime.
    const float lift = particles_detail::unit() * 4.5f + 7.5f;
    const auto d = static_cast<float>(life);
    SetTrack(spark->tracks[kTrackPosition], {kTrackPosition,
                                             TrackBallistic3,
                                             EaseLinear,
                                             {vx / d, s / d, vz / d},
                                             {k * vx / (d * d), lift * s / (d * d), k * vz / (d * d)}});
    return spark;
}

CBillboard* SpawnSmokeParticle(const D3DXVECTOR3& position, D3DCOLOR colour, float s, float rise, double life) {
    return particles_detail::smoke({"smoke_00", 5.0f, 2.0f}, position, colour, s, 5, life, D3DXVECTOR3(0.0f, 0.0f, 0.0f), true, rise);
}

CBillboard* SpawnFireSmoke(const D3DXVECTOR3& position, D3DCOLOR colour, float s, const D3DXVECTOR3* velocity,
                           double life) {
    // The velocity is given as the distance for a whole life: 4 along X with a life of 2 adds a
    // speed of 2. Null means no extra motion.
    const D3DXVECTOR3 extra = velocity ? *velocity / static_cast<float>(life) : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    return particles_detail::smoke({"smoke", 5.0f, 1.5f}, position, colour, s, 5, life, extra, false, 0.0f);
}

CBillboard* SpawnBreathSmoke(const D3DXVECTOR3& position, D3DCOLOR colour, float s, int32_t pass, double life) {
    return particles_detail::smoke({"smoke", 2.0f, 1.5f}, position, colour, s, pass, life, D3DXVECTOR3(0.0f, 0.0f, 0.0f), false, 0.0f);
}

// The ring lies flat, with the Y axis as its normal, and starts at a random angle so that several
// at one centre do not match.
CPrimitive* SpawnWindRing(const D3DXVECTOR3& centre, D3DCOLOR colour, int32_t pass, double life, float start_size,
                          float end_size) {
    const float rotation = particles_detail::unit() * particles_detail::kTwoPi;
    auto* quad = new CPrimitive(particles_detail::particle_param(centre, start_size, colour, rotation), pass, true,
                                D3DXVECTOR3(0.0f, 1.0f, 0.0f), life);
    // Handed over without tracks; they are set below, once the piece is known to have been taken.
    auto* taken = static_cast<CPrimitive*>(AddPiece(quad, "wind_00", {}, true));
    if (!taken) return nullptr;
    // The speed is 0.5 to 1, and the lowest bit of the next random number picks the direction,
    // with an even number reversing it.
    float spin = particles_detail::unit() * 0.5f + 0.5f;
    if (!(dunvel::xor128_global().next() & 1u)) spin = -spin;
    SetTrack(taken->tracks[kTrackHalfSize], {kTrackHalfSize, TrackLerp2, EaseSqrt, {end_size, end_size}});
    SetTrack(taken->tracks[kTrackRotation], {kTrackRotation, TrackRate1, EaseLinear, {spin}});
    SetTrack(taken->tracks[kTrackAlpha], particles_detail::envelope());
    return taken;
}

D3DCOLOR ColoredSparkColour(int32_t index) {
    // An index outside the table shows the nearest end: -1 gives entry 0 and 9 gives entry 7.
    return particles_detail::kColoured[std::clamp(index, 0, static_cast<int32_t>(std::size(particles_detail::kColoured)) - 1)];
}

// Types 2 and 7 share a colour. A type not listed, such as 0 or 8, gets the faint white.
D3DCOLOR TypedSparkColour(int32_t type) {
    switch (type) {
        case 1: return 0x3CC85032u;
        case 2:
        case 7: return 0x503232C8u;
        case 3: return 0x3232C832u;
        case 4: return 0x32969632u;
        case 5: return 0x46643296u;
        case 6: return 0x3CC86432u;
        case 12: return particles_detail::kTypedBlack;
        default: return 0x32FFFFFFu;
    }
}

// Compares the whole value including alpha, so only these two exact blacks go to pass 2; black
// with another alpha goes to pass 5.
int32_t SparkPass(D3DCOLOR colour) {
    return colour == particles_detail::kBlack || colour == particles_detail::kTypedBlack ? 2 : 5;
}

namespace particles {

void SpawnOrangeSparks(const D3DXVECTOR3& centre, float radius, float s) {
    particles_detail::one_colour_ring(centre, radius, s, 0x3CC85032u);
}
void SpawnBlueSparks(const D3DXVECTOR3& centre, float radius, float s) {
    particles_detail::one_colour_ring(centre, radius, s, 0x506464C8u);
}
void SpawnBlueSparkBurst(const D3DXVECTOR3& centre, float radius, float s) {
    // Both colours share one RGB value; the glow has alpha 0x1E against 0x64 for the darker spark.
    particles_detail::burst_ring(centre, radius, s, 0x646464C8u, 0x1E6464C8u);
}
void SpawnDeepBlueSparkBurst(const D3DXVECTOR3& centre, float radius, float s) {
    particles_detail::burst_ring(centre, radius, s, 0x643232C8u, 0x1E3232C8u);
}
void SpawnColoredSparks(const D3DXVECTOR3& centre, int32_t index, float radius, float s) {
    particles_detail::one_colour_ring(centre, radius, s, ColoredSparkColour(index));
}
void SpawnTypedSparks(const D3DXVECTOR3& centre, int32_t type, float radius, float s) {
    // Type 12 gives kTypedBlack and is thereby the only type drawn in pass 2.
    particles_detail::one_colour_ring(centre, radius, s, TypedSparkColour(type));
}

}  // namespace particles

}  // namespace efEffect
