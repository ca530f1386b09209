// The recovery and gauge actions: kind 3 restores a value of a hit target
// (hit points, MP, satiety or the deviltry gauge), kind 58 changes the
// player's satiety after an execution that dealt damage, kind 26 lowers the
// satiety of a hit target. All of them write through the rule-parameter
// writer and record the change on the target's subject (battle/rules/
// rule_helpers.h), from which the presentation shows numbers and reactions.
//
// Kind 3 (record bytes: 36 the changed number T, 40 the source number S, 27
// meaning T's maximum; reals at 52, 56, 60 the factor a, offset b, scale c):
//   amount = (a * S + b) * c, passive 115 adding to it, at least 1 (a NaN
//   amount counts as 1); a full restore adds T's maximum and leaves the
//   clamp to the unit. A heal-blocked target's hit points take the amount
//   times the passive-45 factor (when that is not 0), truncated, as a plain
//   amount. The new value is never below 0 (nor below the amount of a full
//   restore).
// Kind 26 (byte 32 the number N, 12 or 25; real 52 the amount): subtracts
//   the amount, unclamped; passives 68 (reactions) and 142 (other uses)
//   shield the satiety's owner, and the difficulty's flag 0x20 the player.
//
// Main thread only.
#pragma once

#include "battle/rules/rule_action.h"

#include <cstdint>

namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

class has_param_block_t {
public:
    explicit has_param_block_t(const info::skillinf_t& record) : params(record ? record.data() + 32 : nullptr) {}
    // The record's parameter block (record + 32); null for a null record.
    const uint8_t* params;
};

// Kind 3.
class repair_t : public action_t, public has_param_block_t {
public:
    repair_t(act::action_t* act, actor_state_t* actor, shared_ids_t* shared_ids, const use_t* use,
             info::skillinf_t record, info::skillinf_t common)
        : action_t(act, actor, shared_ids, use, record, common), has_param_block_t(record) {}
    bool apply(act::subject_t& subject, actor_state_t& target) override;
};

// Kind 58.
class add_tp_t : public action_t, public has_global_after_compute_t {
public:
    using action_t::action_t;
    void after_compute(exec_locals_t& locals, int32_t stage) override;
};

// Kind 26.
class down_mtg_t : public action_t, public has_param_block_t {
public:
    down_mtg_t(act::action_t* act, actor_state_t* actor, shared_ids_t* shared_ids, const use_t* use,
               info::skillinf_t record, info::skillinf_t common)
        : action_t(act, actor, shared_ids, use, record, common), has_param_block_t(record) {}
    bool apply(act::subject_t& subject, actor_state_t& target) override;
};

// Whether the target's passive-45 entries keep the record from healing it:
// the first entry whose skill flags (word 16 for a user of the target's
// side, word 20 otherwise) refuse the record blocks.
[[nodiscard]] bool heal_blocked(const info::skillinf_t& record, const unit::unit_t& user, const unit::unit_t& target);

// Kind 3's target verdict for the non-player skill choice: 0 a target worth
// healing, 2 one to leave. The ratio of the value the record restores
// (byte 36: 10 the user's, 23 the target's hit points, 11/24 MP, 12/25
// satiety) at most configuration 34 (0.9) gives the chance
// lo + (hi - lo) * (1 - ratio)^e (configuration 36, 37, 35: 0, 1, 1.5),
// rolled on the user's controller generator.
int32_t repair_target_verdict(const unit::unit_t& user, const unit::unit_t& target, const info::skillinf_t& record);

}  // namespace dunvel::battle::logic
