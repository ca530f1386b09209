// The facade's operations on actors: each copies its arguments into a node
// that acts on the unit's actor (looked up when the node runs) or on the
// whole actor map, and hands the node back unstarted.
#include "interface/implement.h"

#include "battle/floor/stratum_geometry.h"
#include "battle/system/system_services.h"
#include "engine/holder.h"
#include "engine/view_snapshot.h"
#include "engine/xorshift.h"
#include "interface/actors/arcs.h"
#include "interface/actors/auras.h"
#include "interface/actors/fader.h"
#include "interface/actors/figure_moves.h"
#include "interface/actors/markers.h"
#include "interface/actors/moves.h"
#include "interface/actors/speech.h"
#include "interface/actors/warp.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <optional>

namespace dunvel::Interface {

namespace actor_ops_detail {

// Stands for an unset coordinate on its way through the helpers below; `place` tests for it and
// then leaves the actor alone.
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

// World x and z of a fractional grid point; NaN for a NaN or no-cell coordinate.
D3DXVECTOR3 grid_to_world(float gx, float gy, float y) {
    // NaN is tested before the conversion and handed on as NaN, so the check in `place` still sees
    // it. The height `y` goes through untouched.
    const float x = std::isnan(gx) ? nan_f : stratum::grid_x_to_world(gx);
    const float z = std::isnan(gy) ? nan_f : stratum::grid_y_to_world(gy);
    return {x, y, z};
}

// The no-cell value is an ordinary integer and would convert to a real spot in the world. As NaN
// it travels through `grid_to_world` and makes `place` refuse the move.
float cell_coordinate(int32_t v) { return v == stratum::no_cell_coord ? nan_f : static_cast<float>(v); }

// Moves cell and position together or not at all. With x unset and y = 3, world x is NaN and the
// actor keeps both its old cell and its old position. The height is not tested here, so callers
// must replace a NaN height first.
void place(actor_t& actor, horizontal_t<int> cell, const D3DXVECTOR3& at) {
    if (std::isnan(at.x) || std::isnan(at.z)) return;
    (void)actor.set_cell(cell);
    actor.set_position(at);
}

// Offsets of the smoke puffs in [-1, 1), from a generator seeded once per seed source.
float random_unit() {
    // The generator and its seed mark are shared by all calls, so the lock covers both the seeding
    // test and the draw.
    static std::mutex lock;
    static Xorshift::xorshift_t<64> generator;
    static std::optional<uint32_t> seeded_under;
    const std::lock_guard<std::mutex> guard(lock);
    // `seeded_under` starts empty, and an empty optional is unequal to any value, so the first
    // call seeds. Later calls seed again only after the epoch has changed.
    if (seeded_under != seed_source_epoch()) {
        seeded_under = seed_source_epoch();
        generator.seed();
    }
    // The shift leaves the upper 53 bits of a 64-bit draw. Dividing by 2^52 gives a value from 0
    // to just under 2, and subtracting 1 centres it on 0: a shifted value of 2^51 gives 0.5 - 1 =
    // -0.5.
    return static_cast<float>(static_cast<double>(generator.next() >> 11) / 4503599627370496.0 - 1.0);
}

}  // namespace actor_ops_detail

// Spawns eight puffs around `at` and plays one sound. `size` scales both the puffs and their
// spread: size 2 gives puffs of scale 20, up to 5 units to either side and 2 to 8 units above
// `at`.
void smoke_burst(const D3DXVECTOR3& at, int32_t size) {
    const float scale = 10.0f * static_cast<float>(size);
    // Two rows of four, the second further back.
    for (int row = 0; row < 2; ++row)
        for (int i = 0; i < 4; ++i) {
            // Before the size factor, x lies within 2.5 of the centre and y between 1 and 4, so
            // the puffs start above the point. z is centred on 0 for the first row and on 2.5 for
            // the second; with a reach of 1.5 each, the rows overlap a little.
            const D3DXVECTOR3 offset(actor_ops_detail::random_unit() * 2.5f,
                                     actor_ops_detail::random_unit() * 1.5f + 2.5f,
                                     actor_ops_detail::random_unit() * 1.5f + static_cast<float>(row) * 2.5f);
            puff(at + offset * static_cast<float>(size), scale);
        }
    // Outside both loops, so a burst sounds once and not once per puff.
    play_sound_effect("sc113", 1.0f);
}

// ------------------------------------------------------------- presence

std::shared_ptr<callback_t> interface_t::add_actor(std::shared_ptr<const battle::actor_init_t> init) const {
    // The screen pointer is copied to a local because naming the member inside the lambda would
    // capture `this`. The node therefore does not depend on the facade object, but the screen must
    // still exist when it runs.
    implement_t* screen = implement_raw;
    return callback_with([screen, init = std::move(init)] { (void)screen->add_actor(init); });
}

std::shared_ptr<callback_t> interface_t::erase_actor(uint32_t unit) const {
    implement_t* screen = implement_raw;
    return callback_with([screen, unit] { screen->erase_actor(unit); });
}

// Ties the life of `held` to the actor through its `keep_list`. If the node never finds an actor,
// the reference goes away with the node.
std::shared_ptr<actor_callback_t> interface_t::hold_with_actor(uint32_t unit, std::shared_ptr<const void> held) const {
    return actor_callback(unit, [held = std::move(held)](actor_t& actor) mutable {
        // The move empties the captured pointer, which is why the lambda is mutable. A second run
        // finds it null and adds nothing.
        if (held) actor.keep_list.push_back(std::move(held));
    });
}

// Adds the object to the marker's `watched` list by weak reference, so neither the waiting node
// nor the marker keeps it alive.
std::shared_ptr<actor_callback_t> interface_t::make_attach_callback(uint32_t unit,
                                                                    std::weak_ptr<const void> object) const {
    return actor_callback(unit, [object = std::move(object)](actor_t& actor) {
        if (object.expired()) return;
        // Only expired entries at the end are trimmed before the new one goes in: live, dead, dead
        // becomes live, while dead, live stays as it is. Code that walks the list must therefore
        // still expect expired entries.
        auto& watched = actor.marker.watched;
        while (!watched.empty() && watched.back().expired()) watched.pop_back();
        watched.push_back(object);
    });
}

std::shared_ptr<driver::node_t> interface_t::counter_wait(uint32_t unit, std::shared_ptr<warp_t> warp,
                                                          std::shared_ptr<const void> counter) const {
    // Without a warp the caller still gets a node, so the result can be chained without a null
    // check.
    if (!warp) return make_dummy();
    const interface_t* ui = this;
    // The executor is built from the actor as it is when this node runs, and the wait is pushed
    // ahead of it on the sub driver. The lambda captures the facade itself, so that must outlive
    // the node; `counter` is captured as a shared pointer and lives at least as long as the
    // lambda.
    return actor_callback(unit, [ui, warp = std::move(warp), counter = std::move(counter)](actor_t& actor) {
        std::shared_ptr<warp_t::executor_t> executor = executor_for(*warp, actor);
        if (!executor) return;
        ui->sub_driver()->push(ui->wait_watch(counter))->push(ui->callback(std::move(executor)));
    });
}

// ---------------------------------------------------------------- look

std::shared_ptr<actor_callback_t> interface_t::fade(uint32_t unit, std::weak_ptr<const void> counter, fade_time time,
                                                    fade_time restore, int32_t key, double level) const {
    return actor_callback(unit, [=](actor_t& actor) {
        // The counter is held weakly, so a waiting node does not prolong it. If it has gone by the
        // time the node runs, no fade request is made. `show` needs no such test because
        // `push_show` ignores a dead counter itself.
        if (!counter.expired()) push_fade(actor, counter, time, restore, key, level);
    });
}

std::shared_ptr<actor_callback_t> interface_t::show(uint32_t unit, std::weak_ptr<const void> counter, fade_time time,
                                                    fade_time restore, int32_t key) const {
    return actor_callback(unit, [=](actor_t& actor) { actor.push_show(counter, time, restore, key); });
}

// Answers at once instead of through a node. It is false for a unit without an actor and for an
// actor without a fader, which is the normal state once the level is back at 1 and no requests are
// left.
bool interface_t::is_fading(uint32_t unit) const {
    const auto actor = implement_raw->find_actor(unit);
    return actor && actor->fader && actor->fader->is_holding();
}

std::shared_ptr<actor_callback_t> interface_t::alpha(uint32_t unit, double to, double end, double rise,
                                                     double fall) const {
    // The times are passed on unchanged. With `to` 0.2, `end` 2, `rise` 0.5 and `fall` 0.5, the
    // level reaches 0.2 at 0.5 s, holds until 1.5 s and is back at 1 at 2 s.
    return actor_callback(unit, [=](actor_t& actor) { actor.time_alpha(to, end, rise, fall); });
}

std::shared_ptr<actor_callback_t> interface_t::make_ignite_callback(uint32_t unit, bool on, bool immediate) const {
    return actor_callback(unit, [=](actor_t& actor) { actor.ignite(on, immediate); });
}

std::shared_ptr<actor_callback_t> interface_t::make_smoke_callback(uint32_t unit, int32_t size) const {
    // The burst is centred on the logical position at the moment the node runs, so an `offset`
    // that shifts the displayed figure does not shift the smoke.
    return actor_callback(unit, [size](actor_t& actor) { smoke_burst(actor.logical, size); });
}

std::shared_ptr<actor_callback_t> interface_t::modify_actor(uint32_t unit, gameid::RACE_ID race, float scale,
                                                            float alpha_value, int32_t marker_kind) const {
    return actor_callback(unit, [=](actor_t& actor) { actor.rebuild(race, scale, alpha_value, marker_kind); });
}

std::shared_ptr<actor_callback_t> interface_t::change_aura(uint32_t unit, const aura_request_t& request,
                                                           bool on) const {
    core::core_t* c = core;
    // `request` arrives by reference but is captured by copy, so the caller's object may be gone
    // before the node runs.
    return actor_callback(unit, [c, request, on](actor_t& actor) { actor.change_aura(c, request, on); });
}

std::shared_ptr<actor_callback_t> interface_t::set_conditions(uint32_t unit, std::vector<uint32_t> ids,
                                                              std::vector<aura_request_t> requests) const {
    // Each run replaces the unit's whole condition state, so callers pass the full lists and not
    // just what changed.
    return actor_callback(unit, [ids = std::move(ids), requests = std::move(requests)](actor_t& actor) {
        actor.set_conditions(ids, requests);
    });
}

// ----------------------------------------------------- place, face, scale

std::shared_ptr<actor_callback_t> interface_t::place_actor(uint32_t unit, horizontal_t<int> cell) const {
    // Keeps the height the actor has when the node runs. A cell with an unset coordinate leaves
    // the actor where it is.
    return actor_callback(unit, [cell](actor_t& actor) {
        actor_ops_detail::place(
            actor, cell,
            actor_ops_detail::grid_to_world(actor_ops_detail::cell_coordinate(cell.x),
                                            actor_ops_detail::cell_coordinate(cell.y), actor.logical.y));
    });
}

std::shared_ptr<actor_callback_t> interface_t::make_place_actor_callback_b(uint32_t unit, horizontal_t<int> cell,
                                                                           float height) const {
    return actor_callback(unit, [cell, height](actor_t& actor) {
        // A NaN height means ground level here, not the current height as in `place_actor`. It has
        // to be replaced now because `place` does not test y.
        const float y = std::isnan(height) ? 0.0f : height;
        actor_ops_detail::place(actor, cell,
                                actor_ops_detail::grid_to_world(actor_ops_detail::cell_coordinate(cell.x),
                                                                actor_ops_detail::cell_coordinate(cell.y), y));
    });
}

std::shared_ptr<actor_callback_t> interface_t::make_drop_position_callback(uint32_t unit, horizontal_t<float> point,
                                                                           float height) const {
    return actor_callback(unit, [point, height](actor_t& actor) {
        const float y = std::isnan(height) ? 0.0f : height;
        // The actor stands at the exact fractional point, while the cell it is recorded in is the
        // rounded one.
        const horizontal_t<int> cell{stratum::round_coord(point.x), stratum::round_coord(point.y)};
        actor_ops_detail::place(actor, cell, actor_ops_detail::grid_to_world(point.x, point.y, y));
    });
}

std::shared_ptr<actor_callback_t> interface_t::make_move_actor_callback(uint32_t unit, float height) const {
    return actor_callback(unit, [height](actor_t& actor) {
        // Changes the height alone; cell, x and z stay. Going through `set_position` keeps the
        // display position in step and applies the fade between heights 10 and 30. NaN means no
        // change.
        if (!std::isnan(height)) actor.set_position({actor.logical.x, height, actor.logical.z});
    });
}

std::shared_ptr<actor_callback_t> interface_t::turn(uint32_t unit, uint32_t direction, bool face_screen,
                                                    bool apply_now) const {
    return actor_callback(unit, [=](actor_t& actor) {
        // A locked actor still records the new tilt and facing in its own fields, but its figure
        // is not turned.
        const bool locked = (actor.record.flags() & actorinf_t::flag_fixed_facing) || actor.is_carried();
        if (face_screen) {
            const graphic::view_snapshot_t& view = graphic::shared_view_snapshot();
            const D3DXMATRIX view_matrix(view.captured.view), projection(view.captured.projection);
            D3DXVECTOR3 at;
            // `display` is already a world position, so no world matrix is passed.
            D3DXVec3Project(&at, &actor.display, &view.captured.viewport, &projection, &view_matrix, nullptr);
            const bool left = at.x < static_cast<float>(view.captured.viewport.Width) * 0.5f;
            const bool upper = at.y < static_cast<float>(view.captured.viewport.Height) * 0.5f;
            // The tilt is one degree, its sign chosen by screen quadrant: negative in the upper
            // left and lower right, positive in the other two. In a 1280 by 720 viewport, (300,
            // 200) is left and upper and gives -1 degree; (300, 600) is left and lower and gives
            // +1. A point exactly on a centre line counts as right or lower.
            actor.tilt = left == upper ? -0.017453292f : 0.017453292f;
            if (!locked && actor.puppet) {
                actor.puppet->tilt = actor.tilt;
                if (apply_now) actor.puppet->recompute();
            }
        }
        // Values above 7 mean no change of direction. The test comes after the tilt block, so such
        // a call with `face_screen` adjusts the tilt only.
        if (direction > 7) return;
        // Directions are eighths of a full turn in radians: direction 2 gives 2 * 6.2832 / 8,
        // about 1.571, a quarter turn.
        actor.facing = static_cast<float>(direction) * 6.2831855f * 0.125f;
        if (!locked && actor.puppet) {
            // `facing` and the actor's own `yaw` are stored apart and summed only for the figure,
            // so turning again replaces the direction without piling up on the base yaw.
            actor.puppet->yaw = actor.facing + actor.yaw;
            if (apply_now) actor.puppet->recompute();
        }
    });
}

std::shared_ptr<actor_callback_t> interface_t::make_scale_callback(uint32_t unit, float factor, double time) const {
    return actor_callback(unit, [factor, time](actor_t& actor) {
        // Zero or negative time applies the factor at once, and is skipped if the base already has
        // that value. `update_scale` takes no argument, so `scale_base` must be written before the
        // call.
        if (time <= 0.0) {
            if (actor.scale_base != factor) {
                actor.scale_base = factor;
                actor.update_scale();
            }
        } else {
            actor.scale(factor, time);
        }
    });
}

// ------------------------------------------------------- motions and poses

std::shared_ptr<actor_callback_t> interface_t::puppet_motion(uint32_t unit, const string_t& name, bool,
                                                             std::shared_ptr<void> held, double) const {
    return actor_callback(unit, [name, held = std::move(held)](actor_t& actor) {
        // The figure seam starts a motion from its beginning, forwards.
        if (!name.empty() && actor.puppet) (void)actor.puppet->play_motion(name, 0.0);
        // The actor's previous holders are released even if no motion was started, and only after
        // the new motion has begun. The lambda is not mutable, so `held` is copied and the node
        // keeps its own reference too.
        actor.held.clear();
        if (held) actor.held.push_back(held);
    });
}

std::shared_ptr<actor_callback_t> interface_t::pose_motion(uint32_t unit, int32_t pose, bool reverse,
                                                           std::shared_ptr<void> held, double start) const {
    // A pose without a name, such as 0 or an id above 109, starts no motion but still replaces the
    // actor's holders.
    return puppet_motion(unit, actor_t::pose_name(pose), reverse, std::move(held), start);
}

std::shared_ptr<actor_callback_t> interface_t::set_pose(uint32_t unit, int32_t pose, std::weak_ptr<const void> lifetime,
                                                        std::shared_ptr<void> held) const {
    core::core_t* c = core;
    // The name is looked up when the node is made, while the figure and the lifetime are checked
    // when it runs.
    const string_t name = actor_t::pose_name(pose);
    return actor_callback(
        unit, [c, name, pose, lifetime = std::move(lifetime), held = std::move(held)](actor_t& actor) {
            if (actor.puppet && !name.empty() && !lifetime.expired()) {
                // The passive's handle is moved into a watcher on `lifetime`, and the actor keeps
                // no reference of its own here. A null handle needs no watcher.
                if (std::shared_ptr<void> passive = actor.puppet->add_passive(name, pose, false))
                    (void)general::make_watcher(c->advancers(), c->keep_alive(), lifetime, {std::move(passive)});
            }
            // Poses and motions share this one list, so setting a pose also lets go of what the
            // last motion held, even when no passive was added.
            actor.held.clear();
            if (held) actor.held.push_back(held);
        });
}

// ---------------------------------------------------------------- hugs

std::shared_ptr<actor_callback_t> interface_t::make_hug_begin_callback(uint32_t unit, uint32_t carrier,
                                                                       bool immediate) const {
    implement_t* screen = implement_raw;
    return actor_callback(unit, [screen, carrier, immediate](actor_t& actor) {
        // The carrier is looked up only when the node runs, and nothing happens if it has no actor
        // by then. `with` holds the result during the call, since `begin_hug` takes a bare
        // pointer.
        if (const auto with = screen->find_actor(carrier)) actor.begin_hug(with.get(), immediate);
    });
}

std::shared_ptr<actor_callback_t> interface_t::make_hug_callback_b(uint32_t unit, uint32_t carrier) const {
    implement_t* screen = implement_raw;
    return actor_callback(unit, [screen, carrier](actor_t& actor) {
        if (const auto with = screen->find_actor(carrier)) actor.hug_now(with.get());
    });
}

std::shared_ptr<actor_callback_t> interface_t::hug_end(uint32_t unit) const {
    // Always the gradual put-down; dropping the hug at once is not offered through this node.
    return actor_callback(unit, [](actor_t& actor) { actor.end_hug(false); });
}

// ------------------------------------------------------------- markers

std::shared_ptr<callback_t> interface_t::mark_units(const std::set<uint32_t>& units) const {
    implement_t* screen = implement_raw;
    // The set is copied because the caller's may be gone when the node runs. Behind a shared
    // pointer, copies of the closure share that one copy.
    auto set = std::make_shared<const std::set<uint32_t>>(units);
    return callback_with([screen, set] {
        for (auto& [unit, actor] : screen->actors) {
            if (!actor) continue;
            // Units outside the set are unmarked, so each run replaces the marking of the whole
            // map. With actors 1, 2 and 3, the set {2} gives 0, 1, 0, and an empty set clears them
            // all. Ids without an actor are ignored.
            actor->marker.marked = set->count(unit) != 0 ? 1 : 0;
            // Must follow the change to `marked`, so that visibility is worked out from the new
            // state.
            actor->marker.refresh(*screen);
        }
    });
}

std::shared_ptr<callback_t> interface_t::hide_markers(const std::set<uint32_t>& units) const {
    implement_t* screen = implement_raw;
    auto set = std::make_shared<const std::set<uint32_t>>(units);
    return callback_with([screen, set] {
        // Unlike `mark_units`, this touches only the listed units and leaves the other markers
        // alone.
        for (auto& [unit, actor] : screen->actors)
            if (actor && set->count(unit) != 0) actor->marker.reset(*screen);
    });
}

std::shared_ptr<actor_callback_t> interface_t::make_marker_watch_callback(uint32_t unit,
                                                                          std::weak_ptr<const void> object) const {
    return actor_callback(unit, [object = std::move(object)](actor_t& actor) {
        // The weak capture means a waiting node does not prolong the blocker. The lock keeps it
        // alive just for the call, and an object already gone blocks nothing.
        if (const auto live = object.lock()) actor.block_marker(live);
    });
}

std::shared_ptr<callback_t> interface_t::make_marker_blind_callback(bool flag) const {
    // Sets one value that belongs to no particular unit or screen. No marker is refreshed by this
    // node.
    return callback_with([flag] { marker_hold() = flag ? 1 : 0; });
}

std::shared_ptr<callback_t> interface_t::make_marker_update_callback(bool flag) const {
    implement_t* screen = implement_raw;
    return callback_with([screen, flag] { screen->update_markers(flag); });
}

// -------------------------------------------------------------- speech

std::shared_ptr<callback_t> interface_t::speak(uint32_t speaker, uint32_t kind, reply_table_t replies) const {
    core::core_t* c = core;
    return callback_with([c, speaker, kind, replies = std::move(replies)] {
        speak_voice(c, voice_line_t{speaker, 0, kind}, replies);
    });
}

// The list is shared with the caller and not copied, so changes made to it before the node runs
// are spoken too. A null list says nothing.
std::shared_ptr<callback_t> interface_t::speak_voice_list(std::shared_ptr<std::vector<voice_line_t>> lines,
                                                          reply_table_t replies) const {
    core::core_t* c = core;
    return callback_with([c, lines = std::move(lines), replies = std::move(replies)] {
        // The qualifier is needed: inside the class, the plain name would find the member
        // `speak_voices` and hide the free function.
        if (lines) Interface::speak_voices(c, *lines, replies);
    });
}

std::shared_ptr<callback_t> interface_t::speak_voices(std::vector<voice_line_t> lines, reply_table_t replies) const {
    // The lines move into a new list that no one else holds, so they are fixed from here on,
    // unlike those given to `speak_voice_list`.
    return speak_voice_list(std::make_shared<std::vector<voice_line_t>>(std::move(lines)), std::move(replies));
}

// ------------------------------------------------------- movement makers

std::shared_ptr<driver::node_t> interface_t::run(uint32_t unit, horizontal_t<int> cell, double seconds) const {
    // The movement makers build their command right away but pass the unit's id and not an actor,
    // so the caller needs no actor at hand.
    return make_run_command(implement_raw, unit, cell, seconds);
}

std::shared_ptr<driver::node_t> interface_t::fly(uint32_t unit, horizontal_t<int> cell, double seconds) const {
    return make_fly_command(implement_raw, unit, cell, seconds);
}

std::shared_ptr<driver::node_t> interface_t::toss(uint32_t unit, float height, double duration, double portion) const {
    return make_toss_command(implement_raw, unit, height, duration, portion);
}

std::shared_ptr<driver::node_t> interface_t::stepback(uint32_t unit, horizontal_t<float> point, int32_t direction,
                                                      float arc_height, double time) const {
    return make_stepback_command(implement_raw, unit, point, direction, arc_height, time);
}

std::shared_ptr<driver::node_t> interface_t::move2(uint32_t unit, horizontal_t<int> cell, int32_t direction,
                                                   double time, bool dust, float arc_height) const {
    return make_move2_command(implement_raw, unit, cell, direction, time, dust, arc_height);
}

std::shared_ptr<driver::node_t> interface_t::recipro(uint32_t unit, horizontal_t<int> cell, horizontal_t<float> via,
                                                     double go, double hold, double back) const {
    return make_recipro_command(implement_raw, unit, cell, via, go, hold, back);
}

std::shared_ptr<driver::node_t> interface_t::dynamic(uint32_t unit, uint32_t other, int32_t point, double time,
                                                     float arc_height) const {
    return make_dynamic_command(implement_raw, unit, other, point, time, arc_height);
}

std::shared_ptr<driver::node_t> interface_t::step(uint32_t unit, horizontal_t<int> cell, int32_t direction,
                                                  std::optional<return_placement_t> placement, step_heights_t heights,
                                                  step_times_t times, float distance, std::shared_ptr<warp_t> warp,
                                                  std::optional<horizontal_t<float>> point) const {
    // Both step makers end in the same command. This one passes the caller's `distance` and fixes
    // the last argument at 0.
    return make_step_command(implement_raw, unit, cell, direction, placement, heights, times, distance,
                             std::move(warp), point, 0.0);
}

std::shared_ptr<driver::node_t> interface_t::step_b(uint32_t unit, horizontal_t<int> cell, int32_t direction,
                                                    std::optional<return_placement_t> placement,
                                                    step_heights_t heights, step_times_t times, float return_at,
                                                    std::shared_ptr<warp_t> warp,
                                                    std::optional<horizontal_t<float>> point) const {
    // The counterpart of `step`: the distance is fixed at 1 and the caller's `return_at` goes in
    // as the last argument.
    return make_step_command(implement_raw, unit, cell, direction, placement, heights, times, 1.0f, std::move(warp),
                             point, return_at);
}

std::shared_ptr<driver::node_t> interface_t::unit_wait(uint32_t unit, std::weak_ptr<const void> watched) const {
    return make_unit_wait_command(implement_raw, unit, watched);
}

}  // namespace dunvel::Interface
