/*
 * Moves an actor's figure over time: constructors turn heights and times into parabola
 * coefficients and floored durations, and each running advance adds game time, works out a
 * position, writes it with set_position and finishes at the end. Most commands compute the
 * position straight from elapsed time; a fall instead integrates in small fixed steps. The two
 * commands that travel across the grid read their start from the actor on the first running
 * advance, so a move made before then is respected. Last positions are written as exact end
 * values, not left to interpolation.
 */
#include "interface/actors/arcs.h"

#include "interface/actors/actor.h"
#include "interface/implement.h"
#include "interface/actors/warp.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace dunvel::Interface {

namespace {

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
// Marks a start that has not been read yet; the first running advance tests start.x for NaN, which
// no real coordinate equals.
const D3DXVECTOR3 nan_position{nan_f, nan_f, nan_f};

// A time ratio that is 1 once the time is up (also for a time of 0, so no
// 0 / 0 reaches a position).
double time_ratio(double elapsed, double duration) { return duration > elapsed ? elapsed / duration : 1.0; }

template <class T> void solve3(T m[3][4]) {
    for (int col = 0; col < 3; ++col) {
        // Copied out, because the loop below overwrites the pivot cell with 1 before it reaches
        // the remaining columns.
        const T pivot = m[col][col];
        for (int k = 0; k < 4; ++k) m[col][k] /= pivot;
        for (int row = 0; row < 3; ++row) {
            if (row == col) continue;
            const T f = m[row][col];
            for (int k = 0; k < 4; ++k) m[row][k] -= f * m[col][k];
        }
    }
}

// Times 0 and 0.5 give a shift of 1; times 0 and -1 give 2, since a shift of 1 would only move the
// zero to the second time. The second time matters too: after the first elimination the second
// pivot is u1 - u1² / u0, which vanishes for u1 = 0.
template <class T> T shift_for(T t0, T t1) {
    T s = 0;
    // Stops where another unit no longer changes the shift.
    while ((t0 + s == 0 || t1 + s == 0) && s + 1 != s) s += 1;
    return s;
}

}  // namespace

void solve_3x3(std::array<float, 12>& m) {
    const auto at = [&m](int row, int col) -> float& { return m[static_cast<size_t>(3 * col + row)]; };
    for (int i = 0; i < 3; ++i) {
        const float pivot = at(i, i);
        // Starting at column i is enough: earlier passes have already made the columns to its left
        // 0 in this row.
        for (int k = i; k < 4; ++k) at(i, k) /= pivot;
        for (int j = 0; j < 3; ++j) {
            if (j == i) continue;
            const float f = at(j, i);
            for (int k = i; k < 4; ++k) at(j, k) -= f * at(i, k);
        }
    }
}

// The three times must differ, or a pivot becomes 0. Samples (0, 0), (0.5, h), (1, 0) are solved
// at u = 1, 1.5, 2 and give a = -4h, b = 12h, c = -8h, s = 1. The coefficients belong to u, not t,
// so they are of no use without s.
arc_t fit_parabola3(float t0, float y0, float t1, float y1, float t2, float y2) {
    const float s = shift_for(t0, t1);
    const float u[3] = {t0 + s, t1 + s, t2 + s};
    const float y[3] = {y0, y1, y2};
    std::array<float, 12> m{};
    for (size_t i = 0; i < 3; ++i) {
        m[i] = u[i] * u[i];
        m[3 + i] = u[i];
        m[6 + i] = 1.0f;
        m[9 + i] = y[i];
    }
    solve_3x3(m);
    return {m[9], m[10], m[11], s};
}

arc_d_t fit_parabola3_d(double t0, double y0, double t1, double y1, double t2, double y2) {
    const double s = shift_for(t0, t1);
    const double u[3] = {t0 + s, t1 + s, t2 + s};
    const double y[3] = {y0, y1, y2};
    double m[3][4];
    for (int i = 0; i < 3; ++i) {
        m[i][0] = u[i] * u[i];
        m[i][1] = u[i];
        m[i][2] = 1.0;
        m[i][3] = y[i];
    }
    solve3(m);
    // The result has no at(), so the caller adds s to its time itself, as toss_t::advance does.
    return {m[0][3], m[1][3], m[2][3], s};
}

