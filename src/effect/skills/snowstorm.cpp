/*
 * Builds snow storms, an inward-spinning vortex, a black hole and shapes made of glowing dots. The
 * storms and the black hole are effects with an Update: a storm sprays particles on a 0.01 s tick,
 * the black hole creates its parts once. The vortex and the dot shapes are spawned in one call,
 * with delays on their pieces giving the order of appearance. Where an effect keeps an invisible
 * guide quad, that quad sets its end and its rectangle on screen, and time stands still for it
 * while its layer is not active.
 */
#include "effect/skills/snowstorm.h"

#include "effect/easing.h"
#include "effect/effect_sound.h"
#include "effect/effect_step.h"
#include "effect/lightning.h"
#include "effect/skills/spawners.h"
#include "effect/skills/wind.h"
#include "effect/tracks.h"

#include "engine/xorshift.h"

#include <cmath>

namespace efEffect {
namespace snowstorm_detail {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kSlant = -1.91986f;  // -110 degrees
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};

float r() { return RandomUnit(); }
uint32_t next() { return dunvel::xor128_global().next(); }

BillboardParam quad(const D3DXVECTOR3& p, float w, float h, D3DCOLOR colour, float rotation = 0.0f) {
    BillboardParam param;
    SetBillboardParam(&param, p, D3DXVECTOR2(w, h), colour, kWholeUV, rotation);
    return param;
}

// An invisible quad the effect keeps: it grows like the storm and its
// rectangle is the effect's on screen.
std::unique_ptr<CBillboard> make_guide(const D3DXVECTOR3& p, double life, float size) {
    auto guide = std::make_unique<CBillboard>(life, quad(p, 0.0f, 0.0f, 0xFFFFFFFFu), 5);
    // The guide is never handed to AddPiece, so its track is set directly. The sixteenth root
    // brings it to 75 % of its size after 1 % of its life.
    SetTrack(guide->tracks[kTrackHalfSize], {kTrackHalfSize, TrackLerp2, EaseRoot16, {size, size}});
    return guide;
}

// A pass-5 quad grown by the sixteenth root and faded out from 80 % of its life.
void grown_circle(const char* texture, const D3DXVECTOR3& p, double life, float size, D3DCOLOR colour,
                  int32_t pass) {
    static_cast<void>(AddPiece(new CBillboard(life, quad(p, 0.0f, 0.0f, colour), pass), texture,
                               {{kTrackHalfSize, TrackLerp2, EaseRoot16, {size, size}},
                                {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.8f}}},
                               false));  // refused pieces are deleted by AddPiece
}

// Makes four storms: at scale 1 their spreads are 12, 16.5, 15.6 and 21.45, while the circle sizes
// stay at 8 and 11 in both rounds.
void quad_storm(const D3DXVECTOR3& position, float scale, bool circles) {
    // CBlizzard asks for the absence of a circle, so the flag is turned round here.
    const uint8_t no_circle = circles ? 0 : 1;
    for (int k = 0; k < 2; ++k) {
        const float grow = 1.0f + 0.3f * static_cast<float>(k);
        new CBlizzard(position, 1, no_circle, 3.0, 0.0, 8.0f * scale, 12.0f * grow * scale);    // left to the table
        new CBlizzard(position, 1, no_circle, 3.0, 0.0, 11.0f * scale, 16.5f * grow * scale);  // idem
    }
}

void storm_sounds() {
    PlaySE("ef077b", 100, 0.0);
    PlaySE("ef117c", 100, 0.0);
    PlaySE("ef121", 100, 0.0);
}

}  // namespace snowstorm_detail

// ---- CBlizzard ----

CBlizzard::CBlizzard(const D3DXVECTOR3& position, uint8_t registered, uint8_t no_circle, double life,
                     double start_elapsed, float circle_size, float spread)
    : CSkillEffect(registered ? kPassNone : 5, 0.0, registered ? 5 : 0),
      life(life),
      position(position),
      circle_size(circle_size),
      spread(spread) {
    using namespace snowstorm_detail;
    elapsed = start_elapsed;
    // Only an unregistered storm owns a guide; Update and GetScreenRects take its presence as the
    // sign of which kind this is.
    if (!registered) guide = make_guide(position, life, circle_size);
    // The circle is a piece of its own and lasts as long as the storm's life says, not as long as
    // this object.
    if (!no_circle) grown_circle("circle_11", position, life, circle_size, 0x786464C8u, 5);
}

