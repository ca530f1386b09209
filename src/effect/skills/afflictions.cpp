/*
 * Builds the poison, blindness, failed-item, whirlwind and stat-down effects out of textured quads
 * and smaller emitters. One-shot spawners create their pieces in a single call and spread them
 * over time with negative elapsed times. CBatPoison, CBatBlind, CBatFailItem and CDowner instead
 * emit from Update, with spawns counted by TicksCrossed, until Update returns false. Larger
 * effects are stacked from smaller ones, so a change to SpawnPoisonCloud also shows in the burst,
 * the large cloud and the strike. Pieces get tracks and delays after AddPiece accepts them, since
 * a refused piece is already deleted.
 */
#include "effect/skills/afflictions.h"

#include "effect/catalogue/catalogue_effects.h"
#include "effect/easing.h"
#include "effect/effect_sound.h"
#include "effect/skills/smoke.h"
#include "effect/skills/spawners.h"
#include "effect/skills/sword_beam.h"
#include "effect/tracks.h"

#include "device/d3d_app.h"
#include "engine/xorshift.h"
#include "field/geometry.h"

#include <cmath>

namespace efEffect {
namespace afflictions_detail {

// The frame that reaches t, with the slack of Reached on both sides: the
// elapsed time less the frame's step can differ from the last frame's
// elapsed time in its last bit.
bool crossed(double elapsed, double dt, double t) { return Reached(elapsed, t) && !Reached(elapsed - dt, t); }

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};
const D3DXVECTOR3 kUp(0.0f, 1.0f, 0.0f);

// u over the global unit pair, and over the second pair (below 1).
float u() { return RandomUnit(); }
float u2() { return RandomUnitBelowOne(); }

BillboardParam quad(const D3DXVECTOR3& p, float w, float h, D3DCOLOR colour, float rotation = 0.0f,
                    const float* uv = kWholeUV) {
    BillboardParam param;
    SetBillboardParam(&param, p, D3DXVECTOR2(w, h), colour, uv, rotation);
    return param;
}

// Just the first float of A and B is given; the others stay 0 through PieceTrack's defaults.
PieceTrack fade(float in, float out) { return {kTrackAlpha, TrackFadeInOut, EaseLinear, {in}, {out}}; }
// The target is an absolute point, not an offset, so callers add the piece's own starting place to
// the distance it should travel.
PieceTrack move_to(const D3DXVECTOR3& to, EaseFunction ease) {
    return {kTrackPosition, TrackLerp3, ease, {to.x, to.y, to.z}};
}

// The index goes straight into the array, without the range check AddPiece makes, so pass a real
// track index and a piece already tested for null.
void set(CBillboard* piece, const PieceTrack& track) { SetTrack(piece->tracks[track.index], track); }

// A bubble sprite: four cells of a 2 × 2 sheet in one second, then the last held.
CBBSprite* bubble(const D3DXVECTOR3& at, float w, D3DCOLOR colour, int32_t pass) {
    // Lifetime and sheet period are both 1 s, so the four cells get 0.25 s each; change the two
    // together.
    auto* sprite = new CBBSprite(1.0, quad(at, w, w, colour), pass);
    sprite->sheet.loop_mode = 2;
    sprite->sheet.period = 1.0;
    sprite->sheet.cell_width = sprite->sheet.cell_height = 0.5f;
    sprite->sheet.columns = 2;
    sprite->sheet.frame_count = 4;
    sprite->sheet.first_frame = 0;
    sprite->sheet.ease = EaseLinear;
    return sprite;
}

// A random direction from two full-circle angles of the second pair.
D3DXVECTOR3 sphere_direction() {
    // The angles are drawn in separate statements because the order in which function arguments
    // are evaluated is unspecified, and the random sequence would depend on it.
    const float e = kTwoPi * u2();
    const float a = kTwoPi * u2();
    return SphereDirection(e, a);
}

void sounds(std::initializer_list<const char*> names, double delay = 0.0) {
    for (const char* name : names) PlaySE(name, 100, delay);
}

// A CSmoke whose first 0.4 s of emission are skipped.
void late_smoke(const D3DXVECTOR3& at, float size, D3DCOLOR colour) {
    auto* smoke = new CSmoke(at, size, colour, nullptr, 0.015, 1.0f, 0.0f);
    smoke->elapsed = 0.4;
}

// The turn that carries the y axis onto `to`.
D3DXMATRIX turn_up_onto(const D3DXVECTOR3& to) {
    D3DXVECTOR3 axis;
    float angle = 0.0f;
    dunvel::field::AxisAngleBetween(kUp, to, &axis, &angle);
    D3DXMATRIX m;
    D3DXMatrixRotationAxis(&m, &axis, angle);
    return m;
}

D3DXVECTOR3 view_direction() {
    // Without an app the direction is +z, so turn_up_onto still has something to work with.
    D3DXVECTOR3 view(0.0f, 0.0f, 1.0f);
    if (const D3DApp* app = D3DApp::instance()) view = app->at - app->eye;
    D3DXVec3Normalize(&view, &view);
    return view;
}

}  // namespace afflictions_detail

