/*
 * Flies an arrow or magic shot along a curve from its start over an apex to its end, dressing the
 * flight with a trail, streaks, rings and sparkles. The creators pick the curve, sizes and two
 * levels: the launch level governs the sounds and glitter of the flight, the impact level what
 * bursts at the end, and the burst comes only when the launch level is 0. Each frame Update steps
 * the trail, then Place builds the world matrix that Sparkle and Draw read, so it must run before
 * them. An arrow frees only its mesh, glow ball and trail; the loose pieces are handed to the
 * batcher or the effect table.
 */
#include "effect/skills/arrows.h"

#include "device/d3d_helpers.h"
#include "device/d3d_object.h"
#include "effect/catalogue/effect_creators.h"
#include "effect/easing.h"
#include "effect/effect_int.h"
#include "effect/effect_light.h"
#include "effect/effect_resource.h"
#include "effect/effect_sound.h"
#include "effect/lightning.h"
#include "effect/skills/makers.h"
#include "effect/skills/smoke.h"
#include "effect/skills/spawners.h"
#include "effect/skills/thrust.h"
#include "effect/tracks.h"
#include "engine/render_state.h"
#include "engine/xorshift.h"
#include "field/geometry.h"

#include <algorithm>
#include <cmath>

namespace efEffect {
namespace arrows_detail {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kWhole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
// Seconds the arrow stays at its end point after arriving; U holds at 1 meanwhile, so the mesh
// rests there while the trail catches up.
constexpr double kLinger = 0.2;

BillboardParam quad(const D3DXVECTOR3& at, float w, float h, D3DCOLOR colour, float rotation = 0.0f) {
    BillboardParam param;
    SetBillboardParam(&param, at, D3DXVECTOR2(w, h), colour, kWhole, rotation);
    return param;
}

// The rotation that turns (0, 1, 0) onto the unit vector `to`.
D3DXQUATERNION turn_up_onto(const D3DXVECTOR3& to) {
    D3DXVECTOR3 axis;
    float angle = 0.0f;
    dunvel::field::AxisAngleBetween(D3DXVECTOR3(0.0f, 1.0f, 0.0f), to, &axis, &angle);
    D3DXQUATERNION q;
    D3DXQuaternionRotationAxis(&q, &axis, angle);
    return q;
}

// A zero vector comes back as zero, not as NaN, and Place relies on that to spot a path without a
// direction.
D3DXVECTOR3 unit(const D3DXVECTOR3& v) {
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

// A channel 0 .. 1 as a byte, rounded; out-of-range values held to the ends.
uint32_t byte_of(float value) { return static_cast<uint32_t>(255.0f * std::clamp(value, 0.0f, 1.0f) + 0.5f); }

// Packs in D3DCOLOR order, alpha in the top byte although it is the last argument: (200/255,
// 80/255, 50/255, 1) gives 0xFFC85032.
D3DCOLOR colour_of(float r, float g, float b, float a) {
    return (byte_of(a) << 24) | (byte_of(r) << 16) | (byte_of(g) << 8) | byte_of(b);
}

// The multiples of `period` this frame crossed, oldest first.
template <class At> void each_tick(double elapsed, double dt, double period, At&& at) {
    const int n = TicksCrossed(elapsed, dt, period);
    if (n <= 0) return;
    const double first = std::floor((elapsed - dt) / period + kStepSlack) + 1.0;
    for (int i = 0; i < n; ++i) at((first + i) * period);
}

// The magic shots' launch flash: four swelling "hit1", two rings facing
// the flight and a white ring.
void launch_flash(const D3DXVECTOR3& from, const D3DXVECTOR3& to, bool blue, float l1, float l2, float l3) {
    const D3DCOLOR f = blue ? 0x646464C8u : 0x64C86432u;
    for (int i = 0; i < 4; ++i)
        static_cast<void>(AddPiece(new CBillboard(0.2, quad(from, 0.0f, 0.0f, f, RandomUnit() * kTwoPi), 5), "hit1",
                                   {{kTrackHalfSize, TrackLerp2, EaseSqrt, {l1, l1}},
                                    {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.7f}}},
                                   false));  // the batcher owns it
    const D3DXVECTOR3 axis = unit(to - from);
    static_cast<void>(CreatePrimitiveFading("circle_11", from, 0.4, l2, f, axis));  // the batcher owns it
    // A negative elapsed time holds the second ring 0.08 s behind the first, so the two spread one
    // after the other. The pointer is tested because the ring may be refused.
    if (CPrimitive* second = CreatePrimitiveFading("circle_11", from, 0.4, l2, f, axis)) second->elapsed = -0.08;
    static_cast<void>(CreatePrimitiveFading("circle_04", from, 0.4, l3, 0x64FFFFFFu, axis));
}

}  // namespace arrows_detail

namespace ad = arrows_detail;

// A whole number of half turns, so the spin ends on a multiple of pi when u reaches 1. A duration
// of 0.25 s asks for 16, and a negative one is held to 0.
int ArrowHalfTurns(double duration) {
    return std::clamp(effect_int(64.0 * duration), 0, kMaxArrowHalfTurns);
}

// The three points are dereferenced at once and copied, so they must not be null but need not
// outlive the call. In the body `start` still names the pointer parameter, hence `this->start` for
// the copy. A blue shot gets neither mesh nor glow ball and shows only through its trail and the
// glows at the trail's head.
CArrow::CArrow(const D3DXVECTOR3* start, const D3DXVECTOR3* apex, const D3DXVECTOR3* end, float size,
               float trail_width, float streak_size, int32_t launch_level, int32_t impact_level, bool blue,
               double duration)
    : CSkillEffect(trail_width > 0.0f || launch_level >= 1 ? 5 : 0),
      duration(duration),
      start(*start),
      apex(*apex),
      end(*end),
      size(size),
      trail_width(trail_width),
      streak_size(streak_size),
      blue(blue),
      launch_level(launch_level),
      impact_level(impact_level) {
    D3DXMatrixIdentity(&world);
    if (!blue) {
        static_cast<void>(LoadEffectMesh(&mesh, "arrow01", "arrow"));  // without it the trail and glows still show
        if (launch_level >= 1) {
            glow_ball = new CBillboard(duration, ad::quad(this->start, 1.5f * size, 1.5f * size, 0xFF6464C8u), 5);
            static_cast<void>(LoadEffectTexture(&glow_ball->texture, "ball_02"));  // untextured when missing
        }
    }
    if (trail_width > 0.0f) {
        trail = new CEffectBeam(0x96FFFFFFu, true, 0.2, trail_width, -20.0f);
        trail->flags |= CEffect::flag_keep;
        static_cast<void>(LoadEffectTexture(&trail->texture, blue ? "beam_00" : "beam_02"));  // untextured when missing
        trail->u_left = blue ? 0.0f : 0.75f;
        trail->u_right = blue ? 0.25f : 1.0f;
        // The arrow steps, draws and deletes the trail itself. Left registered, it would be run a
        // second time by the shared effect loop and could be freed behind the arrow's back.
        trail->Unregister();
        const D3DCOLOR head = blue ? 0xFF6464C8u : 0xFF969632u;
        const float w = 4.0f * trail_width;
        for (const char* name : {"shine_00", "ball_02"}) {
            // These glows live half as long again as the flight, so they outlast the arrival for a
            // while. The trail carries them at its head point, which Update moves every frame.
            auto* b = new CBillboard(1.5 * duration, ad::quad(this->start, w, w, head), 5);
            static_cast<void>(LoadEffectTexture(&b->texture, name));  // untextured when missing
            SetTrack(b->tracks[kTrackAlpha], {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.8f}});
            b->z_enable = 0;
            trail->AddHeadBillboard(b);
        }
    }
}

