/*
 * Builds hits, slashes, blood and smoke out of short-lived textured quads. A spawner fills a
 * BillboardParam through quad(), lists the tracks that animate it over its lifetime, and hands the
 * new piece to AddPiece, which returns null when it refuses one. The composites stack the smaller
 * spawners with fixed colours and proportions, while the colour functions look up a row by type.
 * Sizes, directions and lifetimes are drawn at random in many places, so two calls with equal
 * arguments differ. After AddPiece, work through the pointer it returns and not the one passed in.
 */
#include "effect/skills/spawners.h"

#include "effect/easing.h"
#include "effect/effect_int.h"
#include "effect/effect_sound.h"
#include "effect/skill_effect.h"
#include "effect/skills/makers.h"
#include "effect/tracks.h"

#include "engine/graphic_services.h"
#include "engine/xorshift.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace efEffect {
namespace spawners_detail {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};

float r(float a, float b) { return dunvel::random_float_range(a, b); }
// The double counterpart of r, used for lifetimes.
double e(double a, double b) { return a + EffectRandom() * (b - a); }

// A direction from two angles drawn in [0, 2π).
D3DXVECTOR3 random_direction() {
    // Named locals fix the order of the two draws; written as call arguments, their order would be
    // left open by C++.
    const float azimuth = r(0.0f, kTwoPi);
    const float elevation = r(0.0f, kTwoPi);
    return SphericalDirection(azimuth, elevation);
}

// Width comes before height here, though some spawners below take height or length first. The
// default uv covers the whole texture.
BillboardParam quad(const D3DXVECTOR3& p, float w, float h, D3DCOLOR colour, float rotation = 0.0f,
                    const float* uv = kWholeUV) {
    BillboardParam param;
    SetBillboardParam(&param, p, D3DXVECTOR2(w, h), colour, uv, rotation);
    return param;
}

// Both numbers are shares of the lifetime; the callers here keep a below b and within 0 to 1.
PieceTrack fade(float a, float b) { return {kTrackAlpha, TrackFadeInOut, EaseLinear, {a}, {b}}; }
// Names the end size alone; the start is the size given to quad(). The same holds for move_to and
// colour_to with position and colour.
PieceTrack size_to(float w, float h, EaseFunction ease = EaseLinear) { return {kTrackHalfSize, TrackLerp2, ease, {w, h}}; }
PieceTrack move_to(const D3DXVECTOR3& to, EaseFunction ease = EaseLinear) {
    return {kTrackPosition, TrackLerp3, ease, {to.x, to.y, to.z}};
}
// Unpacks ARGB into the order red, green, blue, alpha, scaled to 0 to 1. 0x00c83232 becomes 0.784,
// 0.196, 0.196, 0, so a target with zero alpha also fades the piece out.
PieceTrack colour_to(D3DCOLOR c) {
    return {kTrackColour,
            TrackLerp4,
            EaseLinear,
            {static_cast<float>((c >> 16) & 0xFFu) / 255.0f, static_cast<float>((c >> 8) & 0xFFu) / 255.0f,
             static_cast<float>(c & 0xFFu) / 255.0f, static_cast<float>(c >> 24) / 255.0f}};
}

// Shared path for camera quads: note that delay comes before depth_test here but after it in
// AddPiece. The result is null when the piece is refused.
CBillboard* billboard(const char* texture, const BillboardParam& param, double lifetime, int32_t pass,
                      std::initializer_list<PieceTrack> tracks, double delay = 0.0, bool depth_test = false) {
    return AddPiece(new CBillboard(lifetime, param, pass), texture, tracks, depth_test, delay);
}

// A spark: a quad stretched along its flight and turned to face the camera
// round it.
void spark(const char* texture, const D3DXVECTOR3& p, D3DCOLOR colour, float rotation, const D3DXVECTOR2& from,
           const D3DXVECTOR2& to, const D3DXVECTOR3& way, float distance, double life_factor, double delay,
           float fade_from) {
    // Jitter of up to 0.05 s, scaled like the lifetime, keeps the sparks of one burst from
    // starting in step. With life_factor 0.6 that is up to 0.03 s on a life of 0.21 s.
    const double start = delay + EffectRandom() * 0.05 * life_factor;
    auto* piece = new CPrimitive(quad(p, from.x, from.y, colour, rotation), 5, true, way, 0.35 * life_factor);
    piece->camera_facing = 1;
    // The spark travels against way: with way (0, 1, 0) and distance 1.5 it ends 1.5 below p.
    static_cast<void>(AddPiece(piece, texture,
                               {size_to(to.x, to.y), move_to(p - distance * way), fade(0.0f, fade_from)}, false,
                               start));  // refused: skipped
}

// Sends count sparks out from p, in the horizontal xz plane when ground is set and in the upright
// xy plane otherwise. One angle th sets both the flight and the quad's rotation, so the two must
// stay tied together.
void hit_sparks(const D3DXVECTOR3& p, D3DCOLOR colour, float s, int count, float width, double life_factor,
                double delay, bool ground) {
    for (int i = 0; i < count; ++i) {
        const float th = r(0.0f, kTwoPi);
        const float k = r(0.8f, 1.2f) * s;
        const float d = r(1.2f, 1.8f) * s;
        const D3DXVECTOR3 way = ground ? D3DXVECTOR3(std::sin(th), 0.0f, std::cos(th))
                                       : D3DXVECTOR3(std::sin(th), std::cos(th), 0.0f);
        // The spark starts with no length and stretches to k while its width drops to a third. For
        // s = 1.2 and width 1, k lies between 0.96 and 1.44, so the starting width lies between
        // 0.20 and 0.30.
        spark("hit2", p, colour, th, D3DXVECTOR2(0.21f * k * width, 0.0f), D3DXVECTOR2(0.07f * k * width, k), way, d,
              life_factor, delay, 0.7f);
    }
}

