/*
 * Spawns short-lived hit visuals: cones, quads and ground flashes that run on their tracks, so no
 * piece is touched again after the function that made it returns. Constructors and one-shot
 * functions lay everything at once and give the later pieces a delay or a negative elapsed time.
 * The three Update methods add more over time: they turn the step just taken into a number of
 * crossed periods, spawn that many pieces and return false once their count or time is used up.
 * They expect elapsed to include dt already, and a long frame catches up on its ticks.
 */
#include "effect/skills/ground_blows.h"

#include "effect/catalogue/catalogue_effects.h"
#include "effect/easing.h"
#include "effect/effect_sound.h"
#include "effect/skills/hit_flashes.h"
#include "effect/skills/makers.h"
#include "effect/skills/smoke.h"
#include "effect/skills/spawners.h"
#include "effect/skills/thrust.h"
#include "effect/tracks.h"

#include "engine/xorshift.h"

#include <cmath>

namespace efEffect {
namespace ground_blows_detail {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};

float r() { return RandomUnit(); }
uint32_t next() { return dunvel::xor128_global().next(); }

// Allocates an unrotated square quad for pass 5 and leaves it unowned. The callers here pass it
// straight to AddPiece, so a new caller must hand it over as well.
CBillboard* quad(const D3DXVECTOR3& at, float half, D3DCOLOR colour, double lifetime) {
    BillboardParam param;
    SetBillboardParam(&param, at, D3DXVECTOR2(half, half), colour, kWholeUV, 0.0f);
    return new CBillboard(lifetime, param, 5);
}

// Sparks thrown up from a disc of radius s round p under gravity.
void thrown_sparks(const D3DXVECTOR3& p, float s, float h) {
    for (int i = 0; i < 24; ++i) {
        const float c = RandomUnitBelowOne() * kTwoPi;
        // The radius is drawn evenly, not the area, so the sparks start denser near the centre
        // than at the rim.
        const float rho = r() * s;
        const D3DXVECTOR3 from = p + rho * D3DXVECTOR3(std::cos(c), 0.0f, std::sin(c));
        const double life = 0.8 + 0.4 * EffectRandom();
        const float size = (0.15f + 0.35f * r()) * h;
        // The alpha runs from 140 to 254, so the sum stays within one byte.
        const D3DCOLOR colour = WithAlpha(0xC86432u, 140u + next() % 115u);
        // The two angles are drawn into locals because draws placed inside one argument list would
        // have no fixed order.
        const float az = r() * kTwoPi;
        const float el = r() * kTwoPi;
        const D3DXVECTOR3 d = SphericalDirection(az, el);
        // k lies between 0.4 and 1.8 and rise between 7 h and 14 h. At h = 1 the upward start
        // speed is therefore at least 7 - 1.8 = 5.2, so even a direction pointing down leaves the
        // ground.
        const float k = 1.8f - 1.4f * r();
        const float m = (1.0f + r()) * h;
        const float rise = (7.0f + 7.0f * r()) * h;
        AddPiece(quad(from, size, colour, life), "ball_02",
                 {{kTrackPosition, TrackBallistic3, EaseLinear, {k * d.x * m * h, (rise + k * d.y) * h, k * d.z * m * h},
                   {0.0f, -15.0f * h, 0.0f}},
                  {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.7f}}},
                 true);
    }
}

}  // namespace ground_blows_detail

namespace gb = ground_blows_detail;

// Callers pass a negative y scale, which mirrors the cone along its axis: the point leads at the
// piece's position and the wide ring trails behind. The axis is used as given, so callers
// normalise it when the length matters. The result may be ignored, since the table owns the model.
CEffectModel* MakeImpactCone(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXVECTOR3& grow_from,
                             const D3DXVECTOR3& grow_to, double lifetime, const D3DXVECTOR3& axis, float bottom,
                             double delay) {
    ModelParam param{};
    param.position = from;
    param.scale = grow_from;
    param.rotation = 0.0f;
    param.colour_a = 0x00FFFFFFu;          // clear at the top ring
    param.colour_b = (150u << 24) | 0x00FFFFFFu;
    param.uv[2] = 3.0f;
    param.uv[3] = 1.0f;
    CEffectModel* cone = AddModelPiece(lifetime, param, 5, "effect06",
                                       [&](C3DModel& m) { return m.CreateCylinder(32, 1.2f, bottom); });
    if (!cone) return nullptr;
    static_cast<void>(cone->model.SetColorGradient(1.0f, 230.0f / 255.0f, 180.0f / 255.0f, 0.0f, 200.0f / 255.0f,
                                                   50.0f / 255.0f, 50.0f / 255.0f, 0.0f,
                                                   EaseLinear));  // unlocked: the colours stay white
    // Position and scale share the same square-root easing, so the growth stays in step with the
    // travel: both are half done after a quarter of the lifetime.
    SetTrack(cone->position_track, {kTrackPosition, TrackLerp3, EaseSqrt, {to.x, to.y, to.z}});
    SetTrack(cone->scale_track, {kTrackPosition, TrackLerp3, EaseSqrt, {grow_to.x, grow_to.y, grow_to.z}});
    SetTrack(cone->alpha_track, {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.7f}});
    cone->up_axis = 1;
    cone->axis = axis;
    // A negative elapsed time makes the cone wait: with a delay of 0.1 it reaches age zero 0.1 s
    // from now.
    if (delay > 0.0) cone->elapsed = -delay;
    return cone;
}

