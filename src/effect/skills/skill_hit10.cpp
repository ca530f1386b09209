/*
 * Runs a thrust as a series of timed emissions and offers spawners that place such thrusts singly,
 * in a ring or in a row. Each Update works out which moments fell inside the last dt and calls the
 * matching emitters, which take their place and size from how far the head has travelled. Every
 * emitted piece has its own lifetime, so pieces can outlast the thrust. The spawners delay a
 * thrust or ring by giving it a negative elapsed time, set right after it is made.
 */
#include "effect/skills/skill_hit10.h"

#include "effect/easing.h"
#include "effect/effect_sound.h"
#include "effect/skills/makers.h"
#include "effect/tracks.h"

#include "engine/xorshift.h"

#include <algorithm>
#include <cmath>

namespace efEffect {
namespace hit10_detail {

constexpr float kTwoPi = 6.2831855f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};
// Seconds the head takes to travel. Head, the shrinking of the rings and swirls, and the end of
// the effect all use it, so they finish together.
constexpr double kTravel = 0.35;

float Channel(int value) { return static_cast<float>(value) / 255.0f; }

// Filled by position from brace lists in the emitters below, so the order of the fields matters:
// adding or moving one shifts the values in every list.
struct model_piece {
    D3DXVECTOR3 position;
    D3DXVECTOR3 scale;
    float rotation;
    D3DCOLOR colour_a, colour_b;  // their alphas are the rings' start alphas
    float uv[4];
    double lifetime;
    float radius_first, radius_last;
    const char* texture;
    int from[3], to[3];  // the colour gradient, first ring to last
};

// A model of the thrust aligned to `direction`, or null when its cylinder
// could not be built (that model is deleted).
CEffectModel* model(const model_piece& m, const D3DXVECTOR3& direction) {
    ModelParam param{};
    param.position = m.position;
    param.scale = m.scale;
    param.rotation = m.rotation;
    param.colour_a = m.colour_a;
    param.colour_b = m.colour_b;
    std::copy(std::begin(m.uv), std::end(m.uv), param.uv);
    auto* piece = new CEffectModel(m.lifetime, param, 5);
    // The mesh comes first, so a failure leaves nothing but the model itself to delete. Callers
    // must test for null before they set tracks.
    if (!piece->model.CreateCylinder(16, m.radius_first, m.radius_last)) {
        delete piece;
        return nullptr;
    }
    TakeModelTexture(piece, m.texture);
    static_cast<void>(piece->model.SetColorGradient(Channel(m.from[0]), Channel(m.from[1]), Channel(m.from[2]), 0.0f,
                                                    Channel(m.to[0]), Channel(m.to[1]), Channel(m.to[2]), 0.0f,
                                                    EaseLinear));  // unlocked: stays white
    // Stands the cylinder's height along the thrust, so the y of a scale is length along the
    // direction and x and z are its spread.
    piece->up_axis = 1;
    piece->axis = direction;
    return piece;
}

// Adds a quad set by the given axis, which opens from nothing to a half size of `to`. A refused
// piece comes back as null, and the cast keeps it null.
CPrimitive* flat(const char* texture, const D3DXVECTOR3& p, float rotation, D3DCOLOR colour, double lifetime,
                 const D3DXVECTOR3& axis, float to, float fade_in, float fade_out) {
    BillboardParam param;
    SetBillboardParam(&param, p, D3DXVECTOR2(0.0f, 0.0f), colour, kWholeUV, rotation);
    return static_cast<CPrimitive*>(AddPiece(new CPrimitive(param, 5, true, axis, lifetime), texture,
                                             {{kTrackHalfSize, TrackLerp2, EaseSqrt, {to, to}},
                                              {kTrackAlpha, TrackFadeInOut, EaseLinear, {fade_in}, {fade_out}}},
                                             true));
}

}  // namespace hit10_detail

// The direction is used as given, not normalised, so a vector longer than 1 would stretch the
// travel as well as aim it. The spawners here pass a unit vector.
CSkillHit10::CSkillHit10(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, uint8_t sounds, float scale)
    : position(position), direction(direction), length(12.0f * scale), scale(scale), sounds(sounds) {}