void burst_sparks(const char* texture, const D3DXVECTOR3& p, D3DCOLOR colour, int count, float w_lo, float w_hi,
                  float a, float l_lo, float l_hi, float b, double life_factor, double delay, float fade_from) {
    for (int i = 0; i < count; ++i) {
        const float rotation = r(0.0f, kTwoPi);
        const float w0 = r(w_lo, w_hi) * a;
        const float length = r(l_lo, l_hi) * b;
        const D3DXVECTOR3 way = random_direction();
        const float d = r(1.2f, 1.8f) * b;
        spark(texture, p, colour, rotation, D3DXVECTOR2(w0, 0.0f), D3DXVECTOR2(w0 / 3.0f, length), way, d,
              life_factor, delay, fade_from);
    }
}

// Sixteen "ball_03" thrown up and falling back.
void sparkles(const D3DXVECTOR3& p, D3DCOLOR colour, float s, float size_lo, float size_hi, double lo, double hi,
              float throw_factor, float size_scale, float rise, float fall, double delay) {
    for (int i = 0; i < 16; ++i) {
        const double lifetime = e(lo, hi);
        const float size = r(size_lo, size_hi) * size_scale;
        const float v = r(0.6f, 1.2f) * s;
        const D3DXVECTOR3 u = random_direction();
        // The throw is a random direction times speed plus a fixed upward part, and fall pulls
        // back along y. With s = 1 and throw_factor 2.5 the random part has a strength of 1.5 to
        // 3.
        const D3DXVECTOR3 a = throw_factor * v * u + D3DXVECTOR3(0.0f, rise, 0.0f);
        static_cast<void>(billboard("ball_03", quad(p, size, size, colour), lifetime, 5,
                                    {{kTrackPosition, TrackBallistic3, EaseSqrt, {a.x, a.y, a.z}, {0.0f, -fall, 0.0f}},
                                     fade(0.2f, 0.8f)},
                                    delay));  // refused: skipped
    }
}

// The four colours that one type hands out, in the order c1 to c4 of hit_colours.
struct hit_row {
    D3DCOLOR c[4];
};

// Types 1 to 6 take rows 0 to 5; zero, negative and larger types share row 6. The parameter is a
// reference to exactly seven rows, so a table of another length does not compile.
const hit_row* hit_table(const hit_row (&rows)[7], int type) {
    return &rows[type >= 1 && type <= 6 ? type - 1 : 6];
}

// A null output is skipped, so a caller can ask for just the colours it needs.
void hit_colours(const hit_row (&rows)[7], int type, D3DCOLOR* c1, D3DCOLOR* c2, D3DCOLOR* c3, D3DCOLOR* c4) {
    const hit_row* row = hit_table(rows, type);
    if (c1) *c1 = row->c[0];
    if (c2) *c2 = row->c[1];
    if (c3) *c3 = row->c[2];
    if (c4) *c4 = row->c[3];
}

// Values are ARGB, one row per type from 1 to 6, then the fallback row for other types.
constexpr hit_row kHitA[7] = {{{0xb4c83232, 0xffc83232, 0xa0c85032, 0xf0c83232}},
                              {{0xb43232c8, 0xff3232c8, 0xa06464c8, 0xf03232c8}},
                              {{0x7864f064, 0xc864f064, 0x8c32c832, 0xf064f064}},
                              {{0x64969632, 0xc8969632, 0x8cc86432, 0xf0969632}},
                              {{0xa0643296, 0xf0643296, 0x8cc86496, 0xf0643296}},
                              {{0x6ec86432, 0xdcc86432, 0x8c502814, 0xf0502814}},
                              {{0x8c6464c8, 0xc86464c8, 0xb43232c8, 0xc86464c8}}};
// For types 1 to 6 this differs from kHitA in alpha alone: the second colour is weaker and the
// third stronger. The fallback row also changes hue in its first, third and fourth colours.
constexpr hit_row kHitB[7] = {{{0xb4c83232, 0x78c83232, 0xdcc85032, 0xf0c83232}},
                              {{0xb43232c8, 0x783232c8, 0xc86464c8, 0xf03232c8}},
                              {{0x7864f064, 0x5a64f064, 0xc832c832, 0xf064f064}},
                              {{0x64969632, 0x5a969632, 0xc8c86432, 0xf0969632}},
                              {{0xa0643296, 0x6e643296, 0xdcc86496, 0xf0643296}},
                              {{0x6ec86432, 0x64c86432, 0xdc502814, 0xf0502814}},
                              {{0x8cc86432, 0x506464c8, 0xdcc85032, 0xf0c85032}}};
// Type 6 has the same row as in kHitA. Types 1 to 5 take the third colour of kHitB and the second
// of kHitA, except that type 5 has alpha dc there instead of f0.
constexpr hit_row kHitC[7] = {{{0xb4c83232, 0xffc83232, 0xdcc85032, 0xf0c83232}},
                              {{0xb43232c8, 0xff3232c8, 0xc86464c8, 0xf03232c8}},
                              {{0x7864f064, 0xc864f064, 0xc832c832, 0xf064f064}},
                              {{0x64969632, 0xc8969632, 0xc8c86432, 0xf0969632}},
                              {{0xa0643296, 0xdc643296, 0xdcc86496, 0xf0643296}},
                              {{0x6ec86432, 0xdcc86432, 0x8c502814, 0xf0502814}},
                              {{0x8cc86432, 0xc8c86432, 0xdcc85032, 0xf0c85032}}};

// Sparkle, shine, shine target.
constexpr D3DCOLOR kSparkle[7][3] = {{0xc8c85032, 0x00c85032, 0x00c83232}, {0xc86464c8, 0x006464c8, 0x003232c8},
                                     {0xc832c832, 0x0032c832, 0x00145014}, {0xc8969632, 0x00969632, 0x00969632},
                                     {0xc8643296, 0x00c86496, 0x0028143c}, {0xc8c86432, 0x00c86432, 0x00c86432},
                                     {0xc8c86432, 0x00c86432, 0x00c85032}};
