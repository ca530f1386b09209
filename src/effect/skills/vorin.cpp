/*
 * Moves a textured charm in a straight line from start to end and launches the bursts, bolts and
 * hearts that go with it. A charm is kept outside the effect table, so its holder advances its
 * clock through AdvanceCharm, sets its place and turn from the effect's own elapsed time, and
 * draws and deletes it. Where a skill has a landing, Update calls Arrive at the end of the flight,
 * and Arrive queues the later pieces and sounds at once, with delays. Those pieces belong to the
 * table and can outlast the effect that made them.
 */
#include "effect/skills/vorin.h"

#include "effect/catalogue/effect_creators.h"
#include "effect/easing.h"
#include "effect/effect_resource.h"
#include "effect/effect_sound.h"
#include "effect/lightning.h"
#include "effect/skills/afflictions.h"
#include "effect/skills/fire_slots.h"
#include "effect/skills/makers.h"
#include "effect/skills/spawners.h"
#include "effect/tracks.h"

#include "engine/xorshift.h"
#include "engine/render_state.h"

#include <algorithm>
#include <cmath>

namespace efEffect {
namespace vorin_detail {

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kSixPi = 18.849556f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};
const D3DXVECTOR3 kUp(0.0f, 1.0f, 0.0f);
// The charm picture's width for a height of 1 (55 : 164).
constexpr float kCharmAspect = 0.33536586f;
constexpr float kRejag = 0.03f;

BillboardParam quad(const D3DXVECTOR3& at, float w, float h, D3DCOLOR colour, float rotation = 0.0f) {
    BillboardParam param;
    SetBillboardParam(&param, at, D3DXVECTOR2(w, h), colour, kWholeUV, rotation);
    return param;
}

// Both arguments are shares of the piece's life, not seconds: fade(0.5, 0.9) on a piece of 2 s is
// fully in at 1.0 s and starts to go at 1.8 s.
PieceTrack fade(float in, float out) { return {kTrackAlpha, TrackFadeInOut, EaseLinear, {in}, {out}}; }
PieceTrack grow_to(float s, EaseFunction ease = EaseLinear) { return {kTrackHalfSize, TrackLerp2, ease, {s, s}}; }

// The charm: held by its class, textured here, fading out from 0.95 of
// its life.
template <class Piece> Piece* charm_piece(Piece* piece) {
    // The charm does not go through AddPiece, which names the texture for the other pieces, so it
    // is loaded straight into the piece here.
    static_cast<void>(LoadEffectTexture(&piece->texture, "fuda"));  // untextured when missing
    SetTrack(piece->tracks[kTrackAlpha], fade(0.0f, 0.95f));
    return piece;
}

// size is the charm's height and the width follows from the aspect: size 3 gives a width of about
// 1.006. The caller owns the result.
CBillboard* world_charm(const D3DXVECTOR3& at, float size, float rotation, double lifetime) {
    return charm_piece(new CPrimitive(quad(at, kCharmAspect * size, size, 0xFFFFFFFFu, rotation), 2, false, kUp,
                                      lifetime));
}

CBillboard* screen_charm(const D3DXVECTOR3& at, float size, float rotation, double lifetime, D3DCOLOR colour) {
    return charm_piece(new CBillboard(lifetime, quad(at, kCharmAspect * size, size, colour, rotation), 2));
}

// A billboard at `at` growing from nothing, depth test off.
void glow(const char* texture, const D3DXVECTOR3& at, int32_t pass, double lifetime, D3DCOLOR colour, float size,
          float fade_in, float fade_out, double delay = 0.0) {
    static_cast<void>(AddPiece(new CBillboard(lifetime, quad(at, 0.0f, 0.0f, colour), pass), texture,
                               {grow_to(size), fade(fade_in, fade_out)}, false, delay));  // refused: skipped
}

}  // namespace vorin_detail

