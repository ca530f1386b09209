/*
 * Throws a fireball from one point to another and makes a few small bursts besides. The Create
 * functions pick a palette and hand it to launch, which puts a flash and smoke at the start, a
 * CFireball on the way, and fires and sounds at the target. Nothing reports the arrival: launch
 * gives the same flight time to the ball and, as a delay, to everything at the target, and that
 * alone keeps them in step. CFireball starts its head piece in the constructor and lays the smoke
 * trail from Update.
 */
#include "effect/skills/fireball.h"

#include "effect/easing.h"
#include "effect/effect_sound.h"
#include "effect/skills/fire_slots.h"
#include "effect/skills/hit_flashes.h"
#include "effect/skills/particles.h"
#include "effect/skills/spawners.h"
#include "effect/skills/thrust.h"
#include "effect/tracks.h"

#include "engine/xorshift.h"

#include <cmath>

namespace efEffect {
namespace fireball_detail {

constexpr float kTwoPi = 6.2831855f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};

struct palette {
    D3DCOLOR shine, shine2, fire1, fire2, ball;
};

// The two shine colours leave the alpha byte at zero, while the fire and ball colours carry one:
// 0x78C86496 has alpha 0x78.
palette palette_of(int32_t variant) {
    switch (variant) {
        case 1: return {0xC86432u, 0xC83232u, 0xA0C85032u, 0xC8F0321Fu, 0xC8C85032u};
        case 4: return {0x969632u, 0xC86432u, 0x78969632u, 0xC8FFD700u, 0x96969632u};
        case 5: return {0xC86496u, 0x643296u, 0x78C86496u, 0xC8C86496u, 0x96C86496u};
        case 7: return {0x6464C8u, 0x3232C8u, 0x786464C8u, 0xC81F32F0u, 0x966464C8u};
        default: return {0xFFFFFFu, 0xFFFFFFu, 0x78FFFFFFu, 0xC8FFFFFFu, 0x96FFFFFFu};
    }
}

D3DXVECTOR3 sphere_direction() {
    // Two separate statements fix the order of the draws. Written as arguments of one call, C++
    // would leave that order open and the same random sequence could give other directions.
    const float elevation = kTwoPi * RandomUnitBelowOne();
    const float azimuth = kTwoPi * RandomUnitBelowOne();
    return SphereDirection(azimuth, elevation);
}

D3DXVECTOR3 unit(const D3DXVECTOR3& v) {
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

void launch(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const palette& k, float s, double flight) {
    // A flight time that is not above 0 (or not a finite number) arrives at once.
    const double t = flight > 0.0 && std::isfinite(flight) ? flight : 0.0;
    SpawnShineFlash(from, k.shine, 2.0f * s, k.shine2, 0.5, 0.0);
    // Without a way to go (from = to) the smoke is thrown at random.
    const D3DXVECTOR3 way = to - from;
    const float length = D3DXVec3Length(&way);
    // A zero or non-finite length would put NaN into the heading and so into every smoke
    // direction; the zero vector leaves only the random part in the sum below.
    const D3DXVECTOR3 heading = length > 0.0f && std::isfinite(length) ? way / length : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    // Weighting the heading 3 to 1 against a random vector of length 1 keeps the result within
    // about 19.5 degrees of it (sine 1/3). The loop below does the same around e, so the eight
    // puffs form a loose bundle with one shared lean.
    const D3DXVECTOR3 e = unit(3.0f * heading + sphere_direction());
    for (int i = 0; i < 8; ++i) {
        const D3DXVECTOR3 spread = unit(3.0f * e + sphere_direction());
        const D3DXVECTOR3 w = spread * (2.0f + RandomUnit());
        const float q = dunvel::random_float_range(0.3f, 0.4f);
        static_cast<void>(SpawnFireSmoke(from, k.ball, s * q, &w, 0.4));  // the batcher owns it
    }
    new CFireball(from, to, k.ball, t, s);  // left to the table
    const float s3 = s / 3.0f;
    for (int i = 0; i < 3; ++i) {
        const double delay = t + 0.15 * i;
        // With s = 3 the first fire has size 4 and the later ones size 3.
        const float size = (i == 0 ? 4.0f : 3.0f) * s3;
        const FireValues fire{0.5f, 12.0f, i == 0 ? 18 : 0, k.fire1, k.fire2, 0, 0.03, 1.6, size, size};
        const D3DXVECTOR3 along(0.0f, 0.0f, 7.0f * static_cast<float>(i));
        static_cast<void>(StartFire(to + along, fire, delay));  // registered itself
        // At i = 0 the offset is zero, so a mirrored fire would sit exactly on the first. Skipping
        // it gives five fires in all: z offsets 0, then 7 and -7, then 14 and -14.
        if (i > 0) static_cast<void>(StartFire(to - along, fire, delay));
    }
    // The CFireball constructor already plays "ef063" and "ef064" without delay, so those two
    // sound at launch and again after t.
    for (const char* name : {"ef063", "ef064", "ef704", "ef703"}) PlaySE(name, 100, t);
}

}  // namespace fireball_detail

CFireball::CFireball(const D3DXVECTOR3& from, const D3DXVECTOR3& to, D3DCOLOR colour, double duration, float size)
    : duration(duration > 0.0 && std::isfinite(duration) ? duration : 0.0), from(from), to(to), size(size),
      colour(colour) {
    // The parameter hides the member of the same name; this-> reads the checked value, not the raw
    // argument, which may be negative or NaN.
    if (this->duration > 0.0) {
        BillboardParam param;
        SetBillboardParam(&param, from, D3DXVECTOR2(size, size), colour, fireball_detail::kWholeUV, 0.0f);
        auto* head = new CBBAfter(this->duration, param, 5);
        // At this interval and lifetime about nine after-images are alive at a time (0.3 / 0.033).
        head->interval = 0.033;
        head->after_lifetime = 0.3;
        static_cast<void>(AddPiece(head, "smoke",
                                   {{kTrackPosition, TrackLerp3, EaseLinear, {to.x, to.y, to.z}},
                                    {kTrackHalfSize, TrackLerp2, EaseLinear, {0.0f, 0.0f}},
                                    {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {1.0f}}},
                                   true));  // the batcher owns it
    }
    PlaySE("ef064", 100, 0.0);
    PlaySE("ef063", 100, 0.0);
}

bool CFireball::Update(double dt) {
    // Also guards the division by duration below.
    if (!(duration > 0.0)) return false;
    const int ticks = TicksCrossed(elapsed, dt, 0.025);
    for (int k = 0; k < ticks; ++k) {
        // Elapsed already includes dt, so the ticks are laid out from the start of this update.
        // With elapsed 0.10 and dt 0.05 the two puffs stand at 0.05 and 0.075 s along the path,
        // not both at the ball's present place.
        const double t = elapsed - dt + 0.025 * k;
        const D3DXVECTOR3 at = from + (to - from) * static_cast<float>(t / duration);
        const float u = dunvel::random_float_range(0.7f, 0.8f);
        static_cast<void>(SpawnFireSmoke(at, colour, size * u, nullptr, 0.4));  // the batcher owns it
    }
    return !Reached(elapsed, duration);
}

void CreateFireball(const D3DXVECTOR3& from, const D3DXVECTOR3& to, int32_t variant, float size, double flight) {
    fireball_detail::launch(from, to, fireball_detail::palette_of(variant), size, flight);
}

void CreateFireballOrange(const D3DXVECTOR3& from, const D3DXVECTOR3& to, double flight) {
    fireball_detail::launch(from, to, fireball_detail::palette_of(1), 3.0f, flight);
}

void CreateFireballBlue(const D3DXVECTOR3& from, const D3DXVECTOR3& to, double flight) {
    const fireball_detail::palette orange = fireball_detail::palette_of(1);
    // The shine and ball colours equal those of variant 7; only the two fire colours come from
    // variant 1.
    fireball_detail::launch(from, to, {0x6464C8u, 0x3232C8u, orange.fire1, orange.fire2, 0x966464C8u}, 3.0f, flight);
}

void SpawnHeartPop(const D3DXVECTOR3& position, float size) {
    // The heart's size does not follow the scale; the flash's does.
    const float z = 0.4f + 0.2f * RandomUnit();
    const float r = 0.4f * RandomUnit() - 0.2f;
    BillboardParam param;
    // The heart starts at half-size z and grows to 3z, so a draw of z = 0.5 ends at 1.5.
    SetBillboardParam(&param, position, D3DXVECTOR2(z, z), 0xC8C86496u, fireball_detail::kWholeUV, r);
    static_cast<void>(AddPiece(new CBillboard(0.4, param, 5), "heart_01",
                               {{kTrackHalfSize, TrackLerp2, EaseLinear, {3.0f * z, 3.0f * z}},
                                {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.8f}}},
                               false));  // the batcher owns it
    SpawnShineFlash(position, 0xC86496u, 1.5f * size, 0xC86496u, 0.5, 0.0);
}

void SpawnSmallBlueHit(const D3DXVECTOR3& position, float size) {
    hit_flashes::SpawnBlueHit(position, 0.5f * size, fireball_detail::kTwoPi * RandomUnit());
    PlaySE("ef014", 100, 0.0);
}

void SpawnRotateHitBlue(const D3DXVECTOR3& position, float size) {
    new CRotateHit(position, 0xC86464C8u, 0.3, size);  // left to the table
    PlaySE("ef810", 100, 0.0);
    PlaySE("ef061", 100, 0.0);
}

}  // namespace efEffect