// Line colour, then main colour. Types 1 to 6 repeat the first two colours of kHitA, so a change
// of shade there has to be made here too.
constexpr D3DCOLOR kAngled[7][2] = {{0xb4c83232, 0xffc83232}, {0xb43232c8, 0xff3232c8}, {0x7864f064, 0xc864f064},
                                    {0x64969632, 0xc8969632}, {0xa0643296, 0xf0643296}, {0x6ec86432, 0xdcc86432},
                                    {0x786464c8, 0xc86464c8}};

// Same row rule as hit_table, for the tables that are not made of hit_row; keep the two in step.
int row_of(int type) { return type >= 1 && type <= 6 ? type - 1 : 6; }

// The record's colour type: its value2, truncated (a value beyond any row
// takes the last row).
int record_type(const EffectParam& record) {
    const float t = record.value2.AsFloat();
    // The range test comes before the conversion because a float too large for an int has no
    // defined result. A NaN fails the comparison as well and gives 0, which selects the fallback
    // row. A value2 of 2.9 gives type 2.
    return std::fabs(t) < 1e6f ? effect_int(t) : 0;
}

// A blood splash: a 4 × 4 sheet, four frames over 0.5 s, the last held.
void splash(const D3DXVECTOR3& p, float size, float rotation, float anchor_y, uint32_t first_frame, float grow,
            float anchor_to, double delay) {
    BillboardParam param = quad(p, size, size, 0xFFFFFFFFu, rotation);
    // The anchor shifts the quad away from p in its own frame, so with the rotation it decides on
    // which side of p the splash appears.
    param.anchor = D3DXVECTOR2(0.0f, anchor_y);
    auto* piece = new CBBSprite(0.5, param, 2);
    piece->sheet.loop_mode = 2;
    // Equal to the lifetime, so each of the four frames shows for 0.125 s and the strip runs
    // through once.
    piece->sheet.period = 0.5;
    piece->sheet.cell_width = piece->sheet.cell_height = 0.25f;
    piece->sheet.columns = 4;
    piece->sheet.frame_count = 4;
    // With four columns, a first frame of 0, 4 or 12 picks the first, second or fourth row of the
    // sheet, and the four frames stay within that row.
    piece->sheet.first_frame = first_frame;
    piece->sheet.ease = EaseLinear;
    static_cast<void>(AddPiece(piece, "blood_00",
                               {size_to(grow, grow), {kTrackAnchor, TrackLerp2, EaseLinear, {0.0f, anchor_to}},
                                fade(0.1f, 0.8f)},
                               false, delay));  // refused: skipped
}

// Places twelve splashes at the same point p; the ring comes from random rotations combined with
// the anchor, which moves from 0.9 to 1.1 as the quad doubles in size.
void blood_ring(const D3DXVECTOR3& p, float s, bool burst) {
    for (int i = 0; i < 12; ++i) {
        const float g = r(0.3f, 0.6f) * s;
        const float rotation = r(0.0f, kTwoPi);
        // A burst alternates the two rows, six splashes each. Otherwise i = 0, 4 and 8 take the
        // row at frame 4 and the other nine the row at frame 12.
        const uint32_t first = burst ? (i % 2 ? 12u : 4u) : (i % 4 == 0 ? 4u : 12u);
        // Starts are staggered by 5 ms, the last one 0.055 s after the first.
        splash(p, g, rotation, 0.9f, first, 2.0f * g, 1.1f, 0.005 * i);
    }
}

// The fourth root of t / 0.3 over the first 30 % of the life, then 1.
float EaseRoot4Within30(double t) { return t < 0.3 ? static_cast<float>(std::pow(t / 0.3, 0.25)) : 1.0f; }

}  // namespace spawners_detail


// ---- colour tables ----

D3DCOLOR SparkleColour(int type) { return spawners_detail::kSparkle[spawners_detail::row_of(type)][0]; }
// The shine colours have zero alpha in the table because SpawnShineFlash puts in its own alpha per
// layer.
D3DCOLOR ShineColour(int type) { return spawners_detail::kSparkle[spawners_detail::row_of(type)][1]; }
D3DCOLOR ShineTargetColour(int type) { return spawners_detail::kSparkle[spawners_detail::row_of(type)][2]; }

void HitColoursA(int type, D3DCOLOR* c1, D3DCOLOR* c2, D3DCOLOR* c3, D3DCOLOR* c4) {
    spawners_detail::hit_colours(spawners_detail::kHitA, type, c1, c2, c3, c4);
}
void HitColoursB(int type, D3DCOLOR* c1, D3DCOLOR* c2, D3DCOLOR* c3, D3DCOLOR* c4) {
    spawners_detail::hit_colours(spawners_detail::kHitB, type, c1, c2, c3, c4);
}
void HitColoursC(int type, D3DCOLOR* c1, D3DCOLOR* c2, D3DCOLOR* c3, D3DCOLOR* c4) {
    spawners_detail::hit_colours(spawners_detail::kHitC, type, c1, c2, c3, c4);
}

// Either output may be null and is then left out.
void AngledHitColours(int type, D3DCOLOR* line, D3DCOLOR* main) {
    if (line) *line = spawners_detail::kAngled[spawners_detail::row_of(type)][0];
    if (main) *main = spawners_detail::kAngled[spawners_detail::row_of(type)][1];
}

// Shifting by 25 drops the lowest alpha bit, so the half is rounded down: f0 becomes 78 and ff
// becomes 7f. The colour bytes stay as they are.
D3DCOLOR HalfAlpha(D3DCOLOR colour) { return (colour & 0x00FFFFFFu) | ((colour >> 25) << 24); }
// Only the low eight bits of alpha count: 256 gives 0, it does not saturate.
D3DCOLOR WithAlpha(D3DCOLOR colour, uint32_t alpha) { return (colour & 0x00FFFFFFu) | ((alpha & 0xFFu) << 24); }

// ---- flashes ----

