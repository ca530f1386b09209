/*
 * Lays glow columns and crush pieces out on diamond-shaped ground grids. The grid spawners walk a
 * square of (i, j) and drop the corners where |i| + |j| exceeds the radius, then call
 * SpawnBallGlow or crush_at for the points left. Timing is carried by each piece's elapsed value,
 * written just after creation, so a staggered burst is made in one call and needs no later update
 * from here. Nothing is kept between calls.
 */
#include "effect/skills/glow_grids.h"

#include "effect/billboard.h"
#include "effect/easing.h"
#include "effect/effect_sound.h"
#include "effect/skill_effect.h"
#include "effect/skills/crush.h"
#include "effect/skills/makers.h"
#include "effect/skills/thrust.h"
#include "effect/tracks.h"

#include "engine/xorshift.h"

#include <cstdlib>

namespace efEffect {
namespace glow_grids_detail {

constexpr float kTwoPi = 6.2831855f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};

BillboardParam quad(const D3DXVECTOR3& at, float w, float h, D3DCOLOR colour) {
    BillboardParam param;
    SetBillboardParam(&param, at, D3DXVECTOR2(w, h), colour, kWholeUV, 0.0f);
    return param;
}

// Accepts null, so a piece that could not be made is passed over and the rest of the burst still
// appears. The write to elapsed comes after construction and replaces the piece's own starting
// time.
void start_at(CBillboard* piece, bool depth_test, double start_elapsed) {
    if (!piece) return;
    piece->z_enable = depth_test ? 1 : 0;
    piece->elapsed = start_elapsed;
}

// One crush piece of a diamond at grid point (i, j) of unit u and size c.
CCrush* crush_at(const D3DXVECTOR3& p, int i, int j, float u, float c) {
    // j steps along x and i along z. With u = 1 and c = 1.5, point (1, 0) lies 5 further along z
    // and 1.5 below p, in a box of 3 by 6 by 3.
    const D3DXVECTOR3 at(p.x + 5.0f * static_cast<float>(j) * u, p.y - c, p.z + 5.0f * static_cast<float>(i) * u);
    return CreateCrush(at, D3DXVECTOR3(2.0f * c, 4.0f * c, 2.0f * c));  // registered; ends by itself
}

}  // namespace glow_grids_detail

namespace ggd = glow_grids_detail;

bool SpawnBallGlow(const D3DXVECTOR3& position, bool depth_test, float s, float h, double L, double E) {
    BillboardParam column = ggd::quad(position, 2.0f * s, 0.0f, 0x64C86432u);
    // The anchor is set after quad() because SetBillboardParam does not take one. The column
    // starts 2 s wide with no height, and its track swaps that for no width and height h.
    column.anchor = D3DXVECTOR2(0.0f, 1.0f);
    ggd::start_at(AddPiece(new CBillboard(L, column, 5), "ball_05",
                           {{kTrackHalfSize, TrackLerp2, EaseRoot4, {0.0f, h}},
                            {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.7f}}},
                           depth_test),
                  depth_test, E);
    ggd::start_at(CreatePrimitive("circle_02", position, 1.2 * L, 1.7f * s, 0xFFC89664u, 5), depth_test, E);
    for (int i = 0; i < 8; ++i) {
        const float z = (0.1f + 0.4f * RandomUnit()) * s;
        const uint32_t alpha = 140u + dunvel::xor128_global().next() % 115u;
        // Spark lifetimes do not depend on L, so sparks can outlast a short column: 0.8 to 1.2 s
        // against the 0.3 s used by the grids.
        const double life = 0.8 + 0.4 * EffectRandom();
        CBillboard* spark =
            AddPiece(new CBillboard(life, ggd::quad(position, z, z, (alpha << 24) | 0xC86432u), 5), "ball_02", {},
                     depth_test);
        if (!spark) continue;
        const float a1 = ggd::kTwoPi * RandomUnitBelowOne();
        const float a2 = ggd::kTwoPi * RandomUnitBelowOne();
        const D3DXVECTOR3 d = SphereDirection(a2, a1);
        // The throw scales with h / 18. At h = 18 the upward part is 20 to 40, plus or minus up to
        // 5 from the random direction, and the constant -10 on y brings the spark down again.
        const float k1 = 5.0f - 4.0f * RandomUnit();
        const float k2 = (1.0f + RandomUnit()) * h / 18.0f;
        const float k3 = 20.0f + 20.0f * RandomUnit();
        SetTrack(spark->tracks[kTrackPosition],
                 {kTrackPosition,
                  TrackBallistic3,
                  EaseLinear,
                  {k1 * d.x * k2, k3 * h / 18.0f + k1 * d.y, k1 * d.z * k2},
                  {0.0f, -10.0f, 0.0f}});
        SetTrack(spark->tracks[kTrackAlpha], {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.7f}});
        spark->elapsed = E;
    }
    ggd::start_at(CreatePrimitive("circle_04", position, 1.1 * L, 1.2f * s, 0x64C89664u, 5), depth_test, E);
    return true;
}

