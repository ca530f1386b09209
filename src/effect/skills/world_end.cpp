/*
 * Plays a timed spell by spawning independent pieces as a clock passes fixed marks. Update works
 * out which stretch of clock time the frame covers and calls the Spawn methods due in it. The
 * billboards with tracks go through EndPiece, with EndFade and EndSizeTo describing common tracks,
 * while SpawnRing sets up a model instead. The phase field holds SpawnRays back until the clock
 * has passed 1.0.
 */
#include "effect/skills/world_end.h"

#include "effect/easing.h"
#include "effect/effect_light.h"
#include "effect/effect_sound.h"
#include "effect/skills/makers.h"
#include "effect/tracks.h"

#include <cmath>

namespace efEffect {
namespace {

constexpr float kEndPi = 3.14159265f;
constexpr float kEndTwoPi = 6.2831855f;
constexpr float kEndUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};

// Clears the old alpha before setting the new one, so bits of the two never mix.
D3DCOLOR EndAlpha(D3DCOLOR colour, uint32_t alpha) { return (colour & 0x00FFFFFFu) | (alpha << 24); }

// A pass-2 billboard with the whole picture, depth test off.
CBillboard* EndPiece(const char* texture, double lifetime, const D3DXVECTOR3& at, float w, float h,
                     D3DCOLOR colour, std::initializer_list<PieceTrack> tracks, double delay = 0.0,
                     D3DXVECTOR2 anchor = D3DXVECTOR2(0.0f, 0.0f)) {
    BillboardParam param;
    // The size and colour given here are where the tracks start, so a size of 0 together with
    // EndSizeTo makes a piece grow out of nothing.
    SetBillboardParam(&param, at, D3DXVECTOR2(w, h), colour, kEndUV, 0.0f);
    param.anchor = anchor;
    return AddPiece(new CBillboard(lifetime, param, 2), texture, tracks, false, delay);
}

// Both values are fractions of the lifetime: EndFade(0.2f, 0.9f) on a 1 s piece fades in for 0.2 s
// and out over the last 0.1 s.
PieceTrack EndFade(float in, float out) { return {kTrackAlpha, TrackFadeInOut, EaseLinear, {in}, {out}}; }
PieceTrack EndSizeTo(float w, float h, EaseFunction ease) { return {kTrackHalfSize, TrackLerp2, ease, {w, h}}; }

}  // namespace

CWorldEnd::CWorldEnd(const D3DXVECTOR3& position, float scale, D3DCOLOR colour_a, D3DCOLOR colour_b)
    : centre(position), scale(scale), colour_a(colour_a), colour_b(colour_b) {
    PlaySE("ef075", 100, 0.0);
    PlaySE("ef104", 100, 0.0);
}

bool CWorldEnd::Update(double dt) {
    // The framework has counted dt once already: this clock runs at twice
    // real time.
    elapsed += dt;
    const double e = elapsed;
    const double step = 2.0 * dt;
    const double p = e - step;

    // Tests the start of the frame, so a frame from 2.99 to 3.02 still spawns its motes. The chain
    // has nothing due before 3.8.
    if (p < 3.0) {
        SpawnMotes(e, p);
        if (phase == 0) {
            if (Crossed(e, step, 0.5)) SpawnHalos();
            if (Crossed(e, step, 1.0)) phase = 1;
        }
        // Not an else: the frame that sets phase to 1 spawns rays for its own stretch too.
        if (phase == 1) SpawnRays(e, p);
        if (Crossed(e, step, 1.0) || Crossed(e, step, 2.0)) PlaySE("ef104", 100, 0.0);
        return true;
    }

    // One step of the chain a frame: a frame crossing two of its times acts
    // on the first only.
    if (Crossed(e, step, 3.8) || Crossed(e, step, 4.0) || Crossed(e, step, 4.2)) {
        SpawnRing();
        PlaySE("ef082", 100, 0.0);
        return true;
    }
    if (Crossed(e, step, 4.5)) {
        SpawnBurst();
        PlaySE("ef933", 100, 0.1);
        return true;
    }
    if (Crossed(e, step, 5.5)) {
        static_cast<void>(CScreenFade::Create(colour_b | 0xFF000000u, 1.5, 0.333, 0.666));  // runs by itself
        return true;
    }
    // The branches above return true, so the end is tested only in a frame that sets off no step
    // of the chain.
    return e < 6.5;
}

// The 0.03 spacing is on the doubled clock, so about 67 motes appear per real second. Each starts
// on a shell around the centre and is drawn in to it over its own lifetime.
void CWorldEnd::SpawnMotes(double e, double p) {
    const int n = TicksCrossed(e, e - p, 0.03);
    for (int i = 0; i < n; ++i) {
        const double lifetime = 0.8 + 0.2 * EffectRandom();
        const float w = (1.8f + 1.8f * RandomUnit()) * scale;
        const float d = (10.0f + 5.0f * RandomUnit()) * scale;
        const float theta = kEndTwoPi * RandomUnit();
        const float phi = kEndTwoPi * RandomUnit();
        // This vector has length 1 for any two angles, so a mote starts exactly d from the centre.
        const D3DXVECTOR3 way(std::cos(theta) * std::cos(phi), std::sin(theta), std::cos(theta) * std::sin(phi));
        static_cast<void>(EndPiece("ball_02", lifetime, centre + d * way, w, w, EndAlpha(colour_a, 0xC8),
                                   {{kTrackPosition, TrackLerp3, EaseSquare, {centre.x, centre.y, centre.z}},
                                    EndFade(0.2f, 0.9f)}));  // the batcher owns it
    }
}

