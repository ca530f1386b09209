/*
 * Builds ice effects in four patterns: a row that marches outward, a cluster, a fall and a burst.
 * The row alone lives on across frames: its Update turns crossed ticks into steps and hands each
 * step to Lane for three lanes. The other spawners make their pieces in one call and use delays to
 * put landing glows and closing sounds in their place. They share small helpers for shatter
 * counts, crosses and glows. A crystal model that can't be built is passed over while its rings,
 * glows and sounds go ahead.
 */
#include "effect/skills/ice_rows.h"

#include "effect/easing.h"
#include "effect/effect_int.h"
#include "effect/effect_sound.h"
#include "effect/skills/glaciation.h"
#include "effect/skills/ice.h"
#include "effect/tracks.h"

#include <algorithm>
#include <cmath>

namespace efEffect {
namespace ice_rows_detail {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

float u() { return RandomUnit(); }
double e() { return EffectRandom(); }

// The floor of 0 comes before the cast, because a negative number turned unsigned would become a
// huge count. A t of 1 gives 17.
uint32_t shatter_count(float t) { return static_cast<uint32_t>(std::max(0, effect_int(17.0f * t))); }

D3DXVECTOR3 unit(const D3DXVECTOR3& v) {
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

// Offsets in sizes and length factors of the cluster's spikes.
constexpr struct {
    // The order matters, since a count takes entries from the front: 1 is the tall centre alone, 5
    // adds the diagonals, 9 the axes.
    float x, z, length;
} kCluster[9] = {{0.0f, 0.0f, 1.3f},   {0.65f, -0.65f, 1.0f}, {-0.65f, 0.65f, 1.0f},
                 {-0.65f, -0.65f, 1.0f}, {0.65f, 0.65f, 1.0f}, {0.0f, 1.04f, 0.8f},
                 {0.0f, -1.04f, 0.8f},  {1.04f, 0.0f, 0.8f},  {-1.04f, 0.0f, 0.8f}};

// A spike's cross at a random height of it.
void cross_above(const D3DXVECTOR3& foot, float length, float size, double delay) {
    const D3DXVECTOR3 at = foot + D3DXVECTOR3(0.0f, u() * length, 0.0f);
    const double life = 1.5 + 0.7 * e();
    SpawnHealCross(&at, 0xFF6464C8u, life, (4.0f + 4.0f * u()) * size, kPi / 4.0f, delay);
}

}  // namespace ice_rows_detail

const std::array<D3DXVECTOR3, 4>& IceLeanTable() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::array<D3DXVECTOR3, 4> table = {D3DXVECTOR3(0.0f, 0.0f, 1.0f), D3DXVECTOR3(0.0f, 0.0f, -1.0f),
                                                     D3DXVECTOR3(1.0f, 0.0f, 0.0f), D3DXVECTOR3(-1.0f, 0.0f, 0.0f)};
    return table;
}

void SpawnIceLaneGlows(const D3DXVECTOR3& foot, float k, float length, double life, double delay) {
    using ice_rows_detail::u;
    static_cast<void>(SpawnIceGlow(foot, 1.2f * k, 0x406464C8u, life, delay));  // a refused glow is left out
    for (const D3DCOLOR glow : {0xA0643296u, 0xA03232C8u})
        static_cast<void>(SpawnIceGlow(foot + D3DXVECTOR3(0.0f, u() * length, 0.0f), 0.8f * k, glow, life, delay));
}

// ---- CIce ----

CIce::CIce(const D3DXVECTOR3* position, const D3DXVECTOR3* direction, float spacing, float size)
    : position(*position),
      direction(*direction),
      side(direction->z, direction->y, -direction->x),
      size(size),
      spacing(spacing) {
    for (const char* name : {"ice_00", "cross_00", "wind_00"}) static_cast<void>(resources.AddTexture(name));
    PlaySE("ef376", 100, 0.0);
    PlaySE("ef051", 100, 0.0);
}

void CIce::Lane(int m, int j) {
    using namespace ice_rows_detail;
    // Later steps get shorter lives so that the lanes end together: a step made at 0.03 s lives
    // 0.77 s.
    const double life = 0.8 - elapsed;
    const float k = 4.0f * size * (0.9f + 0.2f * u());
    const float length = 24.0f * size;
    // The side vector is the direction turned a quarter in the ground plane. With direction (0, 0,
    // 1), spacing 5, m = 2 and j = 1 the foot is position + (5, 0, 10). The two are at right
    // angles only while the direction is flat.
    const D3DXVECTOR3 foot = position + static_cast<float>(m) * spacing * direction +
                             static_cast<float>(j) * spacing * side;
    for (int q = 0; q < 4; ++q) {
        D3DXVECTOR3 at = foot;
        D3DXVECTOR3 axis(0.0f, 1.0f, 0.0f);
        if (q > 0) {
            // Three leaning spikes draw from four entries, so the pattern shifts from lane to
            // lane: the first lane takes 0, 1, 2, the next 3, 0, 1.
            const D3DXVECTOR3 d = IceLeanTable()[static_cast<size_t>(leans % 4)];
            ++leans;
            at = foot + 0.7f * d;
            // Two units out for five up tilts the spike about 22 degrees from upright. The 0.7
            // step of its foot is in world units and doesn't grow with the size.
            axis = unit(2.0f * d + D3DXVECTOR3(0.0f, 5.0f, 0.0f));
        }
        static_cast<void>(MakeIceSpike(at, k, length, life, axis, shatter_count(size), -240));  // skipped when not built
        for (int pair = 0; pair < 2; ++pair) {
            const double ring_life = 0.7 + 0.2 * e();
            SpawnWindRingPair(at, 0xA0FFFFFFu, ring_life, 7.0f * size * (0.8f + 0.4f * u()));
        }
    }
    SpawnIceLaneGlows(foot, k, length, life, 0.0);
    cross_above(foot, length, size, 0.0);
}

bool CIce::Update(double dt) {
    // Both tests of steps are needed: the first stops asking for ticks once the row is complete,
    // the second cuts a long frame short. Ten ticks crossed at once still make six steps.
    for (int n = steps < 6 ? TicksCrossed(elapsed, dt, 0.01) : 0; n > 0 && steps < 6; --n) {
        // Counting up first makes m run from 1 to 6, so the nearest spikes stand one spacing ahead
        // of the start and none on it.
        const int m = ++steps;
        // The lane order also fixes which leans each lane gets, as Lane moves the shared counter
        // on.
        for (const int j : {0, 1, -1}) Lane(m, j);
    }
    if (steps >= 6 && Reached(elapsed, 0.8)) {
        PlaySE("ef095", 100, 0.0);
        PlaySE("ef376", 100, 0.0);
        if (size >= 0.5f) PlaySE("ef806", 100, 0.0);
        if (size >= 0.7f) PlaySE("ef803", 100, 0.0);
        return false;
    }
    return true;
}

void SpawnIce(const D3DXVECTOR3* position, float yaw, float size, float spacing) {
    // The constructor reads through the pointer at once, so a null position has to stop here.
    if (!position) return;
    // A flat unit vector, as the lanes need; yaw 0 marches along +z.
    const D3DXVECTOR3 v(std::sin(yaw), 0.0f, std::cos(yaw));
    new CIce(position, &v, spacing, size);  // registered; ends by itself
}

// ---- the spawners ----

void SpawnIceCluster(const D3DXVECTOR3* centre, int32_t count, int32_t sound, float size) {
    using namespace ice_rows_detail;
    if (!centre) return;
    // Size 6 is the unit: there t is 1, a plain spike is 24 long and the centre one 31.2. Offsets
    // use the full size instead, so a diagonal foot lies 3.9 out on x and on z.
    const float t = size / 6.0f;
    // Keeps the index inside the table. A count of 0 or less makes no spikes, yet the sounds below
    // still play.
    const int n = std::clamp(count, 0, 9);
    for (int i = 0; i < n; ++i) {
        const double life = 0.8 - 0.01 * i;
        const D3DXVECTOR3 offset(kCluster[i].x * size, 0.0f, kCluster[i].z * size);
        const D3DXVECTOR3 foot = *centre + offset;
        const float k = 4.0f * t * (0.9f + 0.2f * u());
        const float length = 24.0f * t * kCluster[i].length;
        // Adding a fixed 14 upwards makes the outer spikes lean away from the centre, about 21
        // degrees for a diagonal at size 6 and more at larger sizes. The centre spike has no
        // offset and stands upright.
        static_cast<void>(MakeIceSpike(foot, k, length, life, unit(offset + D3DXVECTOR3(0.0f, 14.0f, 0.0f)),
                                       shatter_count(t), -240));  // skipped when not built
        for (int pair = 0; pair < 2; ++pair) {
            const double ring_life = 0.7 + 0.2 * e();
            SpawnWindRingPair(foot, 0xC8FFFFFFu, ring_life, 9.0f * t * (0.8f + 0.4f * u()));
        }
        SpawnIceLaneGlows(foot, k, length, life, 0.0);
        cross_above(foot, length, t, 0.0);
    }
    PlaySE("ef376", 100, 0.0);
    PlaySE("ef051", 100, 0.0);
    // 0.8 s is when the first and longest-lived spike ends; the ninth is gone by 0.72 s.
    PlaySE("ef095", 100, 0.8);
    PlaySE("ef376", 100, 0.8);
    if (sound >= 1) PlaySE("ef806", 100, 0.8);
}

void SpawnIceFall(const D3DXVECTOR3* position, int32_t sound, float size) {
    using namespace ice_rows_detail;
    if (!position) return;
    const float t = size / 6.0f;
    for (int i = 0; i < 5; ++i) {
        const double life = 1.6 - 0.1 * i;
        D3DXVECTOR3 offset(0.0f, 0.0f, 0.0f);
        // The first spike falls on the target itself. The others land 0.7 to 1.2 sizes to the
        // side, odd ones at negative x and even ones at positive x, so two fall on either side.
        if (i > 0) {
            offset.z = (2.0f * u() - 1.0f) * size;
            offset.x = (0.7f + 0.5f * u()) * size;
            if (i % 2 == 1) offset.x = -offset.x;
        }
        const D3DXVECTOR3 foot = *position + offset;
        // The first spike is the big one: at size 6 it is 16.8 long, the others 9.6.
        const float phi = i == 0 ? 1.4f : 0.8f;
        const float k = 4.0f * t * (0.9f + 0.2f * u()) * phi;
        const float length = 12.0f * t * phi;
        const float drop = i == 0 ? 20.0f : 14.0f + 4.0f * u();
        // Starts flat like every other spike and grows while it falls.
        const float block[4] = {0.0f, 0.0f, 2.0f, 3.0f};
        if (CEffectModel* spike = MakeIceModel(life, foot + D3DXVECTOR3(0.0f, drop, 0.0f), D3DXVECTOR3(k, 0.0f, k),
                                               0.0f, block, 5, 2, 255)) {
            spike->finished = ShatterIceSpike;
            spike->spare[0] = shatter_count(t);
            SlideIceTexture(spike, 2.0f, 3.0f);
            // The three numbers are a scale here, k across and length upwards, because the track
            // goes into the scale slot. The height starts at 0.
            SetTrack(spike->scale_track, {kTrackPosition, TrackLerp3, EaseSqrtWithin15, {k, length, k}});
            SetTrack(spike->position_track, {kTrackPosition, TrackLerp3, EaseSquareWithin50, {foot.x, foot.y, foot.z}});
        }
        // Rings, glows and cross wait until the spike is down: 0.8 s for the first, 0.6 s for the
        // fifth.
        const double landing = life / 2.0;
        for (int pair = 0; pair < 2; ++pair) {
            const double ring_life = 0.7 + 0.2 * e();
            SpawnWindRingPair(foot, 0xC8FFFFFFu, ring_life, 9.0f * t * (0.8f + 0.4f * u()), landing);
        }
        SpawnIceLaneGlows(foot, k, length, life, landing);
        cross_above(foot, length, t, landing);
    }
    // These delays are fixed, just ahead of the earliest landing at 0.6 s; the 1.1 s ones come
    // just ahead of the earliest end at 1.2 s.
    PlaySE("ef376", 100, 0.55);
    PlaySE("ef051", 100, 0.55);
    PlaySE("ef095", 100, 1.1);
    PlaySE("ef376", 100, 1.1);
    if (sound >= 1) PlaySE("ef806", 100, 1.1);
}

void SpawnIceBurst(const D3DXVECTOR3* position, float size) {
    using namespace ice_rows_detail;
    if (!position) return;
    const D3DXVECTOR3 p = *position;
    for (int i = 0; i < 2; ++i) {
        const float block[4] = {0.0f, 0.0f, 3.0f, 3.0f};
        const float turn = u() * ice_rows_detail::kTwoPi;
        if (CEffectModel* ball = MakeIceModel(1.0, p, D3DXVECTOR3(0.0f, 0.0f, 0.0f), turn, block, 5, 5, 255)) {
            ball->finished = ShatterIceSpike;
            ball->spare[0] = static_cast<uint32_t>(std::max(0, effect_int(2.0f * size)));
            // Width and height are drawn separately, so the balls come out slightly flat or tall
            // and differ from each other.
            const float a = (0.9f + 0.2f * u()) * size;
            const float b = (0.9f + 0.2f * u()) * size;
            SetTrack(ball->scale_track, {kTrackPosition, TrackLerp3, EaseSqrtWithin15, {a, b, a}});
        }
        for (const D3DCOLOR glow : {0xA0643296u, 0xA03232C8u}) {
            const D3DXVECTOR3 d = SphericalDirection(u() * ice_rows_detail::kTwoPi, u() * ice_rows_detail::kTwoPi);
            // The root pushes points outward: a draw of 0.25 already lies at half the radius.
            static_cast<void>(SpawnIceGlow(p + d * std::sqrt(u()) * size, 0.5f * size, glow, 1.3, 0.1));
        }
        for (int c = 0; c < 2; ++c) {
            const D3DXVECTOR3 d = SphericalDirection(u() * ice_rows_detail::kTwoPi, u() * ice_rows_detail::kTwoPi);
            const D3DXVECTOR3 at = p + d * 1.5f * size * std::sqrt(u());
            SpawnHealCross(&at, 0xFF6464C8u, 1.3, (0.5f + 0.5f * u()) * size, ice_rows_detail::kPi / 4.0f, 0.1);
        }
    }
    PlaySE("ef051", 100, 0.1);
    // Timed to the end of the balls' 1.0 s life.
    PlaySE("ef095", 100, 1.0);
}

}  // namespace efEffect
