/*
 * Changes an actor's visibility over time and fast-forwards running effects. Fade and show
 * requests go into one sorted queue per actor; each advance drops dead requests from the front,
 * moves the shared level toward what the front one asks, and remembers its restore time for when
 * the queue runs dry. The dead command works on a level of its own and erases the actor once that
 * level is used up. Both follow game time and stand still while the game is not running.
 */
#include "interface/actors/fader.h"

#include "interface/actors/auras.h"

#include "engine/scene_services.h"
#include "interface/implement.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace dunvel::Interface {

// ---------------------------------------------------------------- fader

actor_t::fader_t::fader_t(actor_t& on) : advancer::node_t(0), actor(on.weak_from_this()), core(on.owner ? on.owner->core : nullptr) {
    level = on.push_alpha(1.0);
}

std::shared_ptr<actor_t::fader_t> make_fader(actor_t& on) {
    auto made = std::make_shared<actor_t::fader_t>(on);
    if (made->core) made->core->advancers().push(made);
    return made;
}

void actor_t::fader_t::push(const std::weak_ptr<const void>& counter, int32_t key, bool hold, fade_time fade,
                            fade_time restore, double value) {
    fade_entry entry;
    entry.counter = counter;
    entry.key = key;
    entry.hold = hold ? 1 : 0;
    entry.level = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
    entry.fade = fade;
    entry.restore = restore;
    // Going in at the front before a stable sort puts the newest request ahead of older ones with
    // the same key: key 0 pushed onto {0, 5} gives {new 0, old 0, 5}.
    entries.push_front(entry);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const fade_entry& a, const fade_entry& b) { return a.key < b.key; });
    while (!entries.empty() && entries.back().counter.expired()) entries.pop_back();
    // The step is tiny because a jump ignores its size; if another request is in front and still
    // ramps, the level barely moves.
    if (fade.says_at_once()) step(DBL_EPSILON);
}

// Changes the queue as it looks, so it has to run before is_instant and duration, which read the
// front entry without checking whether its counter is still alive.
bool actor_t::fader_t::is_holding() {
    while (!entries.empty()) {
        if (!entries.front().counter.expired()) return entries.front().hold != 0;
        entries.pop_front();
    }
    return false;
}

bool actor_t::fader_t::is_instant() const {
    if (entries.empty()) return restore_time.says_at_once();
    return entries.front().fade.says_at_once() || restore_time.says_at_once();
}

double actor_t::fader_t::duration() const {
    if (entries.empty()) return restore_time.has_seconds ? restore_time.seconds : 0.25;
    const fade_entry& front = entries.front();
    if (front.fade.has_seconds) return front.fade.seconds;
    if (restore_time.has_seconds) return restore_time.seconds;
    return front.key < 0 ? 0.25 : 0.15;
}

void actor_t::fader_t::advance(const advance_info& info) {
    if (info.running) step(info.game_dt);
}

void actor_t::fader_t::step(double dt) {
    if (!level) return;
    double& value = *level;
    if (is_holding()) {
        const double target = entries.front().level;
        if (value != target) {
            if (is_instant()) {
                value = target;
            } else if (value < target) {
                // The cap stops an overshoot: from 0.9 with a step of 0.05 s and a duration of
                // 0.25 s the sum would be 1.1.
                value = std::min(target, value + dt / duration());
            } else {
                value = std::max(target, value - dt / duration());
            }
        }
    } else if (value < 1.0) {
        value = is_instant() ? 1.0 : std::min(1.0, value + dt / duration());
        // With the queue empty there is no front entry to read below. Even when the level has just
        // reached 1, it is let go only on the following step.
        if (entries.empty()) return;
    } else if (entries.empty()) {
        level.reset();
        // The slot is cleared only if it still holds this very fader, so a newer one put there is
        // left alone.
        if (const std::shared_ptr<actor_t> on = actor.lock(); on && on->fader.get() == this) {
            // The slot may be the last owner: nothing of this fader is used
            // after it goes.
            std::shared_ptr<fader_t> keep = std::move(on->fader);
            return;
        }
        return;
    }
    // Copied on each step because the entry, and its restore time with it, is gone once its
    // counter expires.
    if (!entries.empty()) restore_time = entries.front().restore;
}

void actor_t::push_show(const std::weak_ptr<const void>& counter, fade_time fade, fade_time restore, int32_t key) {
    if (counter.expired()) return;
    if (!fader) fader = make_fader(*this);
    // The 1.0 only fills the field: a request that does not hold never has its level read. Being
    // in front is what counts, so a show with key 0 overrides a fade with key 5.
    fader->push(counter, key, false, fade, restore, 1.0);
}

void push_fade(actor_t& on, const std::weak_ptr<const void>& counter, fade_time fade, fade_time restore, int32_t key,
               double level) {
    // Checked first, so that a dead counter does not create a fader for nothing.
    if (counter.expired()) return;
    if (!on.fader) on.fader = make_fader(on);
    on.fader->push(counter, key, true, fade, restore, level);
}

// ----------------------------------------------------------------- dead

dead_t::dead_t(implement_t* implement, gameid::UNIT_ID unit, bool immediate)
    : sustained_actor_command_t(implement, unit), advancer::node_t(0), immediate(immediate ? 1 : 0) {}

void dead_t::begin(actor_t& on) {
    level = on.push_alpha(1.0);
    // Still above 0, but the first running advance with a positive step takes it below, so the
    // immediate case goes through the same erase path as the slow one.
    if (immediate) *level = DBL_MIN;
}

void dead_t::advance(const advance_info& info) {
    // Before the start the level is still empty, and going on would finish the command without any
    // fade.
    if (!info.running || !started) return;
    if (level) {
        *level -= 2.0 * info.game_dt;
        if (*level > 0.0) return;
        if (implement) {
            implement->erase_actor(unit);
            // Invisible until the core's next advance lets the value go.
            if (implement->core) implement->core->deferred.push_back(level);
        }
        level.reset();
    }
    finish();
}

// ---------------------------------------------------------------- sweep

void effects_sweep() {
    scene_services::effect_state_t& state = scene_services::effect_state();
    const uint32_t mask = state.update_mask;
    const double frame_step = state.frame_step;
    for (int i = 0; i < 30; ++i) {
        // Mask and step are written anew in every round, so a change made during one update does
        // not carry over into the next.
        state.update_mask = 0xFFFFFFFDu;
        state.frame_step = 1.0 / 30.0;
        scene_services::effects_i& effects = scene_services::effects();
        effects.RefreshEffectView();
        effects.ApplyEffectLights();
        effects.UpdateAllEffects();
        if (state.frame_flags[0]) state.frame_flags[0] = state.frame_flags[1] = 0;
    }
    state.update_mask = mask;
    state.frame_step = frame_step;
    tick_running_auras();
}

std::shared_ptr<dead_t> interface_t::dead(uint32_t unit, bool immediate) const {
    return std::make_shared<dead_t>(implement_raw, unit, immediate);
}

}  // namespace dunvel::Interface
