/*
 * Grows rows of faceted ice clusters, shatters them, and stacks such rows into a tall column.
 * CIceNeedle::Update turns elapsed time into clusters due, and MakeCluster gives the guide and
 * shards of each the age they should already have. A shard carries its own sparkle factor in
 * spare[0] and ShatterIceShard as its finished hook, so its breaking needs nothing from the row
 * that made it. The guide quads are different: the effect owns them, advances them itself at the
 * top of Update and reads them for its screen rectangles. The model, texture and matrix helpers
 * also serve other ice effects.
 */
#include "effect/skills/ice.h"

#include "effect/easing.h"
#include "effect/effect_int.h"
#include "effect/effect_sound.h"
#include "effect/skills/particles.h"
#include "effect/skills/wind.h"
#include "effect/tracks.h"

#include "engine/xorshift.h"

#include <algorithm>
#include <cmath>

namespace efEffect {
namespace ice_detail {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};

float r() { return RandomUnit(); }

BillboardParam quad(const D3DXVECTOR3& p, float w, float h, D3DCOLOR colour, float rotation = 0.0f) {
    BillboardParam param;
    SetBillboardParam(&param, p, D3DXVECTOR2(w, h), colour, kWholeUV, rotation);
    return param;
}

// A kept guide quad growing from its base (anchor given) to `to`.
std::unique_ptr<CBillboard> guide_quad(const D3DXVECTOR3& p, double life, float width, float anchor_y,
                                       EaseFunction ease, D3DXVECTOR2 to, double start) {
    // The quad starts with no height; the half-size track opens it to the full `to`.
    BillboardParam param = quad(p, width, 0.0f, 0xFFFFFFFFu);
    param.anchor = D3DXVECTOR2(0.0f, anchor_y);
    auto guide = std::make_unique<CBillboard>(life, param, 5);
    SetTrack(guide->tracks[kTrackHalfSize], {kTrackHalfSize, TrackLerp2, ease, {to.x, to.y}});
    guide->elapsed = start;
    return guide;
}

// A guide whose time is over is reset but its slot stays in the vector. CIceSpecial relies on
// this: its guides.empty() test is true just once, so a spent column guide is not made again.
void advance(std::vector<std::unique_ptr<CBillboard>>& guides, double step) {
    for (auto& guide : guides)
        if (guide && !AdvanceGuide(*guide, step)) guide.reset();
}

// A null list is accepted, and the slots of spent guides are passed over.
void rects_of(const std::vector<std::unique_ptr<CBillboard>>& guides, std::vector<EffectScreenRect>* rects) {
    if (!rects) return;
    for (const auto& guide : guides)
        if (guide) rects->push_back(WholeRect(*guide));
}

}  // namespace ice_detail


// ---- the ice model ----

CEffectModel* MakeIceModel(double lifetime, const D3DXVECTOR3& position, const D3DXVECTOR3& scale, float rotation,
                           const float block[4], UINT segments, UINT rings, int tip_alpha) {
    EffectModelParam param{};
    param.position = position;
    param.scale = scale;
    param.rotation = rotation;
    // Alpha is 0 in both colours, so the model depends on the alpha track set below to be seen.
    param.colour_a = param.colour_b = 0x006464C8u;
    std::copy(block, block + 4, param.uv);
    auto* model = new CEffectModel(lifetime, param, 5);
    if (!model->model.CreateSphere(segments, rings, 0.0f, ice_detail::kPi)) {
        delete model;
        return nullptr;
    }
    TakeModelTexture(model, "ice_00");
    // With the -240 that the needles pass, a straight run from 255 crosses zero at 255 / 495, just
    // past the middle, so the upper part fades out well before the tip.
    static_cast<void>(model->model.SetAlphaGradient(255, tip_alpha, EaseLinear));  // a lock failure keeps 255
    SetTrack(model->alpha_track, {kTrackAlpha, TrackLerp1, EaseOne, {1.0f}});
    return model;
}

// Width and height should repeat the extent of the model's block, as the 2 and 3 of the needles
// do; other values would stretch the texture while it slides.
void SlideIceTexture(CEffectModel* model, float width, float height) {
    const float u = 0.1f * ice_detail::r();
    const float v = 0.1f + 0.2f * ice_detail::r();
    SetTrack(model->uv_track, {kTrackUV, TrackLerp4, EaseLinear, {u, v, width, height}});
}

