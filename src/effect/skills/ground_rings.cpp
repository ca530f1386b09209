/*
 * Spawns one-shot effects whose course is fixed at creation: nothing here is updated afterwards,
 * so the timing rests in each piece's lifetime, its easings and the delays of the sounds. The ring
 * spawners go through ring(), which builds and registers one flat piece, while shrink() and fade()
 * supply its tracks; the web spawner registers its billboards directly. Sound delays are in
 * seconds but the easings follow the share of a lifetime, so a changed lifetime needs new delays
 * beside it.
 */
#include "effect/skills/ground_rings.h"

#include "effect/billboard.h"
#include "effect/easing.h"
#include "effect/effect_sound.h"
#include "effect/skill_effect.h"
#include "effect/tracks.h"

#include <initializer_list>

namespace efEffect {
namespace ground_rings_detail {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};

BillboardParam quad(const D3DXVECTOR3& p, float w, D3DCOLOR colour, float rotation = 0.0f) {
    BillboardParam param;
    SetBillboardParam(&param, p, D3DXVECTOR2(w, w), colour, kWholeUV, rotation);
    return param;
}

// Ring `level` of a stack: flat, k × k, level·k/4 above the position.
void ring(const D3DXVECTOR3& position, float k, int level, double lifetime, D3DCOLOR colour, const char* texture,
          std::initializer_list<PieceTrack> tracks) {
    // With k = 2 the three levels lie 0, 0.5 and 1 above the position, so the stack grows in
    // height with its width.
    const D3DXVECTOR3 at = position + D3DXVECTOR3(0.0f, static_cast<float>(level) * k / 4.0f, 0.0f);
    auto* piece = new CPrimitive(quad(at, k, colour), 5, false, D3DXVECTOR3(0.0f, 1.0f, 0.0f), lifetime);
    static_cast<void>(AddPiece(piece, texture, tracks, true));  // refused: left out
}

PieceTrack fade(float in, float out) { return {kTrackAlpha, TrackFadeInOut, EaseLinear, {in}, {out}}; }
PieceTrack shrink(EaseFunction ease, float to) { return {kTrackHalfSize, TrackLerp2, ease, {to, to}}; }

}  // namespace ground_rings_detail

void SpawnSpiderWeb(const D3DXVECTOR3& position, float scale) {
    using namespace ground_rings_detail;
    const float k = 1.5f * scale;
    for (int i = 0; i < 5; ++i) {
        const float w = (0.8f + 0.4f * RandomUnit()) * k;
        const float q = kTwoPi * RandomUnit() - kPi;
        // The web starts with no size and opens to w, 1.2 to 1.8 times scale. Its delay of 0.07 ·
        // i is also the sound's, which keeps the two together.
        CBillboard* web =
            AddPiece(new CBillboard(0.7, quad(position, 0.0f, 0x64FFFFFFu, q), 5), "s_spiderweb",
                     {{kTrackHalfSize, TrackLerp2, EaseSqrt, {w, w}}, fade(0.0f, 0.8f)}, false, 0.07 * i);
        if (web && i % 2 == 0) PlaySE("ef044", 100, 0.07 * i);
    }
    PlaySE("ef048", 100, 0.0);
}

void SpawnSpiralRings(const D3DXVECTOR3& position, float scale) {
    using namespace ground_rings_detail;
    const float k = scale;
    for (int i = 0; i < 3; ++i) {
        ring(position, k, i, 2.0, 0xFF643296u, "circle_17",
             {{kTrackPosition, TrackSpiral3, EaseHoldFall, {2.0f * k, static_cast<float>(i) * kTwoPi / 3.0f, kTwoPi}},
              shrink(EaseLateRise65, 0.0f), fade(0.2f, 1.0f)});
    }
    PlaySE("ef075", 100, 0.0);
    PlaySE("ef075b", 100, 0.15);
    PlaySE("ef075b", 100, 0.3);
    // Both sounds fall at 0.65 of the 2 s lifetime, 1.3 s, when EaseLateRise65 starts to shrink
    // the rings.
    PlaySE("ef098", 100, 1.3);
    PlaySE("ef103", 100, 1.3);
}

void SpawnShrinkingRings(const D3DXVECTOR3& position, float scale) {
    using namespace ground_rings_detail;
    const float k = scale;
    for (int i = 0; i < 3; ++i) {
        ring(position, k, i, 1.4, 0xFFC86432u, "circle_17", {shrink(EaseLateRise30, 0.0f), fade(0.2f, 1.0f)});
        ring(position, k, i, 1.4, 0xFFC83232u, "circle_11", {shrink(EaseLateRise30, 0.0f), fade(0.2f, 1.0f)});
    }
    PlaySE("ef098", 100, 0.0);
    // 0.3 of the 1.4 s lifetime is 0.42 s, the moment the shrinking starts.
    PlaySE("ef103", 100, 0.42);
}

void SpawnPulsingRings(const D3DXVECTOR3& position, float scale) {
    using namespace ground_rings_detail;
    const float k = scale;
    for (int i = 0; i < 3; ++i) {
        ring(position, k, i, 1.4, 0xFFC86496u, "circle_17", {shrink(EaseDoublePulse, k / 2.0f), fade(0.2f, 0.9f)});
        ring(position, k, i, 1.4, 0xFF50283Cu, "circle_11", {shrink(EaseDoublePulse, k / 2.0f), fade(0.2f, 0.9f)});
    }
    PlaySE("ef098", 100, 0.0);
    // The two delays are 0.2 and 0.6 of the 1.4 s lifetime.
    PlaySE("se027", 100, 0.28);
    PlaySE("se027", 100, 0.84);
}

}  // namespace efEffect