CArrow::~CArrow() {
    delete glow_ball;
    delete trail;
    if (mesh) mesh->Release();
}

// Turns a time into path progress. A duration of 0 or less counts as already arrived, which avoids
// the division, and times past the end stay at 1.
double CArrow::U(double t) const { return duration > 0.0 ? std::min(1.0, t / duration) : 1.0; }

D3DXVECTOR3 CArrow::PathPoint(double u) const {
    const bool first = u < 0.5;
    const D3DXVECTOR3 quarter = (end - start) / 4.0f;
    const D3DXVECTOR3 a = first ? start : apex;
    const D3DXVECTOR3 k = first ? apex - quarter : apex + quarter;
    const D3DXVECTOR3 b = first ? apex : end;
    const auto s = static_cast<float>(first ? 2.0 * u : 2.0 * u - 1.0);
    return a + 2.0f * s * (k - a) + (s * s) * (b - 2.0f * k + a);
}

// The levels add up: 2 includes the pieces of 1, and 3 those of both. Level 0 leaves before
// anything is made, the shine included.
void CArrow::Arrive() {
    const float z = size;
    const D3DXVECTOR3& e = end;
    if (impact_level < 1) return;
    SpawnBallHit(e, blue ? 0xDC3232C8u : 0xDCC85032u, 4.0f * z, 0.0);
    SpawnBallSparks(e, blue ? 0x8C6464C8u : 0x8CC86432u, 0.15f, 4.4f * z, 8, 0.6f, 0.0);
    SpawnHitSparks(e, blue ? 0xF03232C8u : 0xF0C85032u, 4.8f * z, 12, 0.5f, 0.8, 0.0);
    SpawnCirclePair(e, 0x506464C8u, 4.0f * z, 0.0);
    PlaySE("sb023", 100, 0.0);
    if (impact_level >= 2) {
        arrows::SpawnSparkShower(e, 4.0f * z, blue ? 0xC86464C8u : 0xC8C86432u);
        new CExplode(e + D3DXVECTOR3(0.0f, z, 0.0f), 0.0f, false, blue ? 0xDC3232C8u : 0xC8C85032u, 1, true, 0.1,
                     2.5f * z, 0.0f);  // the table owns it
        static_cast<void>(CreatePrimitive("circle_04", e, 0.6, 15.0f * z, 0xC86464C8u, 5));  // the batcher owns it
        PlaySE("ef060", 100, 0.0);
    }
    if (impact_level >= 3) {
        new CRotateHit(e, blue ? 0xC887CDEBu : 0xC8FF6446u, 0.3, 7.0f * z);  // the table owns it
        PlaySE("ef803", 100, 0.0);
    }
    // `shine` is read only here, so it can be set on the arrow at any time before it arrives.
    if (shine) {
        EffectParam record;
        record.position = e;
        record.scale = D3DXVECTOR3(5.0f * z, 5.0f * z, 5.0f * z);
        EffectCreatorArgs args;
        args.values[0] = 5.0f * z;
        static_cast<void>(CreateEffectBy(EffectCreator::SpawnShineHitCombo, record, args));  // a spawner keeps nothing
    }
}