// ---- poison ----

void SpawnPoisonSmoke(const D3DXVECTOR3& position, float s, float h, D3DCOLOR colour) {
    using namespace afflictions_detail;
    // Places one smoke trio in a shell 1 to 3 units thick around a raised centre. With s = 1 and h
    // = 0.6, the centre is 5 * 0.6 = 3 up, and a unit direction puts the smoke between 1.2 and
    // 4.8.
    const D3DXVECTOR3 d = sphere_direction();
    const float r = 3.0f - 2.0f * u();
    const D3DXVECTOR3 o(r * d.x * s, (r * d.y + 5.0f) * s * h, r * d.z * s);
    const float k = (1.0f + u()) * s;
    // The drift leads back over half of the sideways offset and 3 to 5 units down. Its vertical
    // part follows h but not s, unlike the offset above.
    const D3DXVECTOR3 drift(-0.5f * o.x, (-3.0f - 2.0f * u()) * h, -0.5f * o.z);
    static_cast<void>(SpawnSmokeTrio(position + o, colour, k, &drift, 0.0, 1.0));  // always true
}

CBatPoison::CBatPoison(const D3DXVECTOR3& position, float size_scale, float height_factor, D3DCOLOR smoke_colour,
                       D3DCOLOR bubble_colour, int32_t bubble_pass)
    : position(position),
      size_scale(size_scale),
      height_factor(height_factor),
      smoke_colour(smoke_colour),
      bubble_colour(bubble_colour),
      bubble_pass(bubble_pass) {
    using namespace afflictions_detail;
    static_cast<void>(resources.AddTexture("smoke_00"));  // only kept loaded; a missing one changes nothing
}

// Runs in two phases: smoke until kBubblesFrom, then rising bubbles until kEnd, with one spawn
// tried per kTick.
bool CBatPoison::Update(double dt) {
    using namespace afflictions_detail;
    const float s = size_scale, h = height_factor;
    // The whole frame takes the phase of its elapsed time.
    const bool bubbles = Reached(elapsed, kBubblesFrom);
    // A long frame makes up its missed ticks here, so the number of spawns does not hang on the
    // frame rate, up to the cap in TicksCrossed.
    for (int n = TicksCrossed(elapsed, dt, kTick); n > 0; --n) {
        if (!bubbles) {
            SpawnPoisonSmoke(position, s, h, smoke_colour);
            continue;
        }
        const D3DXVECTOR3 d = sphere_direction();
        // Bubbles start 2 to 6 units out, before s is applied, around a centre 2.5 up: wider and
        // lower than the smoke.
        const float r = 6.0f - 4.0f * u();
        const D3DXVECTOR3 o(r * d.x * s, (r * d.y + 2.5f) * s * h, r * d.z * s);
        const float w = (0.3f + 0.2f * u()) * s;
        CBillboard* b = AddPiece(bubble(position + o, w, bubble_colour, bubble_pass), "bubble_00", {}, false);
        if (!b) continue;
        set(b, move_to(position + o + D3DXVECTOR3(0.0f, (1.5f + u()) * s * h, 0.0f), EaseLinear));
        set(b, fade(0.1f, 0.7f));
    }
    // Tested after the loop, so the ticks of the closing frame still spawn.
    return !Reached(elapsed, kEnd);
}

