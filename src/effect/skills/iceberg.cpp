/*
 * Plays the iceberg spell against one clock. The constructor loads and poses the mesh and joins
 * the camera animation, and the destructor undoes that and starts a fade. In between, Update
 * compares the elapsed time with fixed moments, fires single events as they are crossed and hands
 * the longer stretches to the crystal and sparkle spawners. Those work by ticks crossed in the
 * frame, so the density of pieces doesn't hang on the frame rate. Small helpers put together each
 * billboard and its tracks, after which the piece runs without the spell.
 */
#include "effect/skills/iceberg.h"

#include "effect/catalogue/shared_effects.h"
#include "effect/easing.h"
#include "effect/effect_camera.h"
#include "effect/effect_light.h"
#include "effect/effect_sound.h"
#include "effect/effect_step.h"
#include "effect/skills/makers.h"
#include "effect/tracks.h"
#include "engine/xorshift.h"
#include "field/field_map.h"
#include "field/model.h"

#include <cmath>

namespace efEffect {
namespace {

constexpr float kIcePi = 3.14159265f;
constexpr float kIceTwoPi = 6.2831855f;
constexpr float kIceUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};
// Blue and violet carry no alpha, so that IceShimmer can put one in. The burst's streaks use the
// blue as it is and get their alpha from a track.
constexpr D3DCOLOR kIceBlue = 0x006464C8u;
constexpr D3DCOLOR kIceViolet = 0x00643296u;
constexpr D3DCOLOR kIceGlow = 0xFF6464C8u;

// An alpha of 160 to 239 over the colour.
D3DCOLOR IceShimmer(D3DCOLOR rgb) {
    const uint32_t alpha = dunvel::xor128_global().next() % 80u + 160u;
    // The alpha is merged with OR, so the colour must come with an empty top byte: 160 over the
    // blue gives 0xA06464C8.
    return (alpha << 24) | rgb;
}

BillboardParam IceParam(const D3DXVECTOR3& at, float w, float h, float rotation, D3DCOLOR colour,
                        const float* uv = kIceUV) {
    BillboardParam param;
    SetBillboardParam(&param, at, D3DXVECTOR2(w, h), colour, uv, rotation);
    return param;
}

CBillboard* IcePiece(CBillboard* piece, const char* texture, std::initializer_list<PieceTrack> tracks,
                     bool depth_test = true) {
    return AddPiece(piece, texture, tracks, depth_test);
}

PieceTrack IceFade(float in, float out, EaseFunction ease = EaseLinear) {
    return {kTrackAlpha, TrackFadeInOut, ease, {in}, {out}};
}
// The sign of the speed decides the way: the crystals pass a negative one and sink, the sparkles a
// positive one and rise.
PieceTrack IceFall(float speed, EaseFunction ease) { return {kTrackPosition, TrackRate3, ease, {0.0f, speed, 0.0f}}; }
// The target is a place in the world, not an offset, so callers pass p + v.
PieceTrack IceMoveTo(const D3DXVECTOR3& to) { return {kTrackPosition, TrackLerp3, EaseSqrt, {to.x, to.y, to.z}}; }

D3DXVECTOR3 IceDirection() {
    // Separate statements fix the order of the two draws; C++ leaves the order open for function
    // arguments.
    const float a = kIceTwoPi * RandomUnitBelowOne();
    const float b = kIceTwoPi * RandomUnitBelowOne();
    return SphereDirection(a, b);
}

// Where a burst piece flies: a reach along a random direction, kept in the
// upper half-space, then turned towards the camera.
D3DXVECTOR3 IceReach(float reach, const D3DXMATRIX& turn) {
    const D3DXVECTOR3 d = IceDirection();
    // A downward direction is mirrored rather than drawn again: a reach of 10 along (0.6, -0.8, 0)
    // becomes (6, 8, 0). The turn comes afterwards, so the half-space is cut before it is tilted.
    const D3DXVECTOR3 up(reach * d.x, std::fabs(reach * d.y), reach * d.z);
    D3DXVECTOR3 v;
    D3DXVec3TransformNormal(&v, &up, &turn);
    return v;
}

}  // namespace

