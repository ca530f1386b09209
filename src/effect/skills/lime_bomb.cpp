/*
 * Runs a bomb as a chain of effects that hand over to one another. CLimeBomb shows a warning ring,
 * then releases blast points and ends; each CLimeBombFire waits out its own fuse and launches a
 * CLimeBombMeteo, which draws a trail and calls Impact when its flight time is up. The later
 * stages are created with new and left to the effect table, so no stage waits for the next or
 * keeps a pointer to it. The remaining functions make the rings, streaks, puffs and sprays that
 * the stages share.
 */
#include "effect/skills/lime_bomb.h"

#include "effect/catalogue/effect_creators.h"
#include "effect/catalogue/shared_effects.h"
#include "effect/easing.h"
#include "effect/effect_resource.h"
#include "effect/effect_sound.h"
#include "effect/lightning.h"
#include "effect/skills/explosion.h"
#include "effect/skills/makers.h"
#include "effect/tracks.h"

#include "engine/xorshift.h"

#include <algorithm>
#include <cmath>

namespace efEffect {
namespace lime_bomb_detail {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};
constexpr float kRingTurn = 0.21991148591041565f;  // 0.07 π
const D3DXVECTOR3 kUp(0.0f, 1.0f, 0.0f);

BillboardParam quad(const D3DXVECTOR3& at, float w, float h, D3DCOLOR colour, float rotation = 0.0f) {
    BillboardParam param;
    SetBillboardParam(&param, at, D3DXVECTOR2(w, h), colour, kWholeUV, rotation);
    return param;
}

// A flat quad lying on the ground (axis up, not oriented).
CPrimitive* flat(const D3DXVECTOR3& at, float size, D3DCOLOR colour, double life) {
    return new CPrimitive(quad(at, size, size, colour), 5, false, kUp, life);
}

uint32_t alpha_byte(float a) {
    if (a >= 1.0f) return 255u;
    if (!(a > 0.0f)) return 0u;  // NaN too
    // Adding a half before truncating rounds to nearest: 0.5 gives 128. The two tests above keep
    // the result within 0 to 255.
    return static_cast<uint32_t>(std::trunc(255.0f * a + 0.5f));
}

}  // namespace lime_bomb_detail

namespace lbd = lime_bomb_detail;

// Holds 0 for the first fifth, then rises linearly to 1 at the halfway point: x = 0.35 gives 0.5.
float EaseLateRise20(double x) {
    if (x < 0.2) return 0.0f;
    return static_cast<float>(std::min(1.0, (x - 0.2) / 0.3));
}

// Done by x = 0.2 and fast at the start: x = 0.05 already gives 0.5. The clamp keeps a negative x
// out of the square root.
float EaseSqrtQuick20(double x) { return static_cast<float>(std::sqrt(std::clamp(x / 0.2, 0.0, 1.0))); }


// Returns a reference so that a caller can install a gate by assignment. With none installed,
// every meteor gets its trail.
TrailGateFunction& MeteorTrailGate() {
    static TrailGateFunction gate = nullptr;
    return gate;
}

void StartSprayBurst(const char* texture, const D3DXVECTOR3& position, float size, float radius, float rise,
                     D3DCOLOR colour, int32_t pass, int32_t count, bool depth_test, double delay) {
    EffectParam record;
    record.position = position;
    record.scale = D3DXVECTOR3(size, size, size);
    EffectCreatorArgs args;
    // The slots are positional, so this order has to match what the spray creator reads from the
    // same indices.
    args.name = texture;
    args.values[0] = size;
    args.values[1] = radius;
    args.values[2] = rise;
    args.values[3] = static_cast<float>(delay);
    args.colours[0] = colour;
    args.ints[0] = pass;
    args.ints[1] = count;
    args.ints[2] = depth_test ? 1 : 0;
    static_cast<void>(CreateEffectBy(EffectCreator::SpawnSprayBurst, record, args));  // a spawner keeps nothing
}

// ---- the meteor ----