D3DXVECTOR3 move_interpolate(float ratio, const D3DXVECTOR3& from, const D3DXVECTOR3& to) {
    // Returning early keeps an unmoved position exact, even for an infinite ratio, where 0 times
    // infinity would give NaN. The ratio is not clamped: above 1 the result lies beyond `to`.
    if (from.x == to.x && from.y == to.y && from.z == to.z) return from;
    return {from.x + (to.x - from.x) * ratio, from.y + (to.y - from.y) * ratio, from.z + (to.z - from.z) * ratio};
}

float direction_facing(int32_t direction) {
    if (direction < 0 || direction > 7) return nan_f;
    return stratum::offset_angle(stratum::dir_offset(direction));
}

void face(actor_t& actor, float angle) {
    if (std::isnan(angle)) return;
    // Stored before the test below, so a carried or fixed-facing actor still remembers the angle
    // although its figure does not turn.
    actor.facing = angle;
    if ((actor.record.flags() & actorinf_t::flag_fixed_facing) || actor.is_carried() || !actor.puppet) return;
    actor.puppet->yaw = angle + actor.yaw;
}

// ------------------------------------------------------------ vertical

vertical_move_t::vertical_move_t(implement_t* implement, gameid::UNIT_ID unit, double duration, double exponent,
                                 double speed, float from, float to)
    : sustained_actor_command_t(implement, unit),
      advancer::node_t(0),
      duration(duration),
      exponent(exponent),
      speed(speed),
      from_height(from),
      to_height(to) {}

void vertical_move_t::advance(const advance_info& info) {
    if (!info.running) return;
    const std::shared_ptr<actor_t> on = find_own_actor();
    if (!on) {
        finish();
        return;
    }
    // Speed scales the clock, not the height: at speed 2 the move takes half its duration.
    elapsed += speed * info.game_dt;
    // The exponent bends the curve: at half time, 1 gives 0.5 and 2 gives 0.25. The ratio is
    // capped at 1, so the last advance lands on to_height.
    const double e = std::pow(time_ratio(elapsed, duration), exponent);
    const float height = from_height == to_height
                             ? from_height
                             : static_cast<float>((static_cast<double>(to_height) - from_height) * e + from_height);
    // x and z are read afresh, so a horizontal move made elsewhere in the meantime is kept.
    on->set_position({on->logical.x, height, on->logical.z});
    height_hook(*on, height);
    // Written as a negation so that a NaN time also ends the command.
    if (!(duration > elapsed)) finish();
}

fall_t::fall_t(implement_t* implement, gameid::UNIT_ID unit, float floor, double speed)
    : sustained_actor_command_t(implement, unit), advancer::node_t(0), floor(floor), speed(speed) {}

void fall_t::advance(const advance_info& info) {
    if (!info.running) return;
    const std::shared_ptr<actor_t> on = find_own_actor();
    if (!on) {
        finish();
        return;
    }
    float height = on->logical.y;
    // A step is speed / 120 and the accumulator grows by speed times dt, so there are 120 steps
    // per second at any speed; speed only changes the velocity gained per step. It must be above
    // 0: with 0 both sides of the loop test stay 0 and the loop would not end above the floor. The
    // makers ensure this.
    const double h = speed * (1.0 / 120.0);
    accumulator += speed * info.game_dt;
    bool falling = true;
    while (accumulator >= h) {
        velocity += h * gravity;
        // The remainder stays for the next advance, so the path does not depend on the frame rate.
        accumulator -= h;
        // Velocity is distance per step, hence no factor h here. At speed 1 it grows by about
        // 0.0817 a step, so a fall from 60 to 0 takes 38 steps, about 0.32 s.
        height = static_cast<float>(height - velocity);
        if (floor >= height) {
            height = floor;
            falling = false;
            break;
        }
    }
    on->set_position({on->logical.x, height, on->logical.z});
    height_hook(*on, height);
    if (!falling) finish();
}