D3DXMATRIX TurnTowardsCamera(const D3DXVECTOR3& view_direction) {
    // Points back from the target to the eye. The method takes the view direction to be of unit
    // length, as the length of the cross product below is read as the sine of the angle.
    const D3DXVECTOR3 w = -view_direction;
    const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
    D3DXVECTOR3 axis;
    D3DXVec3Cross(&axis, &up, &w);
    const float length = D3DXVec3Length(&axis);
    // Rounding can lift the length a hair above 1, where asin would give NaN.
    float angle = std::asin(std::fmin(length, 1.0f));
    // For a vertical view the cross product vanishes and gives no axis to turn about. A level one
    // is put in, with no turn for a view straight down.
    if (length < 0.000001f) {
        axis = D3DXVECTOR3(-1.0f, 0.0f, 0.0f);
        angle = 0.0f;
    }
    // asin answers at most 90 degrees, so a camera below the target needs the supplement. With w =
    // (0, -0.6, 0.8) the sine 0.8 gives 53 degrees and the turn is 127. It must follow the
    // vertical case, whose angle of 0 becomes a half turn for a view straight up.
    if (w.y < 0.0f) angle = kIcePi - angle;
    D3DXMATRIX turn;
    D3DXMatrixRotationAxis(&turn, &axis, angle);
    return turn;
}

void IceShardQuarter(uint32_t q, float* uv) {
    // Bit 0 picks the column and bit 1 the row, so 2 would be the lower left and is sent to the
    // lower right. A q of 1 gives (0.5, 0, 1, 0.5). The caller provides room for four floats.
    if (q == 2) q = 3;
    uv[0] = 0.5f * static_cast<float>(q & 1u);
    uv[1] = 0.5f * static_cast<float>(q >> 1);
    uv[2] = uv[0] + 0.5f;
    uv[3] = uv[1] + 0.5f;
}

CIceberg::CIceberg(const D3DXVECTOR3& position, const D3DXVECTOR3& scaling, float scale)
    : position(position), scale(scale), ring_radius(70.0f * scaling.x), height(60.0f * scaling.y) {
    const bool loaded = mesh.Load("ice04", 26, false);
    // Taken whether or not the mesh loaded, because the destructor lets go of it in either case.
    GetEffectCameraAnim().AddUser();
    if (loaded) {
        // The cast answers null for a missing model or one of another kind, and the posing is then
        // passed over.
        if (auto* map = dynamic_cast<dunvel::field::CFieldMap*>(mesh.model); map && map->model) {
            D3DXMATRIX world;
            // Scales and moves without rotating, so the iceberg keeps the mesh's own heading.
            D3DXMatrixTransformation(&world, nullptr, nullptr, &scaling, nullptr, nullptr, &position);
            static_cast<void>(map->model->SetWorldMatrix(world));  // the mesh it answers is the map's
            // A mesh without animations has nothing to start; it stands still.
            static_cast<void>(map->model->SetAnimation(0));
            static_cast<void>(dunvel::field::AdvanceAllModels(0.0));  // poses it at once; always 0
        }
    }
    PlaySE("ef077b", 100, 0.0);
}

CIceberg::~CIceberg() {
    EndCameraUse();
    static_cast<void>(CFieldFade::Create(1.0, 1.0f, 0.0));  // runs by itself
}

