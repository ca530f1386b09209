/*
 * Flies glowing heads from a source to a receiver and raises columns of motes. The Spawn functions
 * for drains go through volley, which makes staggered CDrain effects that the effect table owns. A
 * CDrain creates its beam and glow in Start on its first Update, then steers the head, feeds its
 * positions to the beam as ribbon points and drops motes along the way. On arrival it sets the
 * glow's end and finishes itself, while the beam stays in the table. SpawnRisingMotes is
 * independent of this and queues plain billboards.
 */
#include "effect/skills/drain.h"

#include "effect/easing.h"
#include "effect/effect_resource.h"
#include "effect/effect_sound.h"
#include "effect/lightning.h"
#include "effect/tracks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace efEffect {
namespace drain_detail {

constexpr float kTwoPi = 6.2831855f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};
constexpr float kGlowUV[4] = {0.0f, 0.5f, 0.5f, 1.0f};

float u() { return RandomUnit(); }
float u2() { return RandomUnitBelowOne(); }

BillboardParam quad(const D3DXVECTOR3& p, float w, float h, D3DCOLOR colour, const float* uv = kWholeUV) {
    BillboardParam param;
    SetBillboardParam(&param, p, D3DXVECTOR2(w, h), colour, uv, 0.0f);
    return param;
}

// Up and away from the source: a random direction whose height is lifted
// by 2 + 2·size, so small heads climb more steeply.
D3DXVECTOR3 launch_direction(float size) {
    const float e = kTwoPi * u2();
    const float z = kTwoPi * u2();
    D3DXVECTOR3 v = DirectionFromAngles(z, e);
    // The absolute value turns downward draws upward. For a size of 0 or more the added height is
    // at least 2, so the vector cannot be zero when it is normalised.
    v.y = std::fabs(v.y) + 2.0f + 2.0f * size;
    D3DXVec3Normalize(&v, &v);
    return v;
}

void volley(const D3DXVECTOR3& source, const D3DXVECTOR3& receiver, float size, double time_scale,
            const DrainColours& colours, bool blue, int count, double delay) {
    for (int i = 0; i < count; ++i) {
        // The head and its sound share one delay, so they stay together: a delay of 0.5 gives 0.5,
        // 0.6 and 0.7 s.
        const double at = delay + 0.1 * i;
        new CDrain(source, receiver, size, time_scale, colours, blue, at);  // the table owns it
        PlaySE("ef048", 100, at);
    }
}

void delayed_volley(const D3DXVECTOR3& source, const D3DXVECTOR3& receiver, float scale, double delay,
                    const DrainColours& colours, bool blue) {
    volley(source, receiver, 0.3f * scale, 1.0, colours, blue, 3, delay);
    PlaySE("ef098", 100, delay);
    PlaySE("ef103", 100, delay);
}

}  // namespace drain_detail

// Returns a reference so that a caller can install or clear the gate by assignment; null means no
// gate.
DrainBeamGateFunction& DrainBeamGate() {
    static DrainBeamGateFunction gate = nullptr;
    return gate;
}

CDrain::CDrain(const D3DXVECTOR3& source, const D3DXVECTOR3& receiver, float size, double time_scale,
               const DrainColours& colours, bool blue, double start_delay)
    : CSkillEffect(kPassNone, start_delay),
      head(source),
      receiver(receiver),
      launch(drain_detail::launch_direction(size)),
      size(size),
      blue(blue),
      time_scale(time_scale),
      beam_colour(colours.beam),
      glow_colour(colours.glow),
      mote_colour(colours.mote) {}

