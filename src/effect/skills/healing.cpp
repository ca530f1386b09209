/*
 * Builds healing visuals over an area: the timed emitter CAreaHealing, and spawners that combine
 * it or the catalogue's healing column with leaves, drops and twinkles. CAreaHealing sends rising
 * crosses until kRiseEnd and then, unless burst_limit is 0, plays a sound and sends pairs of heal
 * crosses until that count is reached. The spawners set everything up in one call and spread it in
 * time through delays and negative clocks, so they keep no state of their own.
 */
#include "effect/skills/healing.h"

#include "effect/catalogue/catalogue_effects.h"
#include "effect/catalogue/effect_creators.h"
#include "effect/easing.h"
#include "effect/effect_int.h"
#include "effect/effect_sound.h"
#include "effect/skills/emitters.h"
#include "effect/skills/glaciation.h"
#include "effect/tracks.h"

#include "engine/xorshift.h"

#include <algorithm>
#include <cmath>

namespace efEffect {
namespace healing_detail {

// The frame that reaches t, with the slack of Reached on both sides: the
// elapsed time less the frame's step can differ from the last frame's
// elapsed time in its last bit.
bool crossed(double elapsed, double dt, double t) { return Reached(elapsed, t) && !Reached(elapsed - dt, t); }

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};

float u() { return RandomUnit(); }
float u2() { return RandomUnitBelowOne(); }

BillboardParam quad(const D3DXVECTOR3& p, float w, D3DCOLOR colour, float rotation = 0.0f) {
    BillboardParam param;
    SetBillboardParam(&param, p, D3DXVECTOR2(w, w), colour, kWholeUV, rotation);
    return param;
}

void set(CBillboard* piece, const PieceTrack& track) { SetTrack(piece->tracks[track.index], track); }

// The healing column through its creator slot.
CEffect* healing_column(const D3DXVECTOR3& position, float radius, float height, D3DCOLOR colour, double delay) {
    // The record carries place, size and timing, args what the creator takes besides. A start of
    // -delay puts the clock below 0, so a delay of 0.3 lets the column begin 0.3 s later.
    EffectParam record;
    record.position = position;
    record.scale = D3DXVECTOR3(radius, radius, radius);
    record.value = EffectValue::FromFloat(height);
    record.start = -delay;
    EffectCreatorArgs args;
    args.colours[0] = colour;
    args.values[0] = 0.9f;  // size factor; no bursts, no centre cross
    return CreateEffectBy(EffectCreator::CHealing, record, args);
}

// A point scattered evenly over the disc of radius r round `centre`.
D3DXVECTOR3 on_disc(const D3DXVECTOR3& centre, float r) {
    const float a = kTwoPi * u2();
    // The square root evens out the density: half the radius encloses a quarter of the area, and
    // u() = 0.25 gives just that half. Without it the points would crowd the centre.
    const float d = std::sqrt(u()) * r;
    return centre + D3DXVECTOR3(d * std::cos(a), 0.0f, d * std::sin(a));
}

}  // namespace healing_detail

CAreaHealing::CAreaHealing(const D3DXVECTOR3& position, float radius, float height, float size_factor,
                           float centre_size)
    : position(position),
      radius(radius),
      height(height),
      glint_size((1.0f + std::max(0.0f, radius - 3.0f) / 6.0f) * size_factor),
      centre_size(centre_size) {
    using namespace healing_detail;
    // glint_size, set above, equals size_factor up to radius 3 and grows from there; radius 6
    // gives 1.5 times as much.
    for (const char* name : {"cross_00", "cross_01", "circle_01"})
        static_cast<void>(resources.AddTexture(name));  // kept loaded only
    PlaySE("ef071", 100, 0.0);
}

void CAreaHealing::SetPosition(const float* xyz) { position = D3DXVECTOR3(xyz[0], xyz[1], xyz[2]); }

// Changes the twinkle of later rising crosses. Unlike in CHealing, 0 does not end the effect, and
// the heal crosses keep their full alpha.
void CAreaHealing::SetParam3(uint32_t value) { alpha = value; }