bool CIceberg::Update(double dt) {
    const double t = elapsed;
    // Tested before anything is spawned: without a mesh none of the timed events happen, and a
    // frame that jumps beyond 6.8 s drops those it would have crossed.
    if (!mesh.model || t >= 6.8) return false;
    const float k = scale;
    const float w = 30.0f * k;
    const D3DXVECTOR3& p = position;
    const D3DXVECTOR3 top(p.x, p.y + height, p.z);

    if (Crossed(t, dt, 0.5)) {
        static_cast<void>(CreateBillboardSoft("circle_11", p, 1.0, 0.8f * w, kIceGlow, 5));  // the batcher owns it
        static_cast<void>(CreateCylinderFlash(p, 0xA0643296u, 0.7f * w, kIceGlow, 1.0f, 1.2));  // runs by itself
        static_cast<void>(CreateCylinderFlashB(p, 0xA0643296u, 1.6f * w, kIceGlow, 1.0f, 1.2));
        // A cross of two bars, each growing along its own axis.
        const float bar = 0.4f * w, reach = 1.6f * w;
        // Both bars are turned by 45 degrees, so the cross stands as an X. They are drawn without
        // the depth test, unlike the other pieces that go through IcePiece.
        static_cast<void>(IcePiece(new CBillboard(1.0, IceParam(p, bar, 0.0f, kIcePi / 4.0f, kIceGlow), 5), "cross_01",
                                   {{kTrackHalfSize, TrackLerp2, EaseSqrt, {bar, reach}}, IceFade(0.1f, 0.8f)}, false));
        static_cast<void>(IcePiece(new CBillboard(1.0, IceParam(p, 0.0f, bar, kIcePi / 4.0f, kIceGlow), 5), "cross_01",
                                   {{kTrackHalfSize, TrackLerp2, EaseSqrt, {reach, bar}}, IceFade(0.1f, 0.8f)}, false));
        for (const char* name : {"ef933", "ef075", "ef805"}) PlaySE(name, 100, 0.0);
    }
    // Looks at the start of the frame, so the one that passes 1.27 s still makes its crystals.
    if (t - dt < 1.27) SpawnCrystals(t, dt);
    if (Crossed(t, dt, 2.0)) {
        static_cast<void>(CreateCylinderFlash(top, 0xA0643296u, 3.6f * w, kIceGlow, 1.0f, 0.5));
        static_cast<void>(CreateBillboardSoft("circle_11", top, 0.7, 2.0f * w, kIceGlow, 5));
        static_cast<void>(StartConcentrate(top, 0x786464C8u, 5, 0.15, 0.005, 40.0f * k, 0.3f));  // runs by itself
        for (const char* name : {"ef051", "ef093", "ef095"}) PlaySE(name, 100, 0.0);
    }
    if (Crossed(t, dt, 2.7)) static_cast<void>(CreateBillboardSoft("circle_11", top, 0.7, 1.5f * w, kIceGlow, 5));
    if (t >= 2.7 && t < 3.5) {
        for (int n = TicksCrossed(t, dt, 0.05); n > 0; --n) {
            const float a = RandomUnitBelowOne() * kIceTwoPi;
            // The distance is drawn straight, without a root, so the glows fill the disc but crowd
            // towards its middle.
            const float d = RandomUnit() * ring_radius;
            const D3DXVECTOR3 at(top.x + std::cos(a) * d, top.y, top.z + std::sin(a) * d);
            static_cast<void>(CreateBillboardSoft("circle_11", at, 0.7, (0.9f + 0.6f * RandomUnit()) * w, kIceGlow, 5));
            PlaySE("ef933", 100, 0.0);
        }
    }
    if (Crossed(t, dt, 2.9)) PlaySE("ef806", 100, 0.0);
    // Overlaps the glows above from 2.9 to 3.5 s and counts its own ticks, so the two sounds run
    // side by side there.
    if (t >= 2.9 && t < 3.7) {
        for (int n = TicksCrossed(t, dt, 0.05); n > 0; --n) PlaySE("ef005", 100, 0.0);
    }
    if (Crossed(t, dt, 4.9)) SpawnBurst();
    // The end is judged by the start of the frame, the beginning by its end, so frames that
    // straddle either limit take part. SpawnSparkles sorts out the ticks before 4.9 s.
    if (t >= 4.9 && t - dt < 5.5) SpawnSparkles(t, dt);
    if (t >= 6.2) {
        if (auto* map = dynamic_cast<dunvel::field::CFieldMap*>(mesh.model); map && map->model)
            map->model->flags &= static_cast<uint8_t>(~dunvel::field::CModel::kAnimating);
    }
    return true;
}