bool CDrain::Start() {
    using namespace drain_detail;
    const float w0 = 0.7f * size;
    if (DrainBeamGate() && !DrainBeamGate()()) return false;
    beam = new (std::nothrow) CEffectBeam(beam_colour, true, trail_time, 1.6f * w0, 1.0f);  // the table owns it
    if (!beam) return false;
    static_cast<void>(LoadEffectTexture(&beam->texture, "beam_00"));  // untextured when missing
    beam->u_left = 0.0f;
    beam->u_right = 0.25f;
    beam->PushPoint(head);
    // The ribbon narrows with its points' age instead of fading.
    beam->age_fade = 0;
    // The glow gets an endless lifetime because the flight time is unknown here; Update sets the
    // real end on arrival.
    glow = new (std::nothrow)
        CBillboard(std::numeric_limits<float>::max(), quad(head, 6.0f * w0, 6.0f * w0, glow_colour, kGlowUV), 5);
    if (glow) {
        static_cast<void>(LoadEffectTexture(&glow->texture, "par01"));  // untextured when missing
        beam->AddHeadBillboard(glow);
    }
    return true;
}

// The beam ends itself once its points have aged out and its glow is gone;
// a head whose glow could not be made must not reach a beam that ended.
bool CDrain::BeamAlive() const {
    const auto& entries = GetEffectTable().entries;
    return std::find(entries.begin(), entries.end(), static_cast<CEffect*>(beam)) != entries.end();
}

void CDrain::Mote() {
    using namespace drain_detail;
    const double lifetime = 0.4 + 0.2 * EffectRandom();
    const float m = (1.0f + 2.0f * u()) * size;
    const float b = kTwoPi * u2();
    const float radius = 3.0f * u() * size;
    const D3DXVECTOR3 p = head + D3DXVECTOR3(std::cos(b) * radius, 0.0f, std::sin(b) * radius);
    CBillboard* mote = AddPiece(new CBillboard(lifetime, quad(p, m, m, mote_colour), 5), "ball_02", {}, true);
    if (!mote) return;
    // The mote falls 8 to 12 sizes, and the square easing makes it gather speed like a falling
    // body.
    const D3DXVECTOR3 to = p - D3DXVECTOR3(0.0f, (8.0f + 4.0f * u()) * size, 0.0f);
    SetTrack(mote->tracks[kTrackPosition], {kTrackPosition, TrackLerp3, EaseSquare, {to.x, to.y, to.z}});
}

bool CDrain::Update(double dt) {
    if (!beam) {
        if (!Start()) return true;
    } else if (!glow && !BeamAlive()) {
        // Cleared before Start, which leaves the pointer untouched when the gate refuses; a stale
        // one would then be used as a beam. The new ribbon begins at the head's current position.
        beam = nullptr;
        if (!Start()) return true;
    }
    const double t = time_scale * elapsed;
    const auto k = static_cast<float>(std::min(1.0, t));
    const D3DXVECTOR3 to = receiver - head;
    const float dist = D3DXVec3Length(&to);
    // A head already on the receiver has no way to turn to; it arrives below.
    const D3DXVECTOR3 d = dist > 0.0f ? to / dist : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    // Blends from the launch direction at 0.6 speed to straight homing at full speed. At t = 0.25
    // this is 0.25 d + 0.45 launch; from t = 1 on the launch has no share.
    const D3DXVECTOR3 s = k * d + 0.6f * (1.0f - k) * launch;

    if (!arrived) {
        const auto step = static_cast<float>(60.0 * dt);
        // Full speed is 60 units a second. Once the head is homing, it moves exactly one step, and
        // since the distance is larger it cannot overshoot.
        if (dist > step) {
            head += s * step;
        } else {
            if (glow) {
                // At time scale 1, arriving at t = 1.2 with a trail time of 0.3 gives a lifetime
                // of 1.5 and a fade from 1.2 / 1.5 = 0.8 of it, which is now.
                glow->lifetime = t + trail_time;
                SetTrack(glow->tracks[kTrackAlpha], {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f},
                                                     {static_cast<float>(t / (t + trail_time))}});
            }
            arrived = true;
        }
    }
    // Must come before the point is pushed, so that a ribbon point added in this frame lies
    // exactly on the receiver.
    if (arrived) head = receiver;

    if (TicksCrossed(t, dt, 1.0 / 60.0) != 0) beam->PushPoint(head);
    if (TicksCrossed(t, dt, 1.0 / 45.0) != 0) Mote();
    return !arrived;
}