// Spawned 0.25 s in real time after the start and living 4.2 s, the halos outlast the effect
// itself, which ends after 3.25 s.
void CWorldEnd::SpawnHalos() {
    for (const float k : {5.0f, 10.0f}) {
        // The batcher owns it.
        static_cast<void>(EndPiece("ball_03", 4.2, centre, 0.0f, 0.0f, colour_a | 0xFF000000u,
                                   {EndSizeTo(k * scale, k * scale, EaseSqrt), EndFade(0.4f, 0.9f)}));
    }
}

void CWorldEnd::SpawnRays(double e, double p) {
    // Later rays are larger: at scale 1.5, f is 3.75 at clock 1.0 and about 4.58 at 3.0.
    const float f = 2.5f * (scale + (static_cast<float>(e) - 1.0f) / 6.0f);
    const int count = 2 * TicksCrossed(e, e - p, 0.3);
    const D3DXVECTOR3 foot(centre.x, centre.y - 2.0f * scale, centre.z);
    for (int i = 0; i < count; ++i) {
        const double lifetime = 1.0 + 0.3 * EffectRandom();
        const float w = (0.9f + 0.2f * RandomUnit()) * f;
        // The count is even, so each batch turns as many rays one way as the other.
        const float turn = i % 2 == 0 ? -kEndPi : kEndPi;
        static_cast<void>(EndPiece("ball_02", lifetime, foot, w / 2.0f, 0.0f, EndAlpha(colour_a, 0xC8),
                                   {EndSizeTo(1.25f * w, 5.0f * w, EaseLinear),
                                    {kTrackRotation, TrackLerp1, EaseSqrt, {turn}}, EndFade(0.4f, 0.9f)},
                                   0.0, D3DXVECTOR2(0.0f, -1.0f)));  // the batcher owns it
    }
}

void CWorldEnd::SpawnRing() {
    ModelParam param{};
    param.position = centre;
    // A height of 0 flattens the cylinder into a ring, and the scale track keeps it at 0 while the
    // width shrinks to nothing.
    param.scale = D3DXVECTOR3(40.0f * scale, 0.0f, 40.0f * scale);
    param.rotation = 0.0f;
    param.colour_a = colour_a | 0xFF000000u;
    param.colour_b = colour_a & 0x00FFFFFFu;
    param.uv[0] = 0.0f;
    param.uv[1] = 0.0f;
    param.uv[2] = 8.0f;
    param.uv[3] = 1.0f;
    auto* ring = new CEffectModel(0.5, param, 2);
    if (!ring->model.CreateCylinder(32, 0.3f, 1.0f)) {
        delete ring;  // a ring without a mesh is not kept
        return;
    }
    TakeModelTexture(ring, "effect06");
    SetTrack(ring->scale_track, {kTrackPosition, TrackLerp3, EaseSquare, {0.0f, 0.0f, 0.0f}});
    SetTrack(ring->alpha_track, EndFade(0.3f, 1.0f));
    // The gradient takes channels from 0 to 1, so 0xA0 becomes 160 / 255, about 0.63. Only its
    // alpha differs between the two ends, 1 and 0.
    const float r = static_cast<float>((colour_a >> 16) & 0xFFu) / 255.0f;
    const float g = static_cast<float>((colour_a >> 8) & 0xFFu) / 255.0f;
    const float b = static_cast<float>(colour_a & 0xFFu) / 255.0f;
    static_cast<void>(ring->model.SetColorGradient(r, g, b, 1.0f, r, g, b, 0.0f, EaseLinear));  // flat when unlockable
    ring->camera_facing = 1;
    ring->z_enable = 0;
}

// The burst falls at 2.25 s of real time, so pieces delayed by 1.0 s appear at 3.25 s, just as the
// effect ends. The soft circle and ring start at once and bridge the wait.
void CWorldEnd::SpawnBurst() {
    const D3DCOLOR opaque = colour_a | 0xFF000000u;
    // The bursts' billboards are the batcher's.
    for (const float k : {1.0f, 4.0f}) {
        static_cast<void>(EndPiece("ball_02", 1.0, centre, 120.0f * scale, k * scale, opaque,
                                   {EndSizeTo(120.0f * scale, 0.0f, EaseLinear)}, 1.0));
    }
    const float h1 = 15.0f * scale;
    static_cast<void>(EndPiece("ball_03", 1.0, centre, h1, h1, opaque, {EndFade(0.0f, 0.2f)}, 1.0));
    const float h2 = 30.0f * scale;
    static_cast<void>(EndPiece("ball_03", 1.0, centre, h2, h2, opaque, {EndSizeTo(1.2f * h2, 0.0f, EaseLinear)}, 1.0));
    // Grows to 30 * scale between 0.1 and 1.1 s, so it is nearly full size when the ball of half
    // size h2 appears at 1.0 s and starts to flatten.
    static_cast<void>(EndPiece("ball_03", 1.0, centre, 0.0f, 0.0f, opaque,
                               {EndSizeTo(30.0f * scale, 30.0f * scale, EaseLinear)}, 0.1));
    static_cast<void>(CreateBillboardSoft("circle_17", centre, 0.6, 60.0f * scale, EndAlpha(colour_a, 0xC8), 2));
    static_cast<void>(CreateBillboardSoft("ring00", centre, 2.0, 50.0f * scale, EndAlpha(colour_b, 0x64), 2));
}

CWorldEnd* CreateWorldEnd(const D3DXVECTOR3& position, int32_t number) {
    // The colours carry no alpha of their own; each use sets the one it needs. Any number other
    // than 420 gives the light version.
    if (number == 420) return new CWorldEnd(position, 1.5f, 0x00141450u, 0x00000000u);
    return new CWorldEnd(position, 1.5f, 0x00A0D2F0u, 0x00FFFFFFu);
}

}  // namespace efEffect
