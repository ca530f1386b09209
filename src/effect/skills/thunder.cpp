/*
 * Builds lightning effects out of bolts, arcs, glows and beams that are handed to the effect
 * system and run by themselves. The classes add what those pieces can't do alone: they release
 * more of them at fixed time steps, end the whole effect and, in several cases, report the screen
 * area it covers. For that area they keep a billboard used as a timer, which they must advance by
 * hand since it is not part of the shared lists. Spawners translate a catalogue record into
 * positions, delays and colours. Small helpers share the quad set-up, the tick walk and the bolt
 * set-up.
 */
#include "effect/skills/thunder.h"

#include "effect/catalogue/catalogue_effects.h"
#include "effect/catalogue/effect_creators.h"
#include "effect/easing.h"
#include "effect/effect_int.h"
#include "effect/effect_resource.h"
#include "effect/effect_sound.h"
#include "effect/lightning.h"
#include "effect/skills/ice.h"
#include "effect/skills/makers.h"
#include "effect/skills/smoke.h"
#include "effect/skills/spawners.h"
#include "effect/tracks.h"
#include "engine/xorshift.h"

#include <algorithm>
#include <cmath>

namespace efEffect {
namespace thunder_detail {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kWhole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
constexpr float kRejag = 0.03f;

BillboardParam quad(const D3DXVECTOR3& at, float w, float h, D3DCOLOR colour, float rotation = 0.0f,
                    const float* uv = kWhole) {
    BillboardParam param;
    SetBillboardParam(&param, at, D3DXVECTOR2(w, h), colour, uv, rotation);
    return param;
}

// The multiples of `period` this frame crossed, oldest first, each handed
// to `at` with its own time.
template <class At> void each_tick(double elapsed, double dt, double period, At&& at) {
    // Ticks keep their own times so that a long frame can place its pieces where they belong. With
    // elapsed 0.10, dt 0.05 and period 0.03, the frame starts after tick 1, so the callback gets
    // 0.06 and 0.09. The slack stops a start time a hair below a multiple from repeating that
    // tick. A callback that answers false drops the remaining ticks.
    const int n = TicksCrossed(elapsed, dt, period);
    if (n <= 0) return;
    const double first = std::floor((elapsed - dt) / period + kStepSlack) + 1.0;
    for (int i = 0; i < n; ++i)
        if (!at((first + i) * period)) return;
}

// A framework bolt from `top` through the midpoint to `foot`, its ends
// glowing; orange bolts get their texture here.
::CLightningVolt* bolt(const D3DXVECTOR3& top, const D3DXVECTOR3& middle, const D3DXVECTOR3& foot, float width,
                       float jag, int32_t segments, double life, bool orange) {
    // The leading colons matter: this is the global bolt class, not the CLightningVolt of this
    // namespace defined further down. Callers use the result without a test, as new does not
    // answer null here.
    auto* b = new ::CLightningVolt(top, middle, foot, width, jag, segments, life, kRejag);  // the table owns it
    b->tapered = 1;
    if (orange) static_cast<void>(LoadEffectTexture(&b->texture, "thunder_04"));  // the volt loads its own when missing
    return b;
}

// The fractions apply to both sides, so 0.5 doubles the rectangle in that direction and 0 leaves
// it alone.
void widen(const CBillboard* timer, float across, float along, std::vector<EffectScreenRect>* rects) {
    float r[4];
    timer->GetScreenRect(r);
    const float w = (r[2] - r[0]) * across, h = (r[3] - r[1]) * along;
    rects->push_back({r[0] - w, r[1] - h, r[2] + w, r[3] + h});
}

bool random_sign() { return (dunvel::xor128_global().next() & 1u) != 0; }

}  // namespace thunder_detail

namespace td = thunder_detail;

float EaseVoltWidth(double t) {
    if (t < 0.5) return static_cast<float>(2.0 * t);
    if (t <= 0.85) return 1.0f;
    return static_cast<float>((1.0 - t) / 0.15);
}

// Same shape with steeper ends: full after 5 percent of the life and closing over the last 10
// percent, so 0.95 gives about 0.5.
float EaseRailWidth(double t) {
    if (t < 0.05) return static_cast<float>(t / 0.05);
    if (t <= 0.9) return 1.0f;
    return static_cast<float>((1.0 - t) / 0.1);
}

// ---- CThunder ----

CThunder::CThunder(const D3DXVECTOR3& position, float height, float bolt_scale, float ring_scale)
    : CSkillEffect(kPassNone), position(position), bolt_scale(bolt_scale), ring_scale(ring_scale), height(height) {
    // This cell counts as taken from the start, so the random draw in Update never chooses it.
    grid[3][3] = 1;
}

void CThunder::Strike(const D3DXVECTOR3& g) {
    const D3DXVECTOR3 top(g.x, g.y + height, g.z);
    const D3DXVECTOR3 middle = (top + g) / 2.0f;
    // The three bolts share one path without any jag; the first is twice as wide as the other two
    // and forms the core.
    for (int i = 0; i < 3; ++i)
        static_cast<void>(td::bolt(top, middle, g, (i == 0 ? 1.2f : 0.6f) * bolt_scale, 0.0f, 0, 1.0, false));
    // Update raises struck before it calls this, so the ring follows the odd counts. A strike from
    // the fallback leaves the count alone and repeats the choice of the one before.
    if (struck % 2 == 1)
        static_cast<void>(CreateBillboard("circle_11", g, 0.7, 13.0f * ring_scale, 0x646464C8u, 5));  // the batcher owns it
    static_cast<void>(CreateThunderBall(true, 1.1, g, 6.0f * bolt_scale, 1.2f));  // the table owns it
}

bool CThunder::Update(double dt) {
    for (int n = TicksCrossed(elapsed, dt, 0.01); n > 0; --n) {
        D3DXVECTOR3 offset(0.0f, 0.0f, 0.0f);
        bool found = false;
        // Cells are drawn until a free one turns up. The limit on tries keeps a full or nearly
        // full grid from holding up the frame.
        for (int tries = 0; tries < 10000 && !found; ++tries) {
            const auto row = static_cast<int>(UniformIntXorshift(0, 0x7FFFFFFF) % 6);
            const auto column = static_cast<int>(UniformIntXorshift(0, 0x7FFFFFFF) % 6);
            if (grid[row][column]) continue;
            grid[row][column] = 1;
            ++struck;
            // Cell centres lie 6 units apart and symmetric about the middle: index 0 gives -15,
            // index 3 gives 3 and index 5 gives 15.
            offset = D3DXVECTOR3((row - 3 + 0.5f) * 6.0f, 0.0f, (column - 3 + 0.5f) * 6.0f);
            found = true;
        }
        if (!found) {
            const float a = RandomUnit() * td::kTwoPi;
            // The square root spreads the points evenly over the disc's area: a draw of 0.25 gives
            // radius 9, so a quarter of the points lie within half the radius of 18. Without it
            // they would crowd at the centre.
            const float r = std::sqrt(RandomUnit()) * 18.0f;
            offset = D3DXVECTOR3(std::cos(a) * r, 0.0f, std::sin(a) * r);
        }
        Strike(position + offset);
        // Leaves in the middle of the loop, so steps still due in this frame are dropped.
        if (struck >= 36) return false;
    }
    return true;
}

// ---- CThunderVolt ----

CThunderVolt::CThunderVolt(const D3DXVECTOR3& position, double delay, double start_elapsed, float scale)
    : CSkillEffect(5), position(position), scale(scale), delay(delay) {
    elapsed = start_elapsed;
    const float s = scale;
    BillboardParam param = td::quad(position, 0.5f * s, 40.0f, 0xFFFFFFFFu);
    param.anchor = D3DXVECTOR2(0.0f, 1.0f);
    // This billboard is not handed to AddPiece; the object keeps it, reads its rectangle and life,
    // and deletes it. Its negative elapsed matches the delay given to the visible pieces, so both
    // start together.
    timer = new CBillboard(1.0, param, 5);
    timer->elapsed = -delay;

    const D3DXVECTOR3 top(position.x, position.y + 40.0f, position.z);
    const D3DXVECTOR3 middle = (top + position) / 2.0f;
    // One wide and two half-wide bolts on the same line. They wait through the delay because of
    // the negative elapsed.
    for (int i = 0; i < 3; ++i)
        td::bolt(top, middle, position, (i == 0 ? 0.5f : 0.25f) * s, 0.0f, 0, 1.0, true)->elapsed = -delay;
    if (CBillboard* ring = CreateBillboard("circle_11", position, 0.7, 6.5f * s, 0x50C8C88Cu, 5)) ring->elapsed = -delay;
    CreateThunderBall(false, 1.0, position, 4.0f * s, 0.35f * s)->elapsed = -delay;
    // A strike with a delay announces itself with a glow on the ground. For a delay of 1 s the
    // glow lives 2 s: the fade in ends at 0.5, exactly when the bolt falls, and the fade out
    // starts at 0.75, half a second later. Without a delay the first fraction would be 0 and there
    // would be nothing to announce.
    if (delay > 0.0) {
        const double life = delay + 1.0;
        static_cast<void>(AddPiece(
            new CPrimitive(td::quad(position, 2.0f * s, 2.0f * s, 0xFFC86432u), 5, false, D3DXVECTOR3(0, 1, 0), life),
            "ball_02",
            {{kTrackAlpha,
              TrackFadeInOut,
              EaseLinear,
              {static_cast<float>(delay / life)},
              {static_cast<float>((delay + 0.5) / life)}}},
            true));  // the batcher owns it
    }
    PlaySE("ef153", 100, delay);
    PlaySE("ef931", 100, delay);
}

CThunderVolt::~CThunderVolt() { delete timer; }

bool CThunderVolt::Update(double dt) {
    if (!timer) return false;
    // Time is added here because Update on the timer does not get it from elsewhere. While its
    // elapsed is negative the effect only waits; after that the timer's own answer ends it.
    timer->elapsed += dt;
    if (timer->elapsed < 0.0) return true;
    return timer->Update(dt);
}

void CThunderVolt::GetScreenRects(std::vector<EffectScreenRect>* rects) {
    // No area is reported during the delay, before the bolt is there.
    if (timer && timer->elapsed >= 0.0) td::widen(timer, 0.5f, 0.0f, rects);
}

// ---- CLightningVolt ----

CLightningVolt::CLightningVolt(const D3DXVECTOR3& start, float width, bool registered, double start_elapsed,
                               float angle, float length)
    : CSkillEffect(5, 0.0, registered ? 5 : 0), registered(registered) {
    elapsed = start_elapsed;
    // The life follows the length, so the run keeps the same speed of 50 units a second: 10 units
    // take 0.2 s.
    const double life = length * 0.02;
    // Angle 0 points along +z and a quarter turn points along +x; the height does not change.
    const D3DXVECTOR3 end = start + D3DXVECTOR3(std::sin(angle) * length, 0.0f, std::cos(angle) * length);
    const D3DXVECTOR3 middle = (start + end) / 2.0f;
    BillboardParam param = td::quad(start, 0.0f, 0.5f * width, 0xFFFFFFFFu);
    param.anchor = D3DXVECTOR2(-angle, 0.0f);
    timer = new CBillboard(life, param, 5);
    SetTrack(timer->tracks[kTrackPosition], {kTrackPosition, TrackLerp3, EaseLinear, {end.x, end.y, end.z}});
    // The second component starts at its target, so only the length opens and closes. At half-time
    // the timer's centre has reached the middle and its half length is full, so it spans the whole
    // run.
    SetTrack(timer->tracks[kTrackHalfSize], {kTrackHalfSize, TrackLerp2, EaseVoltWidth, {0.5f * length, 0.5f * width}});
    SetTrack(timer->tracks[kTrackAnchor], {kTrackAnchor, TrackLerp2, EaseLinear, {angle, 0.0f}});
    // The framework keeps 32 segments at most anyway.
    const int32_t segments = std::max(0, effect_int(length)) / 2;
    // The three runs share the same ends and middle, the first being the wide core and the other
    // two thin companions around it.
    for (int i = 0; i < 3; ++i)
        static_cast<void>(CreateLightningRun("thunder_04", start, middle, end, (i == 0 ? 0.35f : 0.15f) * width,
                                             0.9f * width, segments, life, length / 10.0f));  // the table owns it
    PlaySE("ef153", 100, 0.0);
    PlaySE("ef931", 100, 0.0);
}

CLightningVolt::~CLightningVolt() { delete timer; }

bool CLightningVolt::Update(double dt) {
    if (!timer) return false;
    // The timer belongs to this object alone, so its clock stands still unless it is moved here.
    timer->elapsed += dt;
    return timer->Update(dt);
}

void CLightningVolt::GetScreenRects(std::vector<EffectScreenRect>* rects) {
    if (timer) td::widen(timer, 0.0f, 0.5f, rects);
}

CLightningVolt* SpawnLightningBurst(const EffectParam& record, bool registered) {
    const D3DXVECTOR3& p = record.position;
    const float s = record.scale.x;
    const float angle = record.rotation.x;
    SpawnShineFlash(p, 0x00C86432u, 3.0f * s, 0x00C83232u, 0.5, 0.0);
    D3DXMATRIX turn;
    // The half turn added to the angle points the fan away from the direction in which the volt
    // runs.
    D3DXMatrixRotationY(&turn, angle + td::kPi);
    for (int k = 1; k <= 4; ++k) {
        for (const float g : {-1.0f, 1.0f}) {
            // k = 1 to 4 gives 22.5, 45, 67.5 and 90 degrees, mirrored by g. The factor 1.7
            // stretches the fan along its axis, so the arcs nearest to it reach furthest while the
            // last pair goes straight sideways.
            const float a = static_cast<float>(k) * td::kPi / 8.0f;
            const D3DXVECTOR3 v(g * std::sin(a), 0.0f, 1.7f * std::cos(a));
            D3DXVECTOR3 way;
            D3DXVec3TransformNormal(&way, &v, &turn);
            // The fan opens behind the run: toward -z at angle 0.
            const float reach = 4.0f + 2.0f * RandomUnit();
            CLightningRun* run = CreateLightningRun("thunder_04", p, p + reach * way / 2.0f, p + reach * way, 0.2f * s,
                                                    0.8f * s, effect_int(3.0f * s), 0.3, 0.7f * s);
            run->z_enable = 0;
            // The pairs start 0.02 s apart, from the axis outward, the last at 0.06 s.
            run->elapsed = -0.02 * (k - 1);
        }
    }
    // The record's value is passed as the length and so also sets how long the volt lives.
    return new CLightningVolt(p, s, registered, record.start, angle, record.value.AsFloat());
}

void SpawnThunderBallStrike(const D3DXVECTOR3& position, float factor) {
    PlaySE("ef153", 100, 0.0);
    // The size grows from a fixed base, so a factor of 1 gives 7 and a factor of 2 gives 8.5, not
    // twice as much.
    static_cast<void>(CreateThunderBall(true, 0.5, position, 1.5f * factor + 5.5f, 0.7f));  // the table owns it
}

// ---- the railgun ----

int RailgunRows(double duration) {
    // One row per 0.2 s over the first 90 percent of the duration: 2 s give 9 rows. The result
    // stays between 1 and kMaxRailRows, so a very short beam still has its opening burst and a
    // very long one can't flood the lists.
    return std::max(1, RecordCount("CRailgun", "rows", 0.9 * duration / 0.2, kMaxRailRows));  // NaN: 1 row
}

CRailgun* SpawnRailgun(const EffectParam& record) {
    const D3DXVECTOR3& p = record.position;
    const float s = record.scale.x;
    const float d = record.rotation.x;
    const double duration = record.value.AsFloat();
    // Any value other than 0 selects blue, negative ones included.
    const bool blue = record.value2.AsFloat() != 0.0f;
    for (const char* name : {blue ? "ef925c" : "ef925b", blue ? "ef077d" : "ef077c", "ef048", "ef082", "ef153",
                             "ef810", "ef931"})
        PlaySE(name, 100, 0.0);
    const D3DCOLOR c1 = blue ? 0x00643296u : 0x00C86432u;
    const D3DCOLOR c2 = blue ? 0x003232C8u : 0x00C83232u;
    for (int i = 0; i < 2; ++i) SpawnShineFlash(p, c1, 3.0f * s, c2, 1.5 * duration, 0.0);
    const int rows = RailgunRows(duration);
    // All rows are made now and differ only in their delay, so nothing has to come back later to
    // add arcs.
    for (int b = 0; b < rows; ++b) {
        for (int k = 1; k <= 4; ++k) {
            for (const float g : {-1.0f, 1.0f}) {
                const float a = static_cast<float>(k) * td::kPi / 8.0f;
                const float r = (4.0f + 2.0f * RandomUnit()) * s;
                // The added 0.7 pushes the fan to the side the beam fires at: with d = 1, even the
                // 90 degree pair leaves at (0.7, +/-1) and not straight up and down. A negative d
                // mirrors it.
                const D3DXVECTOR3 offset = r * D3DXVECTOR3(d * (std::cos(a) + 0.7f), g * std::sin(a), 0.0f);
                CLightningRun* run = CreateLightningRun(blue ? "thunder_00" : "thunder_04", p, p + offset / 2.0f,
                                                        p + offset, 0.2f * s, 0.8f * s,
                                                        effect_int(3.0f * s), 0.3, 0.7f * s);
                run->z_enable = 0;
                // Row 2 with k = 3 starts after 0.4 + 0.04 = 0.44 s.
                run->elapsed = -(0.2 * b + 0.02 * (k - 1));
            }
        }
    }
    return new CRailgun(D3DXVECTOR3(p.x, p.y, p.z - 1.0f), s, blue, duration, d, 150.0f);
}

CRailgun::CRailgun(const D3DXVECTOR3& origin, float width, bool blue, double lifetime, float direction, float length)
    : CSkillEffect(kPassNone),
      lifetime(lifetime),
      origin(origin),
      direction(direction),
      length(length),
      width(width),
      blue(blue) {
    const bool left = direction < 0.0f;
    BillboardParam param = td::quad(origin, length, 0.0f, 0xFFFFFFFFu);
    // The anchor moves the quad to one side of the origin, so the rectangle covers the side the
    // beam fires at.
    param.anchor = D3DXVECTOR2(left ? 1.0f : -1.0f, 0.0f);
    timer = new CBillboard(lifetime, param, 5);
    SetTrack(timer->tracks[kTrackHalfSize], {kTrackHalfSize, TrackLerp2, EaseRailWidth, {length, 0.35f * width}});

    // The v range follows the ratio of length to width so the texture is not stretched: length 150
    // and width 1 give 37.5 repeats.
    const float uv[4] = {0.75f, 0.0f, 1.0f, length / (4.0f * width)};
    // The beam's length lies along the quad's height, so it is turned a quarter to lie sideways,
    // with the sign choosing the side. The timer above has its length along its width and needs no
    // turn.
    BillboardParam beam = td::quad(origin, 0.0f, length, 0xFFFFFFFFu, (left ? 1.0f : -1.0f) * td::kPi / 2.0f, uv);
    beam.anchor = D3DXVECTOR2(0.0f, -1.0f);
    // Only the width opens and closes, as the length target equals its start. Both v edges move at
    // the same rate, which slides the texture along the beam without stretching it.
    static_cast<void>(AddPiece(new CBillboard(lifetime, beam, 5), blue ? "beam_00" : "beam_02",
                               {{kTrackHalfSize, TrackLerp2, EaseRailWidth, {width / 2.0f, length}},
                                {kTrackUV, TrackRate4, EaseLinear, {0.0f, -5.0f, 0.0f, -5.0f}}},
                               false));  // the batcher owns it
}

CRailgun::~CRailgun() { delete timer; }

void CRailgun::Ring() {
    const float w = width;
    // The x part leans the axis towards the firing side, and the ring and the tube share it so
    // they stay aligned.
    const D3DXVECTOR3 axis(direction, 1.0f, 0.0f);
    static_cast<void>(AddPiece(new CPrimitive(td::quad(origin, 0.0f, 0.0f, blue ? 0x78643296u : 0x78C86432u), 5,
                                              true, axis, 0.3),
                               "circle_02",
                               {{kTrackHalfSize, TrackLerp2, EaseRoot4, {0.88f * w, 0.88f * w}},
                                {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.7f}}},
                               false));  // the batcher owns it
    const float turn = RandomUnit() * td::kTwoPi;
    ModelParam param{};
    param.position = origin;
    // The tube starts tall and narrow and flattens to height 0 while it widens, so it ends as a
    // ring.
    param.scale = D3DXVECTOR3(0.56f * w, 3.2f * w, 0.56f * w);
    param.rotation = turn;
    param.colour_a = param.colour_b = blue ? 0x64643296u : 0x64C86432u;
    // The first two texture coordinates stay 0 from the braces on param.
    param.uv[2] = 3.0f;
    param.uv[3] = 1.0f;
    CEffectModel* tube =
        AddModelPiece(0.3, param, 5, "effect09", [](C3DModel& m) { return m.CreateCylinder(12, 1.5f, 1.0f); });
    // The flat ring is already in place by now and stays even when the tube is refused.
    if (!tube) return;
    SetTrack(tube->scale_track, {kTrackPosition, TrackLerp3, EaseLinear, {0.8f * w, 0.0f, 0.8f * w}});
    // The target is relative to the random start, a slow turn of 9 degrees; a fixed target would
    // spin each tube by a different amount.
    SetTrack(tube->rotation_track, {kTrackRotation, TrackLerp1, EaseLinear, {turn + td::kPi / 20.0f}});
    SetTrack(tube->alpha_track, {kTrackAlpha, TrackFadeInOut, EaseSquare, {0.2f}, {0.6f}});
    tube->axis = axis;
    tube->up_axis = 1;
}