void SpawnBallFountain(const D3DXVECTOR3& position, D3DCOLOR colour, float scale, int32_t pass, double delay) {
    using namespace afflictions_detail;
    const uint32_t a0 = colour >> 24;
    // Glows begin at 60 % of the given alpha and the colour track leads to the full value: 0x78 is
    // 120, so they start at 72 and head for 120 / 255, about 0.47.
    const uint32_t start_alpha = static_cast<uint32_t>(static_cast<double>(a0) * 0.6);
    const D3DCOLOR start = (start_alpha << 24) | (colour & 0x00FFFFFFu);
    // The track takes red, green, blue and alpha as floats from 0 to 1, so the packed ARGB colour
    // is split in that order.
    const float to_colour[4] = {static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                                static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                                static_cast<float>(colour & 0xFF) / 255.0f, static_cast<float>(a0) / 255.0f};
    for (int i = 0; i < 30; ++i) {
        const float b = kTwoPi * u2();
        // The radius is drawn evenly, without a square root, so glows crowd toward the centre.
        const float r = u() * scale;
        const D3DXVECTOR3 p = position + D3DXVECTOR3(r * std::cos(b), 0.0f, r * std::sin(b));
        const float w = (0.2f + 0.2f * u()) * scale;
        CBillboard* glow = AddPiece(new CBillboard(0.7, quad(p, w, 2.0f * w, start), pass), "ball_02", {}, true);
        if (!glow) continue;
        set(glow, move_to(p + D3DXVECTOR3(0.0f, 3.0f * (2.0f + 0.5f * u()) * scale, 0.0f), EaseSquare));
        set(glow, {kTrackHalfSize, TrackLerp2, EaseLinear, {3.0f * w, 6.0f * w}});
        set(glow, {kTrackColour, TrackLerp4, EaseLinear, {to_colour[0], to_colour[1], to_colour[2], to_colour[3]}});
        set(glow, fade(0.1f, 0.7f));
        // Glows start 0.01 s apart, the last after 0.29 s. With a 0.7 s lifetime the fountain is
        // over 0.99 s after the delay.
        glow->elapsed = -(0.01 * i + delay);
    }
}

void SpawnPoisonCloud(const D3DXVECTOR3& position, float scale) {
    using namespace afflictions_detail;
    // Dividing by 3 suits the distances in CBatPoison's Update: bubbles start up to 6 units out,
    // which becomes 6 * scale / 3 = 2 * scale sideways.
    new CBatPoison(position, scale / 3.0f, 0.6f, 0xA032C832u, 0x7832C832u, 5);  // left to the table
    sounds({"ef072", "ef807z"});
}

void SpawnPoisonCloudBurst(const D3DXVECTOR3& position, float scale) {
    using namespace afflictions_detail;
    SpawnPoisonCloud(position, scale);
    SpawnBallFountain(position, 0x7832C832u, 0.6f * scale, 5, 0.0);
    sounds({"ef098"});
}

void SpawnPoisonCloudLarge(const D3DXVECTOR3& position, float scale) {
    using namespace afflictions_detail;
    // The fixed part evens out the sizes: scale 1 becomes 2.6, 5 stays 5 and 10 becomes 8. Cloud,
    // fountain and late smoke are all sized from k, not from scale.
    const float k = 0.6f * scale + 2.0f;
    SpawnPoisonCloud(position, k);
    SpawnBallFountain(position, 0x7832C832u, 0.6f * k, 5, 0.0);
    sounds({"ef098"});
    late_smoke(position + D3DXVECTOR3(0.0f, 0.25f * k, 0.0f), k, 0xA032C832u);
    sounds({"ef098"});  // asked again; the repeat guard turns it away
}

void SpawnPoisonStrike(const D3DXVECTOR3& position, float scale) {
    using namespace afflictions_detail;
    // One number serves as both the height of the hit above the position and the size of the
    // slash.
    const float c = 1.4f * scale;
    const D3DXVECTOR3 p = position + D3DXVECTOR3(0.0f, c, 0.0f);
    // The slash has to come first: the time it returns is passed on to both spark spawners, which
    // ties the sparks to it.
    const double t = SpawnSlashBurst(p, 0x8C64FA14u, c, 5.0f * kPi / 4.0f, 0xC864FA14u);
    SpawnBallSparks(p, 0x8C32C832u, 0.15f, 1.1f * c, 8, 0.6, t);
    SpawnHitSparksB(p, 0xF0145014u, 1.2f * c, 12, 0.5f, 0.8, t);
    sounds({"sb020", "sb023"});
    // The cloud goes to the unraised position with the plain scale and does not wait for t.
    SpawnPoisonCloudLarge(position, scale);
}

