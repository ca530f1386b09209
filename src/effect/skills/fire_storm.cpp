/*
 * Builds a pillar of fire from many short-lived pieces that run on by themselves once made.
 * CFireStorm holds the counters and the scaled width and height; its Update turns passed time into
 * whole ticks and calls Step, Puff and Embers to match, so the amount made follows time and not
 * the number of frames. The free spawners at the end make the pieces and keep nothing. Blue or
 * orange is settled by picking one of two colour tables.
 */
#include "effect/skills/fire_storm.h"

#include "effect/easing.h"
#include "effect/effect_int.h"
#include "effect/effect_sound.h"
#include "effect/skills/makers.h"
#include "effect/tracks.h"

#include "engine/xorshift.h"

#include <cmath>

namespace efEffect {
namespace fire_storm_detail {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kWhole[4] = {0.0f, 0.0f, 1.0f, 1.0f};

// The embers colour carries no alpha: SpawnEmberBurst puts a random one into the top byte with a
// bitwise or, so that byte must stay 0 in both tables.
struct scheme {
    D3DCOLOR flash_a, flash_b;
    D3DCOLOR wisp_short, wisp_middle, wisp_long;
    D3DCOLOR smoke;
    D3DCOLOR glow, embers;
};
constexpr scheme kOrange{0xC8C86432u, 0xC8C83232u, 0x46C86432u, 0x55C85032u, 0x64C83232u,
                         0x64C85032u, 0x64C86432u, 0xC86432u};
constexpr scheme kBlue{0xC86464C8u, 0xC83232C8u, 0x466464C8u, 0x555FBEFFu, 0x643232C8u,
                       0x645FBEFFu, 0x646464C8u, 0x6464C8u};

BillboardParam quad(const D3DXVECTOR3& at, float w, float h, D3DCOLOR colour, const float* uv = kWhole) {
    BillboardParam param;
    SetBillboardParam(&param, at, D3DXVECTOR2(w, h), colour, uv, 0.0f);
    return param;
}

float between(float lo, float hi) { return lo + (hi - lo) * RandomUnit(); }

D3DXVECTOR3 on_ring(const D3DXVECTOR3& centre, float radius, float angle) {
    return centre + D3DXVECTOR3(radius * std::cos(angle), 0.0f, radius * std::sin(angle));
}

}  // namespace fire_storm_detail

// The number of steps grows with the height: scale 1 gives 36, and scale 1.6 gives 57.6, cut to
// 57.
CFireStorm::CFireStorm(const D3DXVECTOR3& position, bool blue, float scale)
    : position(position),
      scale(scale),
      width(6.0f * scale),
      height(12.0f * scale),
      steps_total(effect_int(12.0f * scale * 3.0f)),
      blue(blue) {}

void CFireStorm::Open() {
    const fire_storm_detail::scheme& k = blue ? fire_storm_detail::kBlue : fire_storm_detail::kOrange;
    for (int i = 0; i < 3; ++i) {
        // The first flash starts at once and the other two get elapsed -0.1 and -0.2. A null
        // result is passed over.
        if (CEffectModel* flash = CreateCylinderFlashB(position, k.flash_a, 15.0f * scale, k.flash_b, 1.0f, 0.4);
            flash && i > 0)
            flash->elapsed = -0.1 * i;
    }
    for (const char* name : {"ef077", "ef933", "ef803", "ef063", "ef064", "ef072"}) PlaySE(name, 100, 0.0);
}

// steps_done is read before it is raised, so f runs from 0 to just under 1, and the bound in
// Update keeps steps_total from being 0 here. With scale 1, step 18 of 36 has f 0.5: the centre is
// 6 up and the angle is one full turn.
void CFireStorm::Step() {
    const fire_storm_detail::scheme& k = blue ? fire_storm_detail::kBlue : fire_storm_detail::kOrange;
    const float f = static_cast<float>(steps_done) / static_cast<float>(steps_total);
    const float a = 0.5f * width * fire_storm_detail::between(0.9f, 1.1f);
    const D3DXVECTOR3 centre = position + D3DXVECTOR3(0.0f, height * f, 0.0f);
    const float angle = 12.566371f * f;
    const float life = fire_storm_detail::between(0.7f, 0.9f);
    const float radius = width / 20.0f;
    // The three wisps share place and size but last 0.33, 0.66 and 1 times the drawn life, so
    // their colours drop out one after another.
    static_cast<void>(SpawnOrbitWisp(centre, k.wisp_short, a, 2.0f * a, radius, angle, 5, 0.33 * life));
    static_cast<void>(SpawnOrbitWisp(centre, k.wisp_middle, a, 2.0f * a, radius, angle, 5, 0.66 * life));
    static_cast<void>(SpawnOrbitWisp(centre, k.wisp_long, a, 2.0f * a, radius, angle, 5, life));
    ++steps_done;
}

void CFireStorm::Puff() {
    const fire_storm_detail::scheme& k = blue ? fire_storm_detail::kBlue : fire_storm_detail::kOrange;
    const float w = width * fire_storm_detail::between(0.4f, 0.5f);
    const float p = fire_storm_detail::kTwoPi * RandomUnitBelowOne();
    // The distance depends on the puff's own width: for a storm 6 wide, w is 2.4 to 3 and the puff
    // starts 1.2 to 3 from the axis.
    const float q = fire_storm_detail::between(w / 2.0f, w);
    const D3DXVECTOR3 at = fire_storm_detail::on_ring(position, q, p);
    static_cast<void>(SpawnRisingSmoke(at, k.smoke, 0.4, w / 3.0f, height, 4.0f));  // the batcher owns it
}

void CFireStorm::Embers() {
    const float size = (0.2f + 0.2f * RandomUnit()) * height;
    const float rise = (0.4f + 0.4f * RandomUnit()) * height;
    const float p = fire_storm_detail::kTwoPi * RandomUnitBelowOne();
    const float q = width + (1.4f * width - width) * RandomUnit();
    SpawnEmberBurst(fire_storm_detail::on_ring(position, q, p), blue, size, rise, 1.0);
    ++ember_bursts;
}

bool CFireStorm::Update(double dt) {
    // Opening waits for the first Update, so constructing a storm makes no flash and no sound.
    if (!started) {
        started = true;
        Open();
    }
    const int ticks = TicksCrossed(elapsed, dt, 0.02);
    // A slow frame catches up: three ticks ask for 15 steps and 9 puffs. Steps stop at the total,
    // while the puffs have no cap and go on until the storm ends.
    for (int n = 0; n < 5 * ticks && steps_done < steps_total; ++n) Step();
    for (int n = 0; n < 3 * ticks; ++n) Puff();
    for (int n = TicksCrossed(elapsed, dt, 0.1); n > 0 && ember_bursts < kEmberBursts; --n) Embers();
    // At five steps a tick, 36 steps take 0.144 s; the added 0.4 s ends that storm at 0.544 s.
    return !Reached(elapsed, steps_total * 0.02 / 5.0 + 0.4);
}

// The y and z scales are ignored; an x scale of 7 gives a storm of scale 1.
CFireStorm* CreateFireStormSmall(const EffectParam& record) {
    return new CFireStorm(record.position, false, record.scale.x / 7.0f);
}

CBillboard* SpawnRisingSmoke(const D3DXVECTOR3& position, D3DCOLOR colour, double lifetime, float base_size, float rise,
                             float stretch) {
    // The puff starts as a square of w. With a stretch of 4 it ends 2.4 w by 9.6 w.
    const float w = (0.4f + 0.2f * RandomUnit()) * base_size;
    const D3DXVECTOR3 top = position + D3DXVECTOR3(0.0f, rise, 0.0f);
    return AddPiece(new CBillboard(lifetime, fire_storm_detail::quad(position, w, w, colour), 5), "smoke_00",
                    {{kTrackPosition, TrackLerp3, EaseLinear, {top.x, top.y, top.z}},
                     {kTrackHalfSize, TrackLerp2, EaseLinear, {2.4f * w, 2.4f * w * stretch}},
                     {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.6f}}},
                    true);
}