void SpawnShineFlash(const D3DXVECTOR3& p, D3DCOLOR colour, float s, D3DCOLOR target, double lifetime, double delay) {
    // One layer of the flash; size is multiplied by s, and alpha replaces the alpha of the
    // caller's colour.
    struct layer {
        const char* texture;
        float size;
        float rotation;
        uint32_t alpha;
    };
    // Since each layer sets its own alpha, callers can pass colours such as 0x00c86432. The alpha
    // of target does count: at zero, the three layers fade to nothing over the lifetime.
    for (const layer& l : {layer{"shine_00", 0.6f, 0.0f, 200}, layer{"shine_00", 1.4f, 0.1f, 100},
                           layer{"ball_03", 0.4f, 0.0f, 240}}) {
        static_cast<void>(spawners_detail::billboard(l.texture, spawners_detail::quad(p, l.size * s, l.size * s, WithAlpha(colour, l.alpha), l.rotation),
                                    lifetime, 5, {spawners_detail::colour_to(target)}, delay));  // refused: skipped
    }
}

void SpawnBallHit(const D3DXVECTOR3& p, D3DCOLOR colour, float s, double delay) {
    // The quads open from zero size, so p stays their centre as they grow to 0.4, 0.9 and 1.2
    // times s.
    for (const auto& [texture, size] : {std::pair{"ball_02", 0.4f}, std::pair{"ball_02", 0.9f}, std::pair{"hit1", 1.2f}})
        static_cast<void>(spawners_detail::billboard(texture, spawners_detail::quad(p, 0.0f, 0.0f, colour), 0.2, 5,
                                    {spawners_detail::size_to(size * s, size * s, EaseSqrt), spawners_detail::fade(0.0f, 0.7f)},
                                    delay));  // refused: skipped
}

void SpawnBallBurst(const D3DXVECTOR3& p, D3DCOLOR line, float s, float rho, D3DCOLOR glow, float stretch, bool streak,
                    double delay) {
    // Stretch acts in full on the height, but just 30 % of its excess over 1 goes into the width.
    // For stretch 2 g is 1.3, so the "hit1" quad ends 1.56 s wide and 2.4 s high; for stretch 1 or
    // less g is 1.
    const float g = stretch > 1.0f ? (stretch - 1.0f) * 0.3f + 1.0f : 1.0f;
    // A line along rho: its width closes to zero while its height grows from zero to 5 s.
    static_cast<void>(spawners_detail::billboard("ball_03", spawners_detail::quad(p, 0.3f * s * stretch, 0.0f, line, rho), 0.2, 5,
                                {spawners_detail::size_to(0.0f, 5.0f * s), spawners_detail::fade(0.1f, 0.7f)}, delay));  // refused: skipped
    for (const auto& [texture, size] : {std::pair{"ball_02", 0.4f}, std::pair{"ball_02", 0.9f}, std::pair{"hit1", 1.2f}})
        static_cast<void>(spawners_detail::billboard(texture, spawners_detail::quad(p, 0.0f, 0.0f, glow, rho), 0.2, 5,
                                    {spawners_detail::size_to(size * s * g, size * s * stretch, EaseSqrt), spawners_detail::fade(0.0f, 0.7f)},
                                    delay));  // refused: skipped
    // The streaks below are optional; the line and the glow above are spawned either way.
    if (!streak) return;
    for (int i = 0; i < 2; ++i) {
        const float w = 0.3f * s * stretch;
        BillboardParam param = spawners_detail::quad(p, w, 0.0f, HalfAlpha(glow), rho);
        // The two streaks sit at anchors 2.5 and 3.0, the farther one starting 0.05 s later, which
        // reads as movement outward.
        param.anchor = D3DXVECTOR2(0.0f, 2.5f + 0.5f * static_cast<float>(i));
        static_cast<void>(spawners_detail::billboard("hit2", param, 0.2, 5, {spawners_detail::size_to(w / 3.0f, 1.5f * s), spawners_detail::fade(0.0f, 0.7f)},
                                    delay + 0.05 * i));  // refused: skipped
    }
}

// The colour applies to the circles alone; the two shine flashes keep their fixed orange to red. A
// count of zero leaves just those flashes.
void SpawnCircleFlash(const D3DXVECTOR3& p, D3DCOLOR colour, float s, int count, float shine_factor, double delay) {
    SpawnShineFlash(p, 0x00c86432, 1.5f * s * shine_factor, 0x00c83232, 0.2, delay);
    SpawnShineFlash(p, 0x00c86432, 2.0f * s * shine_factor, 0x00c83232, 0.2, delay);
    for (const auto& [texture, size] : {std::pair{"circle_11", 1.5f}, std::pair{"circle_30", 2.8f}}) {
        for (int i = 0; i < count; ++i) {
            // A negative elapsed time holds the circle back until its clock reaches zero: delay
            // 0.2 and i = 1 give -0.25. The count restarts for the second texture, so circles of
            // both kinds appear in pairs.
            if (CBillboard* b = CreateBillboard(texture, p, 0.3, size * s, HalfAlpha(colour), 5))
                b->elapsed = -(delay + 0.05 * i);
        }
    }
}

void SpawnCirclePair(const D3DXVECTOR3& p, D3DCOLOR colour, float s, double delay) {
    for (int i = 0; i < 2; ++i) {
        // CreateBillboard can return null, so the start time is set only on a circle that exists.
        // The second circle ends 0.05 s after the first.
        if (CBillboard* b = CreateBillboard("circle_11", p, 0.4, 1.5f * s, HalfAlpha(colour), 5))
            b->elapsed = -(delay + 0.05 * i);
    }
}

void SpawnCrossFlash(const D3DXVECTOR3& p, float s) {
    // Each cross shrinks from 6 s to s within the first 30 % of its 1.2 s, that is 0.36 s, and
    // then holds that size. The fourth root makes the start abrupt: after 0.0225 s the ease is
    // already 0.5 and the size 3.5 s.
    for (int i = 0; i < 3; ++i)
        static_cast<void>(spawners_detail::billboard("cross_01", spawners_detail::quad(p, 6.0f * s, 6.0f * s, 0x78c85032), 1.2, 5,
                                    {spawners_detail::size_to(s, s, spawners_detail::EaseRoot4Within30), spawners_detail::fade(0.01f, 1.0f)},
                                    0.1 * i));  // refused: skipped
    PlaySE("ef014", 90, 0.0);
    // The three "ef044" sounds are spaced 0.1 s apart like the starts of the three crosses; change
    // both together.
    PlaySE("ef044", 100, 0.0);
    PlaySE("ef044", 100, 0.1);
    PlaySE("ef044", 100, 0.2);
    PlaySE("ef109b", 100, 0.0);
}

