/*
 * Draws capture effects: a stack of turning ground rings, a shower drawn in towards a point, and a
 * paper charm that either seals or drops away. The rings come from an effect object that adds one
 * at each time mark until its duration is over. The other two create all their pieces in a single
 * call and stagger them by start delays, so nothing has to be updated afterwards. The charm's
 * landing time is returned so that a caller can line up what follows.
 */
#include "effect/skills/hokaku.h"

#include "effect/easing.h"
#include "effect/skills/makers.h"
#include "effect/tracks.h"

#include <cmath>

namespace efEffect {
namespace hokaku_detail {

constexpr float kTwoPi = 6.2831855f;
constexpr float kQuarterTurn = 0.7853982f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};
const D3DXVECTOR3 kUp(0.0f, 1.0f, 0.0f);

float u() { return RandomUnit(); }

BillboardParam quad(const D3DXVECTOR3& p, float w, float h, D3DCOLOR colour, float rotation = 0.0f) {
    BillboardParam param;
    SetBillboardParam(&param, p, D3DXVECTOR2(w, h), colour, kWholeUV, rotation);
    return param;
}

PieceTrack fade(float in, float out) { return {kTrackAlpha, TrackFadeInOut, EaseLinear, {in}, {out}}; }
PieceTrack move_to(const D3DXVECTOR3& to, EaseFunction ease) {
    return {kTrackPosition, TrackLerp3, ease, {to.x, to.y, to.z}};
}
PieceTrack turn_to(float r) { return {kTrackRotation, TrackLerp1, EaseLinear, {r}}; }

D3DCOLOR with_alpha(D3DCOLOR c, uint32_t alpha) { return (alpha << 24) | (c & 0x00FFFFFFu); }

}  // namespace hokaku_detail

CHokaku::CHokaku(const D3DXVECTOR3& position, D3DCOLOR colour, float turn_speed, double duration, float scale)
    : CSkillEffect(kPassNone),
      duration(duration),
      position(position),
      scale(scale),
      colour(colour),
      turn_speed(turn_speed) {}

bool CHokaku::Update(double dt) {
    using namespace hokaku_detail;
    // Each ring lives 0.5 s, so about five overlap, and the last ones outlive this object. Rings
    // made in the same frame get the same angle and lie on top of each other.
    const int n = TicksCrossed(elapsed, dt, 0.1);
    const D3DXVECTOR3 at(position.x, position.y + 0.3f, position.z);
    for (int i = 0; i < n; ++i) {
        // The starting angle follows the effect's age, so later rings start further round: at
        // speed 2 and 0.3 s a ring starts at 0.6 and turns to 1.0.
        const float r = static_cast<float>(elapsed) * turn_speed;
        static_cast<void>(AddPiece(new CPrimitive(quad(at, scale, scale, colour, r), 5, false, kUp, 0.5), "s_ring0",
                                   {turn_to(r + 0.2f * turn_speed), fade(0.1f, 0.7f)}, true));  // the batcher owns it
    }
    return !Reached(elapsed, duration);
}