void CArrow::Place(double u) {
    const D3DXVECTOR3 p = PathPoint(u);
    // Heading is the chord to a point 0.1 further along, which still exists at u = 1 because
    // PathPoint extrapolates. Where both points coincide, as when start, apex and end are one, up
    // is used so that the rotation has a valid target.
    D3DXVECTOR3 d = ad::unit(PathPoint(u + 0.1) - p);
    if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f) d = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
    const D3DXVECTOR3 y_axis(0.0f, 1.0f, 0.0f);
    D3DXQUATERNION spin, q;
    D3DXQuaternionRotationAxis(&spin, &y_axis, static_cast<float>(ArrowHalfTurns(duration) * ad::kPi * u));
    const D3DXQUATERNION onto = ad::turn_up_onto(d);
    // D3DX applies the left quaternion first: the arrow spins about its own Y axis, then that axis
    // is turned onto the heading. Swapped, it would swing round the world's vertical.
    D3DXQuaternionMultiply(&q, &spin, &onto);
    D3DXMATRIX lead, placement;
    // Pushes the mesh ahead of the path point along its own axis, before scaling and turning, by 3
    // units at launch, 1.8 at u = 0.5 and 0.6 at the end, each times size.
    D3DXMatrixTranslation(&lead, 0.0f, 3.0f * static_cast<float>(1.0 - 0.8 * u), 0.0f);
    const D3DXVECTOR3 scaling(size, size, size);
    D3DXMatrixTransformation(&placement, nullptr, nullptr, &scaling, nullptr, &q, &p);
    D3DXMatrixMultiply(&world, &lead, &placement);
}