void CAreaHealing::RisingCross() {
    using namespace healing_detail;
    const double life = 2.0 * (0.5 + 0.3 * u());
    const float s = (0.4f + 0.6f * u()) * glint_size;
    const float r = kTwoPi * u();
    const float a = kTwoPi * u2();
    const float d = std::sqrt(u()) * radius;
    // A cross starts in the lower half of the column and climbs by half to all of the height: with
    // height 4 it starts 0 to 2 up and ends at most 6 up.
    const float y0 = u() * height / 2.0f;
    const D3DXVECTOR3 start = position + D3DXVECTOR3(d * std::cos(a), y0, d * std::sin(a));
    CBillboard* cross = AddPiece(new CBillboard(life, quad(start, s, colour & 0x00FFFFFFu, r), 5), "cross_00", {}, true);
    if (!cross) return;
    set(cross, {kTrackPosition, TrackLerp3, EaseSquare, {start.x, start.y + (0.5f + 0.5f * u()) * height, start.z}});
    dunvel::xor128_engine& state = dunvel::xor128_global();
    const float sign = (state.next() & 1u) ? -1.0f : 1.0f;
    set(cross, {kTrackRotation, TrackLerp1, EaseLinear, {r + sign * (kTwoPi - kPi * u())}});
    // The same arithmetic as TwinkleLevel in heal_spiral.cpp: alpha 200 and a remainder of 63 give
    // 191 · 200 / 255 = 149, a level of 0.58.
    const uint32_t x = state.next();
    const uint32_t level = ((x % 127u) + 128u) * alpha / 255u;
    set(cross, {kTrackAlpha, TrackLerp1, EaseAbsSin5, {static_cast<float>(level) / 255.0f}});
    cross->colour = colour & 0x00FFFFFFu;
    cross->time_scale = 1.5;
}

bool CAreaHealing::Update(double dt) {
    using namespace healing_detail;
    // Tests the clock at the frame's start, so the frame that passes kRiseEnd still sends its
    // crosses. Two per 1/150 s make 300 a second at any frame rate.
    if (!Reached(elapsed - dt, kRiseEnd))
        for (int n = 2 * TicksCrossed(elapsed, dt, 1.0 / 150.0); n > 0; --n) RisingCross();
    if (crossed(elapsed, dt, kRiseEnd)) {
        if (burst_limit == 0) return false;
        // The bursts' timer counts from this frame on: however long the frame
        // that got here, the first burst is 0.05 s away.
        burst_timer = 0.0;
        if (centre_size > 0.0f) {
            const D3DXVECTOR3 middle = position + D3DXVECTOR3(0.0f, height / 2.0f, 0.0f);
            SpawnHealCross(&middle, 0xFF000000u | colour, 0.8333, centre_size, kPi / 4.0f, 0.0);
            if (play_sounds) PlaySE("ef112", 100, 0.0);
        } else if (play_sounds) {
            PlaySE("ef108", 100, 0.0);
        }
    } else if (Reached(elapsed, kRiseEnd) && burst_limit != 0) {
        // Being in the else branch, this leaves the crossing frame out of the count, whereas
        // CHealing's wave_clock takes it in.
        burst_timer += dt;
        for (int n = TicksCrossed(burst_timer, dt, 0.05); n > 0; --n) {
            for (int i = 0; i < 2; ++i) {
                const double life = (1.0 + 0.5 * EffectRandom()) / 1.5;
                const float a = kTwoPi * u2();
                // Gives a ring rather than a disc: with radius 5 the crosses stand 3 to 6.5 from
                // the axis, at mid height.
                const float d = (0.6f + 0.7f * u()) * radius;
                const D3DXVECTOR3 point = position + D3DXVECTOR3(d * std::cos(a), height / 2.0f, d * std::sin(a));
                const float size = (0.8f + 0.4f * u()) * (i == 0 ? 2.6f : 4.0f) * glint_size;
                SpawnHealCross(&point, 0xFF000000u | colour, life, size, kPi / 4.0f, 0.0);
            }
            // A burst is the pair. Returning inside the loop drops the ticks left in a long frame,
            // so the limit is never passed.
            if (++bursts >= burst_limit) return false;
        }
    }
    return true;
}