void SpawnEmberBurst(const D3DXVECTOR3& position, bool blue, float size, float height, double glow_lifetime) {
    const fire_storm_detail::scheme& k = blue ? fire_storm_detail::kBlue : fire_storm_detail::kOrange;
    // The glow starts wide and flat and ends tall and thin: its size runs from (2 size, 0) to (0,
    // height).
    BillboardParam glow = fire_storm_detail::quad(position, 2.0f * size, 0.0f, k.glow);
    glow.anchor = D3DXVECTOR2(0.0f, 1.0f);
    static_cast<void>(AddPiece(new CBillboard(glow_lifetime, glow, 5), "ball_05",
                               {{kTrackHalfSize, TrackLerp2, EaseRoot4, {0.0f, height}},
                                {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.7f}}},
                               true));  // the batcher owns it
    for (int i = 0; i < 8; ++i) {
        const float e = (0.1f + 0.4f * RandomUnit()) * size;
        // Gives 140 to 254, which fits the top byte without spilling over when shifted.
        const uint32_t alpha = 140u + dunvel::xor128_global().next() % 115u;
        const double lifetime = 0.8 + 0.4 * EffectRandom();
        CBillboard* ember =
            AddPiece(new CBillboard(lifetime, fire_storm_detail::quad(position, e, e, (alpha << 24) | k.embers), 5),
                     "ball_02", {}, true);
        // A refused ember is skipped here because its tracks are set through the pointer below.
        if (!ember) continue;
        const float elevation = fire_storm_detail::kTwoPi * RandomUnitBelowOne();
        const float azimuth = fire_storm_detail::kTwoPi * RandomUnitBelowOne();
        const D3DXVECTOR3 v = SphereDirection(elevation, azimuth);
        const float f = 5.0f - 4.0f * RandomUnit();
        const float g = (1.0f + RandomUnit()) * height / 18.0f;
        // For a height of 18 the main throw is 20 to 40, and it scales with the height. The part
        // from f * v.y adds -5 to 5 whatever the height, so it weighs more in small bursts.
        const float up = (20.0f + 20.0f * RandomUnit()) * height / 18.0f + f * v.y;
        SetTrack(ember->tracks[kTrackPosition],
                 {kTrackPosition, TrackBallistic3, EaseLinear, {f * v.x * g, up, f * v.z * g}, {0.0f, -30.0f, 0.0f}});
        SetTrack(ember->tracks[kTrackAlpha], {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.7f}});
    }
}

