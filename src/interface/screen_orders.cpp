// The screen's stand-alone orders: commands that make, place, move, show and
// speak for the battle's actors, each run when the battle's order reaches it.
#include "interface/screen.h"
#include "interface/screen_parts.h"
#include "interface/hud/hud_requests.h"

#include "battle/system/system_run.h"
#include "battle/system/system_units.h"
#include "engine/log.h"
#include "engine/core_services.h"
#include "interface/actors/fader.h"
#include "interface/actors/figure_moves.h"
#include "interface/effects/singly_player.h"
#include "interface/actors/warp.h"
#include "platform/win32.h"

#include <utility>

namespace dunvel::Interface {

using namespace screen_parts;

namespace screen_parts {

// A unit the rules placed and the screen cannot show is an error: the player
// would meet it unseen (a race missing from btActor gives no actor at all).
void log_added_actor(const battle::unit_actor_init_t& init, const actor_t* actor) {
    // The puppet is tested as well as the actor, since an actor can exist and still have nothing
    // to draw. The error's tail separates the two cases: "without a figure" for an actor with no
    // puppet, "no actor" for a null pointer.
    if (actor && actor->puppet)
        DebugPrintA("Screen: run add_actor %d race %d", init.unit_id, init.figure_key);
    else
        DebugPrintA("Screen: error: run add_actor %d race %d: %s", init.unit_id, init.figure_key,
                    actor ? "without a figure" : "no actor");
}

}  // namespace screen_parts

// The init data is copied into a shared const record while the command is built, so the caller's
// structure may go away before the run. The actor itself is made when the command runs.
battle::command_t screen_t::create_actor(const battle::unit_actor_init_t& init) {
    // The command keeps a bare pointer, not a share, so the implement has to outlive the commands
    // built on it. The other orders here that capture implement_raw or a pointer read from it rely
    // on the same rule.
    implement_t* implement = facade_->implement_raw;
    auto record = std::make_shared<const battle::unit_actor_init_t>(init);
    // Built directly as a unit_call_t because actor_callback hands its function an actor_t&, and
    // this unit has no actor until the function has run.
    return std::make_shared<unit_call_t>(implement, static_cast<uint32_t>(init.unit_id), [implement, record] {
        // The returned actor is used for the log alone. Its temporary owner lives to the end of
        // this statement, so the raw pointer stays valid throughout the logging call.
        log_added_actor(*record, implement->add_actor(record).get());
    });
}
// The Interface:: qualifier is required: inside the class the plain name finds this member and
// hides the free function that builds the command. The same holds for the other orders that share
// a name with a free function.
battle::command_t screen_t::make_run_command(uint32_t unit, int32_t x, int32_t y, double seconds) {
    return Interface::make_run_command(facade_->implement_raw, static_cast<gameid::UNIT_ID>(unit),
                                       horizontal_t<int>{x, y}, seconds);
}
// Moves the actor to the cell but keeps its height: logical.y is read when the command runs, so a
// height set by an earlier command is respected. make_place_actor_callback_b is the form that
// passes height 0.
battle::command_t screen_t::place_actor(uint32_t unit, int32_t x, int32_t y) {
    return facade_->actor_callback(unit, [x, y](actor_t& actor) { place_on_cell(actor, {x, y}, actor.logical.y); });
}
battle::command_t screen_t::hug_end(uint32_t unit) {
    return facade_->actor_callback(unit, [](actor_t& actor) { actor.end_hug(false); });
}
// A fade out to nothing while the holder lives; `seconds` (0 or less: the
// fader's default time) is the time of the ramp.
battle::command_t screen_t::make_actor_fade_callback(uint32_t unit, std::weak_ptr<const void> holder, int32_t value,
                                                     double seconds) {
    // The ramp is settled while the command is built. For example, 1.5 gives fade_time::in(1.5),
    // while 0, -1 or NaN fails the test and gives the default. The second time handed to push_fade
    // is the default in either case.
    const fade_time ramp = seconds > 0.0 ? fade_time::in(seconds) : fade_time::by_default();
    // The holder is captured weakly, so a waiting command does not prolong the fade's owner.
    // fade() below differs: it owns its holder up to the run.
    return facade_->actor_callback(unit, [holder = std::move(holder), value, ramp](actor_t& actor) {
        push_fade(actor, holder, ramp, fade_time::by_default(), value, 0.0);
    });
}
battle::command_t screen_t::make_move_actor_callback(uint32_t unit, float height) {
    return facade_->actor_callback(unit, [height](actor_t& actor) {
        // A NaN height means no move at all. Any other value replaces y alone; x and z are taken
        // from the actor's logical position at the moment of the run.
        if (std::isnan(height)) return;
        actor.set_position({actor.logical.x, height, actor.logical.z});
    });
}
battle::command_t screen_t::make_subside_command(uint32_t unit, double speed) {
    return Interface::make_subside_command(facade_->implement_raw, unit, speed);
}
battle::command_t screen_t::modify_actor(uint32_t unit, const battle::actor_look_t& look) {
    // The look is captured by value because the caller's reference may be gone by the time the
    // command runs.
    return facade_->actor_callback(unit, [look](actor_t& actor) {
        actor.rebuild(static_cast<gameid::RACE_ID>(look.figure), look.scale_a, look.scale_b, look.marker);
    });
}
battle::command_t screen_t::change_aura(uint32_t unit, int32_t kind, float first, float second, bool flag) {
    return facade_->change_aura(unit, {kind, first, second}, flag);
}
battle::command_t screen_t::make_flash_callback(int32_t kind, uint32_t unit) {
    return Interface::make_flash_callback(facade_->implement_raw, kind, *facade_, unit);
}
battle::command_t screen_t::dead(uint32_t unit, bool quiet) { return facade_->dead(unit, quiet); }
battle::command_t screen_t::hp_popup(const battle::unit::rect_t& where, uint32_t unit, double amount, bool loss) {
    return facade_->hp_popup(cells_of(where), unit, amount, loss);
}
battle::command_t screen_t::set_valet_hp(uint32_t unit, double hp, double maximum) {
    return facade_->set_valet_hp(unit, hp, maximum);
}
battle::command_t screen_t::set_footer_hp(uint32_t unit, double hp, double maximum, int32_t pinch) {
    // Mind the order of arguments: pinch comes last in this order's list but first in the actor's
    // set_footer_hp, and it is an integer that would convert silently to double if the two were
    // mixed up.
    return facade_->actor_callback(unit, [hp, maximum, pinch](actor_t& actor) {
        actor.set_footer_hp(pinch, hp, maximum);
    });
}
battle::command_t screen_t::set_footer_text(uint32_t unit, const string_t& text) {
    return facade_->actor_callback(unit, [text](actor_t& actor) { actor.set_footer_text(text); });
}
battle::command_t screen_t::make_player_level_callback(int32_t level) { return facade_->set_player_level(level); }
battle::command_t screen_t::make_valet_level_callback(uint32_t unit, int32_t level) {
    return Interface::make_valet_level_callback(*facade_, unit, level);
}
battle::command_t screen_t::levelup_effect(const battle::unit::rect_t& where, uint32_t unit, bool flag) {
    return facade_->levelup_effect(cells_of(where), unit, flag);
}
// The weak params are locked here, while the command is built. If they have already expired, the
// facade receives a null pointer, and nothing looks at the weak pointer again at the run.
battle::command_t screen_t::scope(int32_t value, std::weak_ptr<const void> params, bool flag) {
    return facade_->scope(value, params.lock(), flag);
}
battle::command_t screen_t::make_marker_blind_callback(bool blind) { return facade_->make_marker_blind_callback(blind); }
battle::command_t screen_t::make_marker_mode_callback(int32_t mode) {
    return facade_->marker_mode_callback(static_cast<uint32_t>(mode));
}
battle::command_t screen_t::make_marker_update_callback(bool refresh) {
    return facade_->make_marker_update_callback(refresh);
}
battle::command_t screen_t::make_resume_music_callback(int32_t mode) {
    // order() is called as the command is built, so its entry comes before the command has run and
    // appears even if the command is never pushed.
    order("resume_music", std::to_string(mode));
    return Interface::make_resume_music_callback(*facade_, mode);
}
battle::command_t screen_t::show_loss(bool on) { return facade_->show_loss(on, false); }
battle::command_t screen_t::make_dark_callback(int32_t dark, float level) {
    return facade_->set_dark(static_cast<uint32_t>(dark), level);
}
battle::command_t screen_t::make_ignite_callback(uint32_t unit, bool on, bool immediate) {
    return facade_->actor_callback(unit, [on, immediate](actor_t& actor) { actor.ignite(on, immediate); });
}
battle::command_t screen_t::make_touch_radar_callback(std::vector<int32_t> cells) {
    return Interface::make_touch_radar_callback(*facade_, std::move(cells));
}
battle::command_t screen_t::make_marker_watch_callback(uint32_t unit, std::weak_ptr<const void> watched) {
    // The watched object is captured weakly and locked at the run. If it has gone by then,
    // block_marker receives a null pointer; the command by itself never keeps the object alive.
    return facade_->actor_callback(unit, [watched = std::move(watched)](actor_t& actor) {
        actor.block_marker(watched.lock());
    });
}
// The set of units is copied at build time, but the actors are walked at the run. Actors added in
// between are therefore covered, and a unit in the set without an actor is simply passed over.
battle::command_t screen_t::hide_markers(const std::set<uint32_t>& units) {
    implement_t* implement = facade_->implement_raw;
    return facade_->callback_with([implement, units] {
        for (const auto& [unit, actor] : implement->actors)
            if (actor && units.count(static_cast<uint32_t>(unit)) != 0) actor->marker.reset(*implement);
    });
}
// The panel shows the valet's level as the battle has it when it is added.
battle::command_t screen_t::add_valet_cockpit(uint32_t unit, int32_t type_id, int32_t, double hp, double maximum,
                                              int32_t image, bool image_flag, std::shared_ptr<const void>) {
    // The level stays 0 when there is no battle system, when the unit is not in its table, or when
    // its entry is null; the panel is requested in all of these cases.
    int32_t level = 0;
    // The level is read now, while the command is built, and travels as a plain number. A change
    // made after this point does not alter the value passed to the panel.
    if (auto* system = battle::battle_system_of(facade_->core)) {
        // The table is keyed by signed ids, hence the cast. The entry's own null check has to come
        // after the end() test, because the iterator may not be dereferenced before it.
        if (const auto it = units_of(*system).find(static_cast<int32_t>(unit)); it != units_of(*system).end() && it->second)
            level = it->second->level();
    }
    return facade_->add_valet_cockpit(unit, type_id, level, hp, maximum, static_cast<uint32_t>(image), image_flag);
}
// The time stop's handle marks the world as stopped for as long as its
// keeper holds it.
battle::command_t screen_t::the_world(std::function<void(std::shared_ptr<void>)> keep) {
    return Interface::make_the_world_callback(*facade_, std::move(keep));
}
battle::command_t screen_t::make_item_pop_callback(int32_t item, int32_t x, int32_t y, int32_t shape) {
    // The entry is written at build time. Item 3 at x 4, y 5 with shape 1 gives "3 at 4 5 shape
    // 1".
    order("item_pop", std::to_string(item) + " at " + std::to_string(x) + " " + std::to_string(y) + " shape " +
                          std::to_string(shape));
    return facade_->make_item_pop_callback(item, {x, y}, shape, 0);
}
battle::command_t screen_t::query(const string_t& message, std::function<void()> answer) {
    // The pointer to the request queue is read once, at build time, and the command keeps that
    // value; a different queue set later would not be picked up.
    battle::script_requests_t* requests = facade_->implement_raw->requests;
    // Running this command does not call the answer. It queues a copy together with the message,
    // and whoever takes the request from the queue decides when to call it.
    return facade_->callback_with([requests, message, answer = std::move(answer)] {
        DebugPrintA("Screen: run query %s", message.str().c_str());
        // Without a request queue the query is logged and then dropped, so its answer is not
        // called from here. The captured answer is copied rather than moved, which leaves the
        // command intact after a run.
        if (requests) requests->queue.push_back({string_t(), message, answer, {}});
    });
}
battle::command_t screen_t::make_wait_adv() { return facade_->make_wait_adv(); }

// The motion parts' movers are the actor commands themselves. A unit's cell
// is the first corner of its rectangle; floor points are grid points.
namespace {
// The second horizontal coordinate is the rectangle's z0, not a height: a rectangle from x 2, z 3
// gives the cell (2, 3). The far corner is ignored, so a unit covering several cells is still
// addressed by its first.
horizontal_t<int> corner(const battle::unit::rect_t& r) { return {r.x0, r.z0}; }
horizontal_t<float> grid_point(const battle::floor_point_t& p) { return {p.x, p.z}; }

// The extra vector, in cells, is added to the step point.
void shift_step_point(step_t& step, const battle::floor_point_t& extra) {
    // With no extra vector the step point stays exactly as the step's builder computed it.
    if (extra.x == 0.0f && extra.z == 0.0f) return;
    // Five world units are added per cell, and z runs opposite to the grid, hence the minus below.
    // An extra of (1, 2) moves the step point by +5 in x and by -10 in z.
    step.step_point.x += extra.x * 5.0f;
    step.step_point.z -= extra.z * 5.0f;
}
}  // namespace

// The plain step turns back the moment it starts: it shows at the step point
// and eases home; the aimed step holds out there for `length`.
battle::command_t screen_t::step(uint32_t unit, const battle::unit::rect_t& area, int32_t dir, int32_t, float ox,
                                 float oy, double out, double, double back, float reach,
                                 const battle::floor_point_t& extra) {
    // The hold time is passed as 0.0 and there is no aim point. The unnamed double between out and
    // back is the hold that callers supply for the aimed form's signature; it has no effect here.
    auto command = make_step_command(facade_->implement_raw, unit, corner(area), dir, std::nullopt,
                                     step_heights_t{ox, oy}, step_times_t{out, back}, reach, nullptr, std::nullopt,
                                     0.0);
    // The shift has to follow the builder, which creates the step point, and precede the return,
    // after which the command can be pushed and run.
    shift_step_point(*command, extra);
    return command;
}
battle::command_t screen_t::step_b(uint32_t unit, const battle::unit::rect_t& area, int32_t dir, int32_t, float ox,
                                   float oy, double out, double length, double back,
                                   const battle::floor_point_t& extra, const battle::floor_point_t& aim) {
    // Unlike step(), this form takes no reach from the caller but fixes it at 1.0, and it passes
    // the aim point and the hold `length` to the same builder.
    auto command = make_step_command(facade_->implement_raw, unit, corner(area), dir, std::nullopt,
                                     step_heights_t{ox, oy}, step_times_t{out, back}, 1.0f, nullptr,
                                     grid_point(aim), length);
    shift_step_point(*command, extra);
    return command;
}
// A hop of height `arc` over `out` at the start rectangle, then the flight
// of height `rise` to the target rectangle over `time`.
battle::command_t screen_t::step_c(uint32_t unit, const battle::unit::rect_t& from, const battle::unit::rect_t& to,
                                   float arc, double out, double time, double, float rise) {
    // The start corner is needed as floats, because the builder takes it as a grid point, whereas
    // the target goes in as a whole cell. A start at x 2, z 3 becomes (2.0, 3.0).
    const horizontal_t<int> start = corner(from);
    // The direction is -1, since start and target are both given outright. `out` is passed twice,
    // once as the first step time and again as the last argument, so the two must be kept equal
    // when either is changed.
    return make_plain_step_command(facade_->implement_raw, unit, corner(to), -1, step_heights_t{arc, rise},
                                   step_times_t{out, time}, 0.0f,
                                   horizontal_t<float>{static_cast<float>(start.x), static_cast<float>(start.y)},
                                   out);
}
// The token is held until the recoil has come home.
battle::command_t screen_t::damage_step(uint32_t unit, const battle::unit::rect_t& area, int32_t dir, int32_t value,
                                        double out, double length, double back, std::shared_ptr<const void> token,
                                        float scale, float extra) {
    // `value` is an integer in the order but serves as the first of the two step heights, hence
    // the cast; `extra` is the second.
    auto command = make_warp_step_command(facade_->implement_raw, unit, corner(area), dir,
                                          step_heights_t{static_cast<float>(value), extra}, step_times_t{out, back},
                                          scale, nullptr, std::nullopt, length);
    // The token goes into a callback node pushed behind the recoil, and that node owns it. Passing
    // it to the step itself would not tie its release to the end of the motion. A null token adds
    // no node.
    if (token) command->push(facade_->callback(std::move(token)));
    return command;
}
battle::command_t screen_t::stepback(uint32_t unit, const battle::floor_point_t& at, int32_t dir, float distance,
                                     double time) {
    return make_stepback_command(facade_->implement_raw, unit, grid_point(at), dir, distance, time);
}
// The start rectangle is unused: only the corner of the target is passed on, so a caller cannot
// choose the starting place through it.
battle::command_t screen_t::move2(uint32_t unit, const battle::unit::rect_t&, const battle::unit::rect_t& to,
                                  int32_t dir, double time, bool option, float height) {
    return make_move2_command(facade_->implement_raw, unit, corner(to), dir, time, option, height);
}
battle::command_t screen_t::recipro(uint32_t unit, const battle::unit::rect_t& area, const battle::floor_point_t& at,
                                    double out, double stay, double back) {
    return make_recipro_command(facade_->implement_raw, unit, corner(area), grid_point(at), out, stay, back);
}
// The whole arc in place over the rise and the fall together.
battle::command_t screen_t::toss(uint32_t unit, float height, float, float, double up, double down) {
    // With up 0.3 and down 0.5 the arc gets 0.8 seconds. The last argument is the fraction that
    // toss_arc lets its caller choose; 1.0 stands for the full arc. The two unnamed floats have no
    // effect.
    return make_toss_command(facade_->implement_raw, unit, height, up + down, 1.0);
}
battle::command_t screen_t::toss_arc(uint32_t unit, float height, float, double seconds, double fraction) {
    return make_toss_command(facade_->implement_raw, unit, height, seconds, fraction);
}
battle::command_t screen_t::fly(uint32_t unit, int32_t x, int32_t y, double seconds) {
    return make_fly_command(facade_->implement_raw, unit, horizontal_t<int>{x, y}, seconds);
}
battle::command_t screen_t::make_launch_command(uint32_t unit, double seconds) {
    return Interface::make_launch_command(facade_->implement_raw, unit, seconds);
}
// Forwards to place_actor, so the actor keeps its present height, in contrast to the _b form
// below.
battle::command_t screen_t::make_place_actor_callback(uint32_t unit, int32_t x, int32_t y) {
    return place_actor(unit, x, y);
}
// Placed on the floor itself.
battle::command_t screen_t::make_place_actor_callback_b(uint32_t unit, int32_t x, int32_t y) {
    return facade_->actor_callback(unit, [x, y](actor_t& actor) { place_on_cell(actor, {x, y}, 0.0f); });
}
battle::command_t screen_t::make_drop_position_callback(uint32_t unit, const battle::floor_point_t& at,
                                                        float height) {
    return facade_->actor_callback(unit, [at, height](actor_t& actor) {
        // Converted from grid to world coordinates first, because the checks and the final
        // position work on the world point; the height is filled in separately.
        D3DXVECTOR3 p = stratum::point_to_world({at.x, at.z});
        // This test comes before set_cell, so a point without usable coordinates leaves both the
        // actor's cell and its position untouched.
        if (std::isnan(p.x) || std::isnan(p.z)) return;
        // A NaN height does not cancel the order, as it does in make_move_actor_callback; here it
        // means the floor, 0.
        p.y = std::isnan(height) ? 0.0f : height;
        (void)actor.set_cell({stratum::round_coord(at.x), stratum::round_coord(at.z)});
        // The cell takes rounded coordinates while the position keeps the fractions, so an actor
        // may stand off its cell's centre. Setting the position last makes the exact point stand
        // whatever set_cell did.
        actor.set_position(p);
    });
}
battle::command_t screen_t::make_hiscale_command(uint32_t unit, std::weak_ptr<const void> token, float height,
                                                 float factor) {
    // The token is locked while the command is built, so one that has expired by now is passed as
    // null. make_actor_effect_callback below passes the weak pointer on instead and leaves the
    // lookup for later.
    return Interface::make_hiscale_command(facade_->implement_raw, unit, token.lock(), height, factor);
}
battle::command_t screen_t::make_blur_command(uint32_t unit, std::weak_ptr<const void> token) {
    return Interface::make_blur_command(facade_->implement_raw, unit, token.lock());
}
battle::command_t screen_t::make_actor_effect_callback(uint32_t unit, std::weak_ptr<const void> token) {
    return Interface::make_actor_effect_callback(*facade_, unit, std::move(token));
}
// The three unnamed integers are not used. `flag` is passed on as a float, so its numeric value
// matters, not merely whether it is zero.
battle::command_t screen_t::dynamic(uint32_t unit, int32_t, int32_t, int32_t, uint32_t second,
                                    int32_t second_value, double seconds, int32_t flag) {
    return make_dynamic_command(facade_->implement_raw, unit, second, second_value, seconds,
                                static_cast<float>(flag));
}
battle::command_t screen_t::fade_show(uint32_t unit, std::weak_ptr<const void> token) {
    // The token stays weak and goes to push_show as it is, with default times for both ramps and
    // the value 0. show() below makes the same call with a holder it owns and a value from the
    // caller.
    return facade_->actor_callback(unit, [token = std::move(token)](actor_t& actor) {
        actor.push_show(token, fade_time::by_default(), fade_time::by_default(), 0);
    });
}
battle::command_t screen_t::pose_motion(uint32_t unit, int32_t pose) {
    return puppet_motion(unit, actor_t::pose_name(pose), false, {}, 0.0);
}
battle::command_t screen_t::alpha(uint32_t unit, double alpha, double length, double in, double out) {
    return facade_->actor_callback(
        unit, [alpha, length, in, out](actor_t& actor) { actor.time_alpha(alpha, length, in, out); });
}
// No time: the base scale at once; else the figure grows or shrinks to it.
battle::command_t screen_t::make_scale_callback(uint32_t unit, float scale, double seconds) {
    // The time decides between two paths: with scale 1.5, a time of 0 sets the base to 1.5 during
    // the run itself, while a time of 2 starts a change to 1.5 over two seconds.
    return facade_->actor_callback(unit, [scale, seconds](actor_t& actor) {
        if (seconds <= 0.0) {
            // An unchanged scale skips update_scale, so repeating the order costs nothing. When it
            // has changed, the base must be stored first, because update_scale takes no argument
            // and works from the actor's own state.
            if (actor.scale_base != scale) {
                actor.scale_base = scale;
                actor.update_scale();
            }
            return;
        }
        actor.scale(scale, seconds);
    });
}
battle::command_t screen_t::make_shake_callback(float strength, double seconds) {
    // The 3D part is fetched at build time but its implement is read at the run, so one created in
    // between is still used. If either is null, the shake is dropped.
    core::has_3d_t* three_d = facade_->three_d;
    return facade_->callback_with([three_d, strength, seconds] {
        if (three_d && three_d->implement_raw) three_d->implement_raw->add_shake(strength, seconds);
    });
}
battle::command_t screen_t::make_waits_watch(std::vector<std::weak_ptr<const void>> watched) {
    return facade_->make_waits_watch(std::move(watched));
}
battle::command_t screen_t::make_speak_callback(int32_t speaker, int32_t kind, const std::set<uint32_t>& listeners) {
    // The listeners come last in the order's list but first in speak(); speaker and kind are both
    // integers, so swapping those two would compile unnoticed.
    return speak(listeners, speaker, kind);
}
// The grid list carries whole cells (NaN for none); `origin`, while it
// lives, is where every instance leaves from when the callback runs.
battle::command_t screen_t::effect(int32_t effect, const battle::unit::rect_t& area, int32_t type_id, int32_t dir,
                                   const std::vector<battle::floor_point_t>& points,
                                   const std::vector<battle::floor_point_t>& targets,
                                   const std::vector<battle::floor_point_t>& grid,
                                   std::shared_ptr<const battle::point_t> origin) {
    // Turns floor points into the horizontal points that the facade takes, with z as the second
    // coordinate. Order and count are kept, so an index into the result matches the same index in
    // the input.
    const auto floats = [](const std::vector<battle::floor_point_t>& list) {
        std::vector<horizontal_t<float>> out;
        out.reserve(list.size());
        for (const auto& p : list) out.push_back({p.x, p.z});
        return out;
    };
    std::vector<horizontal_t<int>> cells;
    cells.reserve(grid.size());
    // Each grid entry yields exactly one cell, including entries that stand for none, so positions
    // in the list keep their meaning.
    for (const auto& p : grid) cells.push_back({stratum::round_coord(p.x), stratum::round_coord(p.z)});
    effect_adjuster_t adjuster;
    // Without an origin the adjuster stays default-constructed and the effect's own placement is
    // not overridden.
    if (origin)
        adjuster = [origin](D3DXVECTOR3& at) {
            // The incoming point is replaced, not offset. The adjuster owns a share of the origin
            // and reads it on each call, so a point that has moved since the order was built is
            // followed.
            at = stratum::point_to_world({origin->x, origin->z});
            // The origin's y is counted in cells and must be scaled to world units. This has to
            // come after the line above, which overwrites the whole vector.
            at.y = origin->y * stratum::world_cell_size;
        };
    return facade_->effect(effect, {cells_of(area), type_id}, dir, floats(points), floats(targets), cells,
                           std::move(adjuster));
}
std::array<double, 4> screen_t::effect_point_list(int32_t effect, const battle::unit::rect_t& area,
                                                  const battle::floor_point_t& centre) {
    // The timing is worked out at once and returned as four numbers; no command is made. The type
    // id is passed as 0, since this query has no unit type to give.
    return effect_timing(effect, {cells_of(area), 0}, {centre.x, centre.z});
}
std::shared_ptr<const battle::point_t> screen_t::figure_locater(uint32_t, int32_t) { return nullptr; }

battle::push_target_t screen_t::main_driver() { return facade_->main_driver(); }
battle::push_target_t screen_t::sub_driver() { return facade_->sub_driver(); }

battle::command_t screen_t::wait_time(double seconds) { return facade_->wait_time(seconds); }
battle::command_t screen_t::wait_actor(uint32_t unit) { return facade_->wait_actor(unit); }
battle::command_t screen_t::wait_actors(const std::vector<uint32_t>& units) {
    return facade_->wait_actors(wait_actors_build(0, 0, units.data(), units.size()));
}
battle::command_t screen_t::wait_actors_b(uint32_t unit, uint32_t second) {
    return facade_->wait_actors_b(unit, second);
}
// Mind the name: this order goes to the facade's wait_actor_sub, while wait_actor goes to its
// wait_actor. The two orders below likewise end in wait_actors_sub.
battle::command_t screen_t::wait_actor_main(uint32_t unit) { return facade_->wait_actor_sub(unit); }
battle::command_t screen_t::wait_actors_main(uint32_t unit, uint32_t second) {
    return facade_->wait_actors_sub(unit, second);
}
battle::command_t screen_t::wait_actors_sub(const std::vector<uint32_t>& units) {
    return facade_->wait_actors_sub(wait_actors_build(0, 0, units.data(), units.size()));
}
battle::command_t screen_t::wait_watch(std::weak_ptr<const void> watched) {
    return facade_->wait_watch(std::move(watched));
}
battle::command_t screen_t::wait_watch_b(std::weak_ptr<driver::node_t> watched) {
    // The node is locked just long enough to make a weak pointer of the type the facade takes. The
    // command therefore does not keep the node alive, and an expired node gives an empty pointer.
    return facade_->wait_watch(std::weak_ptr<const void>(watched.lock()));
}

battle::command_t screen_t::counter_release(const battle::push_target_t& lane) {
    // One lane serves as both arguments. It is dereferenced here, so it must not be null.
    return facade_->counter_release(*lane, *lane);
}
battle::command_t screen_t::counter_wait(uint32_t unit, std::shared_ptr<warp_t> warp,
                                         std::shared_ptr<int32_t> counter) {
    // A dummy command rather than null, so the caller can push the result without checking it.
    if (!warp) return facade_->make_dummy();
    // The warp plays from the run until the counter has gone and the sub
    // container reaches the release of the executor.
    const interface_t* ui = facade_.get();
    // The warp and the counter are owned by this function, so both survive until the run. Its
    // share of the counter lasts as long as the command does, and therefore the counter cannot go
    // before the command is destroyed.
    return ui->actor_callback(unit, [ui, warp = std::move(warp), counter = std::move(counter)](actor_t& actor) {
        // The executor is made at the run because it needs the actual actor. If none comes back,
        // nothing is pushed and the sub container is not held up.
        std::shared_ptr<warp_t::executor_t> executor = executor_for(*warp, actor);
        if (!executor) return;
        // The order of the two nodes matters: the wait comes first, and the callback behind it
        // owns the executor. With the two swapped, the executor's release would no longer wait for
        // the counter.
        ui->sub_driver()->push(ui->wait_watch(counter))->push(ui->callback(std::move(executor)));
    });
}
battle::command_t screen_t::callback(std::shared_ptr<const void> held) { return facade_->callback(std::move(held)); }
battle::command_t screen_t::release_at(std::shared_ptr<int32_t> counter) {
    return facade_->release_at(std::move(counter));
}
battle::command_t screen_t::callback_list(std::vector<std::function<void()>> functions) {
    // The functions run in list order within a single command, so no other node comes between
    // them. Empty entries are skipped, because calling an empty std::function throws. The list
    // stays in the command and is not used up by a run.
    return facade_->callback_with([functions = std::move(functions)] {
        for (const auto& f : functions)
            if (f) f();
    });
}

battle::command_t screen_t::erase_actor(uint32_t unit) {
    implement_t* implement = facade_->implement_raw;
    // Takes the unit's number rather than an actor, so the order is logged and passed on even if
    // the unit has no actor at the run.
    return std::make_shared<unit_call_t>(implement, unit, [implement, unit] {
        DebugPrintA("Screen: run erase_actor %u", unit);
        implement->erase_actor(unit);
    });
}
// flag_a leans the figure a degree toward the screen's nearer side; flag_b
// recomputes the placement at once.
battle::command_t screen_t::turn(uint32_t unit, int32_t dir, uint8_t flag_a, uint8_t flag_b) {
    // The camera's matrix is captured as the command is built, whereas the actor's place is read
    // at the run. The side of the screen is thus judged by the earlier camera and the current
    // position.
    const D3DXMATRIX vp = view_projection();
    return facade_->actor_callback(unit, [dir, flag_a, flag_b, vp](actor_t& actor) {
        // A figure with fixed facing, or one being carried, must not be turned by this order. The
        // actor's tilt and facing are still stored below; only the puppet is left alone.
        const bool locked = (actor.record.flags() & actorinf_t::flag_fixed_facing) || actor.is_carried();
        if (flag_a) {
            const D3DXVECTOR3& p = actor.display;
            // The point is multiplied as a row vector, so each result takes one column of the
            // matrix. w comes from the fourth column, and dividing by it gives the screen
            // coordinates that the sign tests need.
            const float w = p.x * vp._14 + p.y * vp._24 + p.z * vp._34 + vp._44;
            const float sx = (p.x * vp._11 + p.y * vp._21 + p.z * vp._31 + vp._41) / w;
            const float sy = (p.x * vp._12 + p.y * vp._22 + p.z * vp._32 + vp._42) / w;
            // Normalised device coordinates: the screen's left half has x < 0,
            // its upper half y > 0.
            const bool left = sx < 0.0f, upper = sy > 0.0f;
            // One degree in radians, with the sign set by the quarter of the screen. At (-0.4,
            // 0.3), left and upper are both true and the tilt is negative; at (0.4, 0.3) they
            // differ and it is positive. Lower right is negative like upper left. An exact 0
            // counts as right or lower.
            actor.tilt = left == upper ? -0.017453292f : 0.017453292f;
            if (!locked && actor.puppet) {
                actor.puppet->tilt = actor.tilt;
                if (flag_b) actor.puppet->recompute();
            }
        }
        // A direction outside 0 to 7 leaves the facing as it was. The lean has already been
        // applied above, so a call with dir -1 and flag_a set tilts the figure without turning it.
        if (dir < 0 || dir > 7) return;
        // Eight directions share a full turn of 2 pi: dir 2 gives 2 * 6.2831855 * 0.125, about
        // 1.5708, a quarter turn.
        actor.facing = static_cast<float>(dir) * 6.2831855f * 0.125f;
        if (!locked && actor.puppet) {
            // The actor's own yaw is added for the puppet alone. `facing` is stored without it, so
            // repeated turns do not accumulate the offset.
            actor.puppet->yaw = actor.facing + actor.yaw;
            if (flag_b) actor.puppet->recompute();
        }
    });
}
// The actor fades while the holder lives; `seconds` (0 or less: the
// fader's default time) is the time of the ramp.
// The node lets go of the holder when it has run, with or without an actor.
battle::command_t screen_t::fade(uint32_t unit, std::shared_ptr<const void> holder, int32_t value, double seconds) {
    implement_t* implement = facade_->implement_raw;
    const fade_time ramp = seconds > 0.0 ? fade_time::in(seconds) : fade_time::by_default();
    // A unit_call_t that looks the actor up itself, instead of actor_callback, lets the release at
    // the end happen even when the unit has no actor. The lambda is mutable because that release
    // changes its captured holder.
    return std::make_shared<unit_call_t>(implement, unit, [implement, unit, holder = std::move(holder), value,
                                                           ramp]() mutable {
        if (const auto actor = implement->find_actor(unit))
            push_fade(*actor, holder, ramp, fade_time::by_default(), value, 0.0);
        // Without this the holder would live as long as the command object. Once it has run, the
        // captured pointer is empty, so the command is meant for a single run.
        holder.reset();
    });
}
battle::command_t screen_t::show(uint32_t unit, std::shared_ptr<const void> holder, int32_t value) {
    implement_t* implement = facade_->implement_raw;
    // Follows the same pattern as fade(): the holder is owned until the run, handed to the actor
    // if there is one, and then let go in either case.
    return std::make_shared<unit_call_t>(implement, unit, [implement, unit, holder = std::move(holder),
                                                           value]() mutable {
        if (const auto actor = implement->find_actor(unit))
            actor->push_show(holder, fade_time::by_default(), fade_time::by_default(), value);
        holder.reset();
    });
}
battle::command_t screen_t::set_pose(uint32_t unit, int32_t pose) {
    return pose_callback(*facade_, unit, pose, {}, false);
}
battle::command_t screen_t::make_hug_begin_callback(uint32_t unit, uint32_t grabbed, uint8_t flag) {
    // The carried unit's callback; the carrier is looked up when it runs.
    implement_t* screen = facade_->implement_raw;
    // Despite its name, `grabbed` identifies the carrier, and `unit` is the one being carried. If
    // the carrier has no actor at the run, the hug does not begin.
    return facade_->actor_callback(unit, [screen, grabbed, flag](actor_t& actor) {
        if (const auto carrier = screen->find_actor(static_cast<gameid::UNIT_ID>(grabbed)))
            actor.begin_hug(carrier.get(), flag != 0);
    });
}
battle::command_t screen_t::regard(uint32_t, const battle::unit::rect_t& rect, float height) {
    // The unit is ignored here; the view is directed at the rectangle, whose z values become the
    // second coordinates. regard_actor is the order that goes by unit.
    return facade_->regard(h_rect_t<int>{rect.x0, rect.z0, rect.x1, rect.z1}, height);
}
battle::command_t screen_t::regard_actor(uint32_t unit) { return facade_->regard_actor(unit); }
battle::command_t screen_t::make_end_regard_callback() { return facade_->end_regard(); }
battle::command_t screen_t::se(const std::string& name, float volume) {
    // The name is copied for the later run, and the sound service is looked up only then. An empty
    // name means silence, not an error.
    return facade_->callback_with([name, volume] {
        if (!name.empty()) core_services::sound().play(name.c_str(), volume);
    });
}
battle::command_t screen_t::singly(int32_t effect, const battle::unit::rect_t& from, uint32_t unit,
                                   const battle::unit::rect_t& at) {
    return facade_->singly(effect, cells_of(from), unit, cells_of(at));
}

battle::command_t screen_t::show_log(uint64_t serial, const string_t& text, std::shared_ptr<bool> cancel,
                                     std::weak_ptr<const void> attachment) {
    // The cockpit is read while the command is built and used later without a null check, so it
    // must exist by now and last until the run. The other cockpit orders below have the same
    // requirement.
    cockpit_t* cockpit = facade_->implement_raw->cockpit_raw;
    return facade_->callback_with([cockpit, serial, text, cancel = std::move(cancel), attachment] {
        // The flag is shared with the caller and read at the run, so the line can be withdrawn at
        // any time before that by setting it to true. A null flag means the line cannot be
        // withdrawn.
        if (!cancel || !*cancel) cockpit->append_log(serial, text, attachment);
    });
}
battle::command_t screen_t::set_hud_hp(double hp, double maximum, bool animate) {
    cockpit_t* cockpit = facade_->implement_raw->cockpit_raw;
    // The sense of the last argument is reversed: the cockpit is told whether to skip the
    // animation, so animate = true is passed as false.
    return facade_->callback_with([cockpit, hp, maximum, animate] { cockpit->set_player_hp(hp, maximum, !animate); });
}
// The popup between the two places; the harmful form shows a zero as a loss.
battle::command_t screen_t::subject_effect_place_b(const battle::unit::rect_t& at, const battle::unit::rect_t& from,
                                                   uint32_t unit, double amount, bool harm) {
    return facade_->pair_popup(cells_of(at), cells_of(from), unit, amount, harm);
}
battle::command_t screen_t::set_mp(int32_t value, int32_t maximum, bool silent) {
    cockpit_t* cockpit = facade_->implement_raw->cockpit_raw;
    return facade_->callback_with([cockpit, value, maximum, silent] { cockpit->set_mp(value, maximum, silent); });
}
battle::command_t screen_t::show_tp_change(uint32_t unit, int32_t value, int32_t maximum, int32_t extra) {
    cockpit_t* cockpit = facade_->implement_raw->cockpit_raw;
    return facade_->callback_with(
        [cockpit, unit, value, maximum, extra] { cockpit->update_tp(unit, value, maximum, extra); });
}
battle::command_t screen_t::set_dp(int32_t value) { return facade_->set_dp(value); }
battle::command_t screen_t::subject_effect_place(uint32_t unit, const battle::unit::rect_t& at, int32_t height_arg) {
    return facade_->subject_effect_place(cells_of(at), unit, static_cast<float>(height_arg));
}

namespace {
// Makes one line per request in the same order. The fields are filled by position as speaker,
// zero, kind, so a change to voice_line_t's layout has to be matched here.
std::vector<voice_line_t> voice_lines(const std::vector<sound::voice_request_t>& voices) {
    std::vector<voice_line_t> lines;
    lines.reserve(voices.size());
    for (const auto& v : voices)
        lines.push_back({static_cast<uint32_t>(v.speaker), static_cast<uint32_t>(v.zero), static_cast<uint32_t>(v.kind)});
    return lines;
}
}  // namespace

// Moves the list into shared const storage and leaves the rest to speak_voice_list, so both ways
// of speaking share one command.
battle::command_t screen_t::speak_voices(std::vector<sound::voice_request_t> voices, const std::set<uint32_t>& speakers) {
    return speak_voice_list(std::make_shared<const std::vector<sound::voice_request_t>>(std::move(voices)), speakers);
}
battle::command_t screen_t::speak_voice_list(std::shared_ptr<const std::vector<sound::voice_request_t>> voices,
                                             const std::set<uint32_t>& speakers) {
    core::core_t* core = facade_->core;
    // The reply table is worked out from the speakers now, as the command is built, so the
    // caller's set need not last. The voices are shared rather than copied and are read at the
    // run.
    return facade_->callback_with([core, voices = std::move(voices), replies = reply_table_of(speakers)] {
        // A null list is accepted and speaks nothing.
        if (!voices) return;
        std::vector<voice_line_t> lines = voice_lines(*voices);
        // The qualifier picks the free function; the plain name would find the member
        // speak_voices, which builds a command instead of speaking.
        Interface::speak_voices(core, lines, replies);
    });
}

}  // namespace dunvel::Interface
