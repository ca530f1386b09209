/*
 * Carries a unit's actor to a target cell over several core steps. on_start binds the actor, begin
 * fixes the start point and the duration, and advance feeds each step's time to step, which writes
 * the position and finishes the command once the time is used up. Finishing leads to end, which
 * drops the move token and a run's motion. Time left over travels in the actor's carried_time, so
 * begin may already take a step and even finish the command.
 */
#include "interface/actors/moves.h"

#include "engine/holder.h"
#include "interface/actors/actor.h"
#include "interface/implement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dunvel::Interface {

// ------------------------------------------------ sustained actor commands

void sustained_actor_command_t::on_start() {
    std::shared_ptr<actor_t> found = implement ? implement->find_actor(unit) : nullptr;
    if (!found) {
        actor.reset();
        finish();
        return;
    }
    basic_sustained_command_t<has_actor_t>::on_start();
    // Both started and actor are set before begin, because begin may finish the command on the
    // spot, and on_finish then relies on find_own_actor giving the bound actor.
    started = 1;
    actor = found;
    begin(*found);
}

void sustained_actor_command_t::on_finish() {
    // Out of the core's lists first: a finished command that someone still
    // holds must not go on moving its actor.
    basic_sustained_command_t<has_actor_t>::on_finish();
    const std::shared_ptr<actor_t> found = find_own_actor();
    end(found.get());
}

std::shared_ptr<actor_t> sustained_actor_command_t::find_own_actor() const {
    // Once started there is no new lookup by unit: if the bound actor is gone the result is null,
    // even if the unit has another one by then.
    if (started) return actor.lock();
    return implement ? implement->find_actor(unit) : nullptr;
}

void sustained_move_actor_command_t::add_move_token(actor_t& on) {
    move_token = std::make_shared<int32_t>(0);
    auto& tokens = on.move_tokens;
    while (!tokens.empty() && tokens.back().expired()) tokens.pop_back();
    tokens.push_back(move_token);
}

// ------------------------------------------------------ horizontal moves

horizontal_move_t::horizontal_move_t(implement_t* implement, gameid::UNIT_ID unit, horizontal_t<int> cell,
                                     double time, double exponent)
    : sustained_move_actor_command_t(implement, unit),
      advancer::node_t(0),
      target_cell(cell),
      target(stratum::int_point_to_world(cell)),
      boost_time(std::fabs(time) * 0.5),
      duration(time),
      exponent(exponent) {
    target.y = 0.0f;
}

void horizontal_move_t::begin(actor_t& on) {
    add_move_token(on);
    (void)on.set_cell(target_cell);
    start = on.logical;
    // A negative duration is a time per cell, scaled by the straight distance at 5 world units to
    // a cell: -0.2 over dx 15 and dz 20 gives 0.2 * 25 / 5 = 1 second.
    if (duration < 0.0) {
        const double dx = static_cast<double>(target.x) - start.x;
        const double dz = static_cast<double>(target.z) - start.z;
        duration = -duration * std::sqrt(dx * dx + dz * dz) / 5.0;
    }
    if (duration == 0.0) duration = 0.0;  // -0.0 counts as 0
    // The boost falls due 0.1 s before the end, or at half time for moves under 0.2 s: a duration
    // of 1 gives 0.9, one of 0.1 gives 0.05. The nextafter bound keeps it below the duration even
    // when that is 0.
    boost_time = std::min(std::max(duration - 0.1, duration * 0.5),
                          std::nextafter(duration, -std::numeric_limits<double>::infinity()));
    if (on.carried_time > 0.0) {
        const double carried = on.carried_time;
        // Cleared before the step, since step keeps the larger of the old carry and its own
        // remainder; left in place, time already spent would be handed on again.
        on.carried_time = 0.0;
        step(on, std::min(carried, 1.0 / 30.0));
        if (implement && implement->core) implement->core->more_steps = 1;
    }
}

void horizontal_move_t::advance(const advance_info& info) {
    if (!info.running) return;
    const std::shared_ptr<actor_t> on = find_own_actor();
    if (!on) {
        finish();
        return;
    }
    step(*on, info.game_dt);
}

void horizontal_move_t::step(actor_t& on, double dt) {
    elapsed += dt;
    // A move of no time is at its end at once (0 / 0 would not be a number).
    const double r = duration > 0.0 ? std::min(elapsed / duration, 1.0) : 1.0;
    const double e = std::pow(r, exponent);
    D3DXVECTOR3 p = on.logical;
    p.x = start.x == target.x
              ? start.x
              : static_cast<float>((static_cast<double>(target.x) - start.x) * e + start.x);
    p.z = start.z == target.z
              ? start.z
              : static_cast<float>((static_cast<double>(target.z) - start.z) * e + start.z);
    on.set_position(p);
    if (elapsed >= boost_time) {
        if (implement && implement->core) implement->core->boost(std::max(duration - elapsed, 0.0) + 0.2);
        boost_time = std::numeric_limits<double>::infinity();
    }
    if (elapsed - duration < 0.0) return;
    on.carried_time = std::max(on.carried_time, elapsed - duration);
    finish();
}

void horizontal_move_t::end(actor_t*) { move_token.reset(); }

void run_t::begin(actor_t& on) {
    horizontal_move_t::begin(on);
    // If the carried time has already finished the move, end has run, and a passive added now
    // would miss its release there.
    if (finished() || !on.puppet) return;
    figure_i& figure = *on.puppet;
    const string_t& name = actor_t::pose_name(pose);
    if ((on.record.flags() & actorinf_t::flag_fitted_run) && (!figure.has_motion() || !figure.motion_played())) {
        const double length = figure.motion_length(name);
        if (length < 10.0 && figure.play_motion(name, std::min(length, duration))) {
            on.held.clear();
            return;
        }
    }
    running_motion = figure.add_passive(name, pose, false);
    on.held.clear();
}

void run_t::end(actor_t* on) {
    if (running_motion) {
        // The passive stays a moment, so a run that follows at once finds it.
        if (implement && implement->core)
            (void)general::make_unsell(implement->core->advancers(), implement->core->keep_alive(), 0.1,
                                       {running_motion});
        running_motion.reset();
    }
    horizontal_move_t::end(on);
}

std::shared_ptr<run_t> make_run_command(implement_t* implement, gameid::UNIT_ID unit, horizontal_t<int> cell,
                                        double seconds_per_cell) {
    // The minus sign marks a time per cell. A value of 0 becomes -0.0, which is not below 0, so
    // begin skips the scaling and the first step ends the move.
    return std::make_shared<run_t>(implement, unit, cell, -std::max(seconds_per_cell, 0.0), 1.0);
}

std::shared_ptr<fly_t> make_fly_command(implement_t* implement, gameid::UNIT_ID unit, horizontal_t<int> cell,
                                        double seconds) {
    return std::make_shared<fly_t>(implement, unit, cell, std::max(seconds, 0.0), 1.0);
}

}  // namespace dunvel::Interface
