/*
 * Plays thrust and spin hits by releasing many small pieces over a fraction of a second. The two
 * effect classes hold only timing and placement: their Update counts the fixed steps that fall
 * inside the frame and makes new pieces for them, and those pieces then live out their own
 * lifetimes even after the effect has ended. Model pieces of the thrust go through one shared
 * builder, then receive a colour gradient and an axis. The free functions draw random sizes and
 * angles, start the sounds and create the effects.
 */
#include "effect/skills/thrust.h"

#include "effect/catalogue/effect_creators.h"
#include "effect/easing.h"
#include "effect/effect_sound.h"
#include "effect/skills/spawners.h"
#include "effect/tracks.h"

#include "engine/xorshift.h"

#include <algorithm>
#include <cmath>

namespace efEffect {
namespace thrust_detail {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};

float r() { return RandomUnit(); }
// Gives the raw integer of the shared generator; callers reduce it with a remainder to get an
// alpha byte.
uint32_t next() { return dunvel::xor128_global().next(); }

// A model piece of the hits: a cylinder of `segments` with the two radii,
// its ring alphas `alpha_top` (height 1) and `alpha_bottom`, growing from
// `scale_from` to `scale_to` by the square root (or linearly), faded in to
// `in` and out from `out`.
struct band {
    // The fields are filled by position in brace lists, so changing their order here silently
    // changes the meaning of the lists in Cones, Ring and Spike.
    D3DXVECTOR3 position;
    D3DXVECTOR3 scale_from, scale_to;
    EaseFunction scale_ease;
    float angle;
    float uv[4];
    double lifetime;
    UINT segments;
    float radius_top, radius_bottom;
    const char* texture;
    uint32_t alpha_top, alpha_bottom;
    // Both are fractions of the lifetime: with 0.3 and 0.4 on a 0.3 s band, the fade in ends at
    // 0.09 s and the fade out starts at 0.12 s.
    float in, out;
};

// The parameter block holds the starting state and the tracks hold the targets, so the band begins
// at scale_from and at rotation 0 and moves from there. The white colours carry only the two ring
// alphas; the tint comes later from gradient.
CEffectModel* make_band(const band& b) {
    ModelParam param{};
    param.position = b.position;
    param.scale = b.scale_from;
    param.rotation = 0.0f;
    param.colour_a = (b.alpha_top << 24) | 0x00FFFFFFu;
    param.colour_b = (b.alpha_bottom << 24) | 0x00FFFFFFu;
    std::copy(std::begin(b.uv), std::end(b.uv), param.uv);
    CEffectModel* model = AddModelPiece(b.lifetime, param, 5, b.texture, [&](C3DModel& m) {
        return m.CreateCylinder(b.segments, b.radius_top, b.radius_bottom);
    });
    // A refused model ends here with null, before the tracks are touched, and callers must test
    // for it.
    if (!model) return nullptr;
    SetTrack(model->scale_track, {kTrackPosition, TrackLerp3, b.scale_ease, {b.scale_to.x, b.scale_to.y, b.scale_to.z}});
    SetTrack(model->rotation_track, {kTrackRotation, TrackLerp1, EaseLinear, {b.angle}});
    SetTrack(model->alpha_track, {kTrackAlpha, TrackFadeInOut, EaseLinear, {b.in}, {b.out}});
    return model;
}

// Vertex colours from white at the top ring to (r, g, b) at the bottom, both
// transparent: the alpha track gives each ring its alpha byte.
void gradient(CEffectModel* model, float red, float green, float blue, bool from_white = true) {
    // With from_white off, the top takes the same colour as the bottom, which turns the gradient
    // into one flat tint.
    const float top[3] = {from_white ? 1.0f : red / 255.0f, from_white ? 1.0f : green / 255.0f,
                          from_white ? 1.0f : blue / 255.0f};
    static_cast<void>(model->model.SetColorGradient(top[0], top[1], top[2], 0.0f, red / 255.0f, green / 255.0f,
                                                    blue / 255.0f, 0.0f, EaseLinear));  // unlocked: stays white
}

// Stands the cylinder's long axis along the given direction. The flag and the axis are set
// together because the axis belongs to that mode.
void along(CEffectModel* model, const D3DXVECTOR3& direction) {
    model->up_axis = 1;
    model->axis = direction;
}

}  // namespace thrust_detail

// ---- CHitThrust2 ----

CHitThrust2::CHitThrust2(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, uint8_t variant, float scale)
    : position(position), direction(direction), scale(scale), variant(variant) {
    for (const char* name : {"ball_02", "explo_00", "circle_11", "effect06", "effect09"})
        static_cast<void>(resources.AddTexture(name));  // a missing one is left out
    PlaySE("ef704", 100, 0.0);
    PlaySE("ef933", 100, 0.0);
}

