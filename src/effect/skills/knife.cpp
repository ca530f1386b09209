/*
 * Draws knife strokes and the bursts around them. The spawners put down rings, flashes, sparks and
 * glows in one go; the slash and burst forms also create a CKnifeSkill for the stroke, whose
 * Update adds streaks tick by tick over later frames. Larger hits are built from smaller ones: an
 * angled strike converts its angle, calls the strike, and the strike calls the burst.
 */
#include "effect/skills/knife.h"

#include "effect/easing.h"
#include "effect/effect_sound.h"
#include "effect/skills/makers.h"
#include "effect/skills/spawners.h"
#include "effect/tracks.h"

#include "engine/static_defaults.h"

#include <cmath>

namespace efEffect {
namespace knife_detail {

constexpr float kTwoPi = 6.2831855f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};

BillboardParam quad(const D3DXVECTOR3& p, float w, float h, D3DCOLOR colour, float rotation = 0.0f) {
    BillboardParam param;
    SetBillboardParam(&param, p, D3DXVECTOR2(w, h), colour, kWholeUV, rotation);
    return param;
}

void rings(const char* texture, const D3DXVECTOR3& p, int count, double lifetime, float size, D3DCOLOR colour,
           int32_t pass, double step, double delay = 0.0) {
    // Ring i starts step * i after the delay: three rings with step 0.05 and delay 0.3 start at
    // 0.3, 0.35 and 0.4 s.
    for (int i = 0; i < count; ++i) {
        if (CBillboard* ring = CreateBillboard(texture, p, lifetime, size, colour, pass))
            ring->elapsed = -(step * i + delay);
    }
}

// 32 "ball_02" glows thrown out in all directions from within 0.8 s of the
// point; `start` draws each one's (negative) elapsed.
template <class Start> void glows(const D3DXVECTOR3& p, D3DCOLOR colour, float s, Start&& start) {
    for (int i = 0; i < 32; ++i) {
        const float elevation = kTwoPi * RandomUnitBelowOne();
        const float azimuth = kTwoPi * RandomUnitBelowOne();
        const D3DXVECTOR3 d = SphereDirection(azimuth, elevation);
        // The square root pushes the glows outward: a draw of 0.25 gives half the reach. With s =
        // 1 that is r = 0.4, and the glow drifts from 0.2 to 0.36 units away from the point.
        const float r = std::sqrt(RandomUnit()) * s * 0.8f;
        // k is a half size of 0.15 to 1.2 that does not grow with s; the glow opens from half of
        // it.
        const float k = 0.15f + 1.05f * RandomUnit();
        CBillboard* glow =
            AddPiece(new CBillboard(0.4, quad(p + 0.5f * r * d, k / 2.0f, k / 2.0f, colour), 5), "ball_02",
                     {{kTrackPosition, TrackLerp3, EaseLinear, {p.x + 0.9f * r * d.x, p.y + 0.9f * r * d.y,
                                                                p.z + 0.9f * r * d.z}},
                      {kTrackHalfSize, TrackLerp2, EaseSqrt, {k, k}},
                      {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.7f}}},
                     false);
        // start() is called only for an accepted glow, so a refused one uses up no draw for its
        // delay.
        if (glow) glow->elapsed = start();
    }
}

void cross_rings(const D3DXVECTOR3& p, float s) {
    for (int i = 0; i < 6; ++i) {
        // Each step lays two rings of equal size and start, one in pass 5 and one in pass 6. The
        // sixth pair begins 0.25 s in.
        if (CBillboard* ring = CreateBillboard("circle_11", p, 0.4, 2.2f * s, 0x50644BC8u, 5))
            ring->elapsed = -0.05 * i;
        if (CBillboard* ring = CreateBillboard("circle_02", p, 0.4, 2.2f * s, 0x80808080u, 6))
            ring->elapsed = -0.05 * i;
    }
    rings("circle_04", p, 4, 0.4, 2.6f * s, 0x50FFFFFFu, 5, 0.08);
}

void sounds(std::initializer_list<const char*> names) {
    for (const char* name : names) PlaySE(name, 100, 0.0);
}

}  // namespace knife_detail

// ---- CKnifeSkill ----

CKnifeSkill::CKnifeSkill(const D3DXVECTOR3& position, float length, D3DCOLOR colour, float angle,
                         float width_factor)
    : position(position), length(length), colour(colour), angle(angle), width_factor(width_factor) {}

bool CKnifeSkill::Update(double dt) {
    // Ticks are counted, not frames, so the streaks do not depend on the frame rate: a first frame
    // of 0.1 s crosses 0.04 and 0.08 and makes two.
    for (int n = TicksCrossed(elapsed, dt, 0.04); n > 0; --n) {
        static_cast<void>(AddPiece(
            new CBillboard(0.2, knife_detail::quad(position, 0.0f, length / 20.0f * width_factor, colour, angle), 5),
            "ball_03",
            {{kTrackHalfSize, TrackLerp2, EaseLinear, {length, 0.0f}},
             {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.7f}}},
            false));  // refused: still counted
        // The test sits inside the loop, so a frame that crosses five ticks still stops at three
        // streaks. The count is a member because the ticks may fall in different frames.
        if (++streak_count >= 3) return false;
    }
    return true;
}

// ---- colours and angles ----

D3DCOLOR AlphaFourFifths(D3DCOLOR colour) { return WithAlpha(colour, 4u * ((colour >> 24) / 5u)); }
// Dividing before multiplying drops the remainder: alpha 200 gives 120, and 203 gives 120 as well.
D3DCOLOR AlphaThreeFifths(D3DCOLOR colour) { return WithAlpha(colour, 3u * ((colour >> 24) / 5u)); }

