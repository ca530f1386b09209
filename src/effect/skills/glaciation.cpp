/*
 * Builds ice spikes and the dressing around them: glows, crosses, wind rings and sounds.
 * CGlaciation is driven by Update, which grows 25 spikes along a shared table of directions, gives
 * them lifetimes that end together, then plays the closing sounds and lingers a while.
 * SpawnIceSpike makes a single leaning spike from the same helpers. Both go through MakeIceSpike,
 * which hooks ShatterIceSpike to the end of the model's life, so the break-up needs no call from
 * the creator. The direction table must be filled before Update reads it, which the constructor
 * sees to.
 */
#include "effect/skills/glaciation.h"

#include "effect/easing.h"
#include "effect/effect_int.h"
#include "effect/effect_sound.h"
#include "effect/skills/ice.h"
#include "effect/skills/particles.h"
#include "effect/skills/wind.h"
#include "effect/tracks.h"

#include "engine/xorshift.h"

#include <cmath>

namespace efEffect {
namespace glaciation_detail {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};

float u() { return RandomUnit(); }

std::array<D3DXVECTOR3, 25> g_directions{};
bool g_filled = false;

// One spike straight up plus bands of 3, 6, 9 and 6 make exactly the 25 entries of the array, so a
// changed count needs a changed array size. The bands sit at 67.5, 45, 22.5 and 0 degrees of
// elevation. Their order is also the order in which CGlaciation grows its spikes, from the top
// down to the ground.
void fill_directions() {
    int i = 0;
    g_directions[i++] = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
    const struct {
        int count;
        float elevation, first, step;
    } bands[] = {{3, 3.0f * kPi / 8.0f, 0.0f, kTwoPi / 3.0f},
                 {6, kPi / 4.0f, kPi / 3.0f, kPi / 3.0f},
                 {9, kPi / 8.0f, kPi / 6.0f, kTwoPi / 9.0f},
                 {6, 0.0f, kPi / 9.0f, kPi / 3.0f}};
    for (const auto& band : bands)
        for (int k = 0; k < band.count; ++k)
            g_directions[i++] = SphericalDirection(band.first + static_cast<float>(k) * band.step, band.elevation);
    g_filled = true;
}

BillboardParam quad(const D3DXVECTOR3& p, float size, D3DCOLOR colour, float rotation = 0.0f) {
    BillboardParam param;
    SetBillboardParam(&param, p, D3DXVECTOR2(size, size), colour, kWholeUV, rotation);
    return param;
}

}  // namespace glaciation_detail

const std::array<D3DXVECTOR3, 25>& GlaciationSpikeDirections() { return glaciation_detail::g_directions; }
bool GlaciationSpikeDirectionsFilled() { return glaciation_detail::g_filled; }

void SpawnWindRingPair(const D3DXVECTOR3& at, D3DCOLOR colour, double life, float sigma, double delay) {
    // The exact float comparison works because `from` is copied from the same literal. With sigma
    // 10 the rings grow from 4 to 10 and from 2 to 7.
    for (const float from : {0.4f, 0.2f}) {
        CPrimitive* ring = SpawnWindRing(at, colour, 2, life, from * sigma, (from == 0.4f ? 1.0f : 0.7f) * sigma);
        if (ring && delay > 0.0) ring->elapsed = -delay;  // the batcher owns it
    }
}

CBillboard* SpawnIceGlow(const D3DXVECTOR3& at, float size, D3DCOLOR colour, double life, double delay) {
    return AddPiece(new CBillboard(life, glaciation_detail::quad(at, size, colour), 5), "ball_02",
                    {{kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.9f}}}, false, delay);
}

// ---- the spike ----

CEffectModel* MakeIceSpike(const D3DXVECTOR3& foot, float width, float length, double life,
                           const std::optional<D3DXVECTOR3>& axis, uint32_t shatter, int tip_alpha, UINT segments) {
    // The low random bit picks a cross-section of 3 or 4 sides when the caller leaves the choice
    // open.
    if (segments == 0) segments = 3 + (dunvel::xor128_global().next() & 1u);
    const float block[4] = {0.0f, 0.0f, 2.0f, 3.0f};
    CEffectModel* spike =
        MakeIceModel(life, foot, D3DXVECTOR3(width, 0.0f, width), 0.0f, block, segments, 2, tip_alpha);
    if (!spike) return nullptr;
    // The callback receives nothing but the model, so the sparkle count travels in spare[0].
    spike->finished = ShatterIceSpike;
    spike->spare[0] = shatter;
    SlideIceTexture(spike, 2.0f, 3.0f);
    // Without an axis the model keeps the orientation MakeIceModel gave it; up_axis has to be set
    // along with the axis.
    if (axis) {
        spike->axis = *axis;
        spike->up_axis = 1;
    }
    // The model was made with height 0 at full width, so this track changes only the height and
    // the spike shoots out of its foot.
    SetTrack(spike->scale_track, {kTrackPosition, TrackLerp3, EaseSqrtWithin15, {width, length, width}});
    return spike;
}