bool CRailgun::Update(double dt) {
    if (!timer) return false;
    timer->elapsed += dt;
    // The timer decides the end, and a beam that is over adds no more rings.
    if (!timer->Update(dt)) return false;
    const double t0 = elapsed - dt;
    const int n = TicksCrossed(elapsed, dt, 0.05);
    for (int i = 0; i < n; ++i) {
        // Rings stop at 90 percent of the lifetime, where EaseRailWidth begins to close the beam.
        // The time is counted from the start of the frame, so a long frame stops part way through
        // its rings: with a lifetime of 2 s none is made after 1.8 s.
        if (t0 + 0.05 * i > 0.9 * lifetime) break;
        Ring();
    }
    return true;
}

void CRailgun::GetScreenRects(std::vector<EffectScreenRect>* rects) {
    if (timer) td::widen(timer, 0.0f, 0.5f, rects);
}

// ---- CThunderBeam ----

CThunderBeam::CThunderBeam(const D3DXVECTOR3& centre, float angle, bool blue, bool default_bolt, double duration,
                           float width, float radius)
    : CSkillEffect(5),
      duration(duration),
      centre(centre),
      width(width),
      radius(radius),
      angle(angle),
      blue(blue),
      default_bolt(default_bolt) {
    const D3DCOLOR head = blue ? 0xFF6464C8u : 0xFF969632u;
    // The loop variable is a reference to the pointer, so the new beams land in the array itself.
    for (CEffectBeam*& trail : trails) {
        trail = new CEffectBeam(0x96FFFFFFu, true, 0.7, width, -20.0f);
        trail->flags |= CEffect::flag_keep;
        static_cast<void>(LoadEffectTexture(&trail->texture, blue ? "beam_00" : "beam_02"));  // untextured when missing
        trail->u_left = blue ? 0.5f : 0.75f;
        trail->u_right = blue ? 0.75f : 1.0f;
        trail->z_enable = 0;
        // Off the shared lists, a trail is no longer driven from there; Update, Draw and the
        // destructor of this class do that work. Leaving it registered would give it two drivers.
        trail->Unregister();
        for (const char* name : {"shine_00", "ball_02"}) {
            // The head glows last half as long again as the path. For a duration of 1.2 s they
            // live 1.8 s and begin to fade at 1.44 s, after the arms have arrived.
            auto* b = new CBillboard(1.5 * duration, td::quad(centre, 8.0f * width, 8.0f * width, head), 5);
            static_cast<void>(LoadEffectTexture(&b->texture, name));
            SetTrack(b->tracks[kTrackAlpha], {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.8f}});
            b->z_enable = 0;
            trail->AddHeadBillboard(b);
        }
    }
}

