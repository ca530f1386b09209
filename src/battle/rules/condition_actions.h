// The condition actions besides the condition kind itself: inflicting the
// conditions an attacker's (or its item's) passives carry on the units its
// attack hits, the reactions of a unit that gained bad conditions or made a
// grab, a shuffled try of conditions on a greedy unit, copying conditions
// from the actor, showing a unit's conditions, and removing them from the
// hit targets or from every fitting unit of the floor.
//
// | kind | class               | works in                                 |
// |------|---------------------|------------------------------------------|
// | 28   | inflict_t           | before_compute (passive 62 on the actor), apply, rate_verdict |
// | 47   | greed_t             | apply (passive 78 on the target; no resistance roll) |
// | 60   | bad_condition_t     | after_compute (passive 0x72; messages 212/213) |
// | 64   | hug_condition_t     | after_compute (passive 0x78, after a grab) |
// | 61   | copy_conditions_t   | apply (byte 51: 0x20 same side, 0x40 other side) |
// | 6    | balloon_t           | apply (the target's conditions; the actor's too with byte 32) |
// | 5    | refresh_t           | apply (hit targets), after_compute (floor-wide by bytes 36/40) |
//
// Kinds 28, 60 and 64 are appended by the executor on its synthetic records.
// Every addition goes through the condition pipeline (battle/rules/
// condition_rules.h). Dead units, object-flagged units and (for greed,
// copy and inflict) reactions are left alone.
//
// A removable condition is one whose granting row has bit 0 of its byte 44,
// or whose row is gone.
//
// Main thread only.
#pragma once

#include "battle/rules/condition_rules.h"
#include "battle/rules/rule_action.h"

#include <array>
#include <cstdint>

namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

// Clears the state's updated byte and shows the unit's conditions.
void show_unit_conditions(act::action_t& act, actor_state_t& state);

// Kind 28.
class inflict_t : public base_add_condition_t, public has_global_before_compute_t {
public:
    using base_add_condition_t::base_add_condition_t;
    bool before_compute(exec_locals_t& locals) override;
    bool reports_effect() const override { return false; }
    bool apply(act::subject_t& subject, actor_state_t& target) override;
    int32_t rate_verdict(actor_state_t& target, const info::conditioninf_t& condition) override;

    // The passive entry being inflicted: its condition, duration modifier,
    // two further words and the rates of side index 0, 1 and 2.
    struct copy_t {
        uint32_t condition = 0;
        int32_t modifier = 0;
        int32_t words[2] = {0, 0};
        std::array<float, 3> rates{};
    } inflicted;

private:
    void take(const info::passiveinf_t& row);
};

// Kind 47.
class greed_t : public base_add_condition_t {
public:
    using base_add_condition_t::base_add_condition_t;
    bool apply(act::subject_t& subject, actor_state_t& target) override;
};

// Kind 60.
class bad_condition_t : public base_add_condition_t, public has_global_after_compute_t {
public:
    using base_add_condition_t::base_add_condition_t;
    void after_compute(exec_locals_t& locals, int32_t stage) override;

private:
    void react(actor_state_t& state);
};

// Kind 64.
class hug_condition_t : public base_add_condition_t, public has_global_after_compute_t {
public:
    using base_add_condition_t::base_add_condition_t;
    void after_compute(exec_locals_t& locals, int32_t stage) override;
};

// Kind 61.
class copy_conditions_t : public action_t {
public:
    using action_t::action_t;
    bool apply(act::subject_t& subject, actor_state_t& target) override;
};

// Kind 6.
class balloon_t : public action_t {
public:
    using action_t::action_t;
    bool apply(act::subject_t& subject, actor_state_t& target) override;
};

// Kind 5.
class refresh_t : public action_t, public has_global_after_compute_t {
public:
    using action_t::action_t;
    bool apply(act::subject_t& subject, actor_state_t& target) override;
    void after_compute(exec_locals_t& locals, int32_t stage) override;
    // Removes the record's condition (every removable one for 0x80000000);
    // when something went: the updated byte, the common change report and,
    // with show, the unit's conditions shown. Answers whether something went.
    bool remove_conditions(actor_state_t& state, bool show);
};

// The target verdicts for the non-player skill choice (0 fitting, 2 avoid).
// Kind 5: 2 for a floor-wide record or an object-like target, else 0 when
// the target holds the record's condition.
int32_t refresh_target_verdict(const unit::unit_t& user, const unit::unit_t& target, const info::skillinf_t& record);
// Kind 61: 0 while a condition of the user copyable to the target is
// missing on it.
int32_t copy_conditions_target_verdict(const unit::unit_t& user, const unit::unit_t& target,
                                       const info::skillinf_t& record);

}  // namespace dunvel::battle::logic