// Answers whether the ring was accepted, and gives no pointer to it. The ring is built on the up
// axis without camera_facing, unlike the sparks.
bool CreateCircleRing(const D3DXVECTOR3& p, double lifetime, float start_size, float end_size, D3DCOLOR colour,
                      int32_t pass, bool depth_test) {
    auto* ring = new CPrimitive(spawners_detail::quad(p, start_size, start_size, colour), pass, false, D3DXVECTOR3(0, 1, 0), lifetime);
    return AddPiece(ring, "circle_18", {spawners_detail::size_to(end_size, end_size), spawners_detail::fade(0.0f, 0.7f)}, depth_test) != nullptr;
}

// ---- spawners_detail::sparkles ----

void SpawnBallSparkle(const D3DXVECTOR3& p, D3DCOLOR colour, float s, double delay) {
    // The size scale is 1, so the balls stay 0.2 to 0.5 whatever s is; s changes how far they are
    // thrown. The colour reaches the balls but not the shine, which is fixed.
    spawners_detail::sparkles(p, colour, s, 0.2f, 0.5f, 0.35, 0.5, 2.5f, 1.0f, 1.8f * s, 20.0f, delay);
    SpawnShineFlash(p, 0x00c86432, s, 0x00c83232, 0.2, delay);
}

void SpawnSparkleHit(const D3DXVECTOR3& p, D3DCOLOR sparkle, float s, D3DCOLOR shine, D3DCOLOR shine_target) {
    spawners_detail::sparkles(p, sparkle, s, 0.25f, 0.5f, 0.35, 0.5, 2.5f, 1.0f, 1.8f * s, 20.0f, 0.0);
    SpawnShineFlash(p, shine, s, shine_target, 0.2, 0.0);
    // The sound follows the scale: up to and including 3 it is "sb002", above that "sb000".
    PlaySE(s <= 3.0f ? "sb002" : "sb000", 100, 0.0);
}

void SpawnTypedSparkleHit(const EffectParam& record) {
    // The type is read once and used for all three colours, so they come from the same row. The
    // size is taken from scale.x alone.
    const int t = spawners_detail::record_type(record);
    SpawnSparkleHit(record.position, SparkleColour(t), record.scale.x, ShineColour(t), ShineTargetColour(t));
}

void SpawnBallRing(const D3DXVECTOR3& p, D3DCOLOR colour, float s) {
    // Limits the ball size while the throw still follows the unclamped s. At s = 1 the factor is
    // 1.5, giving balls of 0.075 to 0.18; above 4.5 they grow no further.
    const float c = std::clamp(s, 1.5f, 4.5f);
    // Smaller rings get a weaker pull: 13 at s = 2, 23 at s = 3, and the full 33 from s = 4 on.
    const float fall = 33.0f - std::max(0.0f, 10.0f * (4.0f - s));
    spawners_detail::sparkles(p, colour, s, 0.05f, 0.12f, 0.25, 0.35, 3.0f, c, 3.0f * s, fall, 0.0);
}

// ---- sparks ----

void SpawnHitSparks(const D3DXVECTOR3& p, D3DCOLOR colour, float s, int count, float width, double life_factor,
                    double delay) {
    // The last argument picks the upright plane; SpawnHitSparksB differs in that flag alone and
    // spreads along the ground.
    spawners_detail::hit_sparks(p, colour, s, count, width, life_factor, delay, false);
}

void SpawnHitSparksB(const D3DXVECTOR3& p, D3DCOLOR colour, float s, int count, float width, double life_factor,
                     double delay) {
    spawners_detail::hit_sparks(p, colour, s, count, width, life_factor, delay, true);
}

void SpawnHitSparkBurst(const D3DXVECTOR3& p, D3DCOLOR colour, float width_scale, float length_scale,
                        double life_factor, double delay) {
    // width_scale is not tied to length_scale, so composites keep thin sparks by scaling the
    // length alone with s.
    spawners_detail::burst_sparks("hit2", p, colour, 12, 1.4f, 2.1f, width_scale, 0.4f, 0.6f, length_scale, life_factor, delay, 0.8f);
}

void SpawnBallSparks(const D3DXVECTOR3& p, D3DCOLOR colour, float width_scale, float length_scale, int count,
                     double life_factor, double delay) {
    spawners_detail::burst_sparks("ball_03", p, colour, count, 0.7f, 1.05f, width_scale, 0.68f, 1.02f, length_scale, life_factor, delay,
                 0.8f);
}

// ---- streaks ----

CPrimitive* SpawnBallStreak(const D3DXVECTOR3& p, D3DCOLOR colour, float length, float width,
                            const D3DXVECTOR3& direction, float distance, double lifetime) {
    // Takes length before width, the reverse of quad(). The streak starts at 70 % of both and
    // grows to full size while it moves along direction.
    auto* piece = new CPrimitive(spawners_detail::quad(p, 0.7f * width, 0.7f * length, colour), 2, false, direction, lifetime);
    piece->camera_facing = 1;
    // AddPiece returns the base type; the cast holds because the object was made as a CPrimitive
    // just above, and a null stays null for the caller to test.
    return static_cast<CPrimitive*>(AddPiece(
        piece, "ball_03",
        {spawners_detail::size_to(width, length, EaseSqrt), spawners_detail::move_to(p + distance * direction, EaseSqrt), spawners_detail::fade(0.1f, 0.8f)}, true));
}