void SpawnDrainBlue(const D3DXVECTOR3& source, const D3DXVECTOR3& receiver, float scale) {
    drain_detail::volley(source, receiver, 0.3f * scale, 1.0, kDrainBlue, true, 3, 0.0);
    PlaySE("ef104", 100, 0.0);
}

void SpawnDrainPurple(const D3DXVECTOR3& source, const D3DXVECTOR3& receiver, float scale) {
    drain_detail::volley(source, receiver, 0.3f * scale, 1.0, kDrainPurple, false, 3, 0.0);
    PlaySE("ef104", 100, 0.0);
}

void SpawnDrainBlueDelayed(const D3DXVECTOR3& source, const D3DXVECTOR3& receiver, float scale, double delay) {
    drain_detail::delayed_volley(source, receiver, scale, delay, kDrainBlue, true);
}

void SpawnDrainPurpleDelayed(const D3DXVECTOR3& source, const D3DXVECTOR3& receiver, float scale, double delay) {
    drain_detail::delayed_volley(source, receiver, scale, delay, kDrainPurple, false);
}

void SpawnDrainGreenDelayed(const D3DXVECTOR3& source, const D3DXVECTOR3& receiver, float scale, double delay) {
    drain_detail::delayed_volley(source, receiver, scale, delay, kDrainGreen, false);
}

void SpawnDrainFromOffset(const EffectParam& record) {
    const D3DXVECTOR3& receiver = record.position;
    // The record's position is where the heads arrive. With rotation.x = -1, value 10 and value2 5
    // they start 10 to the left on x and 5 above it.
    const D3DXVECTOR3 source =
        receiver + D3DXVECTOR3(record.rotation.x * record.value.AsFloat(), record.value2.AsFloat(), 0.0f);
    drain_detail::volley(source, receiver, 0.15f * record.scale.x, 2.0, kDrainPurple, false, 6, 0.0);
    PlaySE("ef098", 100, 0.0);
    PlaySE("ef103", 100, 0.0);
}

void SpawnRisingMotes(const D3DXVECTOR3& position, int32_t colour, float scale, int32_t pass) {
    using namespace drain_detail;
    // Unsigned, so that the shift below does not drag the sign bit into the alpha.
    const auto c = static_cast<uint32_t>(colour);
    const uint32_t a = c >> 24;
    // An alpha of 200 becomes 40000 / 255 = 156 in whole numbers, then 93 after the factor 0.6.
    const auto alpha = static_cast<uint32_t>(static_cast<double>(a * a / 255u) * 0.6);
    const D3DCOLOR tint = (alpha << 24) | (c & 0x00FFFFFFu);
    for (int k = 0; k < 120; ++k) {
        const float b = kTwoPi * u2();
        const float r = std::sqrt(u()) * scale;
        const D3DXVECTOR3 p = position + D3DXVECTOR3(std::cos(b) * r, 0.0f, std::sin(b) * r);
        const float w = (0.2f + 0.2f * u()) * scale;
        // Mote k waits 0.01 k and lives 1 s, so the last starts at 1.19 s and the column is gone
        // at 2.19 s.
        CBillboard* mote = AddPiece(new CBillboard(1.0, quad(p, w, 2.0f * w, tint), pass), "ball_02", {}, true,
                                    0.01 * k);
        // A mote that could not be made is skipped; the rest of the column still rises.
        if (!mote) continue;
        const D3DXVECTOR3 to = p + D3DXVECTOR3(0.0f, (1.0f + 0.25f * u()) * scale, 0.0f);
        SetTrack(mote->tracks[kTrackPosition], {kTrackPosition, TrackLerp3, EaseLinear, {to.x, to.y, to.z}});
        SetTrack(mote->tracks[kTrackAlpha], {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.7f}});
    }
    PlaySE("ef077b", 100, 0.0);
}

void SpawnRisingMotesPurple(const D3DXVECTOR3& position, float scale) {
    SpawnRisingMotes(position, static_cast<int32_t>(0xC8643296u), scale, 5);
}

}  // namespace efEffect