bool CBlizzard::Update(double dt) {
    using namespace snowstorm_detail;
    double step = dt;
    if (guide) {
        // On an inactive layer the step is 0: the guide does not age and no tick is crossed, so
        // the storm pauses without spawning.
        step = (layer_mask & ActiveLayerMask()) ? dt : 0.0;
        // A guide that has run out ends the storm before it can spawn more.
        if (!AdvanceGuide(*guide, step)) return false;
    }
    // A step of 0.05 s covers about five ticks, which means twenty slashes and five snowballs.
    const int ticks = TicksCrossed(elapsed, step, 0.01);
    const float x = position.x, y = position.y, z = position.z;
    for (int i = 0; i < 4 * ticks; ++i) {
        const double lifetime = 0.3 + 0.1 * EffectRandom();
        const float a = (0.2f + 0.2f * r()) * spread;
        // The width is 0.2 to 2 % of the length, so the slashes stay thin at every spread.
        const float b = (0.002f + 0.018f * r()) * a;
        // Alpha runs from 160 to 239 over plain white.
        const D3DCOLOR colour = ((160u + next() % 80u) << 24) | 0x00FFFFFFu;
        const float u = 2.0f * r() - 1.0f;
        // Without a guide the storm bulges: slashes reach out and stretch by 2 at mid-height and
        // by 1 at the top and bottom.
        const float f = guide ? 1.0f : 2.0f - std::fabs(u);
        D3DXVECTOR3 point;
        float rotation;
        // Odd slashes lie to the right and a little higher, even ones to the left, lower and
        // turned by half a turn. Together they stream along one slanted line from both sides.
        if (i & 1) {
            rotation = kSlant;
            point = D3DXVECTOR3(x + r() * spread * f, y + u * spread + 0.3f * spread, z);
        } else {
            rotation = kPi + kSlant;
            point = D3DXVECTOR3(x - r() * spread * f, y + u * spread - 0.3f * spread, z);
        }
        static_cast<void>(SpawnSparkSlash(point, colour, f * a, b, lifetime, rotation, 2.7f + 0.5f * r()));
    }
    for (int i = 0; i < ticks; ++i) {
        const double lifetime = 0.6 + 0.2 * EffectRandom();
        const float q = (0.05f + 0.05f * r()) * spread;
        const D3DCOLOR colour = ((160u + next() % 80u) << 24) | 0x00FFFFFFu;
        const float u = 2.0f * r() - 1.0f;
        float g = 1.0f, h = 1.0f;
        if (!guide) {
            // Moves the starting edge with height: u = 0.4 gives the farthest, 1.5, while u = -1
            // gives about 0.71 and u = 1 about 1.29.
            g = 1.0f + 0.5f * std::cos(kPi * (0.5f * u - 0.2f));
            h = 1.2f;
        }
        const D3DXVECTOR3 start(x + spread * g, y + spread * u * h + 0.3f * spread, z);
        // The slant's sine and cosine are about -0.94 and -0.34, so the far point lies to the left
        // and below. With spread 12 and g = 1 it is about 22.6 left and 8.2 down.
        const D3DXVECTOR3 out = start + 2.0f * spread * g * D3DXVECTOR3(std::sin(kSlant), std::cos(kSlant), 0.0f);
        static_cast<void>(AddPiece(new CBillboard(lifetime, quad(start, 0.5f * q, q, colour, kSlant), 5), "ball_02",
                                   {{kTrackPosition, TrackLerp3, EaseSineHump, {out.x, out.y, out.z}},
                                    {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.9f}}},
                                   false));
    }
    // A guided storm has already returned false above if its guide ended; only one without a guide
    // is timed by life.
    return guide ? true : elapsed < life;
}

void CBlizzard::GetScreenRects(std::vector<EffectScreenRect>* rects) {
    // A storm without a guide reports no rectangle, and a null list is accepted.
    if (guide && rects) rects->push_back(WholeRect(*guide));
}

void CreateBlizzardPair(const D3DXVECTOR3& position, float scale) {
    // Both storms have the same circle size; only the spread differs, 12 and 15.6 at scale 1.
    for (int k = 0; k < 2; ++k)
        new CBlizzard(position, 1, 0, 3.0, 0.0, 8.0f * scale, 12.0f * (1.0f + 0.3f * static_cast<float>(k)) * scale);
    snowstorm_detail::storm_sounds();
}

