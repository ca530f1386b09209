// The actor's timed parts (visibility pulse, floating bob, show and hide
// fades, scale change) and the take-along holders that invert its colours
// and freeze its motion while their objects live.
//
// Every timed node counts only sub-steps in which time runs, removes itself
// when it has finished or its actor is gone, and acts on the figure only
// through the actor's modifiers.
#include "engine/holder.h"
#include "engine/pre_shared.h"
#include "interface/actors/actor.h"
#include "interface/actors/figure.h"
#include "interface/implement.h"

#include <algorithm>
#include <cmath>

namespace dunvel::Interface {

namespace timed_parts {

// Registers a self-removing node with the actor's core; without a core it
// is made but driven by nothing.
template <class T> void drive(implement_t* owner, const std::shared_ptr<T>& node) {
    if (!owner || !owner->core) return;
    // The node goes into the advancer list, which steps it, and under the keep-alive owner, from
    // which its later suicide removes it.
    owner->core->advancers().push(node);
    suicider::adopt(owner->core->keep_alive(), node);
}

// Runs an envelope on one visibility modifier: from 1 to `to` during `rise`, held there until end
// - fall, then back to 1 at `end`. With to 0.5, end 1.0, rise 0.2 and fall 0.3 the hold ends at
// 0.7; the modifier is 0.75 at 0.1 s, 0.5 from 0.2 s, and 0.75 again at 0.85 s.
class timer_t final : public suicider::node_t, public advancer::node_t {
public:
    timer_t(std::shared_ptr<double> alpha, double to, double end, double rise, double fall)
        : alpha(std::move(alpha)), from(1.0), to(to), end(end), rise(rise), hold_end(end - fall) {}

    void advance(const advance_info& info) override {
        if (!info.running || !(info.dt > 0.0)) return;
        const double step = info.dt;
        // The phase is chosen by the time before this step, so a step that crosses a boundary
        // still finishes the phase it began in.
        if (elapsed < rise) {
            elapsed += step;
            const double r = rise == 0.0 ? 1.0 : elapsed / rise;
            // The clamp catches a step that overshoots: with rise 0.2, going from 0.19 by 0.05
            // gives r = 1.2, and the value stops at `to`.
            const double value = from == to ? from : std::clamp(from + (to - from) * r, std::min(from, to),
                                                                std::max(from, to));
            if (alpha) *alpha = value;
        } else if (elapsed < hold_end) {
            elapsed += step;
            if (alpha) *alpha = to;
        } else if (elapsed < end) {
            elapsed += step;
            const double r = end == hold_end ? 1.0 : (elapsed - hold_end) / (end - hold_end);
            const double value = to == 1.0 ? to : std::clamp(to + (1.0 - to) * r, std::min(to, 1.0), std::max(to, 1.0));
            if (alpha) *alpha = value;
        } else {
            // Reached one running step after `end`, when the fall has already brought the modifier
            // back to 1, so letting it go causes no jump in visibility.
            alpha.reset();
            if (owner()) suicider::suicide(*this);
        }
    }

    std::shared_ptr<double> alpha;
    double from, to;
    double elapsed = 0.0;
    double end, rise, hold_end;
};

class floating_t final : public advancer::node_t {
public:
    explicit floating_t(std::weak_ptr<actor_t> actor) : actor(std::move(actor)) {}

    void advance(const advance_info& info) override {
        if (!info.running) return;
        const auto live = actor.lock();
        // The clock stands still while the actor is stopped, so the bob resumes at the height
        // where it froze.
        if (!live || live->is_stopped()) return;
        t += info.dt;
        live->offset.y = static_cast<float>((1.0 - std::sin(t)) + 0.1);
        live->refresh_display_position();
    }

    std::weak_ptr<actor_t> actor;
    double t = 0.0;
};

// A fade drives one visibility modifier and lets it go when it leaves.
class fader_t : public suicider::node_t, public suicider::has_on_suicide, public advancer::node_t {
public:
    // `rate` is the change of alpha per second; the 2.0 that ignite() passes makes a full fade
    // last half a second.
    fader_t(std::shared_ptr<double> alpha, double rate) : alpha(std::move(alpha)), rate(rate) {}
    void on_suicide(bool) override { alpha.reset(); }
    void leave() {
        // A node made without a core was never adopted and has no owner to be removed from.
        if (owner()) suicider::suicide(*this);
    }