CThunderBeam::~CThunderBeam() {
    for (CEffectBeam* trail : trails) delete trail;
}

D3DXVECTOR3 CThunderBeam::ArmPoint(double t, bool opposite) const {
    // Past the duration the point stays at the outer end. A duration of 0 or less counts as
    // finished and also avoids the division.
    const double u = duration > 0.0 ? std::min(1.0, t / duration) : 1.0;
    // The arm makes one and a half turns while its radius grows from 0. At u = 1/3 it has turned
    // half way round and is a third of the radius out. The opposite arm is the same point mirrored
    // through the centre.
    const auto phi = static_cast<float>(td::kPi / 2.0 - 3.0 * td::kPi * u + angle);
    const float r = radius * static_cast<float>(u);
    const D3DXVECTOR3 arm(std::cos(phi) * r, 0.0f, std::sin(phi) * r);
    return opposite ? centre - arm : centre + arm;
}

void CThunderBeam::BoltStep(double tk) {
    // One random offset serves both arms, so their bolts bulge in the same direction.
    const D3DXVECTOR3 offset = 6.0f * width * SphericalDirection(RandomUnit() * td::kTwoPi, RandomUnit() * td::kTwoPi);
    const float bolt_width = (0.3f + 0.9f * RandomUnit()) * width / 0.4f;
    const float jag = 2.0f + 2.0f * RandomUnit();
    const auto segments = static_cast<int32_t>(4.0f + 4.0f * RandomUnit());
    for (const bool opposite : {false, true}) {
        // The bolt joins the arm's place now with its place 0.12 s earlier, bent through the point
        // between them. Steps come 0.06 s apart, so consecutive bolts overlap by half and the line
        // has no gaps.
        const D3DXVECTOR3 a = ArmPoint(tk, opposite), b = ArmPoint(tk - 0.06, opposite) + offset,
                          c = ArmPoint(tk - 0.12, opposite);
        for (int i = 0; i < 2; ++i) td::bolt(a, b, c, bolt_width, jag, segments, 0.7, !default_bolt)->z_enable = 0;
    }
    const D3DCOLOR glow = blue ? 0xFF6464C8u : 0xFF969632u;
    // Glows are strewn along the path already travelled, up to 0.6 s back, and 10 percent to
    // either side of the arm's radius. The angle follows the same formula as ArmPoint and must
    // change with it.
    for (int i = 0; i < 5; ++i) {
        const double tg = tk - 0.6 * RandomUnit();
        const double ug = duration > 0.0 ? std::min(1.0, tg / duration) : 1.0;
        const auto phi = static_cast<float>(td::kPi / 2.0 - 3.0 * td::kPi * ug + angle);
        const float r = (0.9f + 0.2f * RandomUnit()) * radius * static_cast<float>(ug);
        const double life = 0.2 + 0.1 * EffectRandom();
        const float size = (1.2f + 2.4f * RandomUnit()) * width;
        const D3DXVECTOR3 arm(std::cos(phi) * r, 0.0f, std::sin(phi) * r);
        for (const D3DXVECTOR3& at : {centre + arm, centre - arm})
            static_cast<void>(AddPiece(new CBillboard(life, td::quad(at, size, size, glow), 5), "ball_02",
                                       {{kTrackAlpha, TrackFadeInOut, EaseFlicker, {0.0f}, {1.0f}}},
                                       false));  // the batcher owns it
    }
}