void CreateBlizzardQuad(const D3DXVECTOR3& position, float scale) {
    // The storms come with their circles here, and one more sound follows the shared three.
    snowstorm_detail::quad_storm(position, scale, true);
    snowstorm_detail::storm_sounds();
    PlaySE("ef075", 100, 0.0);
}

void CreateBlizzardQuadQuiet(const D3DXVECTOR3& position, float scale) {
    // The same four storms without circles and without sound.
    snowstorm_detail::quad_storm(position, scale, false);
}

// ---- the inward vortex ----

bool TrackVortex(float* out, const float* base, double elapsed, double lifetime, EaseFunction ease, const float* a,
                 const float*) {
    // Reads a[0] as the starting angle, a[1] as the starting radius and a[2] as the climb. All
    // three depend on l alone, so a piece's place follows from its age and needs no stored state.
    const double u = elapsed / lifetime;
    const float l = ease ? ease(u) : static_cast<float>(u);
    // The radius drops quickly at first and is 0 at the end; half of it is gone at l = 1/16.
    const float rho = a[1] * (1.0f - std::pow(l, 0.25f));
    // The turn grows with the square of l, two full turns in all. At l = 0.5 the piece has made
    // half a turn, has 16 % of its radius left and has climbed an eighth of a[2].
    const float alpha = a[0] + 4.0f * snowstorm_detail::kPi * l * l;
    out[0] = base[0] + rho * std::sin(alpha);
    out[1] = base[1] + a[2] * l * l * l;
    out[2] = base[2] + rho * std::cos(alpha);
    return true;
}

// Lays three groups over each other: ten shrinking rings, six arms of smoke and 25 crosses. All
// are created now and held back by their delays.
void SpawnInwardVortex(const D3DXVECTOR3& position, float scale) {
    using namespace snowstorm_detail;
    const float s = scale;
    for (int k = 0; k < 10; ++k) {
        EffectModelParam param{};
        param.position = position;
        param.scale = D3DXVECTOR3(4.0f * s, 0.0f, 4.0f * s);
        param.rotation = 0.0f;
        // The gradient set further down repeats these two colours as fractions: red, green and
        // blue 100, 100, 200 with alpha 80, and 50, 50, 200 with alpha 120. Change them together.
        param.colour_a = 0x506464C8u;
        param.colour_b = 0x783232C8u;
        param.uv[0] = 0.0f;
        param.uv[1] = 0.0f;
        param.uv[2] = 8.0f;
        param.uv[3] = 1.0f;
        auto* ring = new CEffectModel(0.7, param, 5);
        if (!ring->model.CreateCylinder(32, 0.5f, 1.0f)) continue;  // runs out its life bare
        // The rings follow each other by 0.1 s; the last starts at 0.9 s and ends at 1.6 s.
        ring->elapsed = -0.1 * k;
        TakeModelTexture(ring, "effect06");
        // The track sits in the scale slot, so its zero target shrinks the ring into the centre,
        // although its kind is the one for positions.
        SetTrack(ring->scale_track, {kTrackPosition, TrackLerp3, EaseLinear, {0.0f, 0.0f, 0.0f}});
        SetTrack(ring->alpha_track, {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.4f}, {0.9f}});
        // A failed lock leaves the ring white, which still draws.
        static_cast<void>(ring->model.SetColorGradient(100.0f / 255.0f, 100.0f / 255.0f, 200.0f / 255.0f,
                                                       80.0f / 255.0f, 50.0f / 255.0f, 50.0f / 255.0f,
                                                       200.0f / 255.0f, 120.0f / 255.0f, EaseLinear));
    }
    for (int j = 0; j < 6; ++j) {
        // The arms start 60 degrees apart. All puffs of an arm share phi and thus one path; the
        // 0.02 s between them draws the arm out behind its first puff.
        const float phi = static_cast<float>(j) * kPi / 3.0f;
        for (int i = 0; i < 50; ++i) {
            const float z = (0.3f + 0.15f * r()) * s;
            // The puff goes from grey 240 to between 70 and 100 % of it, while alpha stays at 120,
            // the 0x78 of its first colour.
            const float c = (0.7f + 0.3f * r()) * 240.0f / 255.0f;
            static_cast<void>(AddPiece(new CBillboard(0.8, quad(position, z, z, 0x78F0F0F0u, kTwoPi * r()), 2),
                                       "smoke",
                                       {{kTrackPosition, TrackVortex, EaseLinear, {phi, 6.0f * s, 5.0f * s}},
                                        {kTrackHalfSize, TrackLerp2, EaseSqrt, {1.5f * z, 1.5f * z}},
                                        {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.15f}, {0.7f}},
                                        {kTrackColour, TrackLerp4, EaseSquare, {c, c, c, 120.0f / 255.0f}}},
                                       true, 0.02 * i));
        }
    }
    for (int i = 0; i < 25; ++i) {
        // Here f stands in for time: a later cross is placed nearer the axis and higher, so the
        // flashes follow the smoke inwards though no cross moves.
        const float f = static_cast<float>(i) / 25.0f;
        const float theta = kTwoPi * r();
        const float m = 0.9f + 0.2f * r();
        // Uses the same fourth root and radius of 6 s as the arms, varied by a tenth either way.
        // The first cross lies about 6 s out, the last about 0.06 s.
        const float d = (1.0f - std::pow(f, 0.25f)) * 6.0f * s * m;
        const float dx = d * std::cos(theta);
        const float dy = (0.7f + 0.6f * r()) * 5.0f * s * f;
        const D3DXVECTOR3 point(position.x + dx, position.y + dy, position.z + d * std::sin(theta));
        const float size = (0.15f + 0.15f * r()) * s;
        static_cast<void>(AddPiece(new CBillboard(0.3, quad(point, size, size, 0xFFFFFFFFu, kPi / 4.0f), 5),
                                   "cross_01", {{kTrackAlpha, TrackFadeInOut, EaseLinear, {0.4f}, {0.6f}}}, false,
                                   0.4 + 0.04 * i));
    }
    for (const char* name : {"ef048", "ef075", "ef098", "ef112", "ef077"}) PlaySE(name, 100, 0.0);
}