    std::shared_ptr<double> alpha;
    double rate;
};

// Raises the modifier to 1 and then lets it go. ignite() moves the actor's own pointer in here, so
// the actor no longer holds the modifier while this runs.
class fadein_t final : public fader_t {
public:
    using fader_t::fader_t;
    void advance(const advance_info& info) override {
        if (!info.running) return;
        if (!alpha) return leave();
        *alpha += info.dt * rate;
        if (*alpha < 1.0) return;
        *alpha = 1.0;
        leave();
    }
};

// Lowers the modifier to 0. The actor keeps its own pointer in fade_alpha, so the modifier stays
// at 0 and the actor stays hidden after this node has left.
class fadeout_t final : public fader_t {
public:
    using fader_t::fader_t;
    void advance(const advance_info& info) override {
        if (!info.running || !alpha) return;
        *alpha -= info.dt * rate;
        if (*alpha > 0.0) return;
        *alpha = 0.0;
        leave();
    }
};

// Moves the actor's scale_base in a straight line: from 1 to 2 over 0.5 s it is 1.5 at 0.25 s.
class scaler_t final : public advancer::node_t, public suicider::node_t {
public:
    scaler_t(std::weak_ptr<actor_t> actor, float from, float to, double duration)
        : actor(std::move(actor)), from(from), to(to), duration(duration) {}

    void advance(const advance_info& info) override {
        if (!info.running) return;
        const auto live = actor.lock();
        if (!live) return leave();
        elapsed += info.dt;
        // At or past the duration the code below writes `to` itself, so the end is free of
        // rounding, and a zero duration arrives on the first running step.
        if (elapsed < duration) {
            const double r = duration == 0.0 ? 1.0 : elapsed / duration;
            const float v = from == to ? from : static_cast<float>(from + (static_cast<double>(to) - from) * r);
            if (v != live->scale_base) {
                live->scale_base = v;
                live->update_scale();
            }
            return;
        }
        if (live->scale_base != to) {
            live->scale_base = to;
            live->update_scale();
        }
        leave();
    }
    void leave() {
        if (owner()) suicider::suicide(*this);
    }