// ---- CDirImpact ----

CDirImpact::CDirImpact(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float scale)
    : position(position), direction(direction), scale(scale) {
    // The opening cone narrows to nothing while its length doubles from s to 2 s, so it ends as a
    // line two scales ahead of the point.
    const float s = scale;
    static_cast<void>(MakeImpactCone(position + 0.5f * s * direction, position + 2.0f * s * direction,
                                     D3DXVECTOR3(0.3f * s, -s, 0.3f * s), D3DXVECTOR3(0.0f, -2.0f * s, 0.0f), 0.56,
                                     direction, 0.0f, 0.0));  // the table owns it
    PlaySE("ef073", 100, 0.0);
    PlaySE("ef044", 100, 0.0);
}

// Makes one spike and its ring, both 0.2 of the scale ahead of the hit point. Update calls this
// and does the counting, so the limit isn't checked here.
void CDirImpact::Spike() {
    const D3DXVECTOR3 q = position + 0.2f * scale * direction;
    const float h = 0.5f * scale;
    ModelParam param{};
    param.position = q;
    param.scale = D3DXVECTOR3(h, 0.0f, h);
    param.rotation = gb::r() * gb::kTwoPi;
    param.colour_a = (30u << 24) | 0x6464C8u;
    param.colour_b = (60u << 24) | 0x6464C8u;
    const float uv_from[4] = {0.0f, 0.01f, 3.0f, 0.8f};
    std::copy(std::begin(uv_from), std::end(uv_from), param.uv);
    if (CEffectModel* spike = AddModelPiece(0.4, param, 5, "effect01",
                                            [](C3DModel& m) { return m.CreateCylinder(16, 1.0f, 1.0f); })) {
        // The cylinder starts flat with radius h and ends 6 h long with no width, so it seems to
        // shoot out along the direction and thin away.
        SetTrack(spike->scale_track, {kTrackPosition, TrackLerp3, EaseSqrt, {0.0f, 6.0f * h, 0.0f}});
        SetTrack(spike->uv_track, {kTrackUV, TrackLerp4, EaseSqrt, {0.0f, 0.0f, 1.0f, 1.0f}});
        SetTrack(spike->alpha_track, {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.3f}, {0.6f}});
        spike->up_axis = 1;
        spike->axis = direction;
    }
    BillboardParam ring_param;
    SetBillboardParam(&ring_param, q, D3DXVECTOR2(0.0f, 0.0f), 0x646464C8u, gb::kWholeUV, 0.0f);
    if (CBillboard* ring = AddPiece(new CPrimitive(ring_param, 5, true, direction, 0.4), "circle_11",
                                    {{kTrackHalfSize, TrackLerp2, EaseSqrt, {1.3f * h, 1.3f * h}},
                                     {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.3f}}},
                                    true))
        static_cast<void>(ring);  // the batcher owns it
}

bool CDirImpact::Update(double dt) {
    // Spikes come before the stream cones because the cone loop can return from the middle of a
    // frame. Spikes due in that last frame would otherwise be lost.
    for (int n = TicksCrossed(elapsed, dt, 0.07); n > 0 && spikes < kSpikeLimit; --n) {
        Spike();
        ++spikes;
    }
    for (int n = TicksCrossed(elapsed, dt, 0.04); n > 0; --n) {
        // The cone index alone sets size and place, so a late frame lays the same row as a smooth
        // one. The factor f falls from 1 for the first cone to 5/12 for the eighth, while the base
        // point moves from 0.25 s to 1.125 s along the direction.
        const auto k = static_cast<float>(stream_cones);
        const float f = (12.0f - k) / 12.0f;
        const float s = scale;
        const D3DXVECTOR3 m = position + (k + 2.0f) * s / 8.0f * direction;
        static_cast<void>(MakeImpactCone(m + 0.4f * s * direction, m, D3DXVECTOR3(0.2f * s * f, -8.0f * f, 0.2f * s * f),
                                         D3DXVECTOR3(1.2f * s * f, -2.0f * f, 1.2f * s * f), 0.4, direction, 0.6f,
                                         0.0));  // the table owns it
        // Returning here drops any ticks left in the frame, so a ninth cone can't appear. At 0.04
        // s a cone the effect lasts about 0.32 s, long enough for the spikes at 0.07, 0.14, 0.21
        // and 0.28 s.
        if (++stream_cones >= kStreamCones) return false;
    }
    return true;
}

