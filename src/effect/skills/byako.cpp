/*
 * Moves a point along a straight line and feeds it to a separate beam, which draws the trail.
 * CByako's Update first makes sure the beam exists, then places the head by elapsed time, pushes
 * it as a trail point, perhaps sheds a mote, and ends on arrival. The beam belongs to the effect
 * table and outlives the CByako that fed it. The two Spawn functions have no update of their own:
 * they create everything in one call and space it out with delays, so their times have to agree
 * with one another.
 */
#include "effect/skills/byako.h"

#include "effect/billboard.h"
#include "effect/easing.h"
#include "effect/effect_resource.h"
#include "effect/effect_sound.h"
#include "effect/lightning.h"
#include "effect/skills/cross_slash.h"
#include "effect/skills/explosion.h"
#include "effect/skills/galaxy_ball.h"
#include "effect/skills/spawners.h"
#include "effect/tracks.h"

#include "engine/xorshift.h"

#include <cmath>
#include <limits>
#include <new>

namespace efEffect {
namespace byako_detail {

constexpr float kTwoPi = 6.2831855f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};
constexpr float kGlowUV[4] = {0.0f, 0.5f, 0.5f, 1.0f};  // the lower left quarter
const D3DXVECTOR3 kUp(0.0f, 1.0f, 0.0f);

BillboardParam quad(const D3DXVECTOR3& at, float w, float h, D3DCOLOR colour, const float* uv = kWholeUV) {
    BillboardParam param;
    SetBillboardParam(&param, at, D3DXVECTOR2(w, h), colour, uv, 0.0f);
    return param;
}

}  // namespace byako_detail

// The alphas are the same for each variant (0xC8, 0x78, 0xA0), so a variant changes the tint and
// not the strength.
ByakoColours ByakoColourSet(int32_t variant) {
    switch (variant) {
        case 1: return {0xC8B42828u, 0x78FF3C28u, 0xA0B45050u};
        case 4: return {0xC88C8C28u, 0x78C8C828u, 0xA08C8C50u};
        case 5: return {0xC87828B4u, 0x78B43CFFu, 0xA07850B4u};
        case 7: return {0xC82828C8u, 0x783C3CFFu, 0xA05050C8u};
        default: return {0xC828A028u, 0x7828DC28u, 0xA050A050u};
    }
}

// Answers a reference to the one stored function, so a caller installs a gate by assigning to the
// result and removes it by assigning null.
ByakoBeamGateFunction& ByakoBeamGate() {
    static ByakoBeamGateFunction gate = nullptr;
    return gate;
}

CByako::CByako(const D3DXVECTOR3& start, const D3DXVECTOR3& end, double fade_time, double flight_time, float size,
               int32_t variant, double start_delay)
    : CSkillEffect(kPassNone, start_delay),
      fade_time(fade_time),
      flight_time(flight_time),
      head(start),
      start(start),
      end(end),
      size(size),
      variant(variant) {}

// Answers false with beam still null when the gate refuses or the allocation fails, which is what
// makes Update try again. Once the beam exists, a missing texture or glow is tolerated and does
// not count as failure.
bool CByako::MakeBeam(const ByakoColours& colours) {
    using namespace byako_detail;
    // Everything is sized from w0: with size 2, w0 is 1.4, the beam gets 2.24 and the glow 8.4.
    const float w0 = 0.7f * size;
    if (ByakoBeamGate() && !ByakoBeamGate()()) return false;
    beam = new (std::nothrow) CEffectBeam(colours.beam, true, fade_time, 1.6f * w0, 1.0f);  // the table owns it
    if (!beam) return false;
    static_cast<void>(LoadEffectTexture(&beam->texture, "beam_00"));  // untextured when missing
    beam->u_left = 0.0f;
    beam->u_right = 0.25f;
    // Puts the head's current place into the trail before Update moves it, so a beam made in the
    // first frame begins at the start point and not one step along.
    beam->PushPoint(head);
    // The ribbon narrows with its points' age instead of fading.
    beam->age_fade = 0;
    // The arrival time is not settled here, so the glow gets an endless lifetime; Update replaces
    // it with a finite one on arrival.
    auto* glow = new (std::nothrow)
        CBillboard(std::numeric_limits<float>::max(), quad(head, 6.0f * w0, 6.0f * w0, colours.glow, kGlowUV), 5);
    if (glow) {
        static_cast<void>(LoadEffectTexture(&glow->texture, "par01"));  // untextured when missing
        glow->z_enable = 0;
        beam->AddHeadBillboard(glow);  // it rides on the newest point
    }
    beam->z_enable = 0;
    return true;
}

// Drops one mote near the head. Its distance is drawn evenly from 0 to 3 times size without a
// square root, so motes gather towards the middle of the disc.
void CByako::Mote(const ByakoColours& colours) {
    using namespace byako_detail;
    const double lifetime = 0.4 + 0.2 * EffectRandom();
    const float m = (1.0f + 2.0f * RandomUnit()) * size;
    // Gives an alpha from 100 to 159, which replaces the alpha of the colour set.
    const uint32_t alpha = dunvel::xor128_global().next() % 60u + 100u;
    const D3DCOLOR colour = (alpha << 24) | (colours.mote & 0x00FFFFFFu);
    const float a = kTwoPi * RandomUnit();
    const float d = 3.0f * RandomUnit() * size;
    const D3DXVECTOR3 p = head + D3DXVECTOR3(std::cos(a) * d, 0.0f, std::sin(a) * d);
    CBillboard* mote = AddPiece(new CBillboard(lifetime, quad(p, m, m, colour), 5), "ball_02", {}, true);
    if (!mote) return;
    const float drop = (8.0f + 4.0f * RandomUnit()) * size;
    // The target is an absolute point with the same x and z, so the mote falls straight down, by 8
    // to 12 times size within its 0.4 to 0.6 s.
    SetTrack(mote->tracks[kTrackPosition], {kTrackPosition, TrackLerp3, EaseSquare, {p.x, p.y - drop, p.z}});
}