CLimeBombMeteo::CLimeBombMeteo(const D3DXVECTOR3& position, double flight_time, float size, float height,
                               bool from_above, bool sounds)
    : CSkillEffect(kPassNone),
      flight_time(flight_time),
      position(position),
      size(size),
      height(height),
      from_above(from_above),
      sounds(sounds) {
    // The gate is asked once per meteor, here. Without a trail the meteor still runs its clock and
    // its impact.
    if (!MeteorTrailGate() || MeteorTrailGate()()) {
        trail = new CEffectBeam(0xFFB47832u, true, trail_time, size, 1.0f);
        static_cast<void>(LoadEffectTexture(&trail->texture, "beam_00"));  // untextured when missing
        trail->u_left = 0.5f;
        trail->u_right = 0.75f;
        trail->PushPoint(from_above ? position + D3DXVECTOR3(0.0f, height, 0.0f) : position);
        // The glow lasts as long as the trail can, and its fade starts when the flight ends. With
        // a flight of 1.0 s and a trail time of 0.5 s, that is at 0.67 of its life.
        const double glow_life = flight_time + trail_time;
        auto* glow = new CBillboard(glow_life, lbd::quad(position, 2.0f * size, 2.0f * size, 0xDCFF3C28u), 5);
        static_cast<void>(LoadEffectTexture(&glow->texture, "ball_03"));
        SetTrack(glow->tracks[kTrackAlpha], {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f},
                                             {static_cast<float>(flight_time / glow_life)}});
        trail->AddHeadBillboard(glow);  // the trail owns it
        trail->z_enable = 0;
        trail_slot = trail->slot;
    }
    if (sounds) PlaySE("ef933", 100, 0.0);
}

// The trail ends by itself once its points have aged out; it outlives the
// meteor's last point by the trail time, but a pointer into the table is
// only used while the table still holds it.
bool CLimeBombMeteo::TrailAlive() const {
    // Only the address is compared and the trail itself is not read, because it may already have
    // been deleted. The slot is range-checked first, since the table may have changed size.
    const auto& entries = GetEffectTable().entries;
    return trail && trail_slot >= 0 && static_cast<size_t>(trail_slot) < entries.size() &&
           entries[static_cast<size_t>(trail_slot)] == trail;
}

void CLimeBombMeteo::Impact() {
    const D3DXVECTOR3 p = position + D3DXVECTOR3(0.0f, 0.1f, 0.0f);
    const float z = size;
    static_cast<void>(CreatePrimitive("circle_11", p, 0.7, 10.0f * z, 0xC8C85032u, 5));  // the batcher owns it
    if (from_above) {
        for (int i = 0; i < 2; ++i)
            static_cast<void>(AddPiece(lbd::flat(p, 1.4f * z, 0xFFC86432u, 1.1 * trail_time), "ball_03",
                                       {{kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.8f}}}, true));
        // The sound flag goes to the explosion on this branch; the other branch plays its own two
        // sounds below.
        new CExplosion(p, 5.0f * z, sounds, 1.0f, 1);  // left to the table
        return;
    }
    static_cast<void>(StartExplode(p, 3.0f * z, false, 0x8CC85032u, 1, false, 0.5, 3.0f * z, 0.0));  // left to the table
    StartSprayBurst("stone_01", p, z, 3.0f * z, 12.0f * z, 0xFFFFDCC8u, 2, 2, true, 0.0);
    if (sounds) {
        PlaySE("ef060", 100, 0.0);
        PlaySE("ef061", 100, 0.0);
    }
}

// The impact is tested first, so neither a lost trail nor the early return below can skip it. The
// meteor then lives on for the trail time after landing.
bool CLimeBombMeteo::Update(double dt) {
    const double t = elapsed;
    const double T = flight_time;
    if (StepCrossed(t, dt, T)) Impact();
    if (TrailAlive()) {
        // A flight time of 0 counts as finished, which avoids dividing by zero. Past the end p
        // stays at 1, so the head rests at its final point.
        const double p = T > 0.0 ? std::min(1.0, t / T) : 1.0;
        if (from_above && p < 0.5) return true;  // the stone shows from the top of its arc
        const D3DXVECTOR3 head = position + D3DXVECTOR3(0.0f, EaseAbsSinHalf(p) * height, 0.0f);
        // At most one point is added per update, however many marks a slow frame crosses, because
        // only the current head position is known.
        if (TicksCrossed(t, dt, 1.0 / 60.0) > 0) trail->PushPoint(head);
        if (t >= 0.5 * T && t < T) {
            for (int n = TicksCrossed(t, dt, 0.01); n > 0; --n) SpawnFireStreak(head, 1.8f * size, 0.5);
        }
    }
    return !Reached(t, T + trail_time);
}