void SpawnDarkPoisonCloud(const D3DXVECTOR3& position, float scale) {
    using namespace afflictions_detail;
    // Two emitters run on the same spot, one black and one red. The last argument sets the pass of
    // the bubbles alone; SpawnPoisonSmoke is given no pass.
    new CBatPoison(position, scale / 3.0f, 0.6f, 0xA0000000u, 0x78000000u, 2);  // left to the table
    new CBatPoison(position, scale / 3.0f, 0.6f, 0xA0C83232u, 0x78C83232u, 5);
    sounds({"ef807z", "ef063", "ef064", "ef098", "ef103", "sb022", "sb023"});
}

CBillboard* SpawnSmokeBillow(const D3DXVECTOR3& position, D3DCOLOR colour, float size, float spread, int32_t pass,
                             double lifetime, double start) {
    using namespace afflictions_detail;
    const float w = (0.4f + 0.2f * u()) * size;
    const float q = kTwoPi * u();
    CBillboard* puff = AddPiece(new CBillboard(lifetime, quad(position, w, w, colour, q), pass), "smoke_00", {}, false);
    // Callers must expect null, as SpawnSmokeVortex does before it sets the delay.
    if (!puff) return nullptr;
    const float b = kTwoPi * u2();
    const float m = u() * spread;
    const D3DXVECTOR3 v(m * std::cos(b) * size, 0.0f, m * std::sin(b) * size);
    // g is negative, so the second sideways term works against the first and pulls the puff back
    // toward where it started.
    const float g = -1.3f - 0.3f * u();
    const auto l = static_cast<float>(lifetime);
    // Dividing the speed by the lifetime and the second term by its square makes the whole path
    // the same length for any lifetime: size / 0.6 over 0.6 s rises by size, as it would over 2 s.
    // The lifetime must therefore be above 0.
    const float l2 = l * l;
    set(puff, {kTrackPosition,
               TrackBallistic3,
               EaseLinear,
               {v.x / l, size / l, v.z / l},
               {g * v.x / l2, (5.0f + 3.0f * u()) * size / l2, g * v.z / l2}});
    set(puff, {kTrackHalfSize, TrackLerp2, EaseLinear, {2.4f * w, 2.4f * w}});
    set(puff, fade(0.2f, 0.6f));
    // Written as it comes, so a wait is passed as a negative start, the opposite sign of
    // AddPiece's delay.
    puff->elapsed = start;
    return puff;
}

void SpawnSmokeVortex(const D3DXVECTOR3& position, float scale, float radius, float sweep, double delay) {
    using namespace afflictions_detail;
    // The spiral is laid out flat in the xz plane and then turned so that its normal lies along
    // the view. The view is read once, so the spiral does not follow a camera that moves later.
    const D3DXMATRIX m = turn_up_onto(view_direction());
    const float s3 = scale / 3.0f;
    for (int i = 0; i < 200; ++i) {
        const float f = static_cast<float>(i) / 200.0f;
        const float t = f * sweep;
        // The radius shrinks evenly as the angle grows: step 0 lies at the full radius, and step
        // 100 at half of it after half the sweep.
        const D3DXVECTOR3 p(radius * (1.0f - f) * std::sin(t), 0.0f, radius * (1.0f - f) * std::cos(t));
        D3DXVECTOR3 w;
        D3DXVec3TransformCoord(&w, &p, &m);
        const float g = s3 * dunvel::random_float_range(0.8f, 1.2f);
        // Opposite points w and -w give the spiral two arms. Both arms have a black puff on pass 2
        // and a purple one, 1.2 times larger, on pass 5, which makes 800 puffs over the 200 steps.
        const struct {
            D3DXVECTOR3 at;
            D3DCOLOR colour;
            float size;
            int32_t pass;
        } billows[] = {{position + w, 0xC8000000u, g, 2},
                       {position - w, 0xC8000000u, g, 2},
                       {position + w, 0x78643296u, 1.2f * g, 5},
                       {position - w, 0x78643296u, 1.2f * g, 5}};
        for (const auto& b : billows) {
            if (CBillboard* puff = SpawnSmokeBillow(b.at, b.colour, b.size, 5.0f, b.pass, 0.6, 0.0))
                puff->elapsed = -delay * f;
        }
    }
    // Both clouds wait out the full delay and so begin just as the innermost puffs do.
    auto* dark = new CBatPoison(position, s3, 0.6f, 0xA0000000u, 0x78000000u, 2);
    dark->elapsed = -delay;
    auto* purple = new CBatPoison(position, s3, 0.6f, 0xA0643296u, 0x78643296u, 5);
    purple->elapsed = -delay;
}