float FacingRotation(const D3DXVECTOR3& position, const D3DXVECTOR3& target) {
    using namespace vorin_detail;
    const D3DXVECTOR3 d = target - position;
    // The larger horizontal part wins and height is ignored: d = (3, 5, -2) gives +π/2, d = (1, 5,
    // -4) gives π. On a tie x wins.
    if (std::fabs(d.x) >= std::fabs(d.z)) return d.x < 0.0f ? -kHalfPi : kHalfPi;
    return d.z < 0.0f ? kPi : 0.0f;
}

bool DrawHeldCharm(CBillboard* charm) {
    const dunvel::graphic::render_state_guard lighting(D3DRS_LIGHTING, FALSE);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // Set before the null check, so the world transform becomes the identity even when there is no
    // charm.
    dunvel::graphic::set_world_transform(identity);
    if (!charm) return true;
    if (charm->pass == 6) {
        // These two guards last until the end of this block, so the draw has to stay inside it.
        // The blend leaves destination times (1 - source): a source channel of 0.25 keeps 0.75 of
        // what was there.
        const dunvel::graphic::render_state_guard source(D3DRS_SRCBLEND, D3DBLEND_ZERO);
        const dunvel::graphic::render_state_guard destination(D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR);
        static_cast<void>(charm->Draw());  // a charm behind the camera draws nothing
    } else {
        static_cast<void>(charm->Draw());
    }
    return true;
}

// ---- the holder ----

CCharmHolder::CCharmHolder() : CSkillEffect(2, 0.0, 3) {}

// The charm is not in the effect table, so this is where it is freed; a null charm is harmless to
// delete.
CCharmHolder::~CCharmHolder() { delete charm; }

bool CCharmHolder::Draw() { return DrawHeldCharm(charm); }

void CCharmHolder::AdvanceCharm(double dt) {
    if (!charm) return;
    // No table runs the charm's clock, so it is moved on by hand, and before Update so that the
    // tracks see the new time.
    charm->elapsed += dt;
    static_cast<void>(charm->Update(dt));  // past its life it keeps its last values
}

// ---- CVorinAttack ----

CVorinAttack::CVorinAttack(const D3DXVECTOR3& start, const D3DXVECTOR3& end, float rotation, double duration,
                           float size)
    : duration(duration), start(start), end(end), size(size) {
    // The rotation goes into the charm and is not kept, because Update changes the position alone.
    charm = vorin_detail::world_charm(start, size, rotation, duration);
}

bool CVorinAttack::Update(double dt) {
    AdvanceCharm(dt);
    // Capping at 1 makes an overlong last frame put the charm exactly on end instead of past it.
    // With a duration of 0.5, elapsed 0.2 gives 0.4 of the way. The duration must not be 0.
    const double u = std::min(1.0, elapsed / duration);
    if (charm) charm->position = start + (end - start) * static_cast<float>(u);
    return elapsed < duration;
}

// ---- CVorinSexy ----

CVorinSexy::CVorinSexy(const D3DXVECTOR3& start, const D3DXVECTOR3& end, float rotation, double duration, float size,
                       double delay)
    : duration(duration), start(start), end(end), size(size), rotation(rotation) {
    charm = vorin_detail::screen_charm(start, size, rotation, duration, 0xFFFFA0F0u);
    // The delay is written as negative elapsed time, so u reaches 0 only once it has run out.
    elapsed = -delay;
}

bool CVorinSexy::Update(double dt) {
    using namespace vorin_detail;
    AdvanceCharm(dt);
    const double u = std::min(1.0, elapsed / duration);
    if (charm) {
        charm->position = start + (end - start) * static_cast<float>(u);
        // Six π is three whole turns, so falling back to the plain rotation at the end shows the
        // same angle and causes no jump. Halfway, the charm has made one and a half turns.
        charm->rotation = elapsed < duration ? rotation + kSixPi * static_cast<float>(u) : rotation;
    }
    return elapsed < duration;
}

// ---- CVorinHold ----