CBillboard* SpawnSparkSlash(const D3DXVECTOR3& p, D3DCOLOR colour, float height, float width, double lifetime,
                            float rotation, float anchor_end_y) {
    // Shows the left quarter of the texture at full height. Height comes before width in the
    // parameters.
    constexpr float kQuarter[4] = {0.0f, 0.0f, 0.25f, 1.0f};
    return spawners_detail::billboard("spark_ball", spawners_detail::quad(p, 0.7f * width, 0.7f * height, colour, rotation, kQuarter), lifetime, 5,
                     {spawners_detail::size_to(width, height, EaseSqrt), {kTrackAnchor, TrackLerp2, EaseSqrt, {0.0f, anchor_end_y}},
                      spawners_detail::fade(0.1f, 0.8f)});
}

void SpawnSparkFlick(const D3DXVECTOR3& p, D3DCOLOR colour, float width, float height, float rotation,
                     float anchor_start_y, double lifetime) {
    // The same left quarter as in SpawnSparkSlash, but with v running from 1 to 0, so the picture
    // is upside down.
    constexpr float kQuarterFlipped[4] = {0.0f, 1.0f, 0.25f, 0.0f};
    BillboardParam param = spawners_detail::quad(p, width, height, colour, rotation, kQuarterFlipped);
    param.anchor = D3DXVECTOR2(0.0f, anchor_start_y);
    // The reverse of a slash: the quad shrinks to 40 % of its size while its anchor goes from
    // anchor_start_y to 0.4.
    static_cast<void>(spawners_detail::billboard("spark_ball", param, lifetime, 5,
                                {spawners_detail::size_to(0.4f * width, 0.4f * height, EaseSqrt),
                                 {kTrackAnchor, TrackLerp2, EaseSquare, {0.0f, 0.4f}}, spawners_detail::fade(0.2f, 0.9f)}));
}

// ---- composites ----

void SpawnFountainHit(const D3DXVECTOR3& p, float s) {
    // Asks for 38 pieces in one call: 16 balls, 6 shine layers, 4 circles and 12 sparks. Keep such
    // totals in mind before calling the composites in a loop.
    SpawnBallRing(p, 0xc8c86432, s);
    SpawnCircleFlash(p, 0xf0c83232, s, 2, 1.4f, 0.0);
    SpawnHitSparks(p, 0xf0c83232, 1.2f * s, 12, 1.0f, 0.8, 0.0);
}

void SpawnSparkBurstHit(const D3DXVECTOR3& p, float s) {
    // The spark width is fixed at 0.1 and does not follow s, so a bigger hit has longer sparks,
    // not thicker ones.
    SpawnHitSparkBurst(p, 0xc8c86432, 0.1f, s, 1.0, 0.0);
    SpawnShineFlash(p, 0x00c86432, 1.5f * s, 0x00c83232, 0.2, 0.0);
    SpawnShineFlash(p, 0x00c86432, 2.0f * s, 0x00c83232, 0.2, 0.0);
    SpawnHitSparks(p, 0xf0c83232, 1.2f * s, 12, 1.0f, 0.8, 0.0);
}

void SpawnRedSparkBurst(const D3DXVECTOR3& p, float s) {
    // Life factor 0.6 gives sparks of 0.21 s, about as long as the 0.2 s flashes that go with
    // them.
    SpawnHitSparkBurst(p, 0xc8c83232, 0.15f, 1.4f * s, 0.6, 0.0);
    SpawnShineFlash(p, 0x00c86432, 1.5f * s, 0x00c83232, 0.2, 0.0);
    SpawnShineFlash(p, 0x00c86432, 2.0f * s, 0x00c83232, 0.2, 0.0);
}

void SpawnOrangeHit(const D3DXVECTOR3& p, float s, float rho) {
    // Stretch 1.2 gives a width factor of 1.06, so the glow is slightly taller than wide along
    // rho.
    SpawnBallBurst(p, 0xa0c85032, s, rho, 0xdcc85032, 1.2f, true, 0.0);
    SpawnBallSparks(p, 0x8cc86432, 0.15f, 1.1f * s, 8, 0.6, 0.0);
}

// At delay 0 this is SpawnOrangeHit plus twelve hit sparks. The delay must go to all three calls,
// or the layers come apart in time.
void SpawnOrangeHitImpact(const D3DXVECTOR3& p, float s, float rho, double delay) {
    SpawnBallBurst(p, 0xa0c85032, s, rho, 0xdcc85032, 1.2f, true, delay);
    SpawnBallSparks(p, 0x8cc86432, 0.15f, 1.1f * s, 8, 0.6, delay);
    SpawnHitSparks(p, 0xf0c85032, 1.2f * s, 12, 0.5f, 0.8, delay);
}

void SpawnCrimsonHitImpact(const D3DXVECTOR3& p, float s, float rho) {
    // Stretch 2 makes this glow the most elongated of the coloured hits, and it goes without the
    // trailing streaks.
    SpawnBallBurst(p, 0x78dc4669, s, rho, 0xc8dc4669, 2.0f, false, 0.0);
    SpawnBallSparks(p, 0x8cc86496, 0.3f, 1.1f * s, 6, 0.6, 0.0);
    SpawnHitSparks(p, 0xf0c83232, 1.2f * s, 12, 0.5f, 0.8, 0.0);
}

void SpawnBlueHit(const D3DXVECTOR3& p, float s, float rho) {
    // Stretch 1 leaves the glow round, so rho shows mainly in the line and the streaks.
    SpawnBallBurst(p, 0x8c5a5ae6, s, rho, 0xc85a5ae6, 1.0f, true, 0.0);
    SpawnBallSparks(p, 0x8c6464c8, 0.15f, 0.8f * s, 4, 0.6, 0.0);
}

void SpawnBlueHitImpact(const D3DXVECTOR3& p, float s, float rho) {
    SpawnBallBurst(p, 0x8c5a5ae6, s, rho, 0xc85a5ae6, 1.0f, true, 0.0);
    // Twice as many ball sparks as SpawnBlueHit, and longer ones: 1.1 s instead of 0.8 s.
    SpawnBallSparks(p, 0x8c6464c8, 0.15f, 1.1f * s, 8, 0.6, 0.0);
    SpawnHitSparks(p, 0xf03232c8, 1.2f * s, 12, 0.5f, 0.8, 0.0);
}