void drop_t::height_hook(actor_t& on, float height) {
    // An existing clip is kept, so it is requested once and not on every later advance below the
    // floor.
    if (!(height <= 0.0f) || floor_clip || !on.puppet) return;
    floor_clip = on.puppet->clip_below_floor();
}

// Gives up the clip this command holds; the actor is not used, so it may be null.
void drop_t::end(actor_t*) { floor_clip.reset(); }

// --------------------------------------------------------------- arcs

toss_t::toss_t(implement_t* implement, gameid::UNIT_ID unit, double duration, double portion, arc_d_t arc)
    : sustained_actor_command_t(implement, unit),
      advancer::node_t(0),
      duration(duration),
      portion(portion),
      arc(arc) {}

void toss_t::advance(const advance_info& info) {
    if (!info.running) return;
    const std::shared_ptr<actor_t> on = find_own_actor();
    if (!on) {
        finish();
        return;
    }
    elapsed += info.game_dt;
    // The arc is laid over 0 to 1, and portion says how far along it the toss gets. With height 10
    // and portion 0.5 the last t is 0.5 + 1 = 1.5, and -40 · 2.25 + 120 · 1.5 - 80 = 10, the top.
    // Heights are absolute and do not add to the actor's own.
    const double t = time_ratio(elapsed, duration) * portion + arc.s;
    const float height = static_cast<float>(arc.a * t * t + arc.b * t + arc.c);
    on->set_position({on->logical.x, height, on->logical.z});
    if (!(duration > elapsed)) finish();
}

step_t::step_t(implement_t* implement, gameid::UNIT_ID unit, horizontal_t<int> cell, int32_t direction,
               std::optional<return_placement_t> placement, step_heights_t heights, step_times_t times,
               float distance, std::shared_ptr<warp_t> warp, std::optional<horizontal_t<float>> point,
               double return_at)
    : sustained_actor_command_t(implement, unit),
      advancer::node_t(0),
      placement(placement),
      start(nan_position),
      home(stratum::int_point_to_world(cell)),
      warp(std::move(warp)) {
    // Diagonals are lengthened by the square root of 2 so that distance counts per axis: direction
    // 1 with distance 1 leads to (x + 1, y - 1).
    if (direction == 1 || direction == 3 || direction == 5 || direction == 7) distance *= 1.4142135f;
    const float yaw = direction > 7 ? nan_f : static_cast<float>(direction) * 6.2831855f * 0.125f;
    // A given point overrides direction and distance.
    if (point) {
        step_point = stratum::point_to_world(*point);
    } else if (std::isnan(yaw)) {
        // No direction to step in: the step stays home.
        step_point = home;
    } else {
        // The quarter turn taken off makes direction 0 point to -y and direction 2 to +x.
        const horizontal_t<float> p{static_cast<float>(cell.x) + std::cos(yaw - 1.5707964f) * distance,
                                    static_cast<float>(cell.y) + std::sin(yaw - 1.5707964f) * distance};
        step_point = stratum::point_to_world(p);
    }
    // A time of 0 becomes tiny but positive. Otherwise the test for a finished way out in advance
    // would already hold at the start, and the actor would never be put on the step point.
    go_time = floor_at(times.go, DBL_MIN);
    // NaN must be tested first, since floor_at would turn it into DBL_MIN instead of the default.
    return_time = std::isnan(times.back) ? 0.1 : floor_at(times.back, DBL_MIN);
    // Counted from the first running advance, not from the arrival: go 0.2 and return_at 0.5 leave
    // a wait of about 0.3 s. The way out is completed only if return_at is larger than go_time.
    this->return_at = floor_at(return_at, DBL_MIN);
    go_height = heights.go >= 0.0f ? heights.go : 0.0f;
    return_height = std::isnan(heights.back) ? 0.75f * go_height : (heights.back >= 0.0f ? heights.back : 0.0f);
    // Both arcs run over a ratio from 0 to 1, so the times do not enter the fit.
    go_arc = fit_parabola3(0.0f, 0.0f, 0.5f, go_height, 1.0f, 0.0f);
    return_arc = fit_parabola3(0.0f, 0.0f, 0.5f, return_height, 1.0f, 0.0f);
}