void SpawnFireStreak(const D3DXVECTOR3& position, float s, double time_base) {
    // With a time base of 0.5 the streak lives 0.2 to 0.3 s.
    const double life = (0.4 + 0.2 * EffectRandom()) * time_base;
    const float w = (0.02f + 0.04f * RandomUnit()) * s;
    const float length = (0.8f + 0.8f * RandomUnit()) * s;
    const float k = 0.7f + 0.2f * RandomUnit();
    const float t = lbd::kTwoPi * RandomUnitBelowOne();
    const D3DXVECTOR3 start = position + D3DXVECTOR3(k * s * std::cos(t), 0.0f, k * s * std::sin(t));
    const D3DCOLOR colour = (lbd::alpha_byte(0.6f + 0.4f * RandomUnit()) << 24) | 0xFF5032u;
    auto* streak = static_cast<CPrimitive*>(
        AddPiece(new CPrimitive(lbd::quad(start, w, length, colour), 5, false, lbd::kUp, life), "effect06", {}, true));
    if (!streak) return;
    // Uses the same angle as the start, so the streak moves straight outward, from 0.7 .. 0.9 s to
    // 1.25 s, while climbing 2 to 3 s.
    const D3DXVECTOR3 end =
        position + D3DXVECTOR3(1.25f * s * std::cos(t), (2.0f + RandomUnit()) * s, 1.25f * s * std::sin(t));
    SetTrack(streak->tracks[kTrackPosition], {kTrackPosition, TrackLerp3, EaseLinear, {end.x, end.y, end.z}});
    SetTrack(streak->tracks[kTrackAlpha], {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.8f}});
    // The axis follows the path, so it can only be set once both ends are known. For a positive s
    // the climb is at least 2 s, so the vector has a length to normalise.
    D3DXVECTOR3 way = end - start;
    D3DXVec3Normalize(&way, &way);
    streak->axis = way;
    streak->up_axis = 1;
    streak->camera_facing = 1;
}

// ---- the rings ----

CPrimitive* SpawnBombWarningRing(const D3DXVECTOR3& at, float size, D3DCOLOR colour, double life) {
    // May return null when no piece could be made; the caller must test before changing tracks.
    return static_cast<CPrimitive*>(AddPiece(lbd::flat(at, size, colour, life), "s_ring0",
                                             {{kTrackRotation, TrackLerp1, EaseLinear, {lbd::kRingTurn}},
                                              {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.9f}}},
                                             true));
}

void SpawnBombPulseRing(const D3DXVECTOR3& position, float z, D3DCOLOR colour) {
    static_cast<void>(AddPiece(lbd::flat(position + D3DXVECTOR3(0.0f, 0.1f, 0.0f), z, colour, 0.7), "s_ring0",
                               {{kTrackRotation, TrackLerp1, EaseLinear, {lbd::kRingTurn}},
                                {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.5f}},
                                {kTrackHalfSize, TrackLerp2, EaseSqrt, {1.8f * z, 1.8f * z}}},
                               true));  // the batcher owns it
}

// ---- the bomb ----

CLimeBomb::CLimeBomb(const D3DXVECTOR3& position, float size, double fuse)
    : CSkillEffect(kPassNone), fuse(fuse), position(position), size(size) {
    // The ring lives for the whole fuse although the bomb itself ends at 0.3 of it. It shrinks
    // from six times the size to one within the first fifth: at 0.05 of its life it stands at 3.5.
    if (CPrimitive* ring =
            SpawnBombWarningRing(position + D3DXVECTOR3(0.0f, 0.1f, 0.0f), 6.0f * size, 0xB4286408u, fuse)) {
        SetTrack(ring->tracks[kTrackColour],
                 {kTrackColour, TrackLerp4, EaseLateRise20, {200.0f / 255.0f, 100.0f / 255.0f, 50.0f / 255.0f, 1.0f}});
        SetTrack(ring->tracks[kTrackHalfSize], {kTrackHalfSize, TrackLerp2, EaseSqrtQuick20, {size, size}});
    }
}