bool CByako::Update(double dt) {
    const ByakoColours colours = ByakoColourSet(variant);
    // The time runs on while the beam is missing. Since the head is placed from elapsed time and
    // not moved by steps, it appears where it should be by then.
    if (!beam && !MakeBeam(colours)) return true;  // tried again next frame
    const double t = elapsed;
    // With a flight time of 0 this is infinity or not a number; the test below looks at the flight
    // time first, so the value is not used then.
    const auto f = static_cast<float>(t / flight_time);
    if (!arrived) {
        // A flight time of 0 or less has no way to go: it arrives at once.
        if (flight_time > 0.0 && f < 1.0f) {
            head = start + (end - start) * f;
        } else {
            if (!beam->billboards.empty()) {
                CBillboard* glow = beam->billboards.front();
                // The glow now ends one fade time from now, and the fade begins at the fraction of
                // its life already spent. Arriving at t = 0.1 with a fade time of 0.3 gives a
                // lifetime of 0.4 and a fade from 0.25 on.
                glow->lifetime = t + fade_time;
                SetTrack(glow->tracks[kTrackAlpha], {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f},
                                                     {static_cast<float>(t / (t + fade_time))}});
            }
            arrived = true;
        }
    }
    // Sets the exact end point, since the frame that arrives usually oversteps it; the push that
    // follows then closes the trail there.
    if (arrived) head = end;
    beam->PushPoint(head);
    if (TicksCrossed(t, dt, 1.0 / 45.0) != 0) Mote(colours);
    return !arrived;
}

// Each strike runs on its own clock d, the last one at 0.075 * 29 = 2.175 s. The scale changes the
// sizes of the pieces but not the radius of 20 or the height the beams fall from.
void SpawnByakoRain(const D3DXVECTOR3& position, float scale) {
    using namespace byako_detail;
    const float s = scale;
    for (int i = 0; i < 30; ++i) {
        const double d = 0.075 * i;
        const float a = kTwoPi * RandomUnit();
        // The square root spreads the strikes evenly over the disc; without it they would crowd
        // the centre.
        const float e = std::sqrt(RandomUnit()) * 20.0f;
        const D3DXVECTOR3 q = position + D3DXVECTOR3(std::cos(a) * e, 0.0f, std::sin(a) * e);
        auto* glow = new CPrimitive(quad(q, 0.0f, 0.0f, 0xF0C85032u), 5, false, kUp, 2.0);
        // The glow starts at size 0 and is full grown at half of its 2 s life, which is the moment
        // its beams set off.
        static_cast<void>(AddPiece(glow, "ball_05",
                                   {{kTrackHalfSize, TrackLerp2Until, EaseLinear, {7.0f * s, 7.0f * s}, {0.5f, 0.0f}},
                                    {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.5f}, {0.95f}}},
                                   true, d));
        // Both beams follow the same path at the same time, so they lie on top of each other.
        for (int k = 0; k < 2; ++k)
            new CByako(q + D3DXVECTOR3(5.0f, 20.0f, 0.0f), q, 0.3, 0.1, 2.0f * s, 1, d + 1.0);  // the table owns it
        if (i % 2 == 0)
            for (const char* name : {"ef044", "ef082", "ef933"}) PlaySE(name, 100, d + 1.0);
        auto* blast = new CExplosion(q, 8.0f * s, i % 3 == 0, 0.3f, 1);  // the table owns it
        // The beams start at d + 1.0 and fly for 0.1 s, so the blast begins as they land. Change
        // the flight time and this delay together.
        blast->elapsed = -(d + 1.1);
    }
    for (int k = 0; k < 3; ++k)
        for (const char* name : {"ef077", "ef147", "ef148"}) PlaySE(name, 100, 0.9 * k);
    PlaySE("ef104", 100, 0.0);
}

// Only the circle flash at the target takes the scale; the sparks, flashes and beams have fixed
// sizes.
void SpawnByakoShot(const D3DXVECTOR3& position, const D3DXVECTOR3& target, float scale, int32_t variant,
                    double flight_time) {
    struct ShotColours {
        D3DCOLOR spark, flash, second;
    };
    // Only the spark colour has an alpha byte; the other two are plain colour values with the top
    // byte 0.
    ShotColours k{0xC864FA14u, 0x64FA14u, 0x145014u};
    switch (variant) {
        case 1: k = {0xC8C86432u, 0xC86432u, 0xC83232u}; break;
        case 4: k = {0xC8969632u, 0x969632u, 0x502814u}; break;
        case 5: k = {0xC8C86496u, 0xC86496u, 0x28143Cu}; break;
        case 7: k = {0xC86464C8u, 0x6464C8u, 0x3232C8u}; break;
        default: break;
    }
    for (int i = 0; i < 3; ++i) {
        const double d = 0.07 * i;
        SpawnHitSparkBurst(position, k.spark, 0.1f, 13.5f, 1.0, d);
        SpawnShineFlash(position, k.flash, 18.75f, k.second, 0.2, d);
    }
    for (int i = 0; i < 2; ++i)
        new CByako(position, target, 0.3, flight_time, 1.2f, variant, 0.0);  // the table owns it
    for (const char* name : {"ef044", "ef082", "ef933"}) PlaySE(name, 100, 0.0);
    // The flight time is passed on as the delay, which ties the flash to the arrival of the beams.
    SpawnCircleFlashEffect(target, variant, scale, flight_time);
}

}  // namespace efEffect