// Makes 60 pairs of one falling ball and one streak, 0.01 s apart. The last pair starts at delay +
// 0.59 and lives 0.7 s, so all is over about 1.29 s after the delay.
void SpawnCaptureConverge(const D3DXVECTOR3& position, D3DCOLOR colour, float scale, double delay) {
    using namespace hokaku_detail;
    const float s = scale;
    // Pieces start at 60 percent of the given alpha, cut to a whole number: 200 becomes 120. The
    // balls then run up to the full colour, while the streaks keep this one.
    const D3DCOLOR c6 = with_alpha(colour, static_cast<uint32_t>(static_cast<double>(colour >> 24) * 0.6));
    const float to_colour[4] = {static_cast<float>((colour >> 16) & 0xFFu) / 255.0f,
                                static_cast<float>((colour >> 8) & 0xFFu) / 255.0f,
                                static_cast<float>(colour & 0xFFu) / 255.0f,
                                static_cast<float>(colour >> 24) / 255.0f};
    for (int i = 0; i < 60; ++i) {
        const double late = 0.01 * i + delay;
        {
            const float a = u() * kTwoPi;
            const float r = u() * s;
            const D3DXVECTOR3 p = position + D3DXVECTOR3(std::cos(a) * r, 0.0f, std::sin(a) * r);
            // The ball starts 8 to 10 × scale above its landing point, and grows to three times
            // its size on the way down.
            const float h = (u() * 0.5f + 2.0f) * s * 4.0f;
            const float b = (u() * 0.2f + 0.2f) * s;
            static_cast<void>(AddPiece(new CBillboard(0.7, quad(p + D3DXVECTOR3(0.0f, h, 0.0f), b, 2.0f * b, c6), 5),
                                       "ball_02",
                                       {move_to(p, EaseSqrt),
                                        {kTrackHalfSize, TrackLerp2, EaseLinear, {3.0f * b, 6.0f * b}},
                                        {kTrackColour, TrackLerp4, EaseLinear,
                                         {to_colour[0], to_colour[1], to_colour[2], to_colour[3]}},
                                        fade(0.1f, 0.9f)},
                                       true, late));  // the batcher owns it
        }
        {
            const float b = (u() * 0.2f + 0.2f) * s;
            const float k = u() * 0.1f + 0.9f;
            const float a = u() * kTwoPi;
            const float r = k * s;
            const D3DXVECTOR3 q = position + D3DXVECTOR3(std::cos(a) * r, 0.0f, std::sin(a) * r);
            const D3DXVECTOR3 o = position + D3DXVECTOR3(std::cos(a) * 1.25f * r, 0.0f, std::sin(a) * 1.25f * r);
            const float y = (u() * 0.9f + 1.8f) * s + o.y;
            // Carries the line from q through the outer point on to four times its length. With r
            // and scale 1 the streak starts 2 from the centre, not 1.25, and 7.2 to 10.8 up.
            const D3DXVECTOR3 start(o.x + 3.0f * (o.x - q.x), y + 3.0f * (y - q.y), o.z + 3.0f * (o.z - q.z));
            D3DXVECTOR3 way = start - q;
            D3DXVec3Normalize(&way, &way);
            // Stretched along its path and turned to the camera.
            auto* streak = new CPrimitive(quad(start, 0.1f * b, 2.0f * b, c6), 5, true, way, 0.7);
            streak->camera_facing = 1;
            static_cast<void>(AddPiece(streak, "ball_03", {move_to(q, EaseSqrt), fade(0.2f, 0.8f)}, true,
                                       late));  // the batcher owns it
        }
    }
}

D3DCOLOR CharmSealColour(int32_t element) {
    switch (element) {
        case 1: return 0xFFFA5A32u;
        case 2: return 0xFF5A5AFFu;
        case 3: return 0xFF6EDC6Eu;
        case 4: return 0xFFF0F032u;
        case 5: return 0xFF7832F0u;
        case 6: return 0xFFFAA032u;
        case 7: return 0xFF64B4FAu;
        default: return 0xFFFFFFFFu;
    }
}

double SpawnCharmSeal(const D3DXVECTOR3& position, int32_t element, bool sealed, double delay, float size) {
    using namespace hokaku_detail;
    const D3DCOLOR c = CharmSealColour(element);
    // Despite its letter, h is passed as the width and w as the height: size 2 gives a charm 1
    // wide and 2 high.
    const float h = size / 2.0f;
    const float w = size;
    const double landed = delay + 0.7;
    // Every charm piece lives 0.7 s in pass 2 without depth test; the
    // batcher owns each.
    auto charm = [&](float sw, float sh, D3DCOLOR colour, float rotation, std::initializer_list<PieceTrack> tracks,
                     double late) {
        static_cast<void>(
            AddPiece(new CBillboard(0.7, quad(position, sw, sh, colour, rotation), 2), "fuda", tracks, false, late));
    };
    // Shrinks from three times its size while turning by 3 pi, one and a half turns, to end at the
    // very size and angle where the next pieces begin, so the change does not show.
    charm(3.0f * h, 3.0f * w, c, 8.6393795f,
          {{kTrackHalfSize, TrackLerp2, EaseLinear, {h, w}}, turn_to(-kQuarterTurn), fade(0.1f, 1.0f)}, delay);
    if (!sealed) {
        // The unsealed charm slips down by 1.5 × size, tilting a further eighth of a turn as it
        // fades.
        charm(h, w, c, -kQuarterTurn,
              {move_to(position - D3DXVECTOR3(0.0f, 1.5f * w, 0.0f), EaseSquare), turn_to(-1.5707964f),
               fade(0.0f, 0.7f)},
              landed);
        return landed;
    }
    // The sealed charm stays in place and fades, while a half-transparent copy swells to 1.4 times
    // its size over it.
    charm(h, w, c, -kQuarterTurn, {fade(0.0f, 0.7f)}, landed);
    const D3DCOLOR glow = with_alpha(c, 0x80u);
    charm(h, w, glow, -kQuarterTurn, {{kTrackHalfSize, TrackLerp2, EaseSqrt, {1.4f * h, 1.4f * w}}, fade(0.0f, 0.7f)},
          landed);
    for (int j = 0; j < 2; ++j) {
        if (CBillboard* flash = CreateBillboard("cross_01", position, 0.4, 3.0f * size, glow, 5))
            flash->elapsed = -(0.7 + delay + 0.08 * j);
    }
    return landed;
}

}  // namespace efEffect
