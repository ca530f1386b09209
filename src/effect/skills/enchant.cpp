/*
 * Builds the sparks, flashes, rays and rings of the enchant, aria and combo effects out of
 * short-lived textured pieces. Free functions set up a piece or a burst and hand it over at once,
 * so nothing here follows or deletes a piece afterwards. The three effect classes hold position,
 * size and colours, and their Update asks TicksCrossed how many periods the frame passed, then
 * spawns that many pieces. A piece moves and fades by its own tracks and so can outlive its
 * emitter. Sparks given a black colour share one running palette index across all callers.
 */
#include "effect/skills/enchant.h"

#include "effect/easing.h"
#include "effect/effect_int.h"
#include "effect/effect_sound.h"
#include "effect/skills/makers.h"
#include "effect/skills/smoke.h"
#include "effect/skills/spawners.h"
#include "effect/tracks.h"
#include "engine/xorshift.h"

#include <algorithm>
#include <cmath>

namespace efEffect {
namespace enchant_detail {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kWhole[4] = {0.0f, 0.0f, 1.0f, 1.0f};

BillboardParam quad(const D3DXVECTOR3& at, float w, float h, D3DCOLOR colour, float rotation = 0.0f) {
    BillboardParam param;
    SetBillboardParam(&param, at, D3DXVECTOR2(w, h), colour, kWhole, rotation);
    return param;
}

D3DXVECTOR3 unit(const D3DXVECTOR3& v) {
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

// The colour's RGB with the alpha f (0 .. 1), rounded and held to a byte.
D3DCOLOR with_alpha(D3DCOLOR colour, float f) {
    // Adding 0.5 makes the cast round to nearest: f = 0.25 gives 63.75 + 0.5 = 64.25, so 64. The
    // clamp keeps an f outside 0 .. 1 from spilling past the alpha byte in the shift.
    const float a = std::clamp(f * 255.0f + 0.5f, 0.0f, 255.0f);
    return (static_cast<D3DCOLOR>(a) << 24) | (colour & 0x00FFFFFFu);
}

// Plain RGB with a zero alpha byte, so a user must put in an alpha of its own.
constexpr D3DCOLOR kPalette[7] = {0xC83232u, 0xC86432u, 0x969632u, 0x32C832u, 0x5FBEFFu, 0x3232C8u, 0x643296u};

}  // namespace enchant_detail

namespace ed = enchant_detail;

// Rises as a square root to 1 at t = 0.15, holds until 0.6, then falls straight to 0 at t = 1. So
// t = 0.0375 gives sqrt(0.25) = 0.5, and t = 0.8 gives 0.5 on the way down. Nothing is clamped: t
// must lie in 0 .. 1. As it ends at 0, a size track eased by it returns to its starting size.
float EaseFlashEnvelope(double t) {
    if (t < 0.15) return static_cast<float>(std::sqrt(t / 0.15));
    if (t < 0.6) return 1.0f;
    return static_cast<float>(1.0 - (t - 0.6) / 0.4);
}

// Answers a reference to a static, so a caller advances the index in place and the next spark,
// from whichever effect, carries on from there.
int& EnchantPaletteIndex() {
    static int index = 0;
    return index;
}

// The second modulo brings negative indices into range: -1 % 7 is -1 in C++, plus 7 is 6, the last
// entry.
D3DCOLOR EnchantPaletteColour(int index) { return ed::kPalette[((index % 7) + 7) % 7]; }

// Throws one spark outwards and upwards from a random spot around the position. `radius` sets
// where it starts and how far it flies, `size` only how large it is drawn. The angle and k are
// drawn once and used for both start and apex, so seen from above the path is a straight line away
// from the centre.
void SpawnEnchantSpark(const D3DXVECTOR3& position, D3DCOLOR colour, float radius, float size) {
    const float sz = (0.4f + 0.4f * RandomUnit()) * size;
    const float k = 0.5f + 0.3f * RandomUnit();
    const float a = RandomUnit() * ed::kTwoPi;
    const float d = k * radius;
    const D3DXVECTOR3 start(position.x + d * std::cos(a), position.y + 0.5f * RandomUnit() * radius,
                            position.z + d * std::sin(a));
    // A colour with black RGB means "take the next palette colour". The caller's alpha is kept,
    // and the index moves on only for such sparks.
    if ((colour & 0x00FFFFFFu) == 0) {
        int& index = EnchantPaletteIndex();
        colour = (colour & 0xFF000000u) | EnchantPaletteColour(index);
        index = (index + 1) % 7;
    }
    const float far = 1.25f * k * radius;
    const D3DXVECTOR3 apex(position.x + far * std::cos(a), position.y + (1.0f + 0.5f * RandomUnit()) * radius,
                           position.z + far * std::sin(a));
    // The flight goes 80 % beyond the apex. With radius 10 and k = 0.6 the spark starts 6 from the
    // axis, has its apex at 7.5 and ends at 7.5 + 0.8 × 1.5 = 8.7.
    const D3DXVECTOR3 end = apex + 0.8f * (apex - start);
    auto* spark = new CPrimitive(ed::quad(start, 0.8f * sz, 2.0f * sz, colour), 5, true, ed::unit(end - start), 0.4);
    spark->camera_facing = 1;
    static_cast<void>(AddPiece(spark, "ball_02",
                               {{kTrackPosition, TrackLerp3, EaseLinear, {end.x, end.y, end.z}},
                                {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.3f}, {0.7f}}},
                               true));  // the batcher owns it
}

void SpawnEnchantFlash(const D3DXVECTOR3& position, D3DCOLOR colour, float size) {
    const float s = size;
    // The alpha byte is divided as an integer before it is shifted back, so no remainder leaks
    // into red. Alpha 200 gives 66 here and 100 for white_half, which drops the caller's RGB for
    // white.
    const D3DCOLOR third = ((colour >> 24) / 3u << 24) | (colour & 0x00FFFFFFu);
    const D3DCOLOR white_half = ((colour >> 24) / 2u << 24) | 0x00FFFFFFu;
    // One row per piece: `from` is the starting size on both axes, to_w and to_h the size at the
    // peak, `in` and `out` the two arguments of the fade track.
    struct Piece {
        const char* texture;
        float from, to_w, to_h, rotation;
        D3DCOLOR colour;
        double life;
        float in, out;
        double delay;
    };
    const Piece pieces[] = {
        {"cross_01", 0.0f, 1.2f * s, 1.2f * s, ed::kPi / 4.0f, colour, 1.0, 0.1f, 0.6f, 0.0},
        {"shine_00", 0.0f, 0.3f * s, s, ed::kPi / 4.0f, colour, 1.0, 0.1f, 0.6f, 0.0},
        {"shine_00", 0.0f, 0.3f * s, s, -ed::kPi / 4.0f, colour, 1.0, 0.1f, 0.6f, 0.0},
        {"circle_01", 0.2f * s, 0.3f * s, 0.3f * s, 0.0f, third, 1.0, 0.1f, 0.6f, 0.0},
        {"ring00", 0.8f * s, 0.9f * s, 0.9f * s, 0.0f, white_half, 0.9, 0.3f, 0.6f, 0.05},
    };
    // Sizes follow EaseFlashEnvelope, so a piece swells from `from` to its full size, holds it and
    // shrinks back while the alpha track fades it.
    for (const Piece& p : pieces)
        static_cast<void>(AddPiece(new CBillboard(p.life, ed::quad(position, p.from, p.from, p.colour, p.rotation), 5),
                                   p.texture,
                                   {{kTrackHalfSize, TrackLerp2, EaseFlashEnvelope, {p.to_w, p.to_h}},
                                    {kTrackAlpha, TrackFadeInOut, EaseLinear, {p.in}, {p.out}}},
                                   false, p.delay));  // the batcher owns it
    PlaySE("ef906", 100, 0.0);
}

// The alpha differs by variant and is part of the answer; a variant outside 1 .. 6 gets white at
// alpha 0xC8.
D3DCOLOR EnchantChargeColour(int32_t variant) {
    switch (variant) {
        case 1: return 0x64C85050u;
        case 2: return 0x646464C8u;
        case 3: return 0x5064FA14u;
        case 4: return 0x64969632u;
        case 5: return 0x78643296u;
        case 6: return 0x64C86432u;
        default: return 0xC8FFFFFFu;
    }
}

// Lays three pairs of rings, a large and a small one each, and three CConcentrate effects: two in
// white and one in the variant's colour.
void SpawnEnchantCharge(const D3DXVECTOR3& position, int32_t variant) {
    const D3DCOLOR k = EnchantChargeColour(variant);
    for (int i = 0; i < 3; ++i) {
        for (const float size : {26.6f, 13.3f}) {
            // A negative age delays a pair: the second starts at -0.06 s and the third at -0.12 s,
            // so they reach age 0 that much later than the first. CreateBillboard may answer null,
            // hence the test before the age is set.
            if (CBillboard* ring = CreateBillboard("circle_04", position, 0.4, size, k, 5); ring && i > 0)
                ring->elapsed = -0.06 * i;
        }
    }
    // Widened from float on purpose of value: 0.15f is about 0.150000006 as a double, so plain
    // double literals would pass slightly different numbers.
    const double duration = static_cast<double>(0.15f), step = static_cast<double>(0.005f);
    for (const D3DCOLOR colour : {0x78FFFFFFu, 0x78FFFFFFu, k})
        new CConcentrate(position, colour, 5, duration, step, 63.0f, 0.2f);  // the table owns it
    PlaySE("ef906", 88, 0.0);
    PlaySE("ef802", 100, 0.0);
}

// ---- CEffectEnchant ----

CEffectEnchant::CEffectEnchant(const D3DXVECTOR3& position, D3DCOLOR colour, float size)
    : CSkillEffect(5, 0.0, 0), position(position), size(size), colour(colour) {}

void CEffectEnchant::SetPosition(const float* xyz) { position = D3DXVECTOR3(xyz[0], xyz[1], xyz[2]); }

// Makes one spark per 0.05 s passed, so a frame of 0.1 s makes two. It never ends by itself, as
// the answer is true whatever the age.
bool CEffectEnchant::Update(double dt) {
    for (int n = TicksCrossed(elapsed, dt, 0.05); n > 0; --n) SpawnEnchantSpark(position, colour, size, size);
    return true;
}

// ---- CAria ----

CAria::CAria(const D3DXVECTOR3& position, int32_t, D3DCOLOR a, D3DCOLOR b, D3DCOLOR f, double duration, float size)
    : CSkillEffect(kPassNone),
      duration(duration),
      position(position.x, position.y, position.z - 1.0f),
      ring_size(0.75f * size),
      colour_a(a),
      colour_b(b),
      colour_f(f) {
    PlaySE("ef805", 100, 0.0);
}

// Takes the point as given; the shift of -1 in z that the constructor applies is not repeated
// here.
void CAria::SetPosition(const float* xyz) { position = D3DXVECTOR3(xyz[0], xyz[1], xyz[2]); }

// Throws one flick at a random angle. Only the RGB of `colour` counts, since the alpha is drawn
// afresh and scaled by the master alpha.
void CAria::Ray(D3DCOLOR colour, float length, float width) {
    const double life = 0.5 + 0.1 * EffectRandom();
    // The draw is 160 .. 254 before scaling. With a master alpha of 128 it becomes 80 .. 127, by
    // integer division.
    const auto a = static_cast<uint32_t>((dunvel::xor128_global().next() % 95u + 160u) * static_cast<uint32_t>(alpha) /
                                         255u);
    const float anchor = 1.8f + 0.6000001f * RandomUnit();
    const float rotation = RandomUnit() * ed::kTwoPi;
    SpawnSparkFlick(position, (std::min(a, 255u) << 24) | (colour & 0x00FFFFFFu), width, length, rotation, anchor,
                    life);
}

// Rays fall due through the whole life, rings only between 0.3 s and 0.1 s before the end. With a
// duration of 1.2 that is 0.3 .. 1.1; with 0.4 or less no ring appears. A ring lives 0.6 s, so the
// last ones are still fading after the aria has ended.
bool CAria::Update(double dt) {
    const double t = elapsed;
    // Clamped so that the shift by 24 below keeps the whole value in the alpha byte.
    const D3DCOLOR a = std::clamp(alpha, 0, 255);
    if (circles && t > 0.3 && t < duration - 0.1) {
        const float to = 2.4f * ring_size * scale;
        for (int n = TicksCrossed(t, dt, 0.2); n > 0; --n)
            static_cast<void>(AddPiece(new CBillboard(0.6, ed::quad(position, 0.0f, 0.0f, (a << 24) | (colour_a & 0xFFFFFFu)), 5),
                                       "circle_17",
                                       {{kTrackHalfSize, TrackLerp2, EaseSquare, {to, to}},
                                        {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.7f}}},
                                       false));  // the batcher owns it
    }
    // Each tick throws three rays: a long, thin one in colour A and a shorter, wider one in each
    // of colours B and F. Width is a share of the length, so the proportions hold at any scale.
    for (int n = TicksCrossed(t, dt, 0.03); n > 0; --n) {
        const float d = scale * ring_size * (3.0f + RandomUnit());
        Ray(colour_a, d, (0.005f + 0.005f * RandomUnit()) * d);
        for (const D3DCOLOR colour : {colour_b, colour_f}) {
            const float d2 = scale * ring_size * (1.6f + 0.9999999f * RandomUnit());
            Ray(colour, d2, (0.05f + 0.05f * RandomUnit()) * d2);
        }
    }
    return t < duration;
}