D3DXVECTOR3 CSkillHit10::Head(double tau) const {
    const auto f = static_cast<float>(std::min(tau, hit10_detail::kTravel) / hit10_detail::kTravel);
    return position + 0.9f * length * f * direction;
}

void CSkillHit10::Opening() {
    for (int i = 0; i < 2; ++i) {
        // The scale keeps -2 along the axis at both ends of its track, so the cone does not
        // lengthen; only its spread grows, from 0 to the full length.
        CEffectModel* cone = hit10_detail::model({position + 0.8f * direction,
                                    D3DXVECTOR3(0.0f, -2.0f, 0.0f),
                                    0.0f,
                                    0x64C83232u,
                                    0x32C83232u,
                                    {0.0f, 0.0f, 4.0f, 1.0f},
                                    0.42,
                                    1.4f,
                                    0.1f,
                                    "effect06",
                                    {200, 50, 50},
                                    {255, 255, 255}},
                                   direction);
        // A cone that fails is just left out, and the other cone and the sounds still follow. The
        // tubes are stricter and end the effect.
        if (!cone) continue;
        // Each cone turns by up to an eighth of a circle, the second the opposite way to the
        // first.
        const float turn = RandomUnit() * 0.7853982f * (i == 0 ? 1.0f : -1.0f);
        SetTrack(cone->scale_track, {kTrackPosition, TrackLerp3, EaseSqrt, {length, -2.0f, length}});
        SetTrack(cone->rotation_track, {kTrackRotation, TrackLerp1, EaseLinear, {turn}});
        SetTrack(cone->alpha_track, {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.3f}, {0.4f}});
    }
    if (sounds)
        for (const char* name : {"se910", "se911", "ef060", "ef073", "ef704"}) PlaySE(name, 100, 0.0);
}

bool CSkillHit10::HeadRing(double tau) {
    // The share of the travel still to go. The min keeps it from falling below 0, which the square
    // roots below rely on.
    const auto g = static_cast<float>(1.0 - std::min(tau, hit10_detail::kTravel) / hit10_detail::kTravel);
    const D3DXVECTOR3 head = Head(tau);
    // Later tubes open less, slowly at first and then fast: with a length of 12, τ = 0.08 gives
    // about 10.5, τ = 0.24 about 6.7 and τ = 0.35 gives 0.
    const float wide = std::sqrt(g) * length;
    CEffectModel* tube = hit10_detail::model({head,
                                D3DXVECTOR3(0.0f, -1.0f, 0.0f),
                                RandomUnit() * hit10_detail::kTwoPi,
                                0x641E91FFu,
                                0x961E91FFu,
                                {0.0f, 0.0f, 6.0f, 1.0f},
                                0.37,
                                1.0f,
                                0.4f,
                                "effect06",
                                {30, 145, 255},
                                {255, 255, 255}},
                               direction);
    if (!tube) return false;
    SetTrack(tube->scale_track, {kTrackPosition, TrackLerp3, EaseSqrt, {wide, -1.0f, wide}});
    SetTrack(tube->alpha_track, {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.35f}, {0.4f}});
    // Sits slightly behind the head and opens to 0.6 of the tube's width, since 7.2 × scale is 0.6
    // of the length.
    static_cast<void>(hit10_detail::flat("circle_11", head - 0.2f * scale * direction, 0.0f, 0xC83232C8u, 0.37,
                                         direction, std::sqrt(g) * 7.2f * scale, 0.35f, 0.4f));  // refused: skipped
    return true;
}

void CSkillHit10::Swirl(double tau) {
    const auto g = 1.0 - std::min(tau, hit10_detail::kTravel) / hit10_detail::kTravel;
    const float rotation = RandomUnit() * hit10_detail::kTwoPi;
    // Gives an alpha from 100 to 149, shifted into the top byte of the colour below, whose own top
    // byte is 0.
    const uint32_t alpha = 100u + dunvel::xor128_global().next() % 50u;
    // Swirls die sooner as the head nears its end. With a quarter of the travel left the root is
    // 0.5, so a swirl lasts between 0.15 and 0.5 s.
    const double lifetime = (EffectRandom() * 0.7 + 0.3) * std::sqrt(g);
    static_cast<void>(hit10_detail::flat("wind_00", Head(tau), rotation, (alpha << 24) | 0x00C83232u, lifetime,
                                         direction, 0.75f * length, 0.2f, 0.45f));  // refused: skipped
}