float StrikeAngle(float degrees, float mirror) {
    // At most one turn is added, so -400 becomes -40 and stays negative. For -30 with a negative
    // mirror the steps are 330, then 30, which is about 0.524 rad.
    if (degrees < 0.0f) degrees += 360.0f;
    if (mirror < 0.0f) degrees = 360.0f - degrees;
    return degrees * 0.017453292f;
}

// ---- spawners ----

void SpawnKnifeSlash(const D3DXVECTOR3& position, D3DCOLOR colour, float scale) {
    const float s = scale;
    // One colour is used in three strengths: an alpha of 200 becomes 100 for the rings, 160 for
    // the flashes and 120 for the streak.
    knife_detail::rings("circle_11", position, 2, 0.4, 1.6f * s, HalfAlpha(colour), 5, 0.05);
    for (int j = 0; j < 2; ++j) {
        if (CBillboard* flash =
                AddPiece(new CBillboard(0.2, knife_detail::quad(position, 0.0f, 0.0f, AlphaFourFifths(colour)), 5),
                         "hit1",
                         {{kTrackHalfSize, TrackLerp2, EaseSqrt, {1.6f * s, 1.6f * s}},
                          {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.7f}}},
                         false))
            flash->elapsed = -0.05 * j;
    }
    SpawnHitSparkBurst(position, 0xC8C86432u, 0.1f, 0.8f * s, 1.0, 0.0);
    new CKnifeSkill(position, 7.5f * 0.8f * s, AlphaThreeFifths(colour), -0.1f, 1.0f);  // left to the table
    knife_detail::sounds({"ef908", "sb020"});
}

void SpawnKnifeSlashB(const D3DXVECTOR3& position, float scale) { SpawnKnifeSlash(position, 0xC86464C8u, scale); }

// Calls for no sounds itself; SpawnKnifeStrike and SpawnKnifeCross play their own lists around it.
void SpawnKnifeBurst(const D3DXVECTOR3& position, D3DCOLOR colour, float scale, float length, float angle) {
    const float s = scale;
    SpawnBallSparkle(position, 0xC8C86432u, s, 0.0);
    knife_detail::rings("circle_30", position, 3, 0.3, 1.6f * s, 0x64C86496u, 5, 0.05);
    SpawnHitSparks(position, HalfAlpha(colour), 1.4f * s, 24, 1.0f, 1.2, 0.0);
    knife_detail::glows(position, colour, s, [] { return RandomRange(0.0, -0.2); });
    new CKnifeSkill(position, length, AlphaThreeFifths(colour), angle, 1.0f);  // left to the table
}

void SpawnKnifeStrike(const D3DXVECTOR3& position, D3DCOLOR colour, float scale, float angle) {
    knife_detail::rings("circle_11", position, 3, 0.4, 2.2f * scale, 0x50644BC8u, 5, 0.05);
    knife_detail::rings("circle_04", position, 2, 0.4, 2.6f * scale, 0x50FFFFFFu, 5, 0.08);
    knife_detail::sounds({"ef909", "ef933", "ef044", "ef703"});
    SpawnKnifeBurst(position, colour, scale, 7.5f * scale, angle);
}

void SpawnKnifeStrikeAngled(const D3DXVECTOR3& position, float scale, float degrees, float mirror) {
    SpawnKnifeStrike(position, 0xC86464C8u, scale, StrikeAngle(degrees, mirror));
}

void SpawnKnifeStrikeAngledB(const D3DXVECTOR3& position, float scale, float degrees, float mirror) {
    SpawnKnifeStrike(position, 0xDCC85032u, scale, StrikeAngle(degrees, mirror));
}

void SpawnKnifeCross(const D3DXVECTOR3& position, float scale) {
    knife_detail::cross_rings(position, scale);
    // Both bursts use one angle, so their streaks lie on the same line while the randomly drawn
    // glows spread differently.
    for (int i = 0; i < 2; ++i) SpawnKnifeBurst(position, 0xC8643296u, scale, 7.5f * scale, -1.6707964f);
    knife_detail::sounds({"sb006", "ef908", "ef909", "ef933", "ef044", "ef703"});
}

void SpawnSparkleBurst(const D3DXVECTOR3& position, float scale, double delay) {
    const float s = scale;
    SpawnBallSparkle(position, 0xC8C86432u, s, delay);
    knife_detail::rings("circle_30", position, 3, 0.3, 1.6f * s, 0x64C86496u, 5, 0.05, delay);
    SpawnHitSparks(position, 0x646464C8u, 1.4f * s, 24, 1.0f, 1.2, delay);
    // The draw lies between -0.2 and 0 and the delay comes off it: with delay 0.3 the glows start
    // at an elapsed of -0.5 to -0.3.
    knife_detail::glows(position, 0xC86464C8u, s,
                        [delay] { return UniformRealXorshift(dunvel::double_range_t{-0.2, 0.0}) - delay; });
}

void SpawnRingBurst(const D3DXVECTOR3& position, float scale) {
    const float s = scale;
    knife_detail::cross_rings(position, s);
    // The two rounds get equal arguments and no delay, so the second is laid over the first.
    for (int i = 0; i < 2; ++i) {
        SpawnBallRing(position, 0xC8C86432u, 0.6f * s);
        SpawnCircleFlash(position, 0xF0C83232u, 0.6f * s, 2, 1.4f, 0.0);
        SpawnHitSparks(position, 0xF0C83232u, 0.72f * s, 12, 1.0f, 0.8, 0.0);
    }
    knife_detail::sounds({"sb005", "sb001", "sb006", "ef933", "ef044", "ef703"});
}

}  // namespace efEffect