CPrimitive* SpawnOrbitWisp(const D3DXVECTOR3& centre, D3DCOLOR colour, float start_size, float end_size, float radius,
                           float start_angle, int32_t pass, double lifetime) {
    const float turn = RandomUnit() * fire_storm_detail::kTwoPi;
    // Mirrored at random in u and in v by the low bits of two draws.
    const auto mu = static_cast<float>(dunvel::xor128_global().next() & 1u);
    const auto mv = static_cast<float>(dunvel::xor128_global().next() & 1u);
    // A drawn 1 swaps two edges: mu 1 and mv 0 give 1, 0, 0, 1, mirrored in u alone.
    const float uv[4] = {mu, mv, 1.0f - mu, 1.0f - mv};
    BillboardParam param = fire_storm_detail::quad(centre, start_size, start_size, colour, uv);
    // The rotation track's goal is built on the same turn, so the two must change together or the
    // wisp would spin by a random extra amount.
    param.rotation = turn;
    // The lifetime sets the way as well as the time: 0.8 s covers 144 degrees, so long and short
    // wisps circle at the same speed.
    auto* wisp = static_cast<CPrimitive*>(AddPiece(
        new CPrimitive(param, pass, false, D3DXVECTOR3(0.0f, 1.0f, 0.0f), lifetime), "wind_00",
        {{kTrackPosition, TrackOrbit3, EaseLinear, {start_angle, 0.0f, radius},
          {start_angle + fire_storm_detail::kPi * static_cast<float>(lifetime), 0.0f, radius}},
         {kTrackHalfSize, TrackLerp2, EaseSquare, {end_size, end_size}},
         {kTrackRotation, TrackLerp1, EaseLinear, {turn + fire_storm_detail::kTwoPi * static_cast<float>(lifetime)}},
         {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.8f}}},
        true));
    return wisp;
}

}  // namespace efEffect
