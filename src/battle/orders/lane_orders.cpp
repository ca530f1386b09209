// The lane, marker and visibility orders: the releases of held objects, the
// step's warp join, the mirror effect, the scope overlay, actors faded out
// and in, target markers and the end of a hold.
#include "battle/orders/act_orders.h"

#include "battle/system/system_services.h"
#include "battle/system/screen_actors.h"
#include "battle/system/screen_effects.h"
#include "battle/system/screen_faces.h"
#include "battle/system/screen_hud.h"
#include "battle/system/screen_lanes.h"
#include "battle/system/screen_run.h"
#include "battle/system/screen_scene.h"

namespace dunvel::battle::act {

namespace {
constexpr double kMirrorWait = 0.5;
constexpr int32_t kMirrorEffect = 46;
}  // namespace

push_target_t discard_t::body(screen_lanes_i& ui, const push_target_t& target) {
    // The release drops copies: the order's own list lives as long as it does.
    auto copies = std::make_shared<const std::vector<std::shared_ptr<unit::object_t>>>(objects);
    // The callback node is returned, so whatever is pushed next comes after the release.
    return target->push(ui.callback(std::move(copies)));
}

// A wait of zero or less adds no node, and the order then acts as a plain discard.
push_target_t waited_discard_t::body(screen_lanes_i& ui, const push_target_t& target) {
    if (wait > 0.0) return discard_t::body(ui, target->push(ui.wait_time(wait)));
    return discard_t::body(ui, target);
}

// Hangs one join node under two parents, the main driver and the given target. Without a runner, a
// joined state or a join node the target goes back unchanged.
push_target_t on_enemy_t::body(screen_lanes_i& ui, const push_target_t& target) {
    if (!runner || !runner->joined || !runner->join) return target;
    const std::shared_ptr<driver::node_t> join = std::move(runner->join);
    runner->join.reset();
    (void)ui.main_driver()->push(join);
    const command_t pushed = target->push(join);
    // The old join was taken out above; a stopper made from the pushed node takes its place, so
    // the runner has a join again for the next order.
    runner->join = driver::make_stopper(pushed);
    return pushed;
}

push_target_t mirror_t::body(screen_lanes_i& lanes, screen_scene_i& scene, screen_effects_i& effects,
                             const push_target_t& target) {
    // The runner's record of the last action and its busy units is cleared, and the mirror's
    // target becomes the direct one. Without a runner only the presentation is pushed.
    if (runner) {
        runner->last_kind = 0;
        runner->last_hold = 0;
        runner->last_chain.reset();
        runner->busy_set.clear();
        runner->direct = static_cast<int32_t>(this->target);
    }
    (void)target->push(scene.se("ef906", 1.0f));
    (void)target->push(effects.singly(kMirrorEffect, place, this->target, place));
    // Sound and effect are side branches; the next order waits for this half second, not for them.
    return target->push(lanes.wait_time(kMirrorWait));
}

push_target_t scope_t::body(screen_hud_i& ui, const push_target_t& target) {
    (void)target->push(ui.scope(value, params, flag));
    return target;
}

// If the holder is already gone, lock() gives null and the fade is pushed all the same, unlike in
// hides_t, which skips such entries.
push_target_t hide_t::body(screen_actors_i& ui, const push_target_t& target) {
    (void)target->push(ui.fade(unit_id, held.lock(), mode, time));
    return target;
}

push_target_t show_t::body(screen_actors_i& ui, const push_target_t& target) {
    (void)target->push(ui.show(unit_id, held.lock(), mode));
    return target;
}

push_target_t hides_t::body(screen_actors_i& ui, const push_target_t& target) {
    for (const auto& [unit, seconds, holder] : entries) {
        if (holder.expired()) continue;
        (void)target->push(ui.make_actor_fade_callback(unit, holder, -1, seconds));
    }
    return target;
}

push_target_t marker_t::body(screen_run_i& ui, const push_target_t& target) {
    // The set drops repeated ids. An empty list still pushes the command, with an empty set.
    std::set<int32_t> ids;
    for (const uint32_t id : units) ids.insert(static_cast<int32_t>(id));
    return target->push(ui.mark_units(ids));
}

push_target_t marker_blind_t::body(screen_hud_i& ui, const push_target_t& target) {
    return target->push(ui.make_marker_blind_callback(blind));
}

push_target_t upd_marker_t::body(screen_hud_i& ui, const push_target_t& target) {
    push_target_t chain = target;
    // The mode goes ahead of the update in the same chain, so the update runs with the new mode
    // set.
    if (set_mode) chain = chain->push(ui.make_marker_mode_callback(mode));
    return chain->push(ui.make_marker_update_callback(update_flag));
}

push_target_t end_hug_t::body(screen_actors_i& ui, const push_target_t& target) {
    // One chain in this order: the hold ends after the actor has been placed and turned.
    return target->push(ui.place_actor(this->target, x, y))
        ->push(ui.turn(this->target, dir, 0, 0))
        ->push(ui.hug_end(this->target));
}

}  // namespace dunvel::battle::act