// ---- CBlackHole ----

CBlackHole::CBlackHole(const D3DXVECTOR3& position, double start_elapsed, float size, double life)
    : CSkillEffect(5, 0.0, 1), life(life), position(position), size(size) {
    elapsed = start_elapsed;
    // The guide is always made here, and its end is the black hole's end.
    guide = snowstorm_detail::make_guide(position, life, size);
}

bool CBlackHole::Update(double dt) {
    using namespace snowstorm_detail;
    if (!guide) return false;
    const double step = (layer_mask & ActiveLayerMask()) ? dt : 0.0;
    // True only in the one frame that crosses 0.01 s, so the parts are made once. A paused frame
    // has a step of 0 and cannot meet both conditions, and a negative start_elapsed puts the
    // moment off.
    if (elapsed >= 0.01 && elapsed - step < 0.01) {
        static_cast<void>(CreateThunderBall(true, life, position, 1.1f * size, size / 15.0f));  // left to the table
        grown_circle("circle_19", position, life, 1.4f * size, 0xB4643296u, 5);
        // Two equal circles lie on each other to strengthen the glow, one pass after the tinted
        // circle.
        for (int i = 0; i < 2; ++i) grown_circle("circle_02", position, life, size, 0xFFFFFFFFu, 6);
    }
    // Comes last, so that the parts exist even if the guide runs out in the same frame.
    return AdvanceGuide(*guide, step);
}

void CBlackHole::GetScreenRects(std::vector<EffectScreenRect>* rects) {
    if (guide && rects) rects->push_back(WholeRect(*guide));
}

// ---- the dot shapes ----

float EaseRandomOnOff(double) { return (snowstorm_detail::next() & 1u) == 0 ? 1.0f : 0.0f; }

namespace snowstorm_detail {

// Entry 0 belongs to variant 1; callers check the range and subtract 1.
constexpr D3DCOLOR kVariantColours[7] = {0xE6C83232u, 0xFF3232C8u, 0xA064F064u, 0xA0969632u,
                                         0xF0643296u, 0xB4C86432u, 0xA0FFFFFFu};

// A dot is a fifth of the shape's scale and takes a tenth of its life to appear and another to
// vanish.
void dot(const D3DXVECTOR3& p, float s, D3DCOLOR colour, double life, double delay) {
    static_cast<void>(AddPiece(new CBillboard(life, quad(p, 0.2f * s, 0.2f * s, colour), 5), "ball_02",
                               {{kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.9f}}}, true, delay));
}

// The easing ignores time and returns 0 or 1 by a random bit, so each circle flashes on its own.
// With three on one spot, some light is usually left.
void flicker_circles(const D3DXVECTOR3& p, float s, D3DCOLOR colour, double life, bool depth_test, double delay) {
    for (int i = 0; i < 3; ++i)
        static_cast<void>(AddPiece(new CBillboard(life, quad(p, s, s, colour), 5), "circle_11",
                                   {{kTrackAlpha, TrackFadeInOut, EaseRandomOnOff, {0.0f}, {1.0f}}}, depth_test,
                                   delay));
}

}  // namespace snowstorm_detail