void step_t::advance(const advance_info& info) {
    if (!info.running) return;
    const std::shared_ptr<actor_t> on = find_own_actor();
    if (!on) {
        // Also releases the warp executor; without an actor the facing is skipped.
        finish_step(nullptr);
        return;
    }
    if (std::isnan(start.x)) {
        if (warp) warp_executor = executor_for(*warp, *on);
        start = on->logical;
        // Must come before the placement replaces home: the step point's height is halfway between
        // the start and the original cell.
        step_point.y = start.y + (home.y - start.y) * 0.5f;
        if (placement) home = stratum::point_to_world(placement->point);
    }
    const double dt = info.game_dt;
    return_at -= dt;
    if (return_at > 0.0) {
        // Arrived: the actor waits here while the countdown runs on.
        if (!(go_time > go_elapsed)) return;
        go_elapsed += dt;
        if (go_time > go_elapsed) {
            // The root makes the way out fast at first: after a quarter of the time r is 0.5,
            // halfway along and at the top of the arc.
            const float r = std::sqrt(static_cast<float>(go_elapsed / go_time));
            D3DXVECTOR3 p = move_interpolate(r, start, step_point);
            p.y += go_arc.at(r);
            on->set_position(p);
        } else {
            on->set_position(step_point);
        }
        return;
    }
    // The advance in which the countdown runs out counts with its whole dt towards the return.
    return_elapsed += dt;
    if (return_time > return_elapsed) {
        const double r = return_elapsed / return_time;
        // Multiplies out to 3r² - 2r³, a slow start and a slow end: r = 0.25 gives 0.15625, r =
        // 0.5 gives 0.5. The arc's height below follows the plain r.
        const double k = (1.0 - (1.0 - r) * (1.0 - r)) * r + r * r * (1.0 - r);
        D3DXVECTOR3 p = move_interpolate(static_cast<float>(k), step_point, home);
        p.y += return_arc.at(static_cast<float>(r));
        on->set_position(p);
        return;
    }
    on->set_position(home);
    finish_step(on.get());
}

void step_t::finish_step(actor_t* on) {
    warp_executor.reset();
    // Turned before finish(), and only after the way home, so the actor keeps its facing during
    // the step.
    if (on && placement && placement->direction != -1) face(*on, direction_facing(placement->direction));
    finish();
}

stepback_t::stepback_t(implement_t* implement, gameid::UNIT_ID unit, horizontal_t<float> point, int32_t direction,
                       float arc_height, double time)
    : sustained_actor_command_t(implement, unit),
      advancer::node_t(0),
      start(nan_position),
      target(stratum::point_to_world(point)),
      final_facing(direction_facing(direction)),
      time(floor_at(time, DBL_EPSILON)) {
    // this->time is the floored member; plain `time` in this body is still the raw parameter.
    const float t = static_cast<float>(this->time);
    arc = fit_parabola3(0.0f, 0.0f, t * 0.5f, arc_height, t, 0.0f);
}

void stepback_t::advance(const advance_info& info) {
    if (!info.running) return;
    const std::shared_ptr<actor_t> on = find_own_actor();
    if (!on) {
        finish();
        return;
    }
    if (std::isnan(start.x)) {
        elapsed = 0.0;
        start = on->logical;
        // Looking away from where it goes: the step is backwards.
        face(*on, stratum::vector_angle(start - target));
    }
    elapsed += info.game_dt;
    if (time > elapsed) {
        D3DXVECTOR3 p = move_interpolate(static_cast<float>(elapsed / time), start, target);
        // This arc was fitted over seconds, unlike those of step_t, so it takes elapsed and not
        // the ratio. With time 0.4 the top is at 0.2.
        p.y += arc.at(static_cast<float>(elapsed));
        on->set_position(p);
        return;
    }
    on->set_position(target);
    // A NaN final_facing changes nothing here, so the actor goes on looking away from the target.
    face(*on, final_facing);
    finish();
}