bool CLimeBomb::Update(double dt) {
    const double F = fuse;
    if (StepCrossed(elapsed, dt, 0.2 * F)) SpawnBombPulseRing(position, size, 0x50286408u);
    if (!StepCrossed(elapsed, dt, 0.3 * F)) return true;
    const float z = size;
    for (int i = 0; i < 16; ++i) {
        // Sixteen steps of 22.5 degrees; i = 4 gives a quarter turn. Each step places one blast on
        // the full radius and one at half of it, and only the outer one has sound.
        const float a = static_cast<float>(i) * lbd::kPi / 8.0f;
        const D3DXVECTOR3 d(z * std::cos(a), 0.0f, z * std::sin(a));
        const double r = EffectRandom();
        new CLimeBombFire(position + d, 0.1f * z, (0.3 + 0.4 * r) * F, false, true);  // left to the table
        const double r2 = EffectRandom();
        new CLimeBombFire(position + d / 2.0f, 0.1f * z, (0.3 + 0.4 * r2) * F, false, false);
    }
    // The centre blast is three times as large, the only one from above, and its 0.8 F exceeds the
    // longest fuse of the others, so it goes off last.
    new CLimeBombFire(position, 0.3f * z, 0.8 * F, true, true);
    for (const char* name : {"ef063", "ef064", "ef077"}) PlaySE(name, 100, 0.0);
    return false;
}

// ---- a blast point ----

CLimeBombFire::CLimeBombFire(const D3DXVECTOR3& position, float size, double fuse, bool from_above, bool sounds)
    : CSkillEffect(kPassNone), fuse(fuse), position(position), size(size), from_above(from_above), sounds(sounds) {}

bool CLimeBombFire::Update(double dt) {
    const double F = fuse;
    const float z = size;
    // Tests the time at the start of the frame, so the frame that reaches the fuse still gives its
    // puffs.
    if (!from_above && elapsed - dt < F) {
        for (int n = TicksCrossed(elapsed, dt, 0.05); n > 0; --n)
            static_cast<void>(SpawnGlowBillow(position, 0xC8C85032u, z, 0.7, 0.0));  // the batcher owns it
    }
    // The ground glow lives 1.0 s and starts half a second early, so it spans the launch evenly. A
    // fuse under 0.5 s has no such moment and gets no glow.
    if (F >= 0.5 && StepCrossed(elapsed, dt, F - 0.5)) {
        static_cast<void>(AddPiece(lbd::flat(position + D3DXVECTOR3(0.0f, 0.1f, 0.0f), 1.4f * z, 0xFFC86432u, 1.0),
                                   "ball_03", {{kTrackAlpha, TrackFadeInOut, EaseLinear, {0.5f}, {0.5f}}}, true));
    }
    if (!Reached(elapsed, F)) return true;
    StartSprayBurst("ball_05", position, 0.3f * z, z, 15.0f * z, 0xC8C85032u, 5, 4, true, 0.0);
    new CLimeBombMeteo(position, 1.0, 0.7f * z, 30.0f, from_above, sounds);  // left to the table
    return false;
}

// The lifetime must not be 0, since the speeds are divided by it.
CBillboard* SpawnGlowBillow(const D3DXVECTOR3& position, D3DCOLOR colour, float size, double lifetime,
                            double start_time) {
    const float w = (0.4f + 0.2f * RandomUnit()) * size;
    const float q = lbd::kTwoPi * RandomUnit();
    CBillboard* puff = AddPiece(new CBillboard(lifetime, lbd::quad(position, w, w, colour, q), 5), "ball_02", {}, false);
    if (!puff) return nullptr;
    const float b = lbd::kTwoPi * RandomUnitBelowOne();
    const float m = 5.0f * RandomUnit();
    const D3DXVECTOR3 v(m * std::cos(b) * size, 0.0f, m * std::sin(b) * size);
    const float g = -1.3f - 0.3f * RandomUnit();
    const auto L = static_cast<float>(lifetime);
    const float rise = (5.0f + 3.0f * RandomUnit()) * size;
    // Speeds are divided by L and accelerations by its square, so the path depends only on the
    // fraction of life passed: a longer life gives the same path, slower. The negative g pulls
    // against the sideways drift.
    SetTrack(puff->tracks[kTrackPosition], {kTrackPosition,
                                            TrackBallistic3,
                                            EaseLinear,
                                            {v.x / L, size / L, v.z / L},
                                            {g * v.x / (L * L), rise / (L * L), g * v.z / (L * L)}});
    SetTrack(puff->tracks[kTrackHalfSize], {kTrackHalfSize, TrackLerp2, EaseLinear, {2.4f * w, 2.4f * w}});
    SetTrack(puff->tracks[kTrackAlpha], {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.6f}});
    // A start time above 0 makes the puff appear partway through its motion and fade.
    puff->elapsed = start_time;
    return puff;
}

}  // namespace efEffect