D3DCOLOR DotSphereColour(int32_t variant) {
    if (variant >= 1 && variant <= 7) return snowstorm_detail::kVariantColours[variant - 1];
    // Unknown variants get the same white as variant 7.
    return 0xA0FFFFFFu;
}

D3DCOLOR DotRingColour(int32_t variant) {
    // Must precede the table, whose seventh entry is white; the ring uses the blue of variant 2
    // instead.
    if (variant == 7) return 0xFF3232C8u;
    if (variant >= 1 && variant <= 6) return snowstorm_detail::kVariantColours[variant - 1];
    return 0xA06464C8u;
}

void SpawnDotSphere(const D3DXVECTOR3& position, int32_t variant, float scale) {
    using namespace snowstorm_detail;
    const D3DCOLOR colour = DotSphereColour(variant);
    const float s = scale;
    // Thirty levels of six dots rise from the bottom. The last level has f = 29/30 and stops just
    // short of the top, while the six dots of the lowest fall together.
    for (int j = 0; j < 30; ++j) {
        const float f = static_cast<float>(j) / 30.0f;
        const float beta = f * kPi - kPi / 2.0f;
        for (int k = 0; k < 6; ++k) {
            const float alpha = static_cast<float>(k) * kPi / 3.0f;
            const D3DXVECTOR3 at = position + s * D3DXVECTOR3(std::cos(beta) * std::cos(alpha), std::sin(beta),
                                                              std::cos(beta) * std::sin(alpha));
            // Delay and life add up to 1.6 s for every level, so the sphere fills from below but
            // vanishes at once. At f = 0.5 that is 0.2 + 1.4.
            dot(at, s, colour, 1.6 - 0.4 * f, 0.4 * f);
        }
    }
    // Starting at 0.4 s, when the last dots appear, the circles also end at 1.6 s; two of the
    // sounds wait for the same moment.
    flicker_circles(position, s, colour, 1.2, false, 0.4);
    PlaySE("ef048", 100, 0.0);
    PlaySE("ef075b", 100, 0.0);
    PlaySE("ef228", 100, 0.4);
    PlaySE("ef109b", 100, 0.4);
}

void SpawnDotRing(const D3DXVECTOR3& position, int32_t variant, float scale) {
    using namespace snowstorm_detail;
    const D3DCOLOR colour = DotRingColour(variant);
    // The view is read once, so the ring faces the camera as it stands now and does not turn with
    // it later.
    const EffectView& view = GetEffectView();
    const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
    // Before the first view there are no axes: those turns are left out.
    auto turn = [](const D3DXVECTOR3& axis, float angle) {
        // Starts as no rotation and stays so for an axis of length 0, which could not be
        // normalised.
        D3DXQUATERNION q(0.0f, 0.0f, 0.0f, 1.0f);
        if (D3DXVec3Length(&axis) > 0.0f) D3DXQuaternionRotationAxis(&q, &axis, angle);
        return q;
    };
    const D3DXQUATERNION heading = turn(up, view.yaw);
    const D3DXQUATERNION elevation = turn(view.right, view.pitch);
    const D3DXQUATERNION roll = turn(view.direction, view.roll);
    D3DXQUATERNION q;
    // D3DX applies the first factor first, so the ring turns by yaw, then pitch, then roll.
    // Another order would tilt it away from the view.
    D3DXQuaternionMultiply(&q, &heading, &elevation);
    D3DXQuaternionMultiply(&q, &q, &roll);
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &q);
    for (int i = 0; i < 60; ++i) {
        // Sixty dots stand 6 degrees apart on a unit circle; the rotation keeps its length, so
        // scale alone sets the radius.
        const float theta = kTwoPi * static_cast<float>(i) / 60.0f;
        const D3DXVECTOR3 local(std::sin(theta), std::cos(theta), 0.0f);
        D3DXVECTOR3 v;
        D3DXVec3TransformNormal(&v, &local, &m);
        dot(position + scale * v, scale, colour, 0.6, 0.0);
    }
    // The circles share the dots' 0.6 s and start with them; unlike those of the sphere they are
    // depth-tested.
    flicker_circles(position, scale, colour, 0.6, true, 0.0);
}

}  // namespace efEffect