// ---- angled hits and slashes ----

void SpawnAngledHit(const EffectParam& record, double delay) {
    const D3DXVECTOR3& p = record.position;
    const float s = record.scale.x;
    D3DCOLOR line = 0, main = 0;
    AngledHitColours(spawners_detail::record_type(record), &line, &main);
    // The angle arrives in degrees. A negative one gets a full turn added, then a negative
    // rotation.x mirrors it left to right: 30 becomes 330, and -30 becomes 330 and then 30.
    float a = record.value.AsFloat();
    if (a < 0.0f) a += 360.0f;
    if (record.rotation.x < 0.0f) a = 360.0f - a;
    const float rho = a * spawners_detail::kPi / 180.0f;
    // Same closing line as in SpawnBallBurst, but with a base width of 0.25 s and no stretch.
    static_cast<void>(spawners_detail::billboard("ball_03", spawners_detail::quad(p, 0.25f * s, 0.0f, line, rho), 0.2, 5,
                                {spawners_detail::size_to(0.0f, 5.0f * s), spawners_detail::fade(0.1f, 0.7f)}, delay));  // refused: skipped
    for (const auto& [texture, size] : {std::pair{"ball_02", 0.9f}, std::pair{"hit1", 1.2f}})
        static_cast<void>(spawners_detail::billboard(texture, spawners_detail::quad(p, 0.0f, 0.0f, main, rho), 0.2, 5,
                                    {spawners_detail::size_to(size * s, size * s, EaseSqrt), spawners_detail::fade(0.0f, 0.7f)},
                                    delay));  // refused: skipped
    // The direction matches the quad's rotation: 0 degrees points along +y and 90 degrees along
    // +x. The streak covers 4 s in 0.2 s.
    const D3DXVECTOR3 to = p + 4.0f * s * D3DXVECTOR3(std::sin(rho), std::cos(rho), 0.0f);
    static_cast<void>(spawners_detail::billboard("hit2", spawners_detail::quad(p, 0.225f * s, 0.0f, main, rho), 0.2, 5,
                                {spawners_detail::size_to(0.075f * s, 1.5f * s), spawners_detail::move_to(to), spawners_detail::fade(0.0f, 0.7f)},
                                delay));  // refused: skipped
}

void SpawnAngledHitSound(const EffectParam& record) {
    SpawnAngledHit(record, 0.0);
    PlaySE("sb024", 100, 0.0);
}

// Each streak flattens out: its width triples while its height drops from 1.5 s to a tenth of
// that.
void SpawnSlashStreak(const D3DXVECTOR3& p, float s, float rho, float stretch, double lifetime) {
    for (int i = 0; i < 2; ++i) {
        BillboardParam param = spawners_detail::quad(p, 0.1f * s * stretch, 1.5f * s, 0xc8c85032, rho);
        // A negative anchor puts the streak on the opposite side of p from the streaks of
        // SpawnBallBurst. The second sits 0.1 further out and starts 0.02 s later.
        param.anchor = D3DXVECTOR2(0.0f, -2.0f - 0.1f * static_cast<float>(i));
        static_cast<void>(spawners_detail::billboard("hit2", param, lifetime, 5, {spawners_detail::size_to(0.3f * s * stretch, 0.15f * s), spawners_detail::fade(0.1f, 0.9f)},
                                    0.02 * i));  // refused: skipped
    }
}

void SpawnTripleSlash(const D3DXVECTOR3& p, float s, float rho) {
    const auto& view = dunvel::graphic_services::d3d();
    D3DXVECTOR3 v = view.at - view.eye;
    // Dropping y leaves the heading of the camera, so the matrix built below turns about the
    // vertical axis and the row of slashes does not tilt with the view.
    v.y = 0.0f;
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    const float length = D3DXVec3Length(&v);
    // A camera looking straight down has no heading; the identity matrix then stays and the
    // division by zero is avoided.
    if (length > 0.0f) {
        v /= length;
        const D3DXVECTOR3 z(0.0f, 0.0f, 1.0f);
        D3DXVECTOR3 axis;
        // The matrix carries +z onto the heading. For a heading of +x the cross product is (0, 1,
        // 0) and the dot product 0, which gives a quarter turn about y.
        D3DXVec3Cross(&axis, &z, &v);
        // Rounding can push the dot product of two unit vectors just past 1, where acos would
        // return NaN.
        const float dot = std::clamp(D3DXVec3Dot(&z, &v), -1.0f, 1.0f);
        // Parallel to z: no turn (a view straight back keeps z too).
        if (D3DXVec3Length(&axis) > 1e-6f) D3DXMatrixRotationAxis(&m, &axis, std::acos(dot));
    }
    // The row of hits runs 72 degrees off the slash angle. For rho = 0 this is (-0.951, 0.309, 0)
    // before the turn to the camera's heading.
    const D3DXVECTOR3 flat(std::sin(rho - 0.4f * spawners_detail::kPi), std::cos(rho - 0.4f * spawners_detail::kPi), 0.0f);
    D3DXVECTOR3 u;
    // A normal transform leaves out translation, so u stays a unit direction and the outer hits
    // lie 0.6 s from p.
    D3DXVec3TransformNormal(&u, &flat, &m);
    const D3DXVECTOR3 o = 0.6f * s * u;
    // Three points, each slashed from both ends, with two quads per streak: twelve quads.
    for (const float angle : {rho, rho + spawners_detail::kPi}) {
        for (const D3DXVECTOR3& at : {p - o, p, p + o}) SpawnSlashStreak(at, s, angle, 1.2f, 0.2);
    }
    // The impact waits 0.2 s, the lifetime of the streaks, so it follows the slash. Change the two
    // values together.
    SpawnBallSparks(p, 0x8cc86432, 0.15f, 1.1f * s, 8, 0.6, 0.2);
    SpawnCircleFlash(p, 0xdcc85032, s, 1, 1.1f, 0.2);
    // 1.65 and 2.2 are 1.5 and 2.0 times 1.1, the flash sizes SpawnCircleFlash has just made at p,
    // so the three points flash equally.
    SpawnShineFlash(p - o, 0x00c86432, 1.65f * s, 0x00c83232, 0.2, 0.2);
    SpawnShineFlash(p - o, 0x00c86432, 2.2f * s, 0x00c83232, 0.2, 0.2);
    SpawnShineFlash(p + o, 0x00c86432, 1.65f * s, 0x00c83232, 0.2, 0.2);
    SpawnShineFlash(p + o, 0x00c86432, 2.2f * s, 0x00c83232, 0.2, 0.2);
}