void SpawnBallGlowGrid(const D3DXVECTOR3& centre, int32_t n, float S, double d0) {
    const float u = S / 10.0f;
    // n counts the points from the centre to a tip: n = 1 gives a single glow, n = 3 gives 13, and
    // n of 0 or less gives none because the loops never start.
    const int m = n - 1;
    for (int i = -m; i <= m; ++i) {
        for (int j = -m; j <= m; ++j) {
            if (std::abs(i) + std::abs(j) > m) continue;
            const D3DXVECTOR3 at =
                centre + D3DXVECTOR3(5.0f * static_cast<float>(j) * u, 0.0f, 5.0f * static_cast<float>(i) * u);
            // Rows start one after another along z. With n = 3 and d0 = 0, row -2 is already 0.04
            // s in while row 2 waits 0.04 s.
            static_cast<void>(SpawnBallGlow(at, false, 4.0f * u, 8.0f * u, 0.3, -0.02 * i - d0));
        }
    }
}

void SpawnGlowGridSlash(const D3DXVECTOR3& position, float scale) {
    SpawnBallGlowGrid(position, 3, scale, 0.0);
    new CRotateHit(position, 0xC8C85032u, 0.3, 1.2f * scale);  // left to the table
    for (const char* name : {"ef060", "ef061", "ef073", "ef810"}) PlaySE(name, 100, 0.0);
}

void SpawnCrushCross(const D3DXVECTOR3& position, float S, double d0) {
    const float u = S / 10.0f;
    for (int i = -1; i <= 1; ++i) {
        for (int j = -1; j <= 1; ++j) {
            const int k = std::abs(i) + std::abs(j);
            if (k > 1) continue;
            // With S = 12 the middle piece has c = 1.5 and the four arms have c = 1.
            const float c = S / 12.0f * (1.5f - 0.5f * static_cast<float>(k));
            const D3DXVECTOR3 at =
                position + D3DXVECTOR3(5.0f * static_cast<float>(j) * u, 0.0f, 5.0f * static_cast<float>(i) * u);
            static_cast<void>(SpawnBallGlow(at, true, 4.0f * u, 8.0f * u, 0.3, -0.02 * i - d0));
            // The crush pieces share one delay, without the 0.02 s per row that the glows get.
            ggd::crush_at(position, i, j, u, c)->elapsed = -d0;
        }
    }
}

void SpawnCrushDiamond(const D3DXVECTOR3& position, float S) {
    const float u = S / 10.0f;
    for (int i = -2; i <= 2; ++i) {
        for (int j = -2; j <= 2; ++j) {
            const int k = std::abs(i) + std::abs(j);
            // At S = 10 the sizes fall from 1.5 in the centre to 1 and then 0.5 at the rim.
            if (k <= 2) static_cast<void>(ggd::crush_at(position, i, j, u, u * (1.5f - 0.5f * static_cast<float>(k))));
        }
    }
    for (const char* name : {"ef073", "ef810", "ef803", "ef806"}) PlaySE(name, 100, 0.0);
}

void SpawnCrushDiamondWide(const D3DXVECTOR3& position, float S) {
    // The smaller unit partly offsets the larger radius: the tips lie 15 u = 1.25 S from the
    // centre, against 10 u = S in SpawnCrushDiamond.
    const float u = S / 12.0f;
    for (int i = -3; i <= 3; ++i) {
        for (int j = -3; j <= 3; ++j) {
            const int k = std::abs(i) + std::abs(j);
            if (k <= 3) static_cast<void>(ggd::crush_at(position, i, j, u, u * (2.0f - 0.5f * static_cast<float>(k))));
        }
    }
    PlaySE("ef077", 90, 0.0);
    for (const char* name : {"ef073", "ef810", "ef803", "ef806"}) PlaySE(name, 100, 0.0);
}

}  // namespace efEffect