void AriaColours(int32_t variant, D3DCOLOR* a, D3DCOLOR* b, D3DCOLOR* f) {
    static constexpr D3DCOLOR kSets[7][3] = {
        {0xFF6446u, 0xC83232u, 0xC86432u}, {0x6464C8u, 0x3232C8u, 0x643296u}, {0x64F064u, 0x64F064u, 0x32C832u},
        {0x969632u, 0xC89664u, 0x3C3C14u}, {0xC86496u, 0x643296u, 0x28143Cu}, {0xC86432u, 0x502814u, 0x502814u},
        {0x5FBEFFu, 0x6464C8u, 0x3232C8u}};
    // Rows are for variants 1 .. 7; any other number makes all three colours white. None of these
    // values carries an alpha, as CAria puts in its own.
    if (variant >= 1 && variant <= 7) {
        *a = kSets[variant - 1][0];
        *b = kSets[variant - 1][1];
        *f = kSets[variant - 1][2];
    } else {
        *a = *b = *f = 0xFFFFFFu;
    }
}

CAria* CreateAria(const D3DXVECTOR3& position, int32_t variant, float size, double duration) {
    D3DCOLOR a, b, f;
    AriaColours(variant, &a, &b, &f);
    return new CAria(position, 0, a, b, f, duration, size);
}