// ---- blood ----

void SpawnBloodSpray(const D3DXVECTOR3& p, float s) { spawners_detail::blood_ring(p, s, false); }

void SpawnBloodBurst(const D3DXVECTOR3& p, float s) {
    // The ring is joined by one central splash without rotation or anchor offset, which plays the
    // sheet's first row and doubles in size.
    spawners_detail::blood_ring(p, s, true);
    spawners_detail::splash(p, 0.9f * s, 0.0f, 0.0f, 0, 1.8f * s, 0.0f, 0.0);
}

// ---- smoke ----

CBillboard* SpawnSmokeBillboard(const D3DXVECTOR3& p, D3DCOLOR colour, float s, const D3DXVECTOR3* velocity) {
    // One random g sets both the start size and the end size, so a puff doubles whatever was
    // drawn.
    const float g = spawners_detail::r(0.4f, 0.6f) * s;
    const double lifetime = spawners_detail::e(0.7, 0.9);
    CBillboard* puff = AddPiece(new CBillboard(lifetime, spawners_detail::quad(p, g, g, colour), 2), "smoke",
                                {spawners_detail::size_to(2.0f * g, 2.0f * g), spawners_detail::fade(0.15f, 0.7f)}, true);
    // Without a velocity the puff stays in place. The components are read into the track here, so
    // the vector need not outlive the call.
    if (puff && velocity)
        SetTrack(puff->tracks[kTrackPosition],
                 {kTrackPosition, TrackRate3, EaseLinear, {velocity->x, velocity->y, velocity->z}});
    return puff;
}

// Makes one puff above p and a smaller one beside it. The answer is true even if both were
// refused, so it does not show that smoke appeared.
bool SpawnSmokePuff(const D3DXVECTOR3& p, D3DCOLOR colour, float s, const D3DXVECTOR3* velocity, double start) {
    // start overwrites the elapsed time: a negative value delays the puff, a positive one begins
    // it partway through its life.
    if (CBillboard* puff = SpawnSmokeBillboard(p + D3DXVECTOR3(0.0f, 0.25f * s, 0.0f), colour, s, velocity))
        puff->elapsed = start;
    const float phi = spawners_detail::r(0.0f, spawners_detail::kTwoPi);
    const float rho = spawners_detail::r(0.5f, 0.7f);
    const float size = spawners_detail::r(0.5f, 0.7f) * s;
    // The second puff lies 0.5 to 0.7 s from p in a random horizontal direction, at the same
    // height as the first.
    const D3DXVECTOR3 beside = p + D3DXVECTOR3(std::cos(phi) * rho * s, 0.25f * s, std::sin(phi) * rho * s);
    if (CBillboard* puff = SpawnSmokeBillboard(beside, colour, size, velocity)) puff->elapsed = start;
    return true;
}

bool SpawnSmokeBurst(const D3DXVECTOR3& p, D3DCOLOR colour, float s, const D3DXVECTOR3* velocity, double start,
                     double time_divisor) {
    // One random base angle turns the whole burst, and the three puffs are set 120 degrees apart
    // from it, so they spread evenly.
    const float phi0 = spawners_detail::r(0.0f, spawners_detail::kTwoPi);
    for (int i = 0; i < 3; ++i) {
        const float g = spawners_detail::r(0.4f, 0.6f) * s;
        const float rho0 = spawners_detail::r(0.0f, spawners_detail::kTwoPi);
        // A divisor of 2 shortens the life from 0.8 to 1.2 s down to 0.4 to 0.6 s. It must not be
        // zero.
        const double lifetime = spawners_detail::e(0.8, 1.2) / time_divisor;
        const float phi = phi0 + static_cast<float>(i) * spawners_detail::kTwoPi / 3.0f;
        // Outward speed of 1.5 to 2.5 times s; the caller's velocity is added on top and carries
        // the burst along.
        const float speed = (spawners_detail::r(0.0f, 1.0f) + 1.5f) * s;
        D3DXVECTOR3 v = speed * D3DXVECTOR3(std::cos(phi), 0.0f, std::sin(phi));
        if (velocity) v += *velocity;
        const float lift = spawners_detail::r(0.0f, 3.0f) * s;
        // Up to 45 degrees either way. The rotation track takes an end angle, not a difference,
        // hence rho0 + turn below.
        const float turn = spawners_detail::r(-spawners_detail::kPi / 4.0f, spawners_detail::kPi / 4.0f);
        CBillboard* puff = AddPiece(new CBillboard(lifetime, spawners_detail::quad(p, g, g, colour, rho0), 2), "smoke_00",
                                    {{kTrackPosition, TrackBallistic3, EaseLinear, {v.x, v.y, v.z}, {0.0f, lift, 0.0f}},
                                     spawners_detail::size_to(2.4f * g, 2.4f * g),
                                     {kTrackRotation, TrackLerp1, EaseLinear, {rho0 + turn}},
                                     spawners_detail::fade(0.2f, 0.7f)},
                                    false);
        // Set after AddPiece, and only on an accepted puff; the three puffs share the same start.
        if (puff) puff->elapsed = start;
    }
    return true;
}

}  // namespace efEffect
