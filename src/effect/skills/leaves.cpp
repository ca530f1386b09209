/*
 * Turns elapsed time into batches of leaf primitives and gives each leaf its whole flight when it
 * is made. Update draws a random direction, derives a peak and a landing point from it, and stores
 * them in the leaf's position, half-size and alpha tracks. After that the effect holds no pointer
 * to the leaf; only the running count carries over between frames.
 */
#include "effect/skills/leaves.h"

#include "effect/easing.h"
#include "effect/skill_effect.h"
#include "effect/tracks.h"

#include "engine/xorshift.h"

#include <cmath>

namespace efEffect {
namespace leaves_detail {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};
constexpr dunvel::double_range_t kLifeSpread{0.9, 1.1};

}  // namespace leaves_detail

bool CSakura::Update(double dt) {
    using namespace leaves_detail;
    // The number of leaves follows time and not frames: a slow frame that crosses five marks
    // throws fifty at once.
    const int n = 10 * TicksCrossed(elapsed, dt, 0.01);
    for (int i = 0; i < n; ++i) {
        const double life = UniformRealXorshift(kLifeSpread) * lifetime;
        const float a = kTwoPi * RandomUnitBelowOne();
        const float e = kTwoPi * RandomUnitBelowOne();
        const float b = kTwoPi * RandomUnitBelowOne();
        const D3DXVECTOR3 d = SphereDirection(e, b);
        // The absolute value keeps every leaf in the upper half. The sideways part is 0.7 long
        // before normalising, so the vector is never zero; with |d.y| = 0.7 the leaf leaves at 45
        // degrees.
        D3DXVECTOR3 way(0.7f * std::cos(a), std::fabs(d.y), 0.7f * std::sin(a));
        D3DXVec3Normalize(&way, &way);
        const D3DXVECTOR3 p = position + way;
        const float s = size * dunvel::random_float_range(0.75f, 1.25f);
        const float turn = kTwoPi * RandomUnitBelowOne();
        BillboardParam param;
        SetBillboardParam(&param, p, D3DXVECTOR2(s, s), colour, kWholeUV, turn);
        auto* leaf = new CPrimitive(param, piece_pass, false, D3DXVECTOR3(0.0f, 1.0f, 0.0f), life);
        if (CBillboard* taken = AddPiece(leaf, texture.c_str(), {}, true)) {
            const float k = travel * dunvel::random_float_range(0.6f, 0.9f);
            const D3DXVECTOR3 peak = p + k * D3DXVECTOR3(0.91f * way.x, 0.7f * way.y, 0.91f * way.z);
            // The peak lies at 0.91 k sideways and the landing at 1.3 k, so the peak comes at 70
            // percent of the way out. The landing height is an absolute y, not an offset from the
            // centre.
            const D3DXVECTOR3 landing(p.x + 1.3f * k * way.x, landing_height, p.z + 1.3f * k * way.z);
            const int phase = static_cast<int>(UniformIntXorshift(0, 2147483647) % 100);
            SetTrack(taken->tracks[kTrackPosition], {kTrackPosition,
                                                     long_path ? TrackThrowWobble3 : TrackThrowWobble3B,
                                                     ThrowPhase(phase),
                                                     {peak.x, peak.y, peak.z},
                                                     {landing.x, landing.y, landing.z}});
            const float u5 = RandomUnit();
            const float u6 = RandomUnit();
            SetTrack(taken->tracks[kTrackHalfSize], {kTrackHalfSize,
                                                     long_path ? TrackThrowPulse2 : TrackThrowPulse2B,
                                                     EaseLinear,
                                                     {0.0f, s},
                                                     {(0.6f * u6 - 0.3f) * kPi, (16.0f * u5 - 8.0f) * kPi}});
            SetTrack(taken->tracks[kTrackAlpha], {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.9f}});
        }
        // Counted even when AddPiece gave no piece, so the effect still ends. The test sits inside
        // the loop so that a large batch stops exactly at the limit.
        if (++count >= count_limit) return false;
    }
    return true;
}

CSakura* CreateSakura(const char* texture, const D3DXVECTOR3& position, float size, D3DCOLOR colour, float travel,
                      int32_t count_limit, float landing_height, int32_t piece_pass, double lifetime,
                      double start_delay) {
    return new CSakura(texture, position, size, colour, travel, count_limit, landing_height, piece_pass, false,
                       lifetime, start_delay);
}

}  // namespace efEffect