CAria* CreateAriaFromParam(const EffectParam& record) {
    // A NaN fails the comparison below as well, so it too becomes variant 0 and draws white.
    const float value = record.value.AsFloat();
    // A variant beyond the int range is no variant: white.
    const int32_t variant = std::fabs(value) < 1e9f ? effect_int(value) : 0;
    const float seconds = record.value2.AsFloat();
    // Exactly zero seconds stands for the default of 1.2.
    return CreateAria(record.position, variant, record.scale.x, seconds == 0.0f ? 1.2 : static_cast<double>(seconds));
}

// ---- the combo flash ----

CPrimitive* SpawnFlatCircle(const D3DXVECTOR3& position, double life, float start_size, float end_size,
                            D3DCOLOR colour, int32_t pass) {
    // The upward normal lays the circle flat on the ground plane. It grows evenly from start_size
    // to end_size over its life.
    return static_cast<CPrimitive*>(
        AddPiece(new CPrimitive(ed::quad(position, start_size, start_size, colour), pass, false,
                                D3DXVECTOR3(0.0f, 1.0f, 0.0f), life),
                 "circle_18",
                 {{kTrackHalfSize, TrackLerp2, EaseLinear, {end_size, end_size}},
                  {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.7f}}},
                 true));
}

// The lift of 0.3 is fixed and does not grow with `size`. Any nonzero `sound` turns the opening
// sound on.
CCombo::CCombo(const D3DXVECTOR3& position, D3DCOLOR colour_a, D3DCOLOR colour_b, int32_t sound, int32_t pass,
               float size)
    : CSkillEffect(kPassNone),
      centre(position.x, position.y + 0.3f, position.z),
      size(size),
      colour_a(colour_a),
      colour_b(colour_b),
      piece_pass(pass),
      sound(sound != 0) {}

