// The condition pipeline all condition-adding rules share, and the condition
// action (kind 4).
//
// Conditions are timed states of a unit (sleep, poison, the grab and many
// more) named by ids 0x24xxxxxx and described by the condition table. The
// pipeline answers whether a unit can receive a condition at all, rolls the
// rate and the resistance, works out the duration, records the condition
// with the unit, carries out what its arrival does (removing others, the
// grab link, the random turn of confusion) and reports the change to the
// presentation.
//
// Random draws come from the dungeon record's generators: the chance pair
// (one for units whose enemy byte is 0, one for the others), durations,
// directions and the passive-137 chance. Verdicts are cached per unit for
// the life of one action: a unit asked again, about whatever condition,
// gets its first answer.
//
// Durations are turn counts; 0x7FFFFFFF means unlimited and stays unlimited
// whatever modifier, bonus or doubling applies.
//
// Main thread only.
#pragma once

#include "battle/orders/act_records.h"
#include "battle/rules/rule_action.h"
#include "battle/rules/rule_state.h"
#include "data/skill_tables.h"
#include "engine/string.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

inline constexpr int32_t kUnlimitedTurns = INT32_MAX;
inline constexpr int32_t kTableDuration = INT32_MIN;  // 0x80000000: read the condition table

// The sum of the unit's rows of a passive kind (their reals at byte 32),
// skipping a row whose word at byte 20 names a condition the unit holds or
// whose word at byte 16 names one it does not hold (0: no test).
double passive_value(const unit::unit_t& unit, int32_t kind);

[[nodiscard]] bool can_receive_condition(const action_t& action, const actor_state_t& target,
                                         const info::conditioninf_t& condition);
// The memo is the hit-test cache of the calling action, keyed by unit id.
[[nodiscard]] bool cached_condition_verdict(base_add_condition_t& action, std::map<uint32_t, int32_t>& memo,
                                            actor_state_t& target, const info::conditioninf_t& condition, bool forced);
// 0 no block, 1 the target blocks added effects, 2 it blocks them by chance
// (passive 137); cached in the action's memo.
int32_t blocks_added_effects(action_t& action, const actor_state_t& target);

struct put_result_t {
    int32_t hug_dir = -1;
    std::vector<uint32_t> ids_before;
    bool added = false;
};
put_result_t put_condition(unit::unit_t& target, unit::unit_t& source, const info::conditioninf_t& condition,
                           int32_t strength, int32_t duration, int32_t modifier);
// The duration put_condition records, without recording it: the table
// duration (when asked for), modifier, bonus and doubling applied.
int32_t condition_duration(const unit::unit_t& target, const unit::unit_t& source,
                           const info::conditioninf_t& condition, int32_t strength, int32_t duration,
                           int32_t modifier);

struct add_result_t {
    uint8_t done = 1;
    uint8_t added = 0;
};
add_result_t add_condition(action_t& action, act::subject_t& subject, actor_state_t& target,
                           const info::conditioninf_t& condition, int32_t strength, int32_t duration, int32_t modifier,
                           bool report, const string_t& first_line, const string_t& second_line);
bool add_condition_default(action_t& action, act::subject_t& subject, actor_state_t& target,
                           const info::conditioninf_t& condition, int32_t duration, int32_t modifier, bool report);
void report_condition_change(act::action_t& act, act::subject_t& subject, actor_state_t& target,
                             const info::conditioninf_t& condition, const std::vector<uint32_t>& ids_before,
                             bool report);

struct unit_text_t {
    string_t text;
    int32_t tag = 0;
};
unit_text_t log_unit_text(const unit::unit_t& unit, uint32_t condition_id, bool report, bool present,
                          bool was_present);

// The common report of a change of a unit's conditions. The presentation
// layer registers its handler; without one nothing is reported.
struct conditions_change_t {
    act::action_t* act = nullptr;
    unit::unit_t* unit = nullptr;
    std::vector<uint32_t> before;
    std::vector<uint32_t> current;
    std::vector<uint32_t> changed;
    bool flag = false;
    int32_t argument = 0;
};
// The handler of every change the rules report; by default the condition
// listeners' (events/condition_listeners.h). None: the change goes unanswered.
using conditions_changed_fn = void (*)(const conditions_change_t& change);
conditions_changed_fn set_conditions_changed_handler(conditions_changed_fn handler);
void on_conditions_changed_default(const conditions_change_t& change);

// Kind 4: adds the condition its record names, or reflects it back.
class condition_t : public base_add_condition_t, public has_is_hit_t {
public:
    using base_add_condition_t::base_add_condition_t;

    bool is_hit(actor_state_t& target) override;
    bool apply(act::subject_t& subject, actor_state_t& target) override;
    int32_t rate_verdict(actor_state_t& target, const info::conditioninf_t& condition) override;

    // Adds the conditions to the receiver; with a block subject the block is
    // reported first. Answers whether any was added.
    bool add_condition_list(act::subject_t& subject, actor_state_t& receiver, actor_state_t& counterpart,
                            const std::vector<info::conditioninf_t>& conditions, act::subject_t* block_subject);
    // Marks the subject blocked; the first block of a unit in the execution is logged.
    void report_block(act::subject_t& subject, actor_state_t& target);
};

// The condition kind's target verdict for the non-player skill choice: 2
// for an object-like target, one that holds the condition, or one of the
// user's side that fully resists it; else 0.
int32_t condition_target_verdict(const unit::unit_t& user, const unit::unit_t& target,
                                 const info::skillinf_t& record);

}  // namespace dunvel::battle::logic
