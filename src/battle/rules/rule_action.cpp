/*
 * Holds the base action's defaults and the steps an executor takes with a list of actions.
 * use_records puts a skill's records in running order; the before phase, the hit decision, the
 * compute pass and the after phase then each walk the action list from the front. Optional hooks
 * are found by a dynamic cast to the mix-in classes, so an action joins a phase just by inheriting
 * one. The compute pass does not consult the hit level itself.
 */
#include "battle/rules/rule_action.h"

#include "battle/rules/rule_helpers.h"
#include "battle/floor/rule_record.h"
#include "battle/floor/unit.h"

#include <algorithm>

namespace dunvel::battle::logic {

uint32_t& action_serial_counter() {
    static uint32_t counter = 0;
    return counter;
}

namespace {

uint32_t take_serial() {
    uint32_t& counter = action_serial_counter();
    // The serial after 0xFFFFFFFF is 1, so numbers can repeat once the counter has wrapped.
    counter = counter == 0xFFFFFFFFu ? 1u : counter + 1u;
    return counter;
}

}  // namespace

action_t::action_t(act::action_t* act, actor_state_t* actor, shared_ids_t* shared_ids, const use_t* use,
                   info::skillinf_t record, info::skillinf_t common)
    : act(act), actor(actor), use(use), record(record), common(common), shared_ids(shared_ids),
      serial(take_serial()) {
    // The system stays null when there is no actor or the actor has no unit, so derived actions
    // have to test it before use.
    if (actor && actor->raw) system = actor->raw->system();
}

action_t::~action_t() { memo.clear(); }

bool action_t::apply(act::subject_t&, actor_state_t&) { return false; }

bool action_t::compute(act::subject_t& subject, actor_state_t& target, exec_locals_t&) {
    return apply(subject, target);
}

has_global_before_compute_t::~has_global_before_compute_t() = default;
has_global_after_compute_t::~has_global_after_compute_t() = default;
has_is_hit_t::~has_is_hit_t() = default;

int32_t base_add_condition_t::rate_verdict(actor_state_t&, const info::conditioninf_t&) { return 0; }

std::vector<info::skillinf_t> use_records(const use_t& use) {
    std::vector<info::skillinf_t> out;
    const info::skillinf_t main = use.main_record();
    if (!main) return out;
    std::vector<info::skillinf_t> further;
    // The bit is set in unsigned arithmetic: main id 0x1234 looks up the rows filed under
    // 0x801234.
    for (const info::skillinf_t row : info::skillinf_equal_range(static_cast<int32_t>(
             static_cast<uint32_t>(main.id()) | 0x800000u)))
        further.push_back(row);
    // Sorting comes before the partition, and both are stable, so each group stays sorted. Further
    // records with words 5, 1 and 3, where only the last has bit 0x20, run as 3, main, 1, 5.
    std::stable_sort(further.begin(), further.end(), [](const info::skillinf_t& a, const info::skillinf_t& b) {
        return rec_i32(a, 24) < rec_i32(b, 24);
    });
    const auto early = [](const info::skillinf_t& r) { return (rec_u8(r, 85) & 0x20) != 0; };
    std::stable_partition(further.begin(), further.end(), early);
    const auto split = std::find_if_not(further.begin(), further.end(), early);
    out.insert(out.end(), further.begin(), split);
    out.push_back(main);
    out.insert(out.end(), split, further.end());
    return out;
}

void run_before_phase(const std::vector<std::unique_ptr<action_t>>& actions, act::action_t& act,
                      exec_locals_t& locals) {
    act.effect_state = 0;
    for (const auto& action : actions) {
        auto* hook = dynamic_cast<has_global_before_compute_t*>(action.get());
        if (!hook) continue;
        if (!hook->reports_effect()) {
            (void)hook->before_compute(locals);  // such hooks report nothing by design
            continue;
        }
        // The test for 0 keeps a later hook from lowering a 2 that an earlier one has earned.
        if (act.effect_state == 0) act.effect_state = 1;
        if (hook->before_compute(locals)) act.effect_state = 2;
    }
}

int32_t decide_hit_level(const std::vector<std::unique_ptr<action_t>>& actions, actor_state_t& target,
                         const admits_t& admits) {
    // Two admitted actions without bit 0x10 give 2. If a third has the bit and its test fails, the
    // level drops to 0, and only a later hit-testing action can bring it back to 2.
    int32_t level = 0;
    bool first_admitted = true, first_tester = true;
    for (const auto& action : actions) {
        if (admits && !admits(*action, target)) continue;
        if (first_admitted) {
            level = 2;
            first_admitted = false;
        }
        if ((rec_u8(action->record, 85) & 0x10) == 0) continue;
        if (first_tester) {
            level = 0;
            first_tester = false;
        }
        auto* test = dynamic_cast<has_is_hit_t*>(action.get());
        if (!test || test->is_hit(target)) return 2;
    }
    return level;
}

bool run_compute(const std::vector<std::unique_ptr<action_t>>& actions, act::subject_t& subject,
                 actor_state_t& target, exec_locals_t& locals, const admits_t& admits, const faces_t& faces) {
    bool any = false;
    for (const auto& action : actions) {
        // An empty admits function lets every action through.
        if (admits && !admits(*action, target)) continue;
        // A true result does not end the loop, since later actions still have their own outcome to
        // apply.
        if (!action->compute(subject, target, locals)) continue;
        any = true;
        if (!faces || !faces(*action) || subject.facing >= 0 || !target.raw) continue;
        const actor_state_t* actor = action->actor;
        // An actor that is its own target has no direction to turn to.
        if (!actor || !actor->raw || actor->raw == target.raw) continue;
        const horizontal_t<float> from = target.raw->center(), to = actor->raw->center();
        const int32_t dir = direction_of(to.x - from.x, to.y - from.y);
        // A negative direction leaves the facing unset, so a later action of a facing kind may
        // still set it.
        if (dir < 0) continue;
        target.raw->set_dir(dir);
        subject.facing = dir;
    }
    return any;
}

void run_after_phase(const std::vector<std::unique_ptr<action_t>>& actions, exec_locals_t& locals, int32_t stage) {
    for (const auto& action : actions)
        if (auto* hook = dynamic_cast<has_global_after_compute_t*>(action.get())) hook->after_compute(locals, stage);
}

}  // namespace dunvel::battle::logic