// Throws one streak from a circle around the centre, upwards and slightly outwards. With size 10
// and k = 0.8 it starts 8 from the axis and ends 10 from it, at least 20 higher. The alpha of
// colour B is replaced by a random one.
void CCombo::Streak() {
    const double life = (0.4 + 0.2 * EffectRandom()) * unit;
    const float w = (0.02f + 0.04f * RandomUnit()) * size;
    const float h = (0.8f + 0.8f * RandomUnit()) * size;
    const float k = 0.7f + 0.2f * RandomUnit();
    const float a = RandomUnit() * ed::kTwoPi;
    const D3DXVECTOR3 start = centre + k * size * D3DXVECTOR3(std::cos(a), 0.0f, std::sin(a));
    const D3DCOLOR colour = ed::with_alpha(colour_b, 0.6f + 0.4f * RandomUnit());
    const D3DXVECTOR3 end(centre.x + 1.25f * k * size * std::cos(a), centre.y + (2.0f + RandomUnit()) * size,
                          centre.z + 1.25f * k * size * std::sin(a));
    // Inside this class a bare `unit` is the member that scales lives, so the normalising function
    // needs its `ed::`.
    auto* streak = new CPrimitive(ed::quad(start, w, h, colour), piece_pass, true, ed::unit(end - start), life);
    streak->camera_facing = 1;
    static_cast<void>(AddPiece(streak, "effect06",
                               {{kTrackPosition, TrackLerp3, EaseLinear, {end.x, end.y, end.z}},
                                {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.8f}}},
                               true));  // the batcher owns it
}