bool ShatterIceSpike(CEffectModel* spike) {
    using glaciation_detail::u;
    // Both matrices are taken from the spike as it stands at its end, so the pieces start where
    // the crystal was. Sparkles follow even when the mesh yields no pieces.
    const D3DXMATRIX world = spike->BuildWorldMatrix();
    const D3DXMATRIX block = IceBlockMatrix(*spike);
    static_cast<void>(ShatterMesh(&spike->model, "ice_00", spike->pass, &world, &block, 1.0, 13.0f));  // unlocked: none
    const uint32_t n = spike->spare[0];
    if (n == 0) return false;
    for (int i = 0; i < 2; ++i) {
        const double life = 0.7 + 0.4 * u();
        const float size = 0.6f + 0.6f * u();
        const uint32_t alpha = 80u + dunvel::xor128_global().next() % 100u;
        // The count sets how far the sparkles fly, not how many there are: two are made for any
        // count above 0. With n = 17 they travel between 11.9 and 22.1 units.
        const float distance = (0.7f + 0.6f * u()) * static_cast<float>(n);
        const float a = u() * glaciation_detail::kTwoPi;
        const float b = u() * glaciation_detail::kTwoPi;
        const D3DXVECTOR3 q = SphericalDirection(a, b);
        if (CBBAfter* sparkle =
                SpawnIceSparkle(spike->position, spike->position + distance * q, (alpha << 24) | 0x6464C8u, life, size))
            sparkle->after_lifetime = life / 3.0;
    }
    return false;
}

void SpawnHealCross(const D3DXVECTOR3* position, D3DCOLOR colour, double life, float size, float rotation,
                    double delay) {
    if (!position) return;
    const PieceTrack fade{kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.6f}};
    // The cross starts at size 0 and swells through its track, while the ring below starts at 0.3
    // of the size.
    BillboardParam cross = glaciation_detail::quad(*position, 0.0f, colour, rotation);
    static_cast<void>(AddPiece(new CBillboard(life, cross, 5), "cross_01",
                               {{kTrackHalfSize, TrackLerp2, EaseSineHump, {size, size}}, fade}, false,
                               delay));  // a refused piece is left out
    // Only the alpha byte is divided: 0xFF6464C8 gives 255 / 3 = 85, so the ring is 0x556464C8.
    // Masking the colour keeps the division from disturbing the other channels.
    const D3DCOLOR ring_colour = ((colour >> 24) / 3u) << 24 | (colour & 0x00FFFFFFu);
    static_cast<void>(AddPiece(new CBillboard(life, glaciation_detail::quad(*position, 0.3f * size, ring_colour), 5),
                               "circle_01", {{kTrackHalfSize, TrackLerp2, EaseSineHump, {0.4f * size, 0.4f * size}}, fade},
                               false, delay));
}

// ---- CGlaciation ----

CGlaciation::CGlaciation(const D3DXVECTOR3* position, double duration, double start_delay, float scale)
    : CSkillEffect(5, start_delay), duration(duration), position(*position), scale(scale) {
    // The size is chosen here because the growth track is set only below scale 1; a smaller effect
    // must begin at 0 to grow.
    BillboardParam param = glaciation_detail::quad(this->position, scale >= 1.0f ? 100.0f : 0.0f, 0xFFFFFFFFu);
    if (scale < 1.0f) param.anchor = D3DXVECTOR2(0.0f, 1.0f);
    timer = std::make_unique<CBillboard>(duration, param, 5);
    if (scale < 1.0f)
        SetTrack(timer->tracks[kTrackHalfSize], {kTrackHalfSize, TrackLerp2, EaseSqrtWithin15, {12.0f * scale, 12.0f * scale}});
    // Filled once and shared by later instances.
    if (!glaciation_detail::g_filled) glaciation_detail::fill_directions();
    for (const char* name : {"ice_00", "cross_00", "wind_00"}) static_cast<void>(resources.AddTexture(name));
    PlaySE("ef376", 100, start_delay);
    PlaySE("ef051", 100, start_delay);
}