// ---- blindness, failed item, whirlwind ----

void SpawnBubblesAndSmoke(const D3DXVECTOR3& position, D3DCOLOR colour, float scale, int32_t bubbles) {
    using namespace afflictions_detail;
    // With 0 bubbles the loop does not run, so the division by the count is not reached; CBatBlind
    // relies on this to get the smoke alone.
    for (int32_t i = 0; i < bubbles; ++i) {
        const float f = static_cast<float>(i) / static_cast<float>(bubbles);
        const float b = kTwoPi * u2();
        // The square root spreads the bubbles evenly over the disc: a quarter of the way through,
        // the distance is 2, half of the full 4. As later bubbles also start later, the patch
        // grows outward.
        const float d = 4.0f * std::sqrt(f);
        const D3DXVECTOR3 o = D3DXVECTOR3(d * std::cos(b), 2.5f * u(), d * std::sin(b)) * (scale / 3.0f);
        const float w = (0.15f + 0.1f * u()) * scale / 3.0f;
        CBillboard* piece = AddPiece(bubble(position + o, w, colour, 5), "bubble_00", {}, false);
        if (!piece) continue;
        set(piece, move_to(position + o + D3DXVECTOR3(0.0f, (1.5f + u()) * scale / 6.0f, 0.0f), EaseLinear));
        set(piece, fade(0.1f, 0.7f));
        // Bubbles follow one another by 0.02 s, so the last of 60 appears after 1.18 s.
        piece->elapsed = -0.02 * i;
    }
    static_cast<void>(SpawnSmokePuff(position, colour, scale, nullptr, 0.0));  // always true
    // These emitters climb from 0.15 to 0.25 of the scale while their size grows from 0.6 to 1
    // times it.
    late_smoke(position + D3DXVECTOR3(0.0f, 0.15f * scale, 0.0f), 0.6f * scale, colour);
    late_smoke(position + D3DXVECTOR3(0.0f, 0.2f * scale, 0.0f), 0.8f * scale, colour);
    late_smoke(position + D3DXVECTOR3(0.0f, 0.25f * scale, 0.0f), scale, colour);
    late_smoke(position + D3DXVECTOR3(0.0f, 0.25f * scale, 0.0f), scale, colour);
}

void SpawnBubbleCloud(const D3DXVECTOR3& position, float scale) {
    using namespace afflictions_detail;
    SpawnBubblesAndSmoke(position, 0xA032C832u, scale, 60);
    sounds({"ef072", "ef807z", "ef098", "ef077b"});
}

bool CBatBlind::Update(double dt) {
    using namespace afflictions_detail;
    // The first run bursts at once, without waiting for a tick. After that a frame makes at most
    // one burst, even when it crosses several ticks, so slow frames stretch the effect but do not
    // drop bursts.
    if (bursts != 0 && TicksCrossed(elapsed, dt, 0.1) == 0) return true;
    SpawnBubblesAndSmoke(position, colour, scale, 0);
    return ++bursts < kBursts;
}

CBatFailItem::CBatFailItem(const D3DXVECTOR3& position, float size_scale, float height_factor,
                           D3DCOLOR smoke_colour, D3DCOLOR second_colour)
    : position(position),
      size_scale(size_scale),
      height_factor(height_factor),
      smoke_colour(smoke_colour),
      second_colour(second_colour) {}