void CIceberg::SpawnCrystals(double t, double dt) {
    const float k = scale;
    const D3DXVECTOR3& p = position;
    const int steps = TicksCrossed(t, dt, 0.01);
    for (int j = 0; j < steps; ++j) {
        // Each tick gets its own time from the start of the frame, so a long frame spreads its
        // sets along the column instead of piling them up at one height.
        const double x = (t - dt + 0.01 * j) / 1.27;
        // The cube keeps the column low at first and then lets it shoot up: halfway in time c is
        // only 0.125.
        const auto c = static_cast<float>(x * x * x);
        const float m = c * k + 1.0f;
        const double lifetime = 1.0 + 0.2 * EffectRandom();
        const float z = (0.5f + 0.5f * RandomUnit()) * m;
        const float a = RandomUnit() * kIceTwoPi;
        const D3DCOLOR colour = IceShimmer(kIceBlue);
        // Climbs from 10 k under the foot to the top of the iceberg. With k = 0.35 and height 15,
        // a c of 0.125 puts it about 1.2 below the foot.
        const D3DXVECTOR3 column(p.x, p.y - 10.0f * k + (height + 10.0f * k) * c, p.z);
        const D3DXVECTOR3 d = IceDirection();
        const D3DXVECTOR3 at = column + RandomUnit() * 10.0f * m * d;
        static_cast<void>(IcePiece(new CBillboard(lifetime, IceParam(at, z, z, a, colour), 5), "cross_00",
                                   {IceFall(-(4.0f + RandomUnit()) * z, EaseSquare),
                                    IceFade(0.0f, 1.0f, EaseFlicker)}));  // the batcher owns it
        // Two glows to each crystal: a violet one, and a blue one drawn from twice the size range.
        for (const float n : {1.0f, 2.0f}) {
            const double life = 1.0 + 0.2 * EffectRandom();
            const float size = (0.5f + RandomUnit()) * m * n;
            const D3DCOLOR tint = IceShimmer(n == 1.0f ? kIceViolet : kIceBlue);
            const float reach = RandomUnit() * 6.0f * m;
            const D3DXVECTOR3 spot = column + reach * IceDirection();
            static_cast<void>(IcePiece(new CBillboard(life, IceParam(spot, size, size, 0.0f, tint), 5), "ball_02",
                                       {IceFall(-(4.0f + RandomUnit()) * size, EaseSquare)}));
        }
    }
}