// Sheds one glow and two falling crosses where the mesh origin stands, lead included, which is why
// the point is taken from `world` and not from PathPoint. The crosses keep some of the flight's
// direction: a random sideways and vertical throw plus 6 times size along the heading.
void CArrow::Sparkle() {
    const D3DXVECTOR3 origin(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 at;
    D3DXVec3TransformCoord(&at, &origin, &world);
    const float z = size;
    static_cast<void>(AddPiece(new CBillboard(0.7, ad::quad(at, 1.2f * z, 1.2f * z, 0xC86464C8u), 5), "ball_02",
                               {{kTrackHalfSize, TrackLerp2, EaseLinear, {0.0f, 0.0f}}}, false));  // the batcher owns it
    const D3DXVECTOR3 d = ad::unit(PathPoint(U(elapsed) + 0.1) - PathPoint(U(elapsed)));
    for (int i = 0; i < 2; ++i) {
        const float s = (0.3f + 0.3f * RandomUnit()) * z;
        const double life = 0.8 + 0.2 * RandomUnit();
        const float a = RandomUnit() * ad::kTwoPi;
        const float r = 8.0f - 4.0f * RandomUnit();
        const float lift = 8.0f * RandomUnit() - 4.0f;
        const D3DXVECTOR3 v(r * std::cos(a) * z + 6.0f * z * d.x, lift * z + 6.0f * z * d.y,
                            r * std::sin(a) * z + 6.0f * z * d.z);
        static_cast<void>(AddPiece(new CBillboard(life, ad::quad(at, s, s, 0xC86464C8u), 5), "cross_00",
                                   {{kTrackPosition, TrackBallistic3, EaseLinear, {v.x, v.y, v.z}, {0.0f, -30.0f, 0.0f}},
                                    {kTrackAlpha, TrackLerp1, EaseFlicker, {0.0f}}},
                                   false));  // the batcher owns it
    }
}

// Returns false once the arrow is done. It expects `elapsed` to include dt already, since the tick
// helpers take elapsed - dt as the frame's start.
bool CArrow::Update(double dt) {
    const double t = elapsed;
    if (Crossed(t, dt, 0.01)) {
        const int n = launch_level;
        // Launch sounds add up with the level: 2 for level 1, 4 for level 2, 7 for level 3.
        // Without a launch level, the impact level decides between one sound and two.
        if (n >= 1) {
            for (const char* name : {"ef933", "ef037"}) PlaySE(name, 100, 0.0);
            if (n >= 2)
                for (const char* name : {"ef044", "ef048"}) PlaySE(name, 100, 0.0);
            if (n >= 3)
                for (const char* name : {"ef082", "ef703", "ef931"}) PlaySE(name, 100, 0.0);
        } else if (impact_level == 0) {
            PlaySE("ef037", 100, 0.0);
        } else {
            PlaySE("ef044", 100, 0.0);
            PlaySE("ef037", 100, 0.0);
        }
    }
    // Stands before the returns below, so a long frame that leaps past both the arrival and the
    // linger still makes the impact. `arrived` keeps it to one time.
    if (!arrived && t >= duration) {
        arrived = true;
        if (launch_level == 0) Arrive();
    }
    if (trail) {
        if (!trail->IsFinished() || trail->HasHeadBillboards()) {
            // Being unregistered, the trail has its clock advanced here, and before its Update, as
            // that expects. This also comes before new points are pushed, so they are not aged in
            // the frame that adds them.
            trail->elapsed += dt;
            static_cast<void>(trail->Update(dt));  // its flags tell whether it lives on
        }
        if (trail->IsFinished() && !trail->HasHeadBillboards()) return false;
    }
    if (t >= duration + ad::kLinger) return false;
    if (trail) {
        const float k = streak_size;
        const float r = blue ? 50.0f / 255.0f : 200.0f / 255.0f;
        const float g = blue ? 50.0f / 255.0f : 80.0f / 255.0f;
        const float b = blue ? 200.0f / 255.0f : 50.0f / 255.0f;
        // Ticks after the arrival push the end point again, as U holds at 1. Streaks and rings
        // stop earlier, at the last tick with another one still before the end: for 0.5 s that is
        // 0.45, since 0.48 + 0.03 passes 0.5. Rings also need a streak size above 0, not just
        // launch level 3.
        ad::each_tick(t, dt, 0.03, [&](double ti) {
            const double ui = U(ti);
            const D3DXVECTOR3 point = PathPoint(ui);
            trail->PushPoint(point);
            if (k > 0.0f && ti + 0.03 < duration) {
                const D3DXVECTOR3 d = ad::unit(PathPoint(ui + 0.1) - point);
                for (int i = 0; i < 3; ++i)
                    static_cast<void>(SpawnArrowStreak(point, d, r, g, b, 2.0f * trail_width, k));  // the batcher owns it
                if (launch_level >= 3) static_cast<void>(SpawnArrowRing(point, d, r, g, b, k));  // the table owns it
            }
        });
        // The ticks leave the newest point up to 0.03 s behind, so the head is set to the present
        // position to keep the trail joined to the arrow.
        trail->SetHeadPoint(PathPoint(U(t)));
    }
    Place(U(t));
    if (launch_level >= 1)
        for (int n = TicksCrossed(t, dt, 0.02); n > 0; --n) Sparkle();
    return true;
}

// A blue shot passes a null mesh and a null glow ball to the helper, so that must go on accepting
// both.
bool CArrow::Draw() {
    if (trail && (!trail->IsFinished() || trail->HasHeadBillboards())) static_cast<void>(trail->Draw());  // always true
    DrawPlacedMeshAndGlow(mesh, glow_ball, world);
    return true;
}

// ---- the creators ----

CArrow* SpawnMagicArrow1(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float size, bool blue, double duration) {
    // With the apex at the midpoint both curve halves become straight, and the shot flies in a
    // line at even speed. The three magic shots share this; they differ in launch level, trail
    // width, streak size and flash size.
    const D3DXVECTOR3 apex = (from + to) / 2.0f;
    auto* arrow = new CArrow(&from, &apex, &to, size, 0.7f * size, 0.0f, 1, 0, blue, duration);
    ad::launch_flash(from, to, blue, 4.0f, 10.0f, 20.0f);
    return arrow;
}

CArrow* SpawnMagicArrow2(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float size, bool blue, double duration) {
    const D3DXVECTOR3 apex = (from + to) / 2.0f;
    auto* arrow = new CArrow(&from, &apex, &to, size, 0.7f * size, 4.0f * size, 2, 0, blue, duration);
    ad::launch_flash(from, to, blue, 6.0f, 15.0f, 30.0f);
    return arrow;
}

// The one creator that sheds rings, as it alone has launch level 3 along with a streak size.
CArrow* SpawnMagicArrow3(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float size, bool blue, double duration) {
    const D3DXVECTOR3 apex = (from + to) / 2.0f;
    auto* arrow = new CArrow(&from, &apex, &to, size, 2.1f * size, 6.0f * size, 3, 0, blue, duration);
    ad::launch_flash(from, to, blue, 8.0f, 20.0f, 40.0f);
    return arrow;
}

namespace {
// The curve passes through the apex, so `height` is the true rise above the midpoint at half time.
// Launch level 0 means no glow ball and no sparkles, but lets Arrive run. Width and streak are
// factors of size.
CArrow* lob(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float height, float size, double duration, float width,
            float streak, int32_t impact) {
    const D3DXVECTOR3 apex = (from + to) / 2.0f + D3DXVECTOR3(0.0f, height, 0.0f);
    return new CArrow(&from, &apex, &to, size, width * size, streak * size, 0, impact, false, duration);
}
}  // namespace

CArrow* SpawnLobArrow1(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float height, float size, double duration) {
    return lob(from, to, height, size, duration, 0.2f, 0.0f, 1);
}
CArrow* SpawnLobArrow2(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float height, float size, double duration) {
    return lob(from, to, height, size, duration, 0.3f, 0.0f, 2);
}
CArrow* SpawnLobArrow3(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float height, float size, double duration) {
    return lob(from, to, height, size, duration, 0.4f, 3.0f, 3);
}

// ---- streaks, rings and the spark shower ----

CPrimitive* SpawnArrowStreak(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float red, float green,
                             float blue, float spread, float size) {
    const double life = (0.4 + 0.2 * EffectRandom()) * 0.35;
    const float w = (0.02f + 0.04f * RandomUnit()) * size;
    const float length = (0.8f + 0.8f * RandomUnit()) * size;
    const D3DXQUATERNION q = ad::turn_up_onto(direction);
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &q);
    const float a = RandomUnit() * ad::kTwoPi;
    const float rho = (0.7f + 0.2f * RandomUnit()) * spread;
    const float back = (2.0f + RandomUnit()) * size;
    const D3DXVECTOR3 near_offset(rho * std::cos(a), 0.0f, rho * std::sin(a));
    const D3DXVECTOR3 far_offset(1.25f * rho * std::cos(a), -back, 1.25f * rho * std::sin(a));
    D3DXVECTOR3 b0, b1;
    D3DXVec3TransformNormal(&b0, &near_offset, &m);
    D3DXVec3TransformNormal(&b1, &far_offset, &m);
    b0 += position;
    b1 += position;
    const D3DCOLOR colour = ad::colour_of(red, green, blue, 0.6f + 0.4f * RandomUnit());
    auto* streak = new CPrimitive(ad::quad(b0, w, length, colour), 5, true, ad::unit(b1 - b0), life);
    streak->camera_facing = 1;
    return static_cast<CPrimitive*>(AddPiece(streak, "effect06",
                                             {{kTrackPosition, TrackLerp3, EaseLinear, {b1.x, b1.y, b1.z}},
                                              {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.8f}}},
                                             true));
}

