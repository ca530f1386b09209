/*
 * Raises a row of ice needle pairs along a level direction, one place per period tick, out of the
 * shared ice models and their shatter hook. CreateIceNeedle2 derives count and size from the
 * record, Update counts the ticks, and MakeNeedle builds the next place. The pieces then run by
 * themselves; the effect stays to finish the row and ask for the breaking sounds.
 */
#include "effect/skills/ice_needle2.h"

#include "effect/easing.h"
#include "effect/effect_int.h"
#include "effect/effect_sound.h"
#include "effect/skills/ice.h"
#include "effect/skills/makers.h"
#include "effect/skills/particles.h"
#include "effect/tracks.h"

#include "engine/xorshift.h"

#include <algorithm>
#include <cmath>

namespace efEffect {
namespace ice_needle2_detail {

constexpr float kWhole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
// Far more needles than any row stands; keeps an absurd scale from
// overflowing the count.
constexpr float kMostNeedles = 1.0e6f;

}  // namespace ice_needle2_detail

CIceNeedle2::CIceNeedle2(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, uint32_t count, float size)
    : CSkillEffect(5), position(position), direction(direction), size(size), count(std::max(count, 1u)) {
    for (const char* name : {"ice_00", "cross_00", "wind_00"})
        static_cast<void>(resources.AddTexture(name));  // a missing one is left out
}

// `tick` is the place's index within the current update, not in the row; it serves only to space
// out the fading rings.
void CIceNeedle2::MakeNeedle(double now, int tick) {
    const float s = size;
    const double life = piece_life;
    const D3DXVECTOR3 q = position + direction * (1.5f * s * static_cast<float>(made)) + D3DXVECTOR3(0.0f, 0.3f, 0.0f);
    // Place n counts its age from n periods on the row's clock. The end test in Update uses the
    // same reckoning, so the two must change together.
    const double start = now - period * made;
    const float block[4] = {0.0f, 0.0f, 2.0f, 3.0f};
    for (int j = 0; j < 2; ++j) {
        const UINT segments = 3u + (dunvel::xor128_global().next() & 1u);
        CEffectModel* needle = MakeIceModel(life, q, D3DXVECTOR3(s, 0.0f, s), 0.0f, block, segments, 2, -240);
        if (!needle) continue;
        needle->finished = ShatterIceShard;
        needle->spare[0] = static_cast<uint32_t>(std::max(0, effect_int(2.0f * s)));
        SlideIceTexture(needle, 2.0f, 3.0f);
        // Both needles of a pair share this upright axis and differ only in their random facets
        // and texture slide.
        needle->axis = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
        needle->up_axis = 1;
        SetTrack(needle->scale_track, {kTrackPosition, TrackLerp3, EaseSqrtQuarter, {s, 3.0f * s, s}});
        needle->elapsed = start;
    }
    for (const D3DCOLOR glow : {0xA0643296u, 0xA06464C8u}) {
        BillboardParam param;
        SetBillboardParam(&param, q, D3DXVECTOR2(1.4f * s, 1.4f * s), glow, ice_needle2_detail::kWhole, 0.0f);
        static_cast<void>(AddPiece(new CBillboard(life, param, 5), "ball_02",
                                   {{kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.9f}}},
                                   false));  // a refused glow is left out
    }
    for (int i = 0; i < 2; ++i) {
        const float k = (0.8f + 0.4f * RandomUnit()) * 2.8f * s;
        static_cast<void>(SpawnWindRing(q, 0x64FFFFFFu, 2, life, 0.4f * k, k));  // the batcher owns them
        static_cast<void>(SpawnWindRing(q, 0x64FFFFFFu, 2, life, 0.2f * k, 0.7f * k));
        // Places made in the same long frame would show their rings at once; the third one (tick
        // 2) waits 0.16 s instead.
        if (CPrimitive* ring = CreatePrimitiveFading("circle_04", q, 0.4, 1.2f * k, 0x3CFFFFFFu); ring && tick > 0)
            ring->elapsed = -0.08 * tick;
    }
    PlaySE("ef051", 100, 0.0);
    ++made;
}

bool CIceNeedle2::Update(double dt) {
    const double e = elapsed;
    // A period of 0 makes no needles, and the effect then just runs out after piece_life.
    if (made < count && period != 0.0) {
        const int ticks = TicksCrossed(e, dt, period);
        for (int i = 0; i < ticks && made < count; ++i) MakeNeedle(e, i);
    }
    if (Reached(e, piece_life)) {
        PlaySE("ef095", 100, 0.0);
        PlaySE("ef376", 100, 0.0);
    }
    // The constructor raises count to at least 1, so the unsigned subtraction cannot wrap.
    return !Reached(e, piece_life + period * (count - 1));
}

CIceNeedle2* CreateIceNeedle2(const EffectParam& record) {
    const float per_five = record.scale.x / 5.0f;
    uint32_t n = 1;
    // The fraction is dropped: a scale of 14 gives two needles of size 4, and anything under 5
    // gives one of size 3.5. A NaN fails the comparison and leaves the count at 1.
    if (per_five >= 1.0f) n = static_cast<uint32_t>(std::min(per_five, ice_needle2_detail::kMostNeedles));
    const double a = record.rotation.x;
    // Angle 0 runs along +z, a quarter turn along +x.
    const D3DXVECTOR3 direction(static_cast<float>(std::sin(a)), 0.0f, static_cast<float>(std::cos(a)));
    return new CIceNeedle2(record.position, direction, n, 0.5f * static_cast<float>(n) + 3.0f);
}

}  // namespace efEffect