bool CThunderBeam::Update(double dt) {
    if (!trails[0] || !trails[1]) return false;
    bool alive = false;
    for (CEffectBeam* trail : trails) {
        // A trail that has finished still needs updates while its head glows remain, since nothing
        // else drives them.
        if (!trail->IsFinished() || trail->HasHeadBillboards()) {
            trail->elapsed += dt;
            static_cast<void>(trail->Update(dt));  // the flags below say whether it lives on
        }
        alive = alive || !trail->IsFinished() || trail->HasHeadBillboards();
    }
    if (!alive) return false;
    // No more points or bolts once the arms have arrived; the effect stays alive only to let the
    // trails and glows fade out.
    if (finished) return true;
    const double t = elapsed;
    // Points are placed at their tick times, so a slow frame still draws a curve and not a
    // straight cut. The walk stops after the first tick that reaches the duration, which keeps the
    // end point from being added twice.
    td::each_tick(t, dt, 0.03, [this](double ti) {
        trails[0]->PushPoint(ArmPoint(ti, false));
        trails[1]->PushPoint(ArmPoint(ti, true));
        return !Reached(ti, duration);
    });
    // The head follows the exact frame time, which lies between ticks, so it moves smoothly ahead
    // of the last stored point.
    trails[0]->SetHeadPoint(ArmPoint(t, false));
    trails[1]->SetHeadPoint(ArmPoint(t, true));
    td::each_tick(t, dt, 0.06, [this](double tk) {
        BoltStep(tk);
        // The flag is set after the step, so the final bolt at the outer end is still made.
        if (Reached(tk, duration)) finished = true;
        return !finished;
    });
    return true;
}