// Two-dimensional texture coordinates take their translation from the third row, hence _31 and
// _32. A block of {0, 0, 2, 3} sends (0.5, 0.5) to (1, 1.5).
D3DXMATRIX IceBlockMatrix(const CEffectModel& model) {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    m._11 = model.uv[2];
    m._22 = model.uv[3];
    m._31 = model.uv[0];
    m._32 = model.uv[1];
    return m;
}

// ---- glints and sparkles ----

CBillboard* SpawnIceGlint(const D3DXVECTOR3& position, const D3DXVECTOR3& target, D3DCOLOR colour, double life,
                          float size) {
    // The quad is made with alpha 0, and the alpha of `colour` becomes the target of the flicker
    // track instead: 0xC8 gives 200 / 255, about 0.78.
    return AddPiece(new CBillboard(life, ice_detail::quad(position, size, size, colour & 0x00FFFFFFu), 5), "ball_02",
                    {{kTrackPosition, TrackLerp3, EaseSqrt, {target.x, target.y, target.z}},
                     {kTrackAlpha, TrackLerp1, EaseFlicker, {static_cast<float>(colour >> 24) / 255.0f}}},
                    true);
}

CBBAfter* SpawnIceSparkle(const D3DXVECTOR3& position, const D3DXVECTOR3& target, D3DCOLOR colour, double life,
                          float size) {
    auto* sparkle = new CBBAfter(life, ice_detail::quad(position, size, size, colour & 0x00FFFFFFu), 5);
    sparkle->interval = 0.1;
    // After-images last as long as the sparkle itself unless the caller shortens them, as
    // ShatterIceShard does.
    sparkle->after_lifetime = life;
    return static_cast<CBBAfter*>(
        AddPiece(sparkle, "cross_00",
                 {{kTrackPosition, TrackLerp3, EaseSqrt, {target.x, target.y, target.z}},
                  {kTrackAlpha, TrackLerp1, EaseAbsSine10, {static_cast<float>(colour >> 24) / 255.0f}}},
                 false));
}

// Runs as the finished hook of a shard, so the mesh, matrices and position are read from the shard
// itself. The block matrix carries the texture's slide so far over to the fragments.
bool ShatterIceShard(CEffectModel* shard) {
    using ice_detail::r;
    const D3DXMATRIX world = shard->BuildWorldMatrix();
    const D3DXMATRIX block = IceBlockMatrix(*shard);
    static_cast<void>(ShatterMesh(&shard->model, "ice_00", shard->pass, &world, &block, 1.0, 13.0f));  // unlocked: none
    // spare[0] is a switch and a scale, not a number of sparkles: 0 ends here with the fragments
    // alone, and anything above makes the same two sparkles thrown further. With n = 2 they go 1.4
    // to 2.6.
    const auto n = static_cast<float>(shard->spare[0]);
    if (shard->spare[0] == 0) return false;
    const D3DXVECTOR3 from = shard->position;
    for (int i = 0; i < 2; ++i) {
        const double life = 0.7 + 0.4 * r();
        const float size = 0.6f + 0.6f * r();
        const uint32_t alpha = 80u + dunvel::xor128_global().next() % 100u;
        const float distance = (0.7f + 0.6f * r()) * n;
        const float elevation = r() * ice_detail::kTwoPi;
        const float azimuth = r() * ice_detail::kTwoPi;
        const D3DXVECTOR3 e = SphericalDirection(azimuth, elevation);
        // The extra rise equals the throw distance, so even a direction pointing straight down
        // ends level with the start and not below it.
        if (CBBAfter* sparkle = SpawnIceSparkle(from, from + distance * e + D3DXVECTOR3(0.0f, distance, 0.0f),
                                                (alpha << 24) | 0x6464C8u, life, size))
            sparkle->after_lifetime = life / 3.0;
    }
    // Each factor sets how far its glint may fly, 1.3 × factor: 2.6 for the first two, 1.3 for the
    // last two. The glints spread in the x-y plane only, and n scales their size but not this
    // reach.
    constexpr float kFactors[4] = {2.0f, 2.0f, 1.0f, 1.0f};
    for (const float factor : kFactors) {
        const float z = (0.1f - 0.06f * r()) * n;
        const double life = 0.4 + 0.1 * EffectRandom();
        const float rotation = r() * ice_detail::kTwoPi;
        const float phi = r() * ice_detail::kTwoPi;
        const float distance = z + r() * (1.3f * factor - z);
        const D3DXVECTOR3 to = from + distance * D3DXVECTOR3(std::cos(phi), std::sin(phi), 0.0f);
        const double delay = 0.15 * EffectRandom();
        static_cast<void>(AddPiece(new CBillboard(life, ice_detail::quad(from, z, z, 0xC86464C8u, rotation), 5),
                                   "ice_01",
                                   {{kTrackPosition, TrackLerp3, EaseSqrt, {to.x, to.y, to.z}},
                                    {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.7f}}},
                                   false, delay));  // a refused glint is left out
    }
    return false;
}

