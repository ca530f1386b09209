/*
 * Plays a warp as one or two jumps of an actor. executor_for() finds or makes the executor of a
 * warp record; its constructor jumps to the destination, and its destructor jumps back to the
 * origin if that was asked for. Each jump builds a copy of the figure, then moves the actor, and
 * starts two independent nodes on the core, one shrinking the copy and one growing the actor. The
 * executor keeps only a weak link to the growing node, so that a later jump can cut it short.
 */
#include "interface/actors/warp.h"

#include "engine/core_services.h"
#include "interface/actors/actor.h"
#include "interface/actors/arcs.h"
#include "interface/actors/fader.h"
#include "interface/implement.h"

#include <cmath>

namespace dunvel::Interface {

namespace {

core::core_t* core_of(const actor_t& on) { return on.owner ? on.owner->core : nullptr; }

// f of the ramp from `from` to `to` over the duration.
float ramp(double elapsed, double duration, float from, float to) {
    // A duration of zero counts as finished. From 1 to 0 over 0.2 s, 0.05 s gives 0.75. Nothing is
    // clamped, so callers check that elapsed is below the duration first.
    const double f = duration > 0.0 ? elapsed / duration : 1.0;
    return from == to ? from : static_cast<float>(from + (static_cast<double>(to) - from) * f);
}

}  // namespace

warp_t::executor_t::executor_t(std::shared_ptr<const warp_path_t> path_given, actor_t& on, bool back_given)
    : actor(on.weak_from_this()), path(std::move(path_given)), back(back_given ? 1 : 0) {
    const D3DXVECTOR3 destination = stratum::int_point_to_world(path->destination);
    const float lift = path->destination_direction == 4 ? 0.5f : 2.0f;
    const std::shared_ptr<figure_i> copy = jump(on, destination, path->destination_direction, lift);
    if (copy && on.fader && on.fader->is_holding()) {
        // The actor is held hidden: so stays its copy.
        kept = copy->push_modifier(0.0);
    } else {
        // With no modifier to keep, a plain token serves, as the show request below needs an
        // object to be tied to.
        kept = std::make_shared<int32_t>(0);
    }
    // While the executor lives the hidden actor shows at the destination.
    on.push_show(kept, fade_time::at_once(), fade_time::at_once(), -2);
}

warp_t::executor_t::~executor_t() {
    const std::shared_ptr<actor_t> on = actor.lock();
    if (back && on && path) {
        const std::shared_ptr<figure_i> copy =
            jump(*on, stratum::int_point_to_world(path->origin), path->origin_direction, 0.0f);
        if (copy && kept && on->owner && on->owner->facade) {
            // The sub driver gets this modifier behind a 0.3 s wait, which outlasts the 0.2 s the
            // copy takes to shrink.
            std::shared_ptr<const void> level = copy->push_modifier(1.0);
            const interface_t& ui = *on->owner->facade;
            ui.sub_driver()->push(ui.wait_time(0.3))->push(ui.callback(std::move(level)));
        }
    }
    // Released only after the way back has started, so the show request still stands during that
    // jump.
    kept.reset();
    grower.reset();
    path.reset();
    actor.reset();
}

std::shared_ptr<figure_i> warp_t::executor_t::jump(actor_t& on, const D3DXVECTOR3& point, int32_t direction,
                                                   float lift) {
    float factor = 1.0f;
    // A grow still running is ended first and its size passed on, so the copy starts as large as
    // the actor was just seen.
    if (const std::shared_ptr<scale_up_t> growing = grower.lock()) {
        factor = growing->current;
        (void)suicider::suicide(*growing);
    }
    core::core_t* core = core_of(on);
    std::shared_ptr<figure_i> copy = build_figure(core, on.record, on.stoppable, 1.0f, 1.0f, 0, true).figure;
    if (copy && on.puppet) {
        const figure_i& from = *on.puppet;
        // The copy takes its place from the actor's figure, so this must come before
        // set_position() moves the actor.
        copy->position = from.position;
        copy->offset = from.offset;
        copy->yaw = from.yaw;
        copy->tilt = from.tilt;
        copy->recompute();
        copy->threshold = from.threshold;
        copy->set_base_values(from.height_factor, 1.0f);
        copy->adopt_modifiers(*on.puppet);
    }
    if (copy && core) {
        auto shrink = std::make_shared<scale_down_t>();
        shrink->figure = copy;
        // A grow cut off at 0.5 on an actor of scale 1.2 makes the copy shrink from 0.6.
        shrink->from = factor * on.current_scale;
        shrink->base_x = copy->scale[0];
        shrink->base_y = copy->scale[1];
        core->advancers().push(shrink);
        suicider::adopt(core->keep_alive(), shrink);
    }
    auto grow = std::make_shared<scale_up_t>();
    grow->actor = on.weak_from_this();
    // The factor of 0 makes the actor start from nothing; scale_up_t raises it and drops it at the
    // end.
    grow->factor = on.push_scale(0.0f);
    grower = grow;
    if (core) {
        core->advancers().push(grow);
        suicider::adopt(core->keep_alive(), grow);
    }
    on.set_position(point);
    face(on, direction_facing(direction));
    if (on.puppet) on.puppet->set_base_values(lift + on.record.base_value(), 1.0f);
    core_services::sound().play("sb036", 1.0f);
    return copy;
}

void warp_t::executor_t::scale_down_t::advance(const advance_info& info) {
    if (!info.running) return;
    elapsed += info.game_dt;
    if (elapsed < duration) {
        const float s = ramp(elapsed, duration, from, to);
        figure->scale[0] = s * base_x;
        figure->scale[1] = s * base_y;
        return;
    }
    (void)suicider::suicide(*this);
}

void warp_t::executor_t::scale_up_t::advance(const advance_info& info) {
    if (!info.running) return;
    elapsed += info.game_dt;
    if (elapsed >= duration) {
        // The factor itself is not written here: on_suicide() removes it, which equals a factor of
        // 1.
        current = to;
        (void)suicider::suicide(*this);
        return;
    }
    const float s = ramp(elapsed, duration, from, to);
    if (s == current) return;
    current = s;
    if (factor) *factor = s;
    if (const std::shared_ptr<actor_t> on = actor.lock()) on->update_scale();
}

void warp_t::executor_t::scale_up_t::on_suicide(bool) {
    // Dropped before update_scale(), so that the new scale is worked out without it. This also
    // runs when jump() cuts the grow short.
    factor.reset();
    if (const std::shared_ptr<actor_t> on = actor.lock()) on->update_scale();
}

std::shared_ptr<warp_t::executor_t> make_executor(std::shared_ptr<const warp_path_t> path, actor_t& on, bool back) {
    return std::make_shared<warp_t::executor_t>(std::move(path), on, back);
}

std::shared_ptr<warp_t::executor_t> executor_for(warp_t& warp, actor_t& on) {
    if (on.unit != warp.actor_id || !warp.source) return nullptr;
    // A live executor is shared, so asking again does not repeat the jump. The record's link is
    // weak; the callers keep the executor alive.
    if (std::shared_ptr<warp_t::executor_t> live = warp.executor.lock()) return live;
    auto made = make_executor(std::static_pointer_cast<const warp_path_t>(warp.source), on, warp.ready);
    warp.executor = made;
    return made;
}

}  // namespace dunvel::Interface