bool CThunderBeam::Draw() {
    if (!trails[0] || !trails[1]) return false;
    for (CEffectBeam* trail : trails)
        if (!trail->IsFinished() || trail->HasHeadBillboards()) static_cast<void>(trail->Draw());  // always true
    return true;
}

// ---- CThunderBomb ----

CThunderBomb::CThunderBomb(const D3DXVECTOR3& centre, float scale) : CSkillEffect(kPassNone), centre(centre), scale(scale) {
    static_cast<void>(CreateCylinderFlash(centre, 0x00969632u, 20.0f * scale, 0xFFC85032u, 1.0f, 0.8));  // the table owns it
    // A zero sound_word leaves the bomb silent; the flash above appears either way.
    if (sound_word != 0) {
        for (const char* name : {"ef153", "ef931", "ef933", "ef060", "ef073"}) PlaySE(name, 100, 0.0);
    }
}

bool CThunderBomb::Update(double dt) {
    const float s = scale;
    const double d = duration;
    // Arcs start at 40 percent of their size and reach full size at the end: half-way through the
    // factor is 0.7. The cap holds it at 1 for ticks beyond the duration.
    auto growth = [d](double x) { return static_cast<float>(std::min(1.0, 0.4 + 0.6 * x / d)); };
    td::each_tick(elapsed, dt, 0.02, [&](double ti) {
        const double life = 0.2 + 0.15 * RandomUnit();
        const float window = 0.4f + 0.4f * RandomUnit();
        const float w = 2.0f * s * (0.1f + 0.1f * RandomUnit()) * growth(ti);
        const float r = 5.0f * s * (0.9f + 0.2f * RandomUnit()) * growth(ti);
        const float a = RandomUnit() * td::kTwoPi, b = RandomUnit() * td::kTwoPi;
        // The arc spans 90 to 180 degrees in either sense, so its ends are always well apart in
        // this angle; db does the same for the height angle.
        const float da = (td::random_sign() ? 1.0f : -1.0f) * (td::kPi / 2.0f + RandomUnit() * td::kPi / 2.0f);
        const float db = (td::random_sign() ? 1.0f : -1.0f) * (td::kPi / 2.0f + RandomUnit() * td::kPi / 2.0f);
        auto on_sphere = [&](float x, float y) {
            return centre + r * D3DXVECTOR3(std::cos(x) * std::cos(y), std::sin(y), std::sin(x) * std::cos(y));
        };
        // The middle point is taken from the halved angles and not from the halved positions, so
        // it lies on the sphere and the arc bends round it instead of cutting through.
        CreateLightningRun("thunder_04", on_sphere(a, b), on_sphere(a + da / 2.0f, b + db / 2.0f),
                           on_sphere(a + da, b + db), w, s, 15, life, window)
            ->z_enable = 0;
        return true;
    });
    for (int n = TicksCrossed(elapsed, dt, 0.01); n > 0; --n) {
        // A coin toss drops about half of the steps, which makes the outward bolts come
        // irregularly at some 50 a second.
        if (!td::random_sign()) continue;
        const float f = 0.8f + 0.4f * RandomUnit();
        const double life = 0.2 + 0.15 * RandomUnit();
        const float w = 1.5f * 2.0f * s * (0.1f + 0.1f * RandomUnit()) * f;
        const float r2 = 5.0f * s * (0.9f + 0.2f * RandomUnit()) * f;
        const D3DXVECTOR3 d1 = SphericalDirection(RandomUnit() * td::kTwoPi, RandomUnit() * td::kTwoPi);
        const D3DXVECTOR3 d2 = SphericalDirection(RandomUnit() * td::kTwoPi, RandomUnit() * td::kTwoPi);
        // With s = 1, r2 lies between 3.6 and 6.6, so these bolts reach 18 to 33 units, far beyond
        // the sphere of arcs, and bend by r2 at their middle.
        const D3DXVECTOR3 end = centre + 5.0f * r2 * d1;
        CreateLightningRun("thunder_04", centre, (centre + end) / 2.0f + r2 * d2, end, w, s, 20, life, 0.4f)->z_enable =
            0;
    }
    const int sparks = TicksCrossed(elapsed, dt, 0.005);
    for (int j = 0; j < sparks; ++j) {
        const float u = RandomUnit();
        const D3DXVECTOR3 way = SphericalDirection(RandomUnit() * td::kTwoPi, RandomUnit() * td::kTwoPi);
        const double life = 0.5 + 0.3 * RandomUnit();
        // Small and large glints alternate. The index restarts with the frame, so a frame with one
        // glint makes a small one, and the first two of a frame take the brighter orange below.
        const float size = (1.0f + RandomUnit()) * s * (j % 2 == 1 ? 1.0f : 0.5f);
        if (CBillboard* glint = SpawnIceGlint(centre, centre + (4.0f + 3.0f * u) * s * way,
                                              j < 2 ? 0xFFC85032u : 0xFF969632u, life, size))
            glint->z_enable = 0;
    }
    return elapsed < duration;
}

}  // namespace efEffect