CVorinHold::CVorinHold(const D3DXVECTOR3& start, const D3DXVECTOR3& end, float rotation, double flight_time,
                       double stay_time, float size)
    : total(flight_time + stay_time),
      flight_time(flight_time),
      stay_time(stay_time),
      flight_ratio(static_cast<float>(flight_time / (flight_time + stay_time))),
      start(start),
      end(end),
      size(size),
      rotation(rotation) {
    // total is the member, already set by the initialiser list. The charm lives through flight and
    // stay together, so with 0.5 s and 1.5 s its fade starts at 1.9 s, well into the stay.
    charm = vorin_detail::screen_charm(start, size, rotation, total, 0xFFFFFFFFu);
}

bool CVorinHold::Update(double dt) {
    using namespace vorin_detail;
    AdvanceCharm(dt);
    // Progress is measured against the flight alone, so u stays at 1 and the charm rests on end
    // for the whole stay.
    const double u = std::min(1.0, elapsed / flight_time);
    if (charm) {
        charm->position = start + (end - start) * static_cast<float>(u);
        charm->rotation = elapsed < flight_time ? rotation + kSixPi * static_cast<float>(u) : rotation;
    }
    // Tested by crossing and not by elapsed >= flight_time, which would hold on each later frame
    // and repeat the burst.
    if (StepCrossed(elapsed, dt, flight_time)) Arrive();
    return elapsed < total;
}

void CVorinHold::Arrive() {
    using namespace vorin_detail;
    const float f = 2.0f * size;
    // The burst comes at 0.8 of the stay, counted from the landing: a stay of 1 s puts it 0.8 s
    // later. The glows below start at once and fill the wait.
    const double d = 0.8 * stay_time;
    glow("circle_02", end, 6, stay_time, 0x64FFFFFFu, 2.4f * f, 0.5f, 0.9f);
    glow("ball_05", end, 5, stay_time, 0xF0C86432u, 2.0f * f, 0.5f, 0.9f);
    // Three circles start 0.15 s apart, at d, d + 0.15 and d + 0.3, each opening from f to 1.6 f.
    for (int j = 0; j < 3; ++j)
        static_cast<void>(AddPiece(new CBillboard(0.6, quad(end, f, f, 0x28C86432u), 5), "circle_11",
                                   {grow_to(1.6f * f), fade(0.0f, 0.7f)}, false, d + 0.15 * j));
    for (int k = 0; k < 60; ++k) {
        const float v = dunvel::random_float_range(0.8f, 1.2f);
        // The delay is passed negated here, while AddPiece takes it positive. The 60 puffs start
        // 0.01 s apart in two alternating colours, the last at d + 0.59; with a stay of 1 s that
        // is after this effect has ended, which is why they are queued now and not from Update.
        SpawnSmokeCloudPuff(end, k % 2 == 0 ? 0xA0969632u : 0xA0C86432u, f * v, 0.6, false, -(d + 0.01 * k), 5.0f, 2);
    }
    EffectParam at;
    at.position = end;
    at.scale = D3DXVECTOR3(size, size, size);
    EffectCreatorArgs smoke;
    smoke.values[0] = 2.0f * f;
    smoke.values[1] = 0.015f;
    smoke.values[2] = 1.0f;
    smoke.colours[0] = 0xC8969632u;
    // The creator may hand back null, so the delay is set only on an effect that was made.
    if (CEffect* made = CreateEffectBy(EffectCreator::CSmoke, at, smoke)) made->elapsed = -d;  // the table owns it
    (new CBatFailItem(end, f / 3.0f, 0.8f, 0xA0C86432u, 0x78C86432u))->elapsed = -(d + 0.2);
    PlaySE("ef075", 100, 0.0);
    PlaySE("ef064", 100, d);
    PlaySE("ef098", 100, d);
}

// ---- CVorinGourai ----