bool CGlaciation::Update(double dt) {
    using glaciation_detail::u;
    if (!timer) return false;
    static_cast<void>(AdvanceGuide(*timer, dt));  // kept until the end whatever it answers
    // elapsed already includes this frame's dt, so t0 is the time at the previous update.
    // Comparing the two finds events crossed within the frame.
    const double t = elapsed, t0 = elapsed - dt;
    const float s = scale;
    if (t0 < 0.6) {
        for (int n = TicksCrossed(t, dt, 0.1); n > 0; --n) {
            const double life = 0.7 + 0.2 * u();
            SpawnWindRingPair(position, 0xC8FFFFFFu, life, 23.8f * s * (0.8f + 0.4f * u()));
        }
    }
    // A long frame may cross several ticks and then grows several spikes at once. The second test
    // on `spikes` stops such a burst from reading past the table's 25 entries.
    for (int n = spikes < 25 ? TicksCrossed(t, dt, 0.01) : 0; n > 0 && spikes < 25; --n) {
        const D3DXVECTOR3 a = GlaciationSpikeDirections()[spikes];
        const float k = 3.0f * s * (0.8f + 0.4f * u());
        // asin recovers the elevation from the unit vector, giving a factor from 1 on the ground
        // to 2 straight up. At scale 1 the ground spikes are 12 long, those at 45 degrees 18 and
        // the top one 24.
        const float length = (std::asin(a.y) / (glaciation_detail::kPi / 2.0f) + 1.0f) * 12.0f * s;
        // Later spikes live shorter, so they shatter together at `duration`.
        const double life = duration - t;
        if (MakeIceSpike(position, k, length, life, a, static_cast<uint32_t>(std::max(0, effect_int(17.0f * s))),
                         -240)) {
            // The square root shifts the random place towards the tip.
            static_cast<void>(SpawnIceGlow(position + a * length * std::sqrt(u()), 0.8f * k, 0xA0643296u, life));
            static_cast<void>(SpawnIceGlow(position + a * length * std::sqrt(u()), 0.8f * k, 0xA06464C8u, life));
        }
        const D3DXVECTOR3 d = SphericalDirection(u() * glaciation_detail::kTwoPi, u() * glaciation_detail::kTwoPi);
        // The crosses are scattered about a point 8.5 s above the foot, at most 12.75 s away from
        // it.
        const D3DXVECTOR3 at =
            position + D3DXVECTOR3(0.0f, 8.5f * s, 0.0f) + d * 8.5f * s * (1.0f + 0.5f * u()) * std::sqrt(u());
        SpawnHealCross(&at, 0xFF6464C8u, 1.5 + 0.7 * u(), (2.0f + 2.0f * u()) * s, glaciation_detail::kPi / 4.0f, 0.0);
        // Counted even when the mesh could not be built; otherwise the same direction would be
        // tried again and the closing sounds would be held up.
        ++spikes;
    }
    // True in the single frame that crosses `duration`, and only if the full set of spikes was
    // made by then.
    if (spikes >= 25 && t0 < duration && Reached(t, duration)) {
        PlaySE("ef095", 100, 0.0);
        PlaySE("ef376", 100, 0.0);
        if (end_sounds) {
            PlaySE("ef806", 100, 0.0);
            PlaySE("ef803", 100, 0.0);
        }
    }
    // The effect outlives its spikes by 1.9 s, so the textures in `resources` stay held while
    // pieces and sparkles play out.
    return !Reached(t, duration + 1.9);
}

void CGlaciation::GetScreenRects(std::vector<EffectScreenRect>* rects) {
    if (rects && timer && elapsed < duration) rects->push_back(WholeRect(*timer));
}

void SpawnGlaciation(const EffectParam& record) {
    const D3DXVECTOR3 at(record.position.x, record.position.y, record.position.z - 1.0f);
    new CGlaciation(&at, 1.3, 0.0, record.scale.x);  // registered; ends by itself
}

CEffectModel* SpawnIceSpike(const D3DXVECTOR3* foot, const D3DXVECTOR3* tilt, float size) {
    using glaciation_detail::u;
    if (!foot) return nullptr;
    const D3DXVECTOR3 q = *foot;
    const float k = 4.0f * size;
    const float length = 24.0f * size;
    // The tilt is added to straight up before normalising, so (1, 0, 0) leans the spike by 45
    // degrees and no tilt leaves it upright.
    D3DXVECTOR3 axis = (tilt ? *tilt : D3DXVECTOR3(0.0f, 0.0f, 0.0f)) + D3DXVECTOR3(0.0f, 1.0f, 0.0f);
    D3DXVec3Normalize(&axis, &axis);
    CEffectModel* spike =
        MakeIceSpike(q, k, length, 0.8, axis, static_cast<uint32_t>(std::max(0, effect_int(17.0f * size))), -240);
    for (int i = 0; i < 2; ++i) {
        const double life = 0.7 + 0.2 * EffectRandom();
        SpawnWindRingPair(q, 0xC8FFFFFFu, life, 7.0f * size * (0.8f + 0.4f * u()));
    }
    static_cast<void>(SpawnIceGlow(q, 1.2f * k, 0x406464C8u, 0.8));
    for (const D3DCOLOR glow : {0xA0643296u, 0xA03232C8u})
        static_cast<void>(SpawnIceGlow(q + D3DXVECTOR3(0.0f, u() * length, 0.0f), 0.8f * k, glow, 0.8));
    const D3DXVECTOR3 cross = q + D3DXVECTOR3(0.0f, u() * length, 0.0f);
    SpawnHealCross(&cross, 0xFF6464C8u, 1.5 + 0.7 * EffectRandom(), (4.0f + 4.0f * u()) * size,
                   glaciation_detail::kPi / 4.0f, 0.0);
    PlaySE("ef376", 100, 0.0);
    PlaySE("ef051", 100, 0.0);
    // Delayed by 0.8 s to coincide with the spike's lifetime and its shattering.
    PlaySE("ef095", 100, 0.8);
    PlaySE("ef376", 100, 0.8);
    // May be null when the mesh failed, although the rings, glows, cross and sounds have been
    // started all the same.
    return spike;
}

}  // namespace efEffect