// ---- CDownHitEx ----

CDownHitEx::CDownHitEx(const D3DXVECTOR3& position, float scale) : position(position), scale(scale) {
    const float s = scale;
    static_cast<void>(CreateCylinderFlashB(position, 0xA06464C8u, 13.0f * s, 0xC8C85032u, 1.0f, 0.9));  // the table owns it
    new CExplode(position + D3DXVECTOR3(0.0f, 0.7f * s, 0.0f), 2.24f * s, false, 0x00C85032u, -1, true, 1.0,
                 1.4f * s, 0.0f);  // left to the table
    gb::thrown_sparks(position, s, 0.5f * s);
    for (const char* name : {"ef073", "ef060", "ef061"}) PlaySE(name, 100, 0.0);
    // This uses the same threshold as Update, so the two extra sounds play exactly when the
    // fountain will run.
    if (s >= kFountainScale)
        for (const char* name : {"ef803", "ef078b"}) PlaySE(name, 100, 0.0);
}

bool CDownHitEx::Update(double dt) {
    if (scale < kFountainScale) return false;
    const float s = scale;
    // The start of the step is tested, not its end, so the frame that crosses 0.25 s still emits
    // all its ticks. With elapsed 0.26 and dt 0.02 the step began at 0.24 and its streaks are
    // made.
    if (elapsed - dt < 0.25) {
        for (int n = TicksCrossed(elapsed, dt, 0.01); n > 0; --n) {
            const float c = gb::r() * gb::kTwoPi;
            // A lies between 2.56 and 4.16 and feeds both length and distance, so longer streaks
            // tend to fly farther. Squaring q favours the shorter lengths.
            const float A = (1.6f + gb::r()) * 1.6f;
            const float q = gb::r();
            const float length = (0.45f + 0.3f * q * q) * A * 0.7f * s;
            const float width = (0.01f + 0.09f * gb::r()) * length;
            // The sideways part has length 1 against a rise of 5 to 10, so after normalising each
            // streak leans at most about 11 degrees from the vertical. The same angle c sets its
            // start on the rim, so it leans outwards.
            D3DXVECTOR3 way(std::cos(c), 5.0f + 5.0f * gb::r(), std::sin(c));
            D3DXVec3Normalize(&way, &way);
            const D3DCOLOR colour = WithAlpha(0xC84146u, 160u + gb::next() % 80u);
            const float distance = (3.0f + 3.0f * gb::r()) * A;
            const double life = 0.4 + 0.1 * EffectRandom();
            static_cast<void>(SpawnBallStreak(position + s * D3DXVECTOR3(std::cos(c), 0.0f, std::sin(c)), colour,
                                              length, width, way, distance, life));  // the batcher owns it
        }
    }
    return !Reached(elapsed, 0.5);
}

// ---- the catalogue's wave impact ----

bool CWaveImpact::Update(double dt) {
    // With a zero step no flash is laid and the effect stays alive; the return comes before the
    // step is used as a period.
    if (step == 0.0) return true;
    for (int n = TicksCrossed(elapsed, dt, step); n > 0; --n) {
        static_cast<void>(CreateCylinderFlashB(position, inner, scale, outer, 1.0f, period));  // the table owns it
        // The count is tested after a flash is laid, so at least one appears even for a ring count
        // of zero, and ticks left over in the frame are dropped.
        if (++made >= rings) return false;
    }
    return true;
}

// ---- the compositions ----

void SpawnOrangeFlashHit(const D3DXVECTOR3& p, float s, float rho) { hit_flashes::SpawnOrangeHit(p, s, rho); }

// Only the direction of v counts, as its length is normalised away; the distances are fixed. The
// second cone follows the first by 0.1 s, while the sound plays once, with the first.
void PlayConePair(const D3DXVECTOR3& p, const D3DXVECTOR3& v, double delay) {
    D3DXVECTOR3 d;
    D3DXVec3Normalize(&d, &v);
    for (int i = 0; i < 2; ++i)
        static_cast<void>(MakeImpactCone(p + 7.5f * d, p + 30.0f * d, D3DXVECTOR3(4.5f, -7.5f, 4.5f),
                                         D3DXVECTOR3(0.0f, -30.0f, 0.0f), 0.25, d, 0.0f,
                                         delay + 0.1 * i));  // the table owns it
    PlaySE("ef044", 100, delay);
}