    std::weak_ptr<actor_t> actor;
    float from, to;
    double elapsed = 0.0;
    double duration;
};

void stop_fade(std::weak_ptr<void>& node) {
    // A void pointer may only be cast back to the type it was stored from, so ignite() converts
    // each fade to fader_t before storing it in fade_node.
    if (const auto live = std::static_pointer_cast<fader_t>(node.lock())) live->leave();
}

struct invert_value_t {
    bool stop = false;
    std::shared_ptr<bool> flag;
};

// The figure's inversion request of one entry. It holds true whatever the
// entry's stop: an entry that does not stop the figure still inverts it, and
// a false request would hide an older entry's inversion while it lives.
std::shared_ptr<bool> invert_flag(figure_i* figure) {
    if (!figure) return nullptr;
    auto flag = std::make_shared<bool>(true);
    figure->push_invert(flag);
    return flag;
}

}  // namespace timed_parts

class actor_t::invert_color_t final : public core::TAKE_ALONG_HOLDER::take_along_holder_t<timed_parts::invert_value_t> {};
class actor_t::stop_passive_t final : public core::TAKE_ALONG_HOLDER::take_along_holder_t<std::shared_ptr<void>> {};

// Each call pushes a modifier of its own, starting at 1.0 to match the timer's `from`, so
// overlapping pulses do not write to the same value.
void actor_t::time_alpha(double to, double end, double rise, double fall) {
    timed_parts::drive(owner, pre_shared::make<timed_parts::timer_t>(push_alpha(1.0), to, end, rise, fall));
}

void actor_t::floating(bool on) {
    if (!on) {
        floating_node.reset();
        return;
    }
    auto made = pre_shared::make<timed_parts::floating_t>(marker.self);
    if (owner && owner->core) owner->core->advancers().push(made);
    // Turning the bob on again replaces the node, so it starts over from t = 0.
    floating_node = std::move(made);
}

// fade_alpha is the state here: it is set while the actor is hidden or fading out, and empty while
// it is shown or fading in.
void actor_t::ignite(bool on, bool immediate) {
    if (immediate && owner) marker.reset(*owner);
    if (!on) {
        if (!hideable) return;
        if (immediate) {
            fade_alpha = push_alpha(0.0);
            block_marker(fade_alpha);
            return;
        }
        // A repeated hide reuses the modifier and goes on from its present value instead of
        // jumping back to 1.
        if (!fade_alpha) fade_alpha = push_alpha(1.0);
        timed_parts::stop_fade(fade_node);
        block_marker(fade_alpha);
        auto made = pre_shared::make<timed_parts::fadeout_t>(fade_alpha, 2.0);
        fade_node = std::static_pointer_cast<timed_parts::fader_t>(made);
        timed_parts::drive(owner, made);
        return;
    }
    // Nothing hides the actor, or a running fade-in already took the modifier over.
    if (!fade_alpha) return;
    if (immediate) {
        fade_alpha.reset();
        return;
    }
    // A fade-out still running would pull against the fade-in.
    timed_parts::stop_fade(fade_node);
    // The fade-in starts from whatever value the fade-out reached: from 0.4 at rate 2.0 it takes
    // 0.3 s.
    auto made = pre_shared::make<timed_parts::fadein_t>(std::move(fade_alpha), 2.0);
    fade_node = std::static_pointer_cast<timed_parts::fader_t>(made);
    timed_parts::drive(owner, made);
}

void actor_t::scale(float target, double duration) {
    const float from = puppet ? puppet->scale[1] : 1.0f;
    auto made = pre_shared::make<timed_parts::scaler_t>(marker.self, from, target, duration);
    timed_parts::drive(owner, made);
}

void actor_t::invert_color(const std::shared_ptr<const void>& object, bool stop) {
    if (!object) return;
    auto inverts = std::static_pointer_cast<invert_color_t>(invert_holder.lock());
    if (!inverts) {
        inverts = std::make_shared<invert_color_t>();
        if (owner && owner->core)
            (void)core::TAKE_ALONG_HOLDER::make(owner->core->advancers(), owner->core->keep_alive(), inverts);
        // invert_holder is weak, so without a core a new holder ends with this call.
        invert_holder = std::static_pointer_cast<void>(inverts);
    } else {
        inverts->advance();
    }
    timed_parts::invert_value_t value;
    value.stop = stop;
    value.flag = timed_parts::invert_flag(puppet.get());
    inverts->entries.push_back({object, std::move(value)});
    // An entry that does not stop adds no frozen pose; its `stop` of false still counts in
    // is_stopped().
    if (!stop) return;
    auto stops = std::static_pointer_cast<stop_passive_t>(stop_holder.lock());
    if (!stops) {
        stops = std::make_shared<stop_passive_t>();
        if (owner && owner->core)
            (void)core::TAKE_ALONG_HOLDER::make(owner->core->advancers(), owner->core->keep_alive(), stops);
        stop_holder = std::static_pointer_cast<void>(stops);
    } else {
        stops->advance();
    }
    std::shared_ptr<void> handle;
    if (puppet) handle = puppet->add_passive(pose_name(pose_freeze), pose_freeze, false);
    // The entry is made even without a figure, its handle empty, so that transfer_holders() can
    // fill it once there is one.
    stops->entries.push_back({object, std::move(handle)});
}

// Makes the requests of all live entries again on the present figure, since the kept ones belong
// to the figure they were made on. It goes from oldest to newest, so the requests keep their
// order. Without a figure the entries stay but hold nothing.
void actor_t::transfer_holders() {
    if (const auto stops = std::static_pointer_cast<stop_passive_t>(stop_holder.lock())) {
        auto& entries = stops->entries;
        for (auto it = entries.begin(); it != entries.end();) {
            if (it->guard.expired()) {
                it = entries.erase(it);
                continue;
            }
            it->kept = puppet ? puppet->add_passive(pose_name(pose_freeze), pose_freeze, false) : nullptr;
            ++it;
        }
    }
    if (const auto inverts = std::static_pointer_cast<invert_color_t>(invert_holder.lock())) {
        auto& entries = inverts->entries;
        for (auto it = entries.begin(); it != entries.end();) {
            if (it->guard.expired()) {
                it = entries.erase(it);
                continue;
            }
            // Only the flag is renewed; the entry's `stop` does not depend on the figure.
            it->kept.flag = timed_parts::invert_flag(puppet.get());
            ++it;
        }
    }
}

// The newest entry whose object still lives decides alone. If A stops and a later B does not, the
// answer is false while B lives and true again once B is gone. Expired entries are dropped here
// only from the back.
bool actor_t::is_stopped() {
    const auto inverts = std::static_pointer_cast<invert_color_t>(invert_holder.lock());
    if (!inverts) return false;
    while (!inverts->entries.empty()) {
        if (!inverts->entries.back().guard.expired()) return inverts->entries.back().kept.stop;
        inverts->entries.pop_back();
    }
    return false;
}

}  // namespace dunvel::Interface
