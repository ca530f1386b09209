/*
 * Plays a resonance of coloured rings and bands, and two smaller hit effects. CResonance::Update
 * walks through seven colours, one step per 0.09 s; `state` is both the next colour's index and
 * the count of steps done. Each step places a widening cylinder band and a growing ring that fades
 * towards the colour of the following step. The free functions create all their pieces in one call
 * and spread them over time with delays.
 */
#include "effect/skills/resonance.h"

#include "effect/billboard.h"
#include "effect/catalogue/catalogue_effects.h"
#include "effect/catalogue/effect_creators.h"
#include "effect/easing.h"
#include "effect/effect_model.h"
#include "effect/effect_sound.h"
#include "effect/skill_effect.h"
#include "effect/skills/impacts.h"
#include "effect/skills/makers.h"
#include "effect/skills/spawners.h"
#include "effect/tracks.h"

#include <algorithm>
#include <cmath>

namespace efEffect {
namespace resonance_detail {

constexpr float kTwoPi = 6.2831855f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};
// CResonance::Update takes these in order and ResonanceColour wraps around them; the 7 is written
// out in both, so a change of length must reach them too.
constexpr D3DCOLOR kColours[7] = {0xC8C83232u, 0xC8C86432u, 0xC8969632u, 0xC832C832u,
                                  0xC86464C8u, 0xC83232C8u, 0xC8643296u};
constexpr double kStep = 0.09;

BillboardParam quad(const D3DXVECTOR3& at, float w, float h, D3DCOLOR colour) {
    BillboardParam param;
    SetBillboardParam(&param, at, D3DXVECTOR2(w, h), colour, kWholeUV, 0.0f);
    return param;
}

// The colour with its alpha scaled by f, held to 0 .. 255 and rounded.
D3DCOLOR scaled_alpha(D3DCOLOR c, float f) {
    // For alpha 0xC8 and f = 0.625 this gives 200 × 0.625 = 125, so the result's alpha is 0x7D;
    // the RGB bits stay untouched.
    const float a = std::clamp(static_cast<float>(c >> 24) / 255.0f * f, 0.0f, 1.0f);
    return (static_cast<uint32_t>(std::lround(a * 255.0f)) << 24) | (c & 0x00FFFFFFu);
}

// The band; true when its model and mesh were made.
bool band(const D3DXVECTOR3& position, float s, D3DCOLOR colour) {
    // The random heading keeps the seven stacked bands from showing the texture at the same angle.
    const float q = kTwoPi * RandomUnit();
    ModelParam param{};
    param.position = position;
    param.scale = D3DXVECTOR3(0.4f * s, 0.3f * s, 0.4f * s);
    param.rotation = q;
    param.colour_a = param.colour_b = scaled_alpha(colour, 0.625f);
    param.uv[0] = 0.0f;
    param.uv[1] = 0.0f;
    param.uv[2] = 4.0f;
    param.uv[3] = 1.0f;
    CEffectModel* model = AddModelPiece(0.4, param, 5, "effect01",
                                        [](C3DModel& m) { return m.CreateCylinder(24, 1.3f, 1.0f); });
    if (!model) return false;
    // Only colour_a loses its alpha; colour_b keeps the reduced one, so the two differ in alpha
    // alone.
    model->param.colour_a &= 0x00FFFFFFu;
    // Here the three goals are scales: the band widens from 0.4 s to 2 s while its height shrinks
    // from 0.3 s to 0.1 s.
    SetTrack(model->scale_track, {kTrackPosition, TrackLerp3, EaseLinear, {2.0f * s, 0.1f * s, 2.0f * s}});
    // Adds pi / 20, a slow turn of 9 degrees over the band's life, to the random heading.
    SetTrack(model->rotation_track, {kTrackRotation, TrackLerp1, EaseLinear, {q + 0.15707964f}});
    SetTrack(model->alpha_track, {kTrackAlpha, TrackFadeInOut, EaseSquare, {0.2f}, {0.6f}});
    model->cull = 0;  // both faces
    return true;
}

}  // namespace resonance_detail