// ---- CIceNeedle ----

CIceNeedle::CIceNeedle(const D3DXVECTOR3& position, int32_t count, uint8_t register_flag, double start_elapsed,
                       float direction, float size)
    : CSkillEffect(5, -start_elapsed, register_flag ? 5 : 0),
      position(position),
      direction(direction),
      size(size),
      count(std::max(count, 1)) {
    // The fixed 3 keeps the vector from being zero, so it can be normalised for any finite
    // direction. Direction 1 gives about (0.32, 0.95, 0), direction 0 straight up.
    unit = D3DXVECTOR3(direction, 3.0f, 0.0f);
    D3DXVec3Normalize(&unit, &unit);
    for (const char* name : {"ice_00", "cross_00", "wind_00"}) static_cast<void>(resources.AddTexture(name));
}

void CIceNeedle::MakeCluster(double now) {
    using ice_detail::r;
    const int i = made;
    const float d = direction;
    // Four clusters of size 1 come out at 5/8, 6/8, 7/8 and 1; a single one is at once full size.
    // The step along x uses this same s, so the gaps widen too: x = 0, 1.125, 2.625, 4.5.
    const float s = size * static_cast<float>(count + i + 1) / static_cast<float>(2 * count);
    const D3DXVECTOR3 p(position.x + d * s * 1.5f * static_cast<float>(i), position.y + 0.3f, position.z);
    const float h = 3.0f * s;
    // The age this cluster has if it was due at 0.18 × i: the third, made at 0.40 s, starts 0.04 s
    // old. This keeps the row's rhythm the same at a low frame rate.
    const double start = now - cluster_interval * i;

    // A leaning cluster reaches further to one side, so its guide is moved that way and made
    // wider. The half-height of 1.15 h is half the 2.3 h of the tallest shard.
    const D3DXVECTOR3 guide_at = d != 0.0f ? p + D3DXVECTOR3(0.8f * d * s, 0.0f, 0.0f) : p;
    guides.push_back(ice_detail::guide_quad(guide_at, cluster_life, s, 1.0f, EaseSqrtFifth,
                                            D3DXVECTOR2(d != 0.0f ? 2.1f * s : 1.5f * s, 1.15f * h), start));

    const float block[4] = {0.0f, 0.0f, 2.0f, 3.0f};
    // Read together with kLean by index: the tallest shard stands in the middle, the next two lean
    // one step to either side and the shortest two lean two steps.
    constexpr float kHeights[5] = {2.3f, 1.5f, 1.5f, 1.0f, 1.0f};
    constexpr float kLean[5] = {0.0f, -1.0f, 1.0f, -2.0f, 2.0f};
    for (int j = 0; j < 5; ++j) {
        const UINT segments = 3 + (dunvel::xor128_global().next() & 1u);
        CEffectModel* shard =
            MakeIceModel(cluster_life, p, D3DXVECTOR3(s, 0.0f, s), 0.0f, block, segments, 2, -240);
        if (!shard) continue;
        shard->elapsed = start;
        shard->finished = ShatterIceShard;
        // Held at 0 from below, since a negative value would turn into a huge unsigned factor.
        shard->spare[0] = static_cast<uint32_t>(std::max(0, effect_int(2.0f * s)));
        SlideIceTexture(shard, 2.0f, 3.0f);
        D3DXVECTOR3 axis = unit;
        // The lean multiplies x only, fanning the shards out; the turn then tips the whole fan
        // about 17 degrees (0.3 rad) towards the row's direction. With direction 0 both do nothing
        // and the shards stand upright.
        axis.x *= kLean[j];
        D3DXMATRIX turn;
        D3DXMatrixRotationZ(&turn, -0.3f * d);
        D3DXVec3TransformNormal(&axis, &axis, &turn);
        shard->axis = axis;
        shard->up_axis = 1;
        // Only the height moves: x and z already start at s, while y was made 0.
        SetTrack(shard->scale_track, {kTrackPosition, TrackLerp3, EaseSqrtFifth, {s, kHeights[j] * h, s}});
    }
    for (const D3DCOLOR glow : {0xA0643296u, 0xA06464C8u})
        static_cast<void>(AddPiece(new CBillboard(cluster_life, ice_detail::quad(p, 1.4f * s, 1.4f * s, glow), 5),
                                   "ball_02", {{kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.9f}}},
                                   false));  // a refused glow is left out
    const float sigma = s * 2.8f * (0.8f + 0.4f * r());
    static_cast<void>(SpawnWindRing(p, 0xB4FFFFFFu, 2, 0.8, 0.4f * sigma, sigma));
    static_cast<void>(SpawnWindRing(p, 0xB4FFFFFFu, 2, 0.8, 0.2f * sigma, 0.7f * sigma));
    PlaySE("ef051", 100, 0.0);
    ++made;
}

