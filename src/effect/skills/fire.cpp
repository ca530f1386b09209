/*
 * Moves fire projectiles and leaves smoke behind them. MakeFirePair splits a projectile in two: a
 * guide its owner keeps and advances, and a visible trail handed over through AddPiece, both on
 * the same path. An update moves the guide first and then drops smoke at its position for each
 * 0.025 s crossed; a finished guide ends the flight. The shoot also runs ground flames of its own,
 * the burst swaps its falling ball for eight small ones, and the breath has no guide but works out
 * points on its line. The updates expect elapsed to include dt already.
 */
#include "effect/skills/fire.h"

#include "effect/catalogue/catalogue_effects.h"
#include "effect/easing.h"
#include "effect/effect_int.h"
#include "effect/effect_sound.h"
#include "effect/skills/flames.h"
#include "effect/skills/makers.h"
#include "effect/skills/particles.h"
#include "effect/skills/spawners.h"
#include "effect/skills/wind.h"
#include "effect/tracks.h"

#include <algorithm>
#include <cmath>

namespace efEffect {
namespace fire_detail {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
// A fan's rows of five breaths from a record's duration, at most these.
constexpr int32_t kMostBreathRows = 48;

float smoke_scale(float size) { return static_cast<float>(RandomRange(0.7, 0.8)) * size; }

// Smoke can fail to appear, hence the null test. CFireShoot keeps the depth test; the balls and
// the burst turn it off.
void smoke_at(const D3DXVECTOR3& p, D3DCOLOR colour, float size, bool depth_test) {
    if (CBillboard* puff = SpawnFireSmoke(p, colour, smoke_scale(size), nullptr, 0.4); puff && !depth_test)
        puff->z_enable = 0;
}

}  // namespace fire_detail

// The caller owns the returned guide and must advance it, or the smoke and screen rectangles stay
// at the start. The guide is never null, even when the trail could not be made. The trail shrinks
// to nothing over the flight.
std::unique_ptr<CBillboard> MakeFirePair(const D3DXVECTOR3& start, double flight, float size, D3DCOLOR colour,
                                         const PieceTrack& path) {
    BillboardParam param;
    const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    SetBillboardParam(&param, start, D3DXVECTOR2(size, size), colour, whole, 0.0f);
    auto guide = std::make_unique<CBillboard>(flight, param, 5);
    SetTrack(guide->tracks[kTrackPosition], path);
    // The cast holds because the piece passed in is itself a CBBAfter; null skips the trail
    // settings.
    if (auto* trail = static_cast<CBBAfter*>(AddPiece(new CBBAfter(flight, param, 5), "smoke",
                                                      {path,
                                                       {kTrackHalfSize, TrackLerp2, EaseLinear, {0.0f, 0.0f}},
                                                       {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {1.0f}}},
                                                      false))) {
        trail->interval = 0.033;
        trail->after_lifetime = 0.3;
    }
    return guide;
}

// ---- the shared projectile ----

CFireProjectile::CFireProjectile(const D3DXVECTOR3& start, float size, D3DCOLOR colour, double start_elapsed)
    : CSkillEffect(5, -start_elapsed), start(start), end(start), size(size), colour(colour) {}

void CFireProjectile::GetScreenRects(std::vector<EffectScreenRect>* rects) {
    if (guide && rects) rects->push_back(MiddleOfRect(*guide));
}

bool UpdateFireBall(CFireProjectile& ball, double dt) {
    if (!ball.guide) return false;
    // The guide moves before any smoke is made, so the update that ends the flight leaves none.
    // When a long frame crosses several ticks, their puffs share one position.
    if (!AdvanceGuide(*ball.guide, dt)) return false;
    for (int n = TicksCrossed(ball.elapsed, dt, 0.025); n > 0; --n)
        fire_detail::smoke_at(ball.guide->position, ball.colour, ball.size, false);
    return true;
}

namespace fire_detail {

// The straight flight at 20 units a second that ends where it meets y = 0.
// A path that never gets there (level, rising, or starting below the
// ground) would fly for ever, and one that only grazes down nearly so: the
// flight is capped at one second, 20 units along the path.
void straight_to_ground(CFireProjectile& ball, float x, float y) {
    // A zero direction stays zero and is not normalised; the ball then hangs at its start for the
    // one-second cap.
    D3DXVECTOR3 u(x, y, 0.0f);
    if (D3DXVec3Length(&u) > 0.0f) D3DXVec3Normalize(&u, &u);
    // The time to reach y = 0 at 20 units a second, with -1 for a path that does not fall. From
    // height 10 along (0.6, -0.8) it is 10 / 16 = 0.625 s, and the ball lands 7.5 units further
    // along x.
    const float f = u.y < 0.0f ? -ball.start.y / (20.0f * u.y) : -1.0f;
    if (std::isfinite(f) && f > 0.0f && f <= 1.0f) {
        ball.flight = f;
        // The ground height is written as 0 instead of computed, so rounding can't leave the end
        // slightly off it.
        ball.end = D3DXVECTOR3(ball.start.x + 20.0f * u.x * f, 0.0f, ball.start.z);
    } else {
        ball.flight = 1.0;
        ball.end = ball.start + 20.0f * u;
    }
    ball.guide = MakeFirePair(ball.start, ball.flight, ball.size, ball.colour,
                              {kTrackPosition, TrackLerp3, EaseLinear, {ball.end.x, ball.end.y, ball.end.z}});
    PlaySE("ef064", 100, 0.0);
    PlaySE("ef063", 100, 0.0);
}

}  // namespace fire_detail

// ---- CFireShoot ----

CFireShoot::CFireShoot(const D3DXVECTOR3& position, D3DCOLOR colour, float distance, double flight, float arc_height,
                       uint8_t ground_flames, double start_elapsed, float angle_factor, float size)
    : CFireProjectile(position - D3DXVECTOR3(0.0f, 0.0f, 1.0f), size, colour, start_elapsed) {
    // Zero stands for a default: 20 for the distance, 1 s for the flight. The distance is really a
    // speed, as the end is the distance times the flight: 20 with 0.5 s reaches 10 units.
    const float d = distance == 0.0f ? 20.0f : distance;
    // The parameter hides the member and may still be 0, so the code below has to read
    // this->flight.
    this->flight = flight == 0.0 ? 1.0 : flight;
    // Factor 1 gives angle 0 (along +x), 0 gives straight down and -1 gives half a turn (along
    // -x).
    const float psi = (angle_factor - 1.0f) * fire_detail::kPi / 2.0f;
    end = start + D3DXVECTOR3(std::cos(psi), std::sin(psi), 0.0f) * d * static_cast<float>(this->flight);
    // An arc comes down to the ground whatever height its angle would give.
    if (arc_height > 0.0f) end.y = 0.0f;
    guide = MakeFirePair(start, this->flight, size, colour,
                         {kTrackPosition, TrackArc3, EaseLinear, {end.x, end.y, end.z}, {0.0f, arc_height, 0.0f}});
    guide->continue_mask |= ContinueBit(kTrackPosition);
    PlaySE("ef064", 100, 0.0);
    PlaySE("ef063", 100, 0.0);
    if (!ground_flames) return;
    // Two flames are made at the landing point with opposite signs of the angle factor. Their
    // start follows the flight less 0.1 s, held at 0 for shorter flights: a flight of 0.5 s gives
    // -0.4.
    for (const float sense : {1.0f, -1.0f}) {
        EffectParam row;
        row.number = 116;
        row.position = end;
        row.rotation.x = sense * angle_factor;
        row.scale = D3DXVECTOR3(size / 2.0f, size / 2.0f, size / 2.0f);
        row.value = EffectValue::FromFloat(3.0f);
        row.start = -std::max(0.0, this->flight - 0.1);
        children.emplace_back(CreateGroundFlame(row, 0xC8643296u, 0));
    }
}

bool CFireShoot::Update(double dt) {
    if (!guide) return false;
    // The children are driven from here, so their clocks are moved here, before their update as
    // these updates expect. One whose clock is below zero waits. Erasing returns the next child,
    // which is why the loop continues without stepping.
    for (auto it = children.begin(); it != children.end();) {
        CEffect& child = **it;
        child.elapsed += dt;
        if (child.elapsed >= 0.0 && !child.Update(dt)) {
            it = children.erase(it);
            continue;
        }
        ++it;
    }
    // After the flight no more smoke is made, but the shoot lives on until its last ground flame
    // is gone; ending sooner would cut the flames off.
    if (Reached(elapsed, flight)) return !children.empty();
    if (!AdvanceGuide(*guide, dt)) return !children.empty();
    for (int n = TicksCrossed(elapsed, dt, 0.025); n > 0; --n)
        fire_detail::smoke_at(guide->position, colour, size, true);
    return true;
}

void CFireShoot::GetScreenRects(std::vector<EffectScreenRect>* rects) {
    if (!rects) return;
    // The guide still exists after landing, so the clock decides whether it counts; children that
    // have not started are left out.
    if (guide && !Reached(elapsed, flight)) rects->push_back(MiddleOfRect(*guide));
    for (const auto& child : children)
        if (child->elapsed >= 0.0) child->GetScreenRects(rects);
}

CFireShoot* LaunchFireShoot(const EffectParam& record, D3DCOLOR colour, uint8_t arc, uint8_t ground_flames) {
    const float s = record.scale.x;
    const float a = record.rotation.x;
    for (int i = 1; i <= 4; ++i) {
        // Puffs leave at 22.5, 45, 67.5 and 90 degrees, mirrored up and down, eight in all. The
        // added 0.7 makes even the steepest pair drift the way the angle factor points, and its
        // sign flips the whole fan.
        const float psi = static_cast<float>(i) * fire_detail::kPi / 8.0f;
        for (const float side : {-1.0f, 1.0f}) {
            const float k = RandomUnit() + 2.0f;
            const D3DXVECTOR3 velocity((std::cos(psi) + 0.7f) * a * k, side * std::sin(psi) * k, 0.0f);
            if (CBillboard* puff = SpawnFireSmoke(record.position, colour,
                                                  static_cast<float>(RandomRange(0.3, 0.4)) * s, &velocity, 0.4))
                puff->z_enable = 0;
        }
    }
    // This one value has two meanings. With an arc it is the height and a tenth of it the flight,
    // so 5 means 5 units high in 0.5 s; without one it is the flight itself. Zero falls back to
    // the constructor's one second.
    const float second = record.value2.AsFloat();
    return new CFireShoot(record.position, colour, record.value.AsFloat(), arc ? second / 10.0 : second,
                          arc ? second : 0.0f, ground_flames, record.start, a, s);
}

CFireShoot* LaunchOrangeFireShoot(const EffectParam& record) {
    SpawnShineFlash(record.position, 0x00C86432u, 2.0f * record.scale.x, 0x00C83232u, 0.5, 0.0);
    return LaunchFireShoot(record, 0xC8C85032u, 0, 0);
}

// ---- the balls ----

CFireBall::CFireBall(const D3DXVECTOR3& position, D3DCOLOR colour, float x, float y, double start_elapsed, float size)
    : CFireProjectile(position - D3DXVECTOR3(0.0f, 0.0f, 1.0f), size, colour, start_elapsed) {
    fire_detail::straight_to_ground(*this, x, y);
}

bool CFireBall::Update(double dt) { return UpdateFireBall(*this, dt); }

CFireBreath2::CFireBreath2(const D3DXVECTOR3& position, D3DCOLOR colour, float angle_factor, double start_elapsed,
                           float side, float size)
    : CFireProjectile(position - D3DXVECTOR3(0.0f, 0.0f, 1.0f), size, colour, start_elapsed) {
    float theta = -fire_detail::kPi * angle_factor;
    // Taking the angle from half a turn mirrors x and keeps y: factor 0.25 goes along (0.71,
    // -0.71), and with a negative side along (-0.71, -0.71).
    if (side < 0.0f) theta = fire_detail::kPi - theta;
    fire_detail::straight_to_ground(*this, std::cos(theta), std::sin(theta));
}

bool CFireBreath2::Update(double dt) { return UpdateFireBall(*this, dt); }

CRotateFireBall::CRotateFireBall(const D3DXVECTOR3& position, float angle_factor, double start_elapsed, float size)
    : CFireProjectile(position, size, 0xC8C85032u, start_elapsed) {
    flight = 3.0;
    const float from = fire_detail::kTwoPi * angle_factor;
    // One full turn in the direction of the factor's sign: 0.25 runs from 90 to 450 degrees, -0.25
    // from -90 to -450. Meanwhile the track's third value grows from 0 to 5 × the size.
    const float to = angle_factor >= 0.0f ? from + fire_detail::kTwoPi : from - fire_detail::kTwoPi;
    guide = MakeFirePair(start, flight, size, colour,
                         {kTrackPosition, TrackOrbit3, EaseLinear, {0.0f, from, 0.0f}, {0.0f, to, 5.0f * size}});
    PlaySE("ef064", 100, 0.0);
    PlaySE("ef063", 100, 0.0);
}

bool CRotateFireBall::Update(double dt) { return UpdateFireBall(*this, dt); }

// ---- fire breath ----

D3DCOLOR FireBreathColour(int32_t variant) {
    // Variant 1 has no case and shares the default orange with unknown values.
    switch (variant) {
        case 2: return 0xC86464C8u;
        case 3: return 0xA064FA14u;
        case 4: return 0xC8969632u;
        case 5: return 0xC8643296u;
        case 6: return 0xC8C86432u;
        default: return 0xC8C85032u;
    }
}

// Fans five directions about the vertical axis, 18 degrees apart from -36 to +36, each as long as
// the way to the target. A duration of 1 s gives five rows, so 25 breaths; the cap of 48 rows
// allows 240. Even a zero duration gives one row.
void CreateFireBreath(const D3DXVECTOR3& origin, const D3DXVECTOR3& target, float size, int32_t variant,
                      double duration) {
    const D3DCOLOR colour = FireBreathColour(variant);
    // Every breath is a live effect, five a row.
    const int n = std::max(1, RecordCount("CreateFireBreath", "breath rows", static_cast<float>(duration) / 0.2,
                                          fire_detail::kMostBreathRows));
    const D3DXVECTOR3 way = target - origin;
    for (int i = 0; i < 5; ++i) {
        D3DXMATRIX turn;
        D3DXMatrixRotationY(&turn, static_cast<float>(i - 2) * fire_detail::kPi / 10.0f);
        D3DXVECTOR3 turned;
        D3DXVec3TransformNormal(&turned, &way, &turn);
        // Row j gets -0.2 × j as its start, so the rows follow one another instead of lying on top
        // of each other.
        for (int j = 0; j < n; ++j) new CFireBreath(origin, origin + turned, size, colour, -0.2 * j);  // registered
    }
    PlaySE("ef064", 100, 0.0);
    PlaySE("ef063", 100, 0.0);
}

bool CFireBreath::Update(double dt) {
    const int n = TicksCrossed(elapsed, dt, 0.01);
    for (int i = 0; i < n; ++i) {
        // Points are counted from the start of the frame, so a long frame still draws an unbroken
        // line. With length 0.5, elapsed 0.135 and dt 0.03, three ticks give u = 0.21, 0.23 and
        // 0.25. A length of 0 puts the smoke at the target instead of dividing by it.
        const auto u = static_cast<float>(length > 0.0 ? ((elapsed - dt) + 0.01 * i) / length : 1.0);
        const D3DXVECTOR3 point = from + (to - from) * u;
        // Puffs grow along the way from a fifth of their size at the origin to the whole at the
        // target.
        static_cast<void>(SpawnBreathSmoke(point, colour, (0.8f * u + 0.2f) * fire_detail::smoke_scale(scale),
                                           on ? 3 : 5, 0.4));  // the batcher owns it
    }
    return !Reached(elapsed, length);
}

// ---- fire burst ----

std::unique_ptr<CBillboard> LaunchBurstBall(const D3DXVECTOR3& start, D3DCOLOR colour, float angle, float length,
                                            double flight, float size) {
    const D3DXVECTOR3 end = start + D3DXVECTOR3(std::cos(angle), std::sin(angle), 0.0f) * length;
    return MakeFirePair(start, flight, size, colour, {kTrackPosition, TrackLerp3, EaseLinear, {end.x, end.y, end.z}});
}

CFireBurst::CFireBurst(const EffectParam& record, D3DCOLOR colour)
    : CSkillEffect(5, -record.start, 0),
      position(record.position - D3DXVECTOR3(0.0f, 0.0f, 1.0f)),
      scale(record.scale.x),
      colour(colour) {
    // Same angle rule as CFireBreath2, with the sign of rotation.x choosing the side.
    float theta = -fire_detail::kPi * record.value.AsFloat();
    if (record.rotation.x < 0.0f) theta = fire_detail::kPi - theta;
    angle = theta;
    const float h = position.y;
    // A level throw would never come down: its sine is kept from 0.
    float sine = std::sin(theta);
    // The sign is kept, and the limit holds the reach below to about 1000 times the height.
    if (std::fabs(sine) < 1e-3f) sine = sine < 0.0f ? -1e-3f : 1e-3f;
    const float reach = h * std::fabs(std::cos(theta) / sine);
    const float lift = h * std::sin(theta);
    // From height 9 at -45 degrees the reach is 9 and the lift -6.36, so the length is about 11.0.
    // The flight below depends on the height alone, here 9 / 18 = 0.5 s, so flatter throws move
    // faster.
    const float length = std::sqrt(reach * reach + lift * lift);
    falling = LaunchBurstBall(position, colour, theta, length, std::fabs(h / 18.0f), scale);
    PlaySE("ef064", 100, 0.0);
    PlaySE("ef063", 100, 0.0);
}

// Needs a falling ball: its position is copied first, because the last step frees it. An empty
// falling pointer is what tells Update and GetScreenRects that the small balls have taken over.
void CFireBurst::Burst() {
    const D3DXVECTOR3 at = falling->position;
    static_cast<void>(CreateCylinderFlash(at, 0x8CFFFFFFu, 6.0f * scale, colour, 1.0f, 0.7));  // may be left out
    // An even draw turns the ring of eight by half its 45-degree step, so bursts don't all look
    // alike.
    const float offset = UniformIntXorshift(0, 0x7FFFFFFF) % 2 == 0 ? fire_detail::kPi / 8.0f : 0.0f;
    // Each ball covers 30 units in 1.5 s, 20 units a second.
    for (int k = 0; k < 8; ++k)
        balls.push_back(LaunchBurstBall(at, colour, static_cast<float>(k) * fire_detail::kPi / 4.0f + offset, 30.0f,
                                        1.5, 0.3f * scale));
    for (const char* name : {"ef060", "ef061", "ef064", "ef063"}) PlaySE(name, 100, 0.0);
    falling.reset();
}

bool CFireBurst::Update(double dt) {
    // The layer flag is shared, so it is saved here and put back at the single exit; a return
    // added in between would leak it into effects made later.
    const bool saved_layer = InheritLayerFlag();
    if (layer_mask & 2u) SetInheritLayerFlag(true);
    bool alive = true;
    if (falling) {
        // After a burst the new balls first move in the next update, but they already smoke in
        // this one.
        if (!AdvanceGuide(*falling, dt)) Burst();
    } else {
        // Finished balls go before the smoke step, so none of them leaves a puff. The burst ends
        // when the last is gone.
        std::erase_if(balls, [dt](std::unique_ptr<CBillboard>& ball) { return !AdvanceGuide(*ball, dt); });
        alive = !balls.empty();
    }
    if (alive) {
        for (int n = TicksCrossed(elapsed, dt, 0.025); n > 0; --n) {
            if (falling) fire_detail::smoke_at(falling->position, colour, scale, false);
            else
                for (const auto& ball : balls) fire_detail::smoke_at(ball->position, colour, scale, false);
        }
    }
    SetInheritLayerFlag(saved_layer);
    return alive;
}

void CFireBurst::GetScreenRects(std::vector<EffectScreenRect>* rects) {
    if (!rects) return;
    if (falling) rects->push_back(MiddleOfRect(*falling));
    for (const auto& ball : balls) rects->push_back(MiddleOfRect(*ball));
}

CFireBurst* CreateFireBurst(const EffectParam& record, D3DCOLOR colour) {
    const bool saved_layer = InheritLayerFlag();
    // The flag has to be up while the constructor runs, since that is where the first ball and its
    // trail are made; it is restored straight after so that later effects don't take it over.
    if (record.value2.AsFloat() != 0.0f) SetInheritLayerFlag(true);
    auto* burst = new CFireBurst(record, colour);
    SetInheritLayerFlag(saved_layer);
    return burst;
}

}  // namespace efEffect