bool CBatFailItem::Update(double dt) {
    using namespace afflictions_detail;
    // Asked for in Update and not in the constructor, so the sounds take on the effect's layer and
    // volume and come after a start delay.
    if (crossed(elapsed, dt, 0.01)) sounds({"ef072", "ef103", "ef098"});
    // One smoke trio per 0.02 s makes about 60 over the 1.2 s life.
    for (int n = TicksCrossed(elapsed, dt, 0.02); n > 0; --n)
        SpawnPoisonSmoke(position, size_scale, height_factor, smoke_colour);
    return !Reached(elapsed, 1.2);
}

bool SpawnWhirlWisp(const D3DXVECTOR3& position, float start_size, float end_size, float orbit_radius,
                    float start_azimuth, double lifetime, double delay) {
    using namespace afflictions_detail;
    const float q = kTwoPi * u();
    dunvel::xor128_engine& state = dunvel::xor128_global();
    // Two random bits mirror the texture: x = 1 and y = 0 give the corners (1, 0) and (0, 1),
    // which flips it sideways. With the random turn, repeated wisps look less alike.
    const auto x = static_cast<float>(state.next() & 1u);
    const auto y = static_cast<float>(state.next() & 1u);
    const float uv[4] = {x, y, 1.0f - x, 1.0f - y};
    auto* wisp = new CPrimitive(quad(position, start_size, start_size, 0x50C86432u, q, uv), 5, false, kUp, lifetime);
    CBillboard* taken = AddPiece(wisp, "wind_00", {}, true);
    if (!taken) return false;
    // Both angles grow with the lifetime, which keeps the speeds fixed at four orbits and one own
    // turn a second. A wisp of 1.2 s makes 4.8 orbits.
    const auto l = static_cast<float>(lifetime);
    set(taken, {kTrackPosition,
                TrackOrbit3,
                EaseLinear,
                {start_azimuth, 0.0f, orbit_radius},
                {start_azimuth + 4.0f * kTwoPi * l, 0.0f, orbit_radius}});
    set(taken, {kTrackHalfSize, TrackLerp2, EaseSquare, {end_size, end_size}});
    set(taken, {kTrackRotation, TrackLerp1, EaseLinear, {q + kTwoPi * l}});
    set(taken, fade(0.2f, 0.8f));
    taken->colour = 0x00C86432u;  // unseen until its first update
    taken->elapsed = -delay;
    return true;
}

// Makes 60 pairs of wisps, one climbing the column with f and its twin mirrored from the top, so
// the largest wisps sit at both ends.
void SpawnWhirlwindColumn(const D3DXVECTOR3& position, float scale, float height, double delay) {
    using namespace afflictions_detail;
    for (int i = 0; i < 60; ++i) {
        const float f = static_cast<float>(i) / 60.0f;
        // The size grows with f from 0, so the first pair is invisible and the last is the
        // largest.
        const float w = (1.1f + 0.3f * u()) * scale * f;
        // The orbit bulges in the middle: close to 0 at the ends and scale / 5 at f = 0.5.
        const float r = std::sin(kPi * f) * scale / 5.0f;
        // Starting angles wind twice around the axis over the 60 steps.
        const float a0 = 2.0f * kTwoPi * f;
        const double l = 1.2 + 0.3 * u();
        static_cast<void>(SpawnWhirlWisp(position + D3DXVECTOR3(0.0f, f * height, 0.0f), w, w, r, a0, l, delay));
        static_cast<void>(
            SpawnWhirlWisp(position + D3DXVECTOR3(0.0f, (1.0f - f) * height, 0.0f), w, w, r, a0, l, delay));
    }
    sounds({"ef073", "ef810", "ef098"}, delay);
}

// ---- stat-down streaks ----

CDowner::CDowner(const D3DXVECTOR3& position, float height_unit, float spread_unit, D3DCOLOR colour)
    : position(position), height_unit(height_unit), spread_unit(spread_unit), colour(colour) {
    using namespace afflictions_detail;
    // Runs on construction, so the sounds are asked for at once and not at the first streak.
    sounds({"ef064", "ef098"});
}