void CHitThrust2::Cones() {
    for (int i = 0; i < 2; ++i) {
        // The sign flips between the two cones and the angle is drawn anew, so they turn opposite
        // ways by different amounts of up to 45 degrees.
        const float angle = thrust_detail::r() * thrust_detail::kPi / 4.0f * (i == 0 ? 1.0f : -1.0f);
        // The width starts at 0 and the height stays at 3, so the cone opens sideways and does not
        // lengthen. The offset behind the point follows the length of direction and ignores scale.
        CEffectModel* cone = thrust_detail::make_band({position - 2.25f * direction,
                                        D3DXVECTOR3(0.0f, 3.0f, 0.0f),
                                        D3DXVECTOR3(2.0f * scale, 3.0f, 2.0f * scale),
                                        EaseSqrt,
                                        angle,
                                        {0.0f, 0.01f, 2.0f, 1.0f},
                                        0.3,
                                        16,
                                        0.1f,
                                        1.4f,
                                        "effect06",
                                        100,
                                        100,
                                        0.3f,
                                        0.4f});
        if (!cone) continue;
        if (variant == 0) thrust_detail::gradient(cone, 200, 50, 50);
        else thrust_detail::gradient(cone, 50, 50, 200);
        thrust_detail::along(cone, direction);
    }
}

void CHitThrust2::Ring() {
    // The last frame can pass 0.35 s; without the cap, 1 - f would turn negative and the square
    // root below would give no number. Halfway, f = 0.5 puts the ring 1.5 scale ahead with a width
    // factor of 1.41 scale instead of 2. Since f comes from elapsed, rings made in the same frame
    // share their start and size.
    const auto f = static_cast<float>(std::min(1.0, elapsed / 0.35));
    const float wide = 2.0f * scale * std::sqrt(1.0f - f);
    CEffectModel* ring = thrust_detail::make_band({position + 3.0f * scale * f * direction,
                                    D3DXVECTOR3(0.0f, 2.0f, 0.0f),
                                    D3DXVECTOR3(wide, 2.0f, wide),
                                    EaseSqrt,
                                    0.0f,
                                    {0.0f, 0.01f, 6.0f, 1.0f},
                                    0.225,
                                    20,
                                    0.4f,
                                    1.0f,
                                    "effect06",
                                    150,
                                    100,
                                    0.35f,
                                    0.4f});
    if (!ring) return;
    // The random angle has to be written to both the starting and the current rotation, and the
    // builder's track cleared afterwards; that track aims at angle 0 and would turn the ring back
    // towards it.
    ring->param.rotation = ring->rotation = thrust_detail::r() * thrust_detail::kTwoPi;
    ring->rotation_track = BillboardTrack{};
    // This tint is the same for both variants, unlike those of the cones and spikes.
    thrust_detail::gradient(ring, 30, 145, 255);
    thrust_detail::along(ring, direction);
}

void CHitThrust2::Spike() {
    // Starts as a flat disc one scale wide and stretches to a height of 6 scale while its width
    // shrinks to 0, so it thins out as it shoots forward.
    CEffectModel* spike = thrust_detail::make_band({position,
                                     D3DXVECTOR3(scale, 0.0f, scale),
                                     D3DXVECTOR3(0.0f, 6.0f * scale, 0.0f),
                                     EaseSqrt,
                                     0.0f,
                                     {0.0f, 0.01f, 3.0f, 0.8f},
                                     0.2,
                                     16,
                                     1.0f,
                                     1.0f,
                                     "effect01",
                                     50,
                                     100,
                                     0.3f,
                                     0.6f});
    if (spike) {
        spike->param.rotation = spike->rotation = thrust_detail::r() * thrust_detail::kTwoPi;
        spike->rotation_track = BillboardTrack{};
        // The texture window moves as well: its u range shrinks from 3 to 1 while v widens from
        // 0.01 .. 0.8 to 0 .. 1.
        SetTrack(spike->uv_track, {kTrackUV, TrackLerp4, EaseSqrt, {0.0f, 0.0f, 1.0f, 1.0f}});
        if (variant == 0) thrust_detail::gradient(spike, 200, 80, 50, false);
        else thrust_detail::gradient(spike, 135, 205, 235, false);
        thrust_detail::along(spike, direction);
    }
    // The disc at the foot of the spike is made even when the spike itself was refused. It opens
    // from size 0 to 1.3 scale.
    BillboardParam param;
    SetBillboardParam(&param, position, D3DXVECTOR2(0.0f, 0.0f), variant == 0 ? 0x64C89664u : 0x646464C8u, thrust_detail::kWholeUV,
                      0.0f);
    static_cast<void>(AddPiece(new CPrimitive(param, 5, true, direction, 0.4), "circle_11",
                               {{kTrackHalfSize, TrackLerp2, EaseSqrt, {1.3f * scale, 1.3f * scale}},
                                {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.3f}}},
                               true));  // refused: skipped
}