// ---- the catalogue's planet thunder ----

namespace efEffect {

bool CPlanetThunderSpark::Update(double dt) {
    if (!flash) return false;
    flash->elapsed += dt;
    static_cast<void>(flash->Update(dt));  // it only times the rectangle
    // Any number of crossed steps makes a single beam, so a long frame delays the later ones
    // instead of stacking them. The beams are turned by 0, 10, 20 and 30 degrees.
    if (beam_count < 4 && TicksCrossed(elapsed, dt, 0.2) > 0) {
        new CThunderBeam(origin, static_cast<float>(beam_count) * 10.0f * td::kPi / 180.0f, false, false, 1.2, 0.4f,
                         20.0f);  // the table owns it
        ++beam_count;
    }
    // Happens once, in the frame that passes 1.4 s. At steady frames the first beam starts at 0.2
    // s and needs 1.2 s to reach its full radius, so the blast meets its arrival.
    if (Crossed(elapsed, dt, 1.4)) {
        for (int i = 0; i < 2; ++i) new CThunderBomb(origin, 2.0f);  // the table owns them
        new CExplode(origin, 24.0f, true, 0xC85032u, 1, false, 0.8, 6.0f, 3.0f);
        new CExplode(origin, 24.0f, true, 0xC85032u, 1, false, 0.8, 4.0f, 2.0f);
        for (const char* name : {"ef146b", "ef153", "ef931", "ef803"}) PlaySE(name, 100, 0.0);
    }
    // The beams and bombs are effects of their own; ending here stops only the schedule and the
    // reported rectangle.
    return !Reached(elapsed, 3.2);
}

void CPlanetThunderSpark::GetScreenRects(std::vector<EffectScreenRect>* rects) {
    // The rectangle is the flash's own, passed on without widening.
    if (!flash) return;
    float r[4];
    flash->GetScreenRect(r);
    rects->push_back({r[0], r[1], r[2], r[3]});
}

}  // namespace efEffect
