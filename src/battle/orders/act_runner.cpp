/*
 * Turns a list of presentation orders into nodes pushed onto the screen's containers and settles
 * what each of them waits for. An order picks its push target from its units and flags, lets its
 * body push there, and may store the returned end as the lane head of its units. Busy and action
 * lanes start through `note_lane_start`, which remembers the latest start, and end in
 * `close_lane`, which records the new head. Play order matters, because each start reads what the
 * one before left in the runner.
 */
#include "battle/orders/act_runner.h"

#include "battle/system/system_services.h"
#include "battle/floor/unit.h"
#include "battle/system/screen_faces.h"
#include "battle/system/screen_lanes.h"
#include "battle/system/screen_scene.h"

#include <bit>
#include <limits>

namespace dunvel::battle::act {

order_t::~order_t() = default;

toppable_t::toppable_t(const unit::unit_t& unit, int32_t wait_mode) : toppable_t(unit.id(), wait_mode) {}

void toppable_t::run(runner_t& r) {
    if (!enabled()) return;
    const screen_faces_t& ui = r.ui;
    const bool has_units = actor != 0 || !targets.empty();
    push_target_t target;
    bool from_lane = false;
    if (has_units && use_lanes) {
        // Set even when no lane is found, so the first lane order of a unit still stores its
        // result below.
        from_lane = true;
        // No lane is stored under 0, so a targets-only order falls through.
        if (const auto it = r.lanes.find(actor); it != r.lanes.end()) target = it->second;
    }
    if (!target) {
        // The waits below take one actor or a list, so a mixed order becomes a list: actor 5 with
        // targets {7, 8} turns into actor 0 with {7, 8, 5}. The body sees the changed fields.
        if (actor != 0 && !targets.empty()) {
            targets.push_back(actor);
            actor = 0;
        }
        if (in_sub && has_units) {
            // The order's nodes wait in the sub container on a token that the
            // gate's callback holds: they start once the gate has passed.
            auto token = std::make_shared<int32_t>(0);
            target = ui.lanes->sub_driver()->push(ui.lanes->wait_watch(token));
            command_t gate;
            if (wait_mode == 2)
                gate = actor ? ui.lanes->wait_actor(actor) : ui.lanes->wait_actors(targets);
            else
                gate = actor ? ui.lanes->wait_actor_main(actor) : ui.lanes->wait_actors_sub(targets);
            gate->push(ui.lanes->callback(std::move(token)));
        } else if (actor) {
            target = ui.lanes->wait_actor(actor);
        } else if (!targets.empty()) {
            target = ui.lanes->wait_actors(targets);
        } else if (in_sub) {
            target = ui.lanes->sub_driver();
        } else {
            target = ui.lanes->main_driver()->wait();
        }
    }
    runner = &r;
    push_target_t result = body(ui, target);
    runner = nullptr;
    // A null result leaves the old lane heads in place.
    if (from_lane && result) {
        if (actor) r.lanes[actor] = result;
        for (const uint32_t id : targets) r.lanes[id] = result;
    }
    pending = 0;
}

// Both answers come from the previous start, before it is overwritten. Action by 5, busy 7, busy
// 8, action by 9 give `previous` 5 for 7, 0 for 8 and 8 for 9. An action empties the busy set, so
// 7 counts as not busy again after it.
runner_t::lane_start_t runner_t::note_lane_start(int32_t kind, uint32_t unit, int32_t value) {
    lane_start_t start;
    start.busy = kind == 1 && busy_set.contains(unit);
    start.previous = last_kind == kind && kind != 2 ? 0 : last_unit;
    last_unit = unit;
    last_kind = kind;
    last_hold = value;
    last_chain.reset();
    if (kind == 1)
        busy_set.insert(unit);
    else
        busy_set.clear();
    return start;
}

void runner_t::close_lane(push_target_t& result, push_target_t chain, uint32_t unit, bool continuing, bool warp) {
    if (!continuing) {
        const std::shared_ptr<driver::stopper_t>& held = warp && join_alt ? join_alt : join;
        // The held stopper goes on first and a fresh one behind it, so the lane's later nodes
        // follow both. The fresh one watches the old head only if that is a node.
        if (held) {
            const auto old_head = std::dynamic_pointer_cast<driver::node_t>(chain);
            const command_t joined_at = chain->push(std::static_pointer_cast<driver::node_t>(held));
            auto stopper = std::make_shared<driver::stopper_t>();
            if (old_head) stopper->watched.push_back(old_head);
            chain = joined_at->push(std::static_pointer_cast<driver::node_t>(stopper));
        }
    }
    lanes[unit] = chain;
    result = std::move(chain);
}

void runner_t::start_busy_lane(push_target_t& result, uint32_t unit) {
    prev_kind = 1;
    const lane_start_t start = note_lane_start(1, unit, 0);
    // A repeated busy start of the unit before the next action, or a set `direct`, skips the
    // watching node in the main container.
    if (!start.busy && direct == 0) {
        std::weak_ptr<driver::node_t> gate = ui.lanes->wait_actors_main(unit, start.previous);
        close_lane(result, ui.lanes->main_driver()->push(ui.lanes->wait_watch_b(std::move(gate))), unit, false, false);
        return;
    }
    direct = 0;
    close_lane(result, ui.lanes->wait_actors_b(unit, start.previous), unit, false, false);
}

void runner_t::start_action_lane(push_target_t& result, uint32_t unit, const std::deque<subject_t>& subjects,
                                 int32_t hold, bool warp) {
    const int32_t old_prev_kind = prev_kind;
    prev_kind = 2;
    push_target_t chain;
    bool continuing = false;
    // Must be read before `note_lane_start` overwrites these fields. Hold 3 after an action with
    // hold 3 continues its chain; 3 then 4, or 0 then 0, starts anew, as does an expired chain.
    if (hold != 0 && hold == last_hold && last_kind == 2) {
        chain = last_chain.lock();
        continuing = chain != nullptr;
    }
    const lane_start_t start = note_lane_start(2, unit, hold);
    if (!chain) {
        if (warp) {
            chain = ui.lanes->wait_actor_main(unit);
        } else {
            std::vector<uint32_t> ids;
            for (const subject_t& subject : subjects) ids.push_back(subject.unit_id);
            ids = Interface::wait_actors_build(unit, start.previous, ids.data(), ids.size());
            if (direct != 0) {
                chain = ui.lanes->wait_actors(ids);
            } else {
                std::weak_ptr<driver::node_t> gate = ui.lanes->wait_actors_sub(ids);
                chain = ui.lanes->main_driver()->push(ui.lanes->wait_watch_b(std::move(gate)));
            }
        }
    }
    // Only an action right after a busy order gets this extra wait, hence the saved kind.
    if (old_prev_kind == 1) chain = chain->push(ui.lanes->wait_time(0.25));
    direct = 0;
    // Taken before `close_lane` adds stoppers, so a continuing action attaches ahead of them.
    last_chain = chain;
    close_lane(result, std::move(chain), unit, continuing, warp);
}

bool runner_t::flush_regard(const push_target_t& target) {
    if (!regard_pending) return false;
    regard_pending = 0;
    // A quiet NaN, which no real height can equal.
    const float no_height = std::bit_cast<float>(uint32_t{0x7FC00000});
    target->push(ui.scene->make_end_regard_callback())->push(ui.scene->regard(regard_unit, regard_rect, no_height));
    return true;
}

// Releases the previous counter even without a warp, so each warp gets a counter of its own.
void runner_t::warp_step(const push_target_t& target, uint32_t unit, const std::shared_ptr<Interface::warp_t>& warp) {
    (void)flush_counter(target);
    if (!warp) return;
    if (!counter) counter = std::make_shared<int32_t>(0);
    target->push(ui.lanes->counter_wait(unit, warp, counter));
    joined = 1;
}

bool runner_t::flush_counter(const push_target_t& target) {
    if (!counter) return false;
    target->push(ui.lanes->release_at(counter));
    counter.reset();
    return true;
}

runner_t::~runner_t() {
    // Checked here because the argument would add a wait node even if nothing were pending.
    if (regard_pending) (void)flush_regard(ui.lanes->main_driver()->wait());
    if (counter) (void)flush_counter(ui.lanes->main_driver()->wait());
    counter.reset();
    busy_set.clear();
    last_chain.reset();
    join_alt.reset();
    join.reset();
    lanes.clear();
}

void play_orders(screen_i& ui, const order_list_t& orders) { play_orders(faces_of(&ui), orders); }

void play_orders(const screen_faces_t& ui, const order_list_t& orders) {
    // Its destructor pushes the leftovers once the last order has run.
    runner_t runner(ui);
    for (const auto& order : orders)
        if (order) order->run(runner);
}

}  // namespace dunvel::battle::act