bool CHitThrust2::Update(double dt) {
    // The flag makes this happen once, in the first frame at or past 0.005 s, however long that
    // frame is.
    if (!cones_made && elapsed >= 0.005) {
        cones_made = true;
        Cones();
    }
    for (int n = TicksCrossed(elapsed, dt, 0.045); n > 0; --n) Ring();
    // The limit is tested once per frame and not per spike, so a long frame may go over it: with 3
    // spikes made and a frame that crosses three steps, the count ends at 6.
    if (spike_count < 4) {
        for (int n = TicksCrossed(elapsed, dt, 0.035); n > 0; --n) {
            Spike();
            ++spike_count;
        }
    }
    return elapsed < 0.35;
}

// ---- CRotateHit ----

CRotateHit::CRotateHit(const D3DXVECTOR3& position, D3DCOLOR colour, double lifetime, float scale)
    : position(position), scale(scale), colour(colour), lifetime(lifetime) {
    // The bands are separate pieces with 0.6 s of their own, so they do not depend on the lifetime
    // given here and Update never touches them.
    for (int i = 0; i < 2; ++i) {
        ModelParam param{};
        param.position = position;
        param.scale = D3DXVECTOR3(0.0f, 0.15f * scale, 0.0f);
        param.rotation = 0.0f;
        param.colour_a = WithAlpha(colour, 255);
        param.colour_b = WithAlpha(colour, 50);
        const float uv[4] = {0.0f, 0.01f, 6.0f, 1.0f};
        std::copy(std::begin(uv), std::end(uv), param.uv);
        CEffectModel* b = AddModelPiece(0.6, param, 5, "effect01",
                                        [](C3DModel& m) { return m.CreateCylinder(32, 1.2f, 0.65f); });
        if (!b) continue;
        static_cast<void>(b->model.SetColor(param.colour_a));  // unlocked: stays white
        SetTrack(b->scale_track,
                 {kTrackPosition, TrackLerp3, EaseLinear, {1.4f * scale, 0.15f * scale, 1.4f * scale}});
        // The two bands get the same rate with opposite signs, which makes them turn against each
        // other.
        SetTrack(b->rotation_track, {kTrackRotation, TrackRate1, EaseLinear, {i == 0 ? 0.942478f : -0.942478f}});
        // A fade in that ends at 0 means full strength from the start; the fade out begins at 0.35
        // of 0.6 s, that is at 0.21 s.
        SetTrack(b->alpha_track, {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.35f}});
    }
}

bool CRotateHit::Update(double dt) {
    // Discs only at the steps inside the lifetime.
    constexpr double kStep = 0.025;
    // The end of the frame is cut to the lifetime and dt is shortened by the same amount, so the
    // start of the frame stays where it was. With a lifetime of 0.3 s, elapsed 0.31 and dt 0.02,
    // the span tested is 0.29 to 0.30 and holds the one step at 0.30. The lower bound of 0 covers
    // a span that lies wholly past the lifetime.
    const double until = std::min(elapsed, lifetime);
    const int due = std::max(0, TicksCrossed(until, dt - (elapsed - until), kStep));
    const D3DXVECTOR3 above = position + D3DXVECTOR3(0.0f, 1.0f, 0.0f);
    const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
    for (int n = 0; n < due; ++n) {
        const float rotation = thrust_detail::r() * thrust_detail::kTwoPi;
        // The remainder gives 0 to 49, so alpha runs from 100 to 149.
        const D3DCOLOR c = WithAlpha(0x00FFFFFFu, 100u + thrust_detail::next() % 50u);
        const double life = 0.35 + 0.15 * EffectRandom();
        // The disc starts at size 1 whatever the scale, and only its end size follows it: a scale
        // of 9 gives 7.2 to 15.3.
        static_cast<void>(SpawnWindDisc(above, rotation, c, &up, life, 1.0f, (0.8f + 0.9f * thrust_detail::r()) * scale));
    }
    return elapsed < lifetime;
}

// ---- spawners ----

CPrimitive* SpawnWindDisc(const D3DXVECTOR3& point, float rotation, D3DCOLOR colour, const D3DXVECTOR3* axis,
                          double lifetime, float start_size, float end_size) {
    BillboardParam param;
    SetBillboardParam(&param, point, D3DXVECTOR2(start_size, start_size), colour, thrust_detail::kWholeUV, rotation);
    // A null axis switches the axis mode off and passes the vertical as a filler, so the pointer
    // is read only when one was given.
    auto* disc = new CPrimitive(param, 5, axis != nullptr, axis ? *axis : D3DXVECTOR3(0.0f, 1.0f, 0.0f), lifetime);
    return static_cast<CPrimitive*>(AddPiece(disc, "wind_00",
                                             {{kTrackHalfSize, TrackLerp2, EaseSquare, {end_size, end_size}},
                                              {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.3f}, {0.7f}}},
                                             true));
}