// Affects later streaks only; those already falling keep the start and end worked out when they
// were made.
void CDowner::SetPosition(const float* xyz) { position = D3DXVECTOR3(xyz[0], xyz[1], xyz[2]); }

bool CDowner::Update(double dt) {
    using namespace afflictions_detail;
    const float a = height_unit, b = spread_unit;
    for (int n = TicksCrossed(elapsed, dt, 0.015); n > 0; --n) {
        const float w = (0.4f + 0.4f * u()) * b;
        const float k = 0.3f + 0.7f * u();
        const float t = kTwoPi * u2();
        const float r = k * b;
        // With a height unit of 3, streaks start 9 to 10.5 above the position and end 3 to 4.5
        // below it, drawing in to three quarters of their starting radius.
        const D3DXVECTOR3 start = position + D3DXVECTOR3(r * std::cos(t), (3.0f + 0.5f * u()) * a, r * std::sin(t));
        auto* streak = new CPrimitive(quad(start, 0.4f * w, 2.0f * w, colour), 2, false, kUp, 0.8);
        if (CBillboard* taken = AddPiece(streak, "ball_02", {}, true)) {
            const D3DXVECTOR3 end =
                position + D3DXVECTOR3(0.75f * r * std::cos(t), -(1.0f + 0.5f * u()) * a, 0.75f * r * std::sin(t));
            set(taken, move_to(end, EaseLinear));
            set(taken, fade(0.2f, 0.8f));
            // The cast holds because AddPiece returns the very piece it was given, made as a
            // CPrimitive just above.
            auto* quad_piece = static_cast<CPrimitive*>(taken);
            const D3DXVECTOR3 way = end - start;
            // The axis is turned from straight up to the line of the fall, so the narrow quad, 0.4
            // w by 2 w, follows its own slanted path.
            D3DXVec3Normalize(&quad_piece->axis, &way);
            quad_piece->up_axis = 1;
            quad_piece->camera_facing = 1;
        }
        // The effect ends by count, not by time, and refused streaks count too, so it ends even
        // when nothing is accepted. Ticks left in this frame are dropped.
        if (++streaks >= kStreaks) return false;
    }
    return true;
}

void SpawnStatDownRed(const D3DXVECTOR3& position, float scale) {
    using namespace afflictions_detail;
    new CDowner(position, 3.0f, scale + 1.0f, 0xC8C83232u);  // left to the table
}

void SpawnStatDownOrange(const D3DXVECTOR3& position, float scale) {
    using namespace afflictions_detail;
    new CDowner(position, 3.0f, scale + 1.0f, 0xC8C86432u);  // left to the table
}

void SpawnCrossFall(const D3DXVECTOR3& position, float scale) {
    using namespace afflictions_detail;
    const float s = scale;
    for (int i = 0; i < 40; ++i) {
        const float f = static_cast<float>(i) / 40.0f;
        const float t = kTwoPi * u2();
        // The square root of an even draw spreads the crosses evenly over a disc of radius 1.3 s.
        const float r = 1.3f * s * std::sqrt(u());
        const D3DXVECTOR3 base = position + D3DXVECTOR3(r * std::cos(t), 0.0f, r * std::sin(t));
        // The crosses have no position track; the fall comes from later ones appearing lower. The
        // band runs from 0.8 to 1.2 for the first cross and from about 0.12 to 0.52 for the last.
        const float band = (0.4f * u() - 0.2f) + (1.0f - 0.7f * f);
        const float y = band * (3.2f + 0.8f * u()) * s;
        const float w = (0.15f + 0.15f * u()) * s;
        auto* cross = new CBillboard(0.3, quad(base + D3DXVECTOR3(0.0f, y, 0.0f), w, w, 0xB46464C8u, kPi / 4.0f), 5);
        // The crosses appear 0.02 s apart, the last after 0.78 s, and live 0.3 s, so the shower is
        // over after 1.08 s.
        if (CBillboard* taken = AddPiece(cross, "cross_01", {fade(0.4f, 0.6f)}, false)) taken->elapsed = -0.02 * i;
    }
    // The streaks have the same blue as the crosses with a higher alpha, and start without waiting
    // for them.
    new CDowner(position, 3.0f, s + 1.0f, 0xC86464C8u);  // left to the table
}

}  // namespace efEffect