namespace {
// A widening band that flattens into a ring; null when its mesh fails.
CEffectModel* band(const D3DXVECTOR3& centre, double life, int32_t pass, const D3DXVECTOR3& scale,
                   const D3DXVECTOR3& to, D3DCOLOR colour, float u_repeat, UINT segments, float top) {
    // The random turn keeps successive bands from showing the texture at the same angle; the
    // rotation track then adds π/20, or 9 degrees.
    const float turn = RandomUnit() * ed::kTwoPi;
    ModelParam param{};
    param.position = centre;
    param.scale = scale;
    param.rotation = turn;
    param.colour_a = param.colour_b = colour;
    param.uv[2] = u_repeat;
    param.uv[3] = 1.0f;
    CEffectModel* model = AddModelPiece(life, param, pass, "effect09",
                                        [segments, top](C3DModel& m) { return m.CreateCylinder(segments, top, 1.0f); });
    if (!model) return nullptr;
    // Only colour_a loses its alpha while colour_b keeps it, so the two differ in alpha alone. The
    // model holds colour_a twice, in its param and in its own field, and both are changed
    // together.
    model->param.colour_a &= 0x00FFFFFFu;
    model->colour_a &= 0x00FFFFFFu;
    SetTrack(model->scale_track, {kTrackPosition, TrackLerp3, EaseLinear, {to.x, to.y, to.z}});
    SetTrack(model->rotation_track, {kTrackRotation, TrackLerp1, EaseLinear, {turn + ed::kPi / 20.0f}});
    SetTrack(model->alpha_track, {kTrackAlpha, TrackFadeInOut, EaseSquare, {0.2f}, {0.6f}});
    model->cull = 0;
    return model;
}
}  // namespace