int SpawnSparkSlashBurst(const EffectParam& record) {
    const float base = 0.35f * record.scale.x;
    for (int i = 0; i < 24; ++i) {
        const double lifetime = 0.4 + 0.1 * EffectRandom();
        // With a record scale of 1, base is 0.35 and the length falls between 0.84 and about 1.37.
        // The width below is 0.2 to 2 percent of that length, so long slashes are also thicker.
        const float h = (1.6f + thrust_detail::r()) * 1.5f * base;
        const float angle = thrust_detail::r() * thrust_detail::kTwoPi;
        const float w = (0.002f + 0.018f * thrust_detail::r()) * h;
        const D3DCOLOR c = WithAlpha(0x00FFFFFFu, 160u + thrust_detail::next() % 80u);
        const float anchor_end = 2.7f + 0.5f * thrust_detail::r();
        // The late start is drawn only for a slash that exists.
        if (CBillboard* slash = SpawnSparkSlash(record.position, c, h, w, lifetime, angle, anchor_end))
            slash->elapsed = -0.2 * EffectRandom();
    }
    PlaySE("ef061", 100, 0.0);
    PlaySE("sb006", 100, 0.0);
    return 0;
}

CHitThrust2* PlayIceThrust(const EffectParam& record) {
    const D3DXVECTOR3& p = record.position;
    const float s = record.scale.x;
    for (int i = 0; i < 12; ++i) {
        const float size = (0.1f + 0.1f * thrust_detail::r()) * s;
        const double lifetime = 0.4 + 0.1 * EffectRandom();
        const float rotation = thrust_detail::r() * thrust_detail::kTwoPi;
        const float reach = (0.8f + 0.4f * thrust_detail::r()) * s;
        const float b = RandomUnitBelowOne() * thrust_detail::kTwoPi;
        // The shards fly outward in the x-y plane and keep the depth of the point; their reach is
        // 0.8 to 1.2 times the record's scale.
        const D3DXVECTOR3 to = p + reach * D3DXVECTOR3(std::cos(b), std::sin(b), 0.0f);
        BillboardParam param;
        SetBillboardParam(&param, p, D3DXVECTOR2(size, size), 0xC86464C8u, thrust_detail::kWholeUV, rotation);
        static_cast<void>(AddPiece(new CBillboard(lifetime, param, 5), "ice_01",
                                   {{kTrackPosition, TrackLerp3, EaseSqrt, {to.x, to.y, to.z}},
                                    {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.7f}}},
                                   false, 0.2 * EffectRandom()));  // refused: skipped
    }
    PlaySE("ef703", 100, 0.0);
    PlaySE("ef095", 100, 0.0);
    static_cast<void>(SpawnSparkSlashBurst(record));  // answers 0
    // The record's rotation.x is used directly as the x component, so its sign picks left or right
    // and its size stretches the offsets that CHitThrust2 multiplies by direction.
    return new CHitThrust2(p, D3DXVECTOR3(record.rotation.x, 0.0f, 0.0f), 1, 0.5f * s);
}

void PlaySpinHitSmall(const D3DXVECTOR3& p) {
    PlaySE("ef073", 100, 0.0);
    PlaySE("ef810", 100, 0.0);
    new CRotateHit(p, 0xC8C83232u, 0.3, 9.0f);  // left to the table
}

void PlaySpinHitGlow(const D3DXVECTOR3& p) {
    // Neighbouring entries are neighbours on a square of half side 5, so walking the table in
    // order carries the glow round the point.
    static const D3DXVECTOR3 kRing[8] = {{5, 0, 0}, {5, 0, -5}, {0, 0, -5}, {-5, 0, -5},
                                         {-5, 0, 0}, {-5, 0, 5}, {0, 0, 5}, {5, 0, 5}};
    for (int i = 0; i < 16; ++i) {
        EffectParam record;
        record.position = p + kRing[i % 8];
        record.scale = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
        EffectCreatorArgs args;
        args.values[0] = 3.0f;
        args.values[1] = 6.0f;
        args.values[2] = 0.3f;
        // The start times step down from 0 to -0.30 s. Glow 8 returns to the first point at -0.16
        // s, so the second lap overlaps the first, whose glows last 0.3 s.
        args.values[3] = -0.02f * static_cast<float>(i);
        static_cast<void>(CreateEffectBy(EffectCreator::SpawnBallGlow, record, args));  // a spawner keeps nothing
    }
    for (const char* name : {"ef060", "ef061", "ef073", "ef810"}) PlaySE(name, 100, 0.0);
    new CRotateHit(p, 0xC86464C8u, 0.3, 12.0f);  // left to the table
}

}  // namespace efEffect