// A cylinder growing from nothing to 0.5 by 3 by 0.5 times size, quickly at first through the
// square-root ease. `up_axis` 1 with `axis` lays its long Y side along the flight.
CEffectModel* SpawnArrowRing(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float red, float green,
                             float blue, float size) {
    ModelParam param{};
    param.position = position;
    param.scale = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    param.rotation = RandomUnit() * ad::kTwoPi;
    param.colour_a = ad::colour_of(red, green, blue, 150.0f / 255.0f);
    param.colour_b = ad::colour_of(red, green, blue, 100.0f / 255.0f);
    param.uv[0] = 0.0f;
    param.uv[1] = 0.98f;
    param.uv[2] = 3.0f;
    param.uv[3] = 0.0f;
    CEffectModel* ring = AddModelPiece(0.225, param, 5, "effect09", [](C3DModel& m) {
        return m.CreateCylinder(20, 1.0f, 0.9f) &&
               m.SetColorGradient(0.118f, 0.569f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, EaseLinear);
    });
    if (!ring) return nullptr;
    SetTrack(ring->scale_track, {kTrackPosition, TrackLerp3, EaseSqrt, {0.5f * size, 3.0f * size, 0.5f * size}});
    SetTrack(ring->alpha_track, {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.35f}, {0.4f}});
    ring->axis = direction;
    ring->up_axis = 1;
    return ring;
}