// ------------------------------------------------------------- makers

std::shared_ptr<launch_t> make_launch_command(implement_t* implement, gameid::UNIT_ID unit, double speed) {
    // The duration is about 0.155, and exponent 1 makes the rise linear. The floored speed stays
    // above 0, so the clock advances and the launch can end.
    return std::make_shared<launch_t>(implement, unit, (std::sqrt(60.0) / std::sqrt(25.0)) * 0.1, 1.0,
                                      floor_at(speed, DBL_EPSILON), 0.0f, 60.0f);
}

std::shared_ptr<subside_t> make_subside_command(implement_t* implement, gameid::UNIT_ID unit, double speed) {
    return std::make_shared<subside_t>(implement, unit, 0.0f, floor_at(speed, DBL_EPSILON));
}

std::shared_ptr<drop_t> make_drop_command(implement_t* implement, gameid::UNIT_ID unit, double speed) {
    // The lower floor lets the figure sink on past height 0, where the clip sets in.
    return std::make_shared<drop_t>(implement, unit, -52.5f, floor_at(speed, DBL_EPSILON));
}

std::shared_ptr<toss_t> make_toss_command(implement_t* implement, gameid::UNIT_ID unit, float height,
                                          double duration, double portion) {
    // Fitted over 0 to 1 and not over duration, the scale on which portion is measured: 1 returns
    // to height 0, 0.5 stops at the top.
    return std::make_shared<toss_t>(implement, unit, duration, portion,
                                    fit_parabola3_d(0.0, 0.0, 0.5, height, 1.0, 0.0));
}

std::shared_ptr<stepback_t> make_stepback_command(implement_t* implement, gameid::UNIT_ID unit,
                                                  horizontal_t<float> point, int32_t direction, float arc_height,
                                                  double time) {
    return std::make_shared<stepback_t>(implement, unit, point, direction, arc_height, time);
}

std::shared_ptr<step_t> make_step_command(implement_t* implement, gameid::UNIT_ID unit, horizontal_t<int> cell,
                                          int32_t direction, std::optional<return_placement_t> placement,
                                          step_heights_t heights, step_times_t times, float distance,
                                          std::shared_ptr<warp_t> warp, std::optional<horizontal_t<float>> point,
                                          double return_at) {
    return std::make_shared<step_t>(implement, unit, cell, direction, placement, heights, times, distance,
                                    std::move(warp), point, return_at);
}

std::shared_ptr<step_t> make_warp_step_command(implement_t* implement, gameid::UNIT_ID unit, horizontal_t<int> cell,
                                               int32_t direction, step_heights_t heights, step_times_t times,
                                               float distance, std::shared_ptr<warp_t> warp,
                                               std::optional<horizontal_t<float>> point, double return_at) {
    // Without a placement the step returns to the cell itself and leaves the facing alone.
    return make_step_command(implement, unit, cell, direction, std::nullopt, heights, times, distance,
                             std::move(warp), point, return_at);
}

std::shared_ptr<step_t> make_plain_step_command(implement_t* implement, gameid::UNIT_ID unit, horizontal_t<int> cell,
                                                int32_t direction, step_heights_t heights, step_times_t times,
                                                float distance, std::optional<horizontal_t<float>> point,
                                                double return_at) {
    // The null warp means that no executor is created on the first advance.
    return make_step_command(implement, unit, cell, direction, std::nullopt, heights, times, distance, nullptr,
                             point, return_at);
}

}  // namespace dunvel::Interface