void CIceberg::SpawnBurst() {
    const float k = scale;
    const D3DXVECTOR3& p = position;
    const D3DXVECTOR3 mid(p.x, p.y + 3.0f * k, p.z);
    for (const double delay : {0.0, 0.05, 0.1}) {
        if (CEffectModel* ring = CreateCylinderFlash(mid, 0xC8643296u, 64.0f * k, 0xC86464C8u, 0.3f, 0.5);
            ring && delay > 0.0)
            ring->elapsed = -delay;
    }
    static_cast<void>(StartConcentrate(mid, 0x78FFFFFFu, 5, 0.15, 0.005, 48.0f * k, 0.2f));  // runs by itself
    static_cast<void>(StartConcentrate(mid, 0x786464C8u, 5, 0.15, 0.005, 48.0f * k, 0.2f));
    // Worked out once for the 128 pieces, so the burst faces the camera as it stood at this moment
    // and doesn't follow it later.
    const D3DXMATRIX turn = TurnTowardsCamera(GetEffectView().direction);

    for (int i = 0; i < 64; ++i) {
        const double lifetime = 0.7 + 0.4 * EffectRandom();
        const float z = (2.0f + 2.0f * RandomUnit()) * k;
        const float reach = (0.7f + 0.6f * RandomUnit()) * 50.0f * k;
        auto* streak = new CBBAfter(lifetime, IceParam(p, z, z, 0.0f, kIceBlue), 5);
        // Tied to the streak's own life: 0.9 s gives 0.3 s.
        streak->after_lifetime = lifetime / 3.0;
        const D3DXVECTOR3 v = IceReach(reach, turn);
        const float alpha = 0.7f + 0.2f * RandomUnit();
        static_cast<void>(
            IcePiece(streak, "cross_00", {IceMoveTo(p + v), {kTrackAlpha, TrackLerp1, EaseFlicker, {alpha}}}));
    }
    for (int i = 0; i < 64; ++i) {
        const bool first = UniformIntXorshift(0, 2147483647) % 2 == 0;
        const double lifetime = 0.9 + 0.5 * EffectRandom();
        const float z = (4.0f + 4.0f * RandomUnit()) * k;
        const float reach = (0.7f + 0.6f * RandomUnit()) * 65.0f * k;
        const float rho = RandomUnit() * kIceTwoPi;
        const D3DCOLOR colour = IceShimmer(kIceBlue);
        // The lower right quarter serves the "ice_04" shards as it is. For "ice_05" it is
        // overwritten with one of three quarters.
        float uv[4] = {0.5f, 0.5f, 1.0f, 1.0f};
        if (!first) IceShardQuarter(dunvel::xor128_global().next() % 3u, uv);
        const D3DXVECTOR3 v = IceReach(reach, turn);
        // An end angle between minus and plus half a turn, while the start lies between 0 and a
        // full turn, so shards spin by differing amounts and either way.
        const float turn_to = RandomUnit() * kIceTwoPi - kIcePi;
        static_cast<void>(IcePiece(new CBillboard(lifetime, IceParam(p, z, z, rho, colour, uv), 5),
                                   first ? "ice_04" : "ice_05",
                                   {IceMoveTo(p + v), {kTrackRotation, TrackLerp1, EaseLinear, {turn_to}},
                                    IceFade(0.1f, 0.8f)}));
    }
    for (const char* name : {"ef093", "ef095", "ef376"}) PlaySE(name, 100, 0.0);
    PlaySE("ef382", 95, 0.0);
    PlaySE("ef806", 100, 0.0);
}

void CIceberg::SpawnSparkles(double t, double dt) {
    const D3DXVECTOR3& p = position;
    const int steps = TicksCrossed(t, dt, 0.01);
    for (int j = 0; j < steps; ++j) {
        // Sub-steps of the frame crossing 4.9 s that lie before it have no
        // spread yet (a root of a negative time): they are skipped.
        const auto q = static_cast<float>((t - dt - 4.9 + 0.01 * j) / 0.6);
        if (q < 0.0f) continue;
        // With the root the area covered grows evenly in time: a quarter of the way in, at 5.05 s,
        // the spread is already half the ring radius.
        const float spread = std::sqrt(q) * ring_radius;
        for (const float n : {1.0f, 2.0f}) {
            const double lifetime = 0.7 + 0.1 * EffectRandom();
            const float z = (2.0f + 2.0f * RandomUnit()) * n;
            const D3DCOLOR colour = IceShimmer(kIceBlue);
            const D3DXVECTOR3 d = IceDirection();
            // The direction isn't mirrored upwards here, so some sparkles start below the foot and
            // rise through it.
            const D3DXVECTOR3 at = p + RandomUnit() * spread * d;
            static_cast<void>(IcePiece(new CBillboard(lifetime, IceParam(at, 0.4f * z, z, 0.0f, colour), 5), "ball_02",
                                       {IceFall((2.0f + 2.0f * RandomUnit()) * z, EaseLinear),
                                        {kTrackHalfSize, TrackLerp2, EaseLinear, {0.1f * z, 5.0f * z}},
                                        IceFade(0.1f, 0.7f)}));  // the batcher owns it
        }
    }
}

CIceberg* CreateIceberg(const D3DXVECTOR3& position, float s) {
    // An s of 1 gives a ring radius of 70 × 0.7 = 49, a height of 60 × 0.25 = 15 and a piece scale
    // of 0.35.
    return new CIceberg(position, D3DXVECTOR3(0.7f * s, 0.25f * s, 0.7f * s), 0.35f * s);
}

}  // namespace efEffect