bool CSkillHit10::OriginTube() {
    CEffectModel* tube = hit10_detail::model({position,
                                D3DXVECTOR3(0.35f * length, 0.0f, 0.35f * length),
                                RandomUnit() * hit10_detail::kTwoPi,
                                0x3287CDEBu,
                                0x6487CDEBu,
                                {0.0f, 0.0f, 3.0f, 0.8f},
                                0.29,
                                1.0f,
                                1.0f,
                                "effect01",
                                {135, 205, 235},
                                {200, 80, 50}},
                               direction);
    if (!tube) return false;
    // The tube starts wide with no height and ends with no width at twice the thrust's length, so
    // it is drawn out into a thin line as it fades.
    SetTrack(tube->scale_track, {kTrackPosition, TrackLerp3, EaseSqrt, {0.0f, 2.0f * length, 0.0f}});
    SetTrack(tube->uv_track, {kTrackUV, TrackLerp4, EaseSqrt, {0.0f, 0.0f, 1.0f, 1.0f}});
    SetTrack(tube->alpha_track, {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.3f}, {0.6f}});
    static_cast<void>(hit10_detail::flat("Circle_11", position, 0.0f, 0x64C89664u, 0.29, direction, 0.4f * length,
                                         0.2f, 0.3f));  // refused: skipped
    return true;
}

void CSkillHit10::Sparks(double tau) {
    // The eight sparks of a call share one head point. Their size follows the thrust's length, but
    // their flight of about 0.25 to 0.35 units does not.
    const D3DXVECTOR3 head = Head(tau);
    for (int k = 0; k < 8; ++k) {
        const double lifetime = EffectRandom() * 0.15 + 0.2;
        const float distance = RandomUnit() * 0.1f + 0.25f;
        static_cast<void>(SpawnGlowSpark(head, 0xFFC86432u, lifetime, 0.5f * length, distance, true));
    }
}

bool CSkillHit10::Update(double dt) {
    const double t = elapsed;
    // Elapsed already includes dt, so this is where the frame began.
    const double t0 = t - dt;
    if (Crossed(t, dt, 0.01)) Opening();
    // A frame from 0.07 to 0.17 crosses the ticks 0.08 and 0.16 and places its tubes at τ = 0.07
    // and 0.15. A failed tube returns at once, before the frame's swirls and sparks.
    for (int i = 0, n = TicksCrossed(t, dt, 0.08); i < n; ++i)
        if (!HeadRing(t0 + 0.08 * i)) return false;
    for (int i = 0, n = TicksCrossed(t, dt, 0.015); i < n; ++i) Swirl(t0 + 0.01 * i);
    // Tests the end of the frame, not each tick: a frame that runs from 0.2 to 0.32 makes no
    // origin tube, though a tick fell at 0.24.
    if (t < 0.3) {
        for (int i = 0, n = TicksCrossed(t, dt, 0.08); i < n; ++i)
            if (!OriginTube()) return false;
    }
    for (int i = 0, n = TicksCrossed(t, dt, 0.045); i < n; ++i) Sparks(t0 + 0.08 * i);
    // Checked last, so the frame that reaches the end still makes its emissions.
    return !Reached(t, hit10_detail::kTravel);
}

// ---- spawners ----