CVorinGourai::CVorinGourai(const D3DXVECTOR3& start, const D3DXVECTOR3& end, float rotation, double flight_time,
                           double stay_time, float size)
    : total(flight_time + stay_time),
      flight_ratio(static_cast<float>(flight_time / (flight_time + stay_time))),
      start(start),
      end(end),
      size(size),
      rotation(rotation) {
    charm = vorin_detail::world_charm(start, size, rotation, total);
}

D3DXVECTOR3 CVorinGourai::PathPoint(double u) const {
    const double r = flight_ratio;
    // u is a share of the whole duration and is rescaled to the flight: with a ratio of 0.3, u =
    // 0.15 is halfway. A ratio of 0 goes straight to end, so it is never divided by.
    return u < r ? start + (end - start) * static_cast<float>(u / r) : end;
}

float CVorinGourai::BoltSize(double u) const {
    const double r = flight_ratio;
    // The size is continuous at the landing and then grows with u: with a ratio of 0.3 it goes
    // from size / 3 to 2.4 times that at u = 1.
    return u < r ? size / 3.0f : size / 3.0f * static_cast<float>(1.0 + 2.0 * (u - r));
}

double CVorinGourai::BoltInterval(double u) const { return u < flight_ratio ? 0.02 : 0.15; }

bool CVorinGourai::Update(double dt) {
    using namespace vorin_detail;
    AdvanceCharm(dt);
    const double u = std::min(1.0, elapsed / total);
    const double r = flight_ratio;
    if (charm) {
        charm->position = PathPoint(u);
        // The stay must be longer than 0, or 1 - r would be 0 here. The cube makes the spin start
        // slowly: halfway through the stay it has done 1/8 of the three turns, and it ends on
        // whole turns.
        const double spin = u >= r ? (u - r) / (1.0 - r) : 0.0;
        charm->rotation = u >= r ? rotation + kSixPi * static_cast<float>(spin * spin * spin) : rotation;
    }
    // The crackle covers the frame before this one, so the bolts trail the
    // flying charm by a frame.
    const float bolt = BoltSize(u);
    const double interval = BoltInterval(u);
    const double p = elapsed - dt;
    const int n = TicksCrossed(p, dt, interval);
    for (int k = 0; k < n; ++k) {
        // Each tick gets its own point on the path, so a long frame spreads its bolts along the
        // flight instead of heaping them at the charm.
        const D3DXVECTOR3 x = PathPoint(std::min(1.0, (p + k * interval) / total));
        for (int j = 0; j < 3; ++j) {
            // The draws are separate statements to fix their order; as arguments of one call, C++
            // would leave that order open.
            const float elevation = kTwoPi * RandomUnit();
            const float azimuth = kTwoPi * RandomUnit();
            const D3DXVECTOR3 to = x + 2.0f * bolt * DirectionFromAngles(azimuth, elevation);
            const float jag = (1.8f + 0.4f * RandomUnit()) * bolt;
            // The remainder of a number from 0 up gives 4 to 7 segments.
            const auto segments = static_cast<int32_t>(4 + UniformIntXorshift(0, 2147483647) % 4);
            auto* volt = new ::CLightningVolt(x, (x + to) / 2.0f, to, j == 0 ? bolt : 0.5f * bolt, jag, segments, 0.4,
                                              kRejag);  // the table owns it
            volt->tapered = 1;
        }
    }
    // The flight time is not stored in this class; r * total gives it back.
    if (StepCrossed(elapsed, dt, r * total)) Arrive();
    return elapsed < total;
}