CAreaHealing* CreateAreaHealing(const D3DXVECTOR3& position, float radius, float height) {
    using namespace healing_detail;
    return new CAreaHealing(position, radius, height, 1.0f, 1.2f * radius);
}

CEffect* CreateHealingBlue(const D3DXVECTOR3& position, float radius, float height) {
    using namespace healing_detail;
    return healing_column(position, radius, height, 0xC86464C8u, 0.0);
}

CEffect* CreateHealingViolet(const D3DXVECTOR3& position, float radius, float height) {
    using namespace healing_detail;
    return healing_column(position, radius, height, 0xC8A050F0u, 0.0);
}

void SpawnLeafHealing(const D3DXVECTOR3& position, float radius, float height) {
    using namespace healing_detail;
    static_cast<void>(CreateAreaHealing(position, radius, height));  // left to the table
    const D3DXVECTOR3 above(position.x, position.y + 0.7f * height, position.z);
    // The three leaf effects get delays of 0, 0.2 and 0.4 s. The count asked for grows with the
    // area's radius, 27 at radius 3, and kMostBursts goes along as its limit.
    for (int i = 0; i < 3; ++i)
        new CSakura("leaf00", above, 0.5f, 0xD2FFFFFFu, 1.26f * radius, RecordCount("SpawnLeafHealing", "leaf bursts", 9.0f * radius, CSakura::kMostBursts),
                    position.y, 2, true, 3.0, 0.2 * i);  // left to the table
}

void SpawnHealingRain(const D3DXVECTOR3& position, float radius, float height) {
    using namespace healing_detail;
    for (int i = 0; i < 40; ++i) {
        const D3DXVECTOR3 ground = on_disc(position, 1.3f * radius);
        // A drop starts 1.4 to 1.75 heights straight above its landing point and takes its whole
        // 1.6 s life to get there; the last of the 40 sets off at 0.78 s.
        const float h = (1.4f + 0.35f * u()) * height;
        const float w = (0.02f + 0.02f * u()) * radius * 3.0f;
        auto* drop = new CPrimitive(quad(ground + D3DXVECTOR3(0.0f, h, 0.0f), w, 0xC8FFFFFFu), 5, false,
                                    D3DXVECTOR3(0.0f, 1.0f, 0.0f), 1.6);
        CBillboard* taken =
            AddPiece(drop, "ball_02",
                     {{kTrackPosition, TrackLerp3, EaseLinear, {ground.x, ground.y, ground.z}},
                      {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.9f}}},
                     true, 0.02 * i);
        if (!taken) continue;
        // Works on AddPiece's result, which is null for a refused drop. The cast holds because the
        // piece was made as a CPrimitive just above.
        auto* upright = static_cast<CPrimitive*>(taken);
        upright->up_axis = 1;
        upright->camera_facing = 1;
    }
    for (int i = 0; i < 40; ++i) {
        const float f = static_cast<float>(i) / 40.0f;
        const D3DXVECTOR3 ground = on_disc(position, 1.3f * radius);
        const float m = 1.4f + 0.35f * u();
        // The band of twinkles sinks as i grows, following the rain: before m and height are
        // applied it spans 0.8 to 1.2 at i = 0 and 0.215 to 0.615 at i = 39.
        const float y = (0.8f - 0.6f * f + 0.4f * u()) * m * height;
        const float s = (0.15f + 0.15f * u()) * radius;
        auto* twinkle = new CBillboard(0.3, quad(ground + D3DXVECTOR3(0.0f, y, 0.0f), s, 0xFFFFFFFFu, kPi / 4.0f), 5);
        // An accepted twinkle gets a clock below 0, which holds it back: number 10 starts at 0.2
        // s, in step with drop 10.
        if (CBillboard* taken =
                AddPiece(twinkle, "cross_01", {{kTrackAlpha, TrackFadeInOut, EaseLinear, {0.4f}, {0.6f}}}, false))
            taken->elapsed = -0.02 * i;
    }
    static_cast<void>(healing_column(position, radius, height, 0xC8A050F0u, 0.3));  // left to the table
}

}  // namespace efEffect