void CCombo::Cone() {
    static_cast<void>(CreatePrimitive("circle_18", centre, unit, 1.6f * size, colour_a, piece_pass));  // the batcher owns it
    const float s = size;
    // The band's height runs from 4 × size to 0 while its radius widens from 0.7 to 1 × size. Its
    // alpha is 0.8 of colour A's: 200 becomes 160. A null band is simply dropped, leaving the
    // circle alone.
    static_cast<void>(band(centre, unit, piece_pass, D3DXVECTOR3(0.7f * s, 4.0f * s, 0.7f * s), D3DXVECTOR3(s, 0.0f, s),
                           ed::with_alpha(colour_a, 0.8f * static_cast<float>(colour_a >> 24) / 255.0f), 3.0f, 12,
                           1.5f));  // the table owns it
}

void CCombo::Pulse() {
    const float s = size;
    static_cast<void>(SpawnFlatCircle(centre, unit, 1.248f * s, 4.16f * s, colour_b, piece_pass));  // the batcher owns it
    // Unlike the cone's band, this one keeps some height, ending at 0.5 × size. Its alpha is 0.625
    // of colour B's: 200 becomes 125.
    static_cast<void>(band(centre, unit, piece_pass, D3DXVECTOR3(0.78f * s, 2.0f * s, 0.78f * s),
                           D3DXVECTOR3(2.6f * s, 0.5f * s, 2.6f * s),
                           ed::with_alpha(colour_b, 0.625f * static_cast<float>(colour_b >> 24) / 255.0f), 4.0f, 24,
                           1.3f));  // the table owns it
}

// The number of cones ends the effect, not a duration: the fourth makes the answer false. `unit`
// stretches the lives of the pieces but not the periods here.
bool CCombo::Update(double dt) {
    const double t = elapsed;
    // The glow and the sound belong to the first Update, not the constructor, so fields set in
    // between still count.
    if (!started) {
        started = true;
        // The glow is opaque whatever colour A's alpha: the fade is its only envelope.
        static_cast<void>(AddPiece(new CPrimitive(ed::quad(centre, 2.0f * size, 2.0f * size, ed::with_alpha(colour_a, 1.0f)),
                                                  piece_pass, false, D3DXVECTOR3(0.0f, 1.0f, 0.0f), 2.0 * unit),
                                   "circle_02", {{kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.7f}}},
                                   true));  // the batcher owns it
        if (sound) PlaySE("ef802", 100, 0.0);
    }
    // Streaks have no cap, so a frame of 1 s throws about 50 at once.
    for (int n = TicksCrossed(t, dt, 0.02); n > 0; --n) Streak();
    // The cap is tested for every tick, so a long frame that passes ten periods still makes no
    // more than four cones in all. The pulses below stop at three in the same way.
    for (int n = TicksCrossed(t, dt, 0.1); n > 0 && cones < 4; --n) {
        Cone();
        ++cones;
    }
    for (int n = TicksCrossed(t, dt, 0.07); n > 0 && pulses < 3; --n) {
        Pulse();
        ++pulses;
    }
    return cones < 4;
}

}  // namespace efEffect