void CVorinGourai::Arrive() {
    using namespace vorin_detail;
    const float b = 3.0f * size;
    // The stay is also recovered from the ratio: total 2 and ratio 0.3 give 1.4 s, so the strike
    // comes 1.26 s after the landing.
    const double stay = (1.0 - flight_ratio) * total;
    const double d = 0.9 * stay;
    // The height is a fixed 0.1, whatever the height of end.
    const D3DXVECTOR3 ground(end.x, 0.1f, end.z);
    glow("ball_02", end, 2, stay, 0x64000000u, 1.2f * b, 0.8f, 0.9f);
    glow("ball_05", end, 5, stay, 0xF06464C8u, b, 0.8f, 0.9f);
    // Unlike the two glows above, this one is depth tested, and it lives 1.2 times the stay,
    // beyond the end of the effect.
    static_cast<void>(AddPiece(new CPrimitive(quad(ground, 0.0f, 0.0f, 0xF06464C8u), 5, false, kUp, 1.2 * stay),
                               "ball_05", {grow_to(2.0f * b), fade(0.8f, 0.9f)}, true));
    const D3DXVECTOR3 top(end.x, end.y + 0.1f, end.z);
    // One thick and two half-width bolts run from just above the charm to the ground, with jag and
    // segments both 0. Negative elapsed holds them until the strike.
    for (int j = 0; j < 3; ++j) {
        auto* volt = new ::CLightningVolt(top, (top + ground) / 2.0f, ground, j == 0 ? 1.2f * size : 0.6f * size,
                                          0.0f, 0, 1.0, kRejag);  // the table owns it
        volt->tapered = 1;
        volt->elapsed = -d;
    }
    if (CBillboard* flash = CreateBillboard("circle_11", ground, 0.7, 1.6f * size * 13.0f, 0x646464C8u, 5))
        flash->elapsed = -d;
    if (CThunderBall* ball = CreateThunderBall(true, 1.1, ground, 1.6f * size * 6.0f, 1.2f)) ball->elapsed = -d;
    PlaySE("ef104", 100, 0.0);
    PlaySE("ef153", 100, 0.1 * d);
    for (const char* name : {"ef146b", "ef931", "ef930b"}) PlaySE(name, 100, d);
}

// ---- SpawnHeartCharms ----

void SpawnHeartCharms(const D3DXVECTOR3& position, float scale) {
    using namespace vorin_detail;
    for (int i = 0; i < 80; ++i) {
        // A step is 9 degrees, so 80 steps make two full turns, 0.8 s each. The first point lies
        // at -x from the centre.
        const float a = kPi + static_cast<float>(i) * kPi / 20.0f;
        const D3DXVECTOR3 q = position + D3DXVECTOR3(scale * std::cos(a), 0.0f, scale * std::sin(a));
        // The charms fly to the first point of the circle in 0.3 s, so the first one lands as the
        // first hearts appear.
        if (i == 0)
            for (int k = 0; k < 3; ++k) new CVorinSexy(position, q, 0.0f, 0.3, 1.0f, 0.05 * k);  // the table owns it
        const double delay = 0.3 + 0.02 * i;
        for (int h = 0; h < 6; ++h) {
            const float half = 0.4f + 0.2f * RandomUnit();
            const float turn = 0.4f * RandomUnit() - 0.2f;
            CBillboard* heart = AddPiece(new CBillboard(0.4, quad(q, half, half, 0xC8C86496u, turn), 5), "heart_01",
                                         {grow_to(3.0f * half), fade(0.1f, 0.8f)}, false, delay);
            if (!heart) continue;
            const float elevation = kTwoPi * RandomUnit();
            const float azimuth = kTwoPi * RandomUnit();
            const D3DXVECTOR3 to = q + 6.0f * DirectionFromAngles(azimuth, elevation);
            // Set after AddPiece, since the goal is drawn only for a heart that was accepted. The
            // heart drifts from the circle while it grows to three times its size.
            SetTrack(heart->tracks[kTrackPosition], {kTrackPosition, TrackLerp3, EaseSqrt, {to.x, to.y, to.z}});
        }
        SpawnShineFlash(q, 0xC86496u, 3.5f, 0x00C86496u, 0.5, delay);
    }
    PlaySE("ef037", 100, 0.0);
    PlaySE("ef044", 100, 0.0);
    for (const char* name : {"ef071", "ef075", "ef108", "ef112", "ef70z2"}) PlaySE(name, 100, 0.3);
}

}  // namespace efEffect