// The second remainder brings negative numbers into range: k = -1 gives (-1 + 7) % 7 = 6, the last
// colour.
D3DCOLOR ResonanceColour(int32_t k) { return resonance_detail::kColours[((k % 7) + 7) % 7]; }

bool CResonance::Update(double dt) {
    using namespace resonance_detail;
    const int steps = TicksCrossed(elapsed, dt, kStep);
    // A long frame may cross several steps; the state test inside the loop stops it at the
    // seventh, so kColours is not read past its end.
    for (int i = 0; i < steps && state < 7; ++i) {
        const int32_t k = state;
        const D3DCOLOR c = kColours[k];
        // The index wraps, so the last ring, k = 6, turns back to the first colour.
        D3DCOLOR next = kColours[(k + 1) % 7];
        // The ring takes the band's fainter alpha as its goal when the band was made.
        if (band(position, scale, c)) next = scaled_alpha(next, 0.625f);
        EffectParam at;
        at.number = 584;
        at.position = position;
        at.scale = D3DXVECTOR3(scale, scale, scale);
        EffectCreatorArgs ring;
        ring.values[0] = 0.64f * scale;
        ring.values[1] = 3.2f * scale;
        ring.values[2] = 0.4f;
        ring.colours[0] = c;
        ring.colours[1] = next;
        ring.ints[0] = 5;
        static_cast<void>(CreateEffectBy(EffectCreator::CreateGrowingCircle, at, ring));  // the batcher owns it
        // Advances even if the band could not be made, so a failed model costs one band and does
        // not hold up the sequence.
        ++state;
    }
    return state < 7;
}

void SpawnCircleFlashes(const D3DXVECTOR3& position, float size) {
    using namespace resonance_detail;
    const float s = size;
    const PieceTrack fade{kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.9f}};
    for (int i = 0; i < 3; ++i) {
        // Each flash lives three times the spacing, so up to three of a kind overlap; the second
        // kind begins 0.104 s later, while the first is still showing.
        static_cast<void>(AddPiece(new CBillboard(0.13, quad(position, s, s, 0xFFFFFFFFu), 5), "circle_02", {fade},
                                   false, 0.043333 * i));
        static_cast<void>(AddPiece(new CBillboard(0.13, quad(position, s, s, 0xA0FFFFFFu), 5), "circle_11", {fade},
                                   false, 0.104 + 0.043333 * i));
    }
}

void SpawnShockHit(const D3DXVECTOR3& position, float scale, double delay) {
    using namespace resonance_detail;
    const float s = scale;
    // Every part of the hit waits this extra 0.1 s; with a delay of 0 the cylinder flashes start
    // at 0.1 and 0.17 s, the "hit1" sprites at 0.1 and 0.15 s.
    const double d = delay + 0.1;
    for (int i = 0; i < 2; ++i)
        if (CEffectModel* flash = CreateCylinderFlash(position, 0x506464C8u, 2.0f * s, 0x64969632u, 1.0f, 0.4))
            flash->elapsed = -(0.07 * i + d);
    for (int i = 0; i < 2; ++i)
        static_cast<void>(AddPiece(new CBillboard(0.2, quad(position, 0.0f, 0.0f, 0xC8A0A032u), 5), "hit1",
                                   {{kTrackHalfSize, TrackLerp2, EaseSqrt, {1.4f * s, 1.4f * s}},
                                    {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.7f}}},
                                   false, 0.05 * i + d));
    SpawnHitSparkBurst(position, 0xC8FFD700u, 0.1f, 0.7f * s, 1.0, d);
    SpawnThunderSparks(position, 0.6f * s, d, 0.1);
    PlaySE("ef044", 100, d);
    PlaySE("ef048", 100, d);
}

}  // namespace efEffect