bool CIceNeedle::Update(double dt) {
    ice_detail::advance(guides, dt);
    if (made < count) {
        int due = TicksCrossed(elapsed, dt, cluster_interval);
        // The first tick comes only after a whole interval, so the opening cluster is forced here.
        if (made == 0) due = std::max(due, 1);
        for (; due > 0 && made < count; --due) MakeCluster(elapsed);
    }
    if (Reached(elapsed, cluster_life)) PlaySE("ef095", 100, 0.0);
    // Leaves the last cluster its full life: four clusters end at 0.8 + 3 × 0.18 = 1.34 s.
    return !Reached(elapsed, cluster_life + (count - 1) * cluster_interval);
}

void CIceNeedle::GetScreenRects(std::vector<EffectScreenRect>* rects) { ice_detail::rects_of(guides, rects); }

CIceNeedle* CreateIceNeedle(const EffectParam& record) {
    const float first = record.value.AsFloat();
    // The sign of the value picks the side and its size the number: -3 makes three clusters
    // towards the opposite x. A value that is not finite becomes 0, which the constructor raises
    // to 1, and the clamp keeps the later negation within range.
    const auto count = std::isfinite(first) ? std::clamp(effect_int(first), -1000000, 1000000) : 0;
    const float direction = count < 0 ? -record.rotation.x : record.rotation.x;
    return new CIceNeedle(record.position, count < 0 ? -count : count, 0, record.start, direction, record.scale.x);
}

// ---- CIceSpecial ----

CIceSpecial::CIceSpecial(const D3DXVECTOR3& top, float column, float width, double start_elapsed)
    : CSkillEffect(5, -start_elapsed, 0), top(top), column(column), width(width) {}

bool CIceSpecial::Update(double dt) {
    ice_detail::advance(guides, dt);
    if (guides.empty())
        guides.push_back(ice_detail::guide_quad(top + D3DXVECTOR3(0.0f, 0.3f, 0.0f), life, 1.5f * width, -1.0f,
                                                EaseSqrtTwoFifths, D3DXVECTOR2(3.0f * width, column / 2.0f), 0.0));
    return !Reached(elapsed, life);
}

void CIceSpecial::GetScreenRects(std::vector<EffectScreenRect>* rects) { ice_detail::rects_of(guides, rects); }

// For a scale of 1, s is 1.5 and a is 2.25; the levels stand at 30, 24, 18, 12, 6 and 0 above the
// point. Each has an outward-leaning row on either side and an upright one, 1.5 times as big, in
// the middle.
CIceSpecial* CreateIceSpecial(const EffectParam& record) {
    const D3DXVECTOR3& p = record.position;
    const float s = 1.5f * record.scale.x;
    const float a = 1.5f * s;
    const float rise = 20.0f * s;
    for (int k = 0; k < 6; ++k) {
        const float y = p.y + rise * static_cast<float>(5 - k) / 5.0f;
        // A negative start is a wait: the lowest level begins at -0.2 s.
        const double start = -0.04 * k;
        new CIceNeedle(D3DXVECTOR3(p.x + a, y, p.z), 1, 1, start, 1.0f, s);  // registered rows
        new CIceNeedle(D3DXVECTOR3(p.x - a, y, p.z), 1, 1, start, -1.0f, s);
        new CIceNeedle(D3DXVECTOR3(p.x, y, p.z), 1, 1, start, 0.0f, a);
    }
    // Top and length are built from the same two terms, so the column hangs exactly down to the
    // point: 52.5 above it and 52.5 long at scale 1. Change both together.
    return new CIceSpecial(D3DXVECTOR3(p.x, p.y + rise + 15.0f * s, p.z), 15.0f * s + rise, a, record.start);
}

}  // namespace efEffect