CBillboard* SpawnGlowSpark(const D3DXVECTOR3& position, D3DCOLOR colour, double lifetime, float size, float distance,
                           bool depth_test) {
    dunvel::xor128_engine& state = dunvel::xor128_global();
    // Gives 128 to 254, replacing whatever alpha the caller's colour had. The texture below takes
    // a second draw from the same generator, so swapping the two lines changes the sequence.
    const uint32_t alpha = 128u + state.next() % 127u;
    const char* texture = (state.next() & 1u) ? "ball_05" : "ball_03";
    const D3DCOLOR rgb = colour & 0x00FFFFFFu;
    BillboardParam param;
    SetBillboardParam(&param, position, D3DXVECTOR2(size, size), (alpha << 24) | rgb, hit10_detail::kWholeUV, 0.0f);
    CBillboard* spark = AddPiece(new CBillboard(lifetime, param, 5), texture,
                                 {{kTrackAlpha, TrackFadeInOut, EaseLinear, {0.4f}, {0.65f}}}, depth_test);
    // A refused spark leaves before the direction is drawn, so it uses up fewer random numbers
    // than one that was accepted.
    if (!spark) return nullptr;
    const float elevation = RandomUnit() * hit10_detail::kTwoPi;
    const float azimuth = RandomUnit() * hit10_detail::kTwoPi;
    // Spreads the flight over 0.8 to 1.2 of the distance: 0.3 gives 0.24 to 0.36.
    const float r = (RandomUnit() * 0.4f + 0.8f) * distance;
    const D3DXVECTOR3 to = position + r * SphereDirection(azimuth, elevation);
    SetTrack(spark->tracks[kTrackPosition], {kTrackPosition, TrackLerp3, EaseSqrt, {to.x, to.y, to.z}});
    // Has to follow AddPiece, so that the piece is added with its drawn alpha; rgb has a zero
    // alpha byte.
    spark->colour = rgb;  // nothing shows before the first update
    return spark;
}

void SpawnSkillHit10(const D3DXVECTOR3& position, float scale, double delay) {
    for (int i = 0; i < 2; ++i) {
        // The rings start one after the other on top of the delay: with a delay of 0.3 they begin
        // at -0.3 and -0.38.
        if (CPrimitive* ring = CreatePrimitiveFading("circle_04", position, 0.4, 2.0f * scale, 0x64FFFFFFu))
            ring->elapsed = -(0.08 * i + delay);
    }
    // A scale of 10 makes a thrust of scale 1 and length 12. The pointer serves only to set the
    // delay and is neither kept nor deleted here.
    auto* thrust = new CSkillHit10(position, D3DXVECTOR3(0.0f, 1.0f, 0.0f), 1, 0.1f * scale);
    thrust->elapsed = -delay;
}

void SpawnSkillHit10Ring(const D3DXVECTOR3& position, float scale) {
    const float s = scale;
    for (int i = 0; i < 6; ++i) {
        // Steps of 60 degrees, laid out in the x-z plane, so the upward thrusts stand in a circle
        // round the centre.
        const float a = static_cast<float>(i) * 3.1415927f / 3.0f;
        SpawnSkillHit10(position + s * D3DXVECTOR3(std::cos(a), 0.0f, std::sin(a)), 0.7f * s, 0.3);
    }
    SpawnSkillHit10(position, s, 0.0);
    PlaySE("ef933", 100, 0.0);
    // The later sounds use 0.3, the same delay as the six outer thrusts, while the first goes with
    // the middle one.
    PlaySE("ef933", 100, 0.3);
    PlaySE("ef073", 100, 0.3);
    PlaySE("ef704", 100, 0.3);
    for (int i = 0; i < 2; ++i) {
        if (CPrimitive* ring = CreatePrimitiveFading("circle_11", position, 0.4, 2.0f * s, 0x64C86432u))
            ring->elapsed = -0.08 * i;
    }
    static_cast<void>(CreatePrimitiveFading("circle_04", position, 0.4, 4.0f * s, 0x64FFFFFFu));
}

void SpawnSkillHit10Row(const D3DXVECTOR3& position, float scale) {
    SpawnSkillHit10(position, scale, 0.0);
    const float k[3] = {0.8f, 0.7f, 0.6f};
    for (int i = 1; i <= 3; ++i) {
        for (const float side : {1.0f, -1.0f}) {
            const D3DXVECTOR3 at(position.x + side * 5.0f * static_cast<float>(i), position.y, position.z);
            // Built directly instead of through SpawnSkillHit10, so the side thrusts bring no
            // white rings. Only the nearest pair plays the opening sounds. At scale 10 the pairs
            // have scales 0.8, 0.7 and 0.6 and start 0.15, 0.3 and 0.45 s late.
            auto* thrust = new CSkillHit10(at, D3DXVECTOR3(0.0f, 1.0f, 0.0f), i == 1 ? 1 : 0, 0.1f * scale * k[i - 1]);
            thrust->elapsed = -0.15 * i;
        }
    }
    PlaySE("ef933", 100, 0.0);
}

}  // namespace efEffect