void PlayConeFan(const D3DXVECTOR3& p, float a) {
    for (const char* name : {"ef073", "ef810", "ef703"}) PlaySE(name, 100, 0.0);
    // The heading is measured from +z towards +x: 0 points along +z and a quarter turn along +x.
    const D3DXVECTOR3 d(std::sin(a), 0.0f, std::cos(a));
    // The four cones share one path and differ only in time, 0.08 s apart, so the last one ends at
    // 0.24 + 0.3 = 0.54 s. Unlike the cone pair they widen from a line while getting shorter.
    for (int i = 0; i < 4; ++i)
        static_cast<void>(MakeImpactCone(p + 6.0f * d, p + 18.0f * d, D3DXVECTOR3(0.0f, -24.0f, 0.0f),
                                         D3DXVECTOR3(3.6f, -6.0f, 3.6f), 0.3, d, 0.0f, 0.08 * i));  // the table owns it
    PlaySE("ef044", 100, 0.0);
    new CRotateHit(p, 0xC8C83232u, 0.3, 12.0f);  // left to the table
}

void PlayImpactRings(const D3DXVECTOR3& p, float s) {
    for (int k = 1; k <= 3; ++k) {
        const double delay = 0.15 * k;
        const float radius = static_cast<float>(k) * s;
        for (int j = 0; j < 8; ++j) {
            // Eight impacts sit 45 degrees apart, and the middle ring is turned by 22.5 degrees so
            // that its impacts fall between those of its neighbours.
            const float angle = static_cast<float>(j) * gb::kPi / 4.0f + (k == 2 ? gb::kPi / 8.0f : 0.0f);
            const D3DXVECTOR3 at = p + radius * D3DXVECTOR3(std::cos(angle), 0.0f, std::sin(angle));
            SpawnOrangeHitImpact(at, 0.7f * s, 0.0f, delay);
            SpawnCircleFlash(at, 0xDCC85032u, 0.7f * s, 2, 1.0f, delay);
        }
    }
    SpawnOrangeHitImpact(p, s, 0.0f, 0.0);
    SpawnCircleFlash(p, 0xDCC85032u, s, 2, 1.0f, 0.0);
    // The scale is halved on the way in, so the down hit's fountain appears only from s = 5 on.
    new CDownHitEx(p, 0.5f * s);  // left to the table
}

void PlaySweepHit(const D3DXVECTOR3& p, float s) {
    for (int i = 0; i < 2; ++i)
        AddPiece(gb::quad(p, 0.0f, 0xA06464C8u, 0.2), "hit1",
                 {{kTrackHalfSize, TrackLerp2, EaseSqrt, {2.0f * s, 2.0f * s}},
                  {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.7f}}},
                 false, 0.05 * i);
    SpawnBallSparkle(p, 0xC8C86432u, s, 0.0);
    for (int i = 0; i < 3; ++i)
        if (CBillboard* ring = CreateBillboard("circle_30", p, 0.3, 1.5f * s, 0x64C86496u, 5)) ring->elapsed = -0.05 * i;
    SpawnHitSparksB(p, 0x64C86496u, 2.5f * s, 16, 1.0f, 1.2, 0.0);
    for (int i = 0; i < 32; ++i) {
        const float az = gb::r() * gb::kTwoPi;
        const float el = gb::r() * gb::kTwoPi;
        const D3DXVECTOR3 d = SphericalDirection(az, el);
        // The square root pushes the distances outwards: a draw of 0.25 gives 0.4 s, where a plain
        // product would give 0.2 s. Each glow then drifts from 0.5 e to 0.9 e along its own
        // direction.
        const float e = 0.8f * s * std::sqrt(gb::r());
        const float z = 0.15f + 1.05f * gb::r();
        const D3DXVECTOR3 to = p + 0.9f * e * d;
        // The random delay of up to 0.2 s spreads the 32 glows out, so they don't flash as one
        // block.
        const double delay = UniformRealXorshift(dunvel::double_range_t{0.0, 0.2});
        AddPiece(gb::quad(p + 0.5f * e * d, 0.5f * z, 0xC8C86496u, 0.4), "ball_02",
                 {{kTrackPosition, TrackLerp3, EaseLinear, {to.x, to.y, to.z}},
                  {kTrackHalfSize, TrackLerp2, EaseSqrt, {z, z}},
                  {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.7f}}},
                 false, delay);
    }
    for (int i = 0; i < 2; ++i)
        if (CEffectModel* ring = CreateCylinderFlash(p, 0x32C86496u, 5.0f * s, 0x64C86496u, 0.4f, 0.6))
            ring->elapsed = -0.1 * i;
    for (const char* name : {"ef061", "sb006", "sb023"}) PlaySE(name, 100, 0.0);
}

}  // namespace efEffect
