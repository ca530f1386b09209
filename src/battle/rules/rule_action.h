// The base of the rule actions and its contract with the executor.
//
// A skill, item or reaction is carried out as a list of rule actions, one
// per record of the used skill (plus a few the executor adds). The executor
// runs the global before-hooks once, decides each target's hit level with the
// hit tests of the actions, lets every action compute its outcome on every
// target, runs the after-hooks, and destroys the actions. An action takes
// part in the global phases and in the hit test through the mix-ins below,
// which the executor finds by run-time type query.
//
// Every action object takes a serial from one process-wide counter; 0 is
// never issued, so a serial of 0 means "no action".
//
// Main thread only.
#pragma once

#include "battle/orders/act_records.h"
#include "battle/rules/rule_state.h"
#include "data/skill_tables.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace dunvel::battle {
class system_t;
}

namespace dunvel::battle::logic {

using shared_ids_t = std::set<int32_t>;

// The executor's working record of one execution, as the hooks and compute see it.
struct exec_locals_t {
    // The targets in visiting order; before-hooks may append and reorder.
    std::vector<std::unique_ptr<actor_state_t>> targets;
    std::deque<act::subject_t>* subjects = nullptr;
};

class action_t {
public:
    action_t(act::action_t* act, actor_state_t* actor, shared_ids_t* shared_ids, const use_t* use,
             info::skillinf_t record, info::skillinf_t common);
    virtual ~action_t();
    action_t(const action_t&) = delete;
    action_t& operator=(const action_t&) = delete;

    // The outcome on one target; by default nothing happens.
    virtual bool apply(act::subject_t& subject, actor_state_t& target);
    // The executor's entry point per target; by default apply.
    virtual bool compute(act::subject_t& subject, actor_state_t& target, exec_locals_t& locals);

    system_t* system = nullptr;
    act::action_t* act = nullptr;
    actor_state_t* actor = nullptr;
    const use_t* use = nullptr;
    info::skillinf_t record;
    info::skillinf_t common;
    shared_ids_t* shared_ids = nullptr;
    uint32_t serial = 0;
    std::map<uint32_t, int32_t> memo;
};

// The process-wide serial counter: the last serial issued (0 before the first).
uint32_t& action_serial_counter();

class has_global_before_compute_t {
public:
    virtual ~has_global_before_compute_t();
    virtual bool before_compute(exec_locals_t& locals) = 0;
    // Whether the hook's run and result show in the act action's effect state.
    virtual bool reports_effect() const { return true; }
};

class has_global_after_compute_t {
public:
    virtual ~has_global_after_compute_t();
    // stage: 1 when no target reached the hit test, 2 when one did.
    virtual void after_compute(exec_locals_t& locals, int32_t stage) = 0;
};

class has_is_hit_t {
public:
    virtual ~has_is_hit_t();
    virtual bool is_hit(actor_state_t& target) = 0;
    // Per-unit verdicts of the hit test.
    std::map<uint32_t, int32_t> hit_memo;
};

// The condition-adding actions.
class base_add_condition_t : public action_t {
public:
    using action_t::action_t;
    // Positive: the condition is added without a resistance roll; negative:
    // it is not added; 0: the resistance roll decides.
    virtual int32_t rate_verdict(actor_state_t& target, const info::conditioninf_t& condition);
    // The resistance roll (battle/condition_rules.h); forced asks only the rate verdict.
    bool try_add_condition(actor_state_t& target, const info::conditioninf_t& condition, bool forced);
};

// ---- The executor's contract ----------------------------------------------------

// The records a use runs, in order: the further records filed under the main
// record's skill id with bit 0x800000 set, sorted by their signed word at
// byte 24 (equal values keep the table order), those with bit 0x20 of byte 85
// first, the main record between the two groups.
std::vector<info::skillinf_t> use_records(const use_t& use);

// The before phase: the effect state is reset to 0; a reporting hook raises it
// to 1 before it runs and to 2 when it answers true; a non-reporting hook's
// run and answer leave it alone.
void run_before_phase(const std::vector<std::unique_ptr<action_t>>& actions, act::action_t& act,
                      exec_locals_t& locals);

// The hit level of one target among the actions whose record admits it: the
// first admitting action sets 2; the first hit-testing one (byte 85 bit 0x10)
// resets it to 0; any hit-testing action without a hit test, or whose test
// passes, sets 2 and ends the test. No admitting action leaves 0.
using admits_t = std::function<bool(const action_t& action, const actor_state_t& target)>;
int32_t decide_hit_level(const std::vector<std::unique_ptr<action_t>>& actions, actor_state_t& target,
                         const admits_t& admits);

// compute on every admitting action, in list order, whatever the level;
// answers whether any returned true. After a true compute of an action of a
// facing kind (`faces`), while the subject has no facing yet, the target
// turns to face the actor and the subject records that facing.
using faces_t = std::function<bool(const action_t& action)>;
bool run_compute(const std::vector<std::unique_ptr<action_t>>& actions, act::subject_t& subject,
                 actor_state_t& target, exec_locals_t& locals, const admits_t& admits, const faces_t& faces = {});

// The after phase, in list order.
void run_after_phase(const std::vector<std::unique_ptr<action_t>>& actions, exec_locals_t& locals, int32_t stage);

}  // namespace dunvel::battle::logic