namespace arrows {

// The sparks take only the colour's red, green and blue; its alpha byte goes to the light alone,
// 0xC8 giving about 0.78.
void SpawnSparkShower(const D3DXVECTOR3& position, float size, D3DCOLOR colour) {
    const D3DCOLOR rgb = colour & 0x00FFFFFFu;
    for (int i = 0; i < 24; ++i) {
        const double life = 0.3 + 0.2 * RandomUnit();
        const float half = (0.3f + 0.4f * RandomUnit()) * 0.7f;
        // From 128 to 254, so it fits the top byte when shifted and no spark is fainter than about
        // half.
        const D3DCOLOR alpha = 128u + dunvel::xor128_global().next() % 127u;
        const float r = (0.6f + 0.6f * RandomUnit()) * size;
        const D3DXVECTOR3 d = SphericalDirection(RandomUnit() * ad::kTwoPi, RandomUnit() * ad::kTwoPi);
        // The absolute height keeps the targets at or above `position`, and the 3 against 0.6
        // makes a tall, narrow spray.
        const D3DXVECTOR3 to = position + r * D3DXVECTOR3(0.6f * d.x, 3.0f * std::fabs(d.y), 0.6f * d.z);
        static_cast<void>(AddPiece(new CBillboard(life, ad::quad(position, half, half, (alpha << 24) | rgb), 5), "ball_03",
                                   {{kTrackPosition, TrackLerp3, EaseSqrt, {to.x, to.y, to.z}},
                                    {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.8f}}},
                                   false));  // the batcher owns it
    }
    static_cast<void>(CreateAutoLight(position, static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                                      static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                                      static_cast<float>(colour & 0xFF) / 255.0f,
                                      static_cast<float>(colour >> 24) / 255.0f, 3.0f * size, 0.05, 0.3,
                                      0.2));  // the table owns it
}

}  // namespace arrows

}  // namespace efEffect
