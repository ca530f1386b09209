// Vital, hand-over and ensuite actions: append_vital_t (kind 80) moves two
// values of the player that last for the dungeon visit (the bonus to its
// maximum hit points and the modifier of its satiety cap), ensuite_t (kind
// 86) queues a follow-up skill for the acting unit, and handover_t (kind 84)
// schedules a skill in the floor's delayed-skill heap.
//
// Record bytes: append_vital_t 52 (real) the bonus change, NaN or a
// magnitude that truncates to 0 changes nothing; 32 the satiety change, 0
// or 0x80000000 changes nothing. ensuite_t 32 the skill; handover_t 32 the
// skill and 36 its delay key. A skill id without a record queues nothing.
//
// The bonus stays within ±99999.0 and the modifier within ±99999. The
// player's hit points are clamped to its maximum before the bonus moves, so
// a lowered maximum never leaves more hit points than it allows.
//
// The heap keeps the smallest key on top (std::push_heap with a
// greater-than order on the signed key); entries of equal keys come out in
// no promised order.
//
// Log lines (battle texts of group 2, <num> the magnitude):
//    252 bonus raised   253 bonus lowered   254 satiety raised   255 satiety lowered
//
// Main thread only.
#pragma once

#include "battle/rules/rule_action.h"

#include <cstdint>

namespace dunvel::battle::logic {

inline constexpr double kVitalBonusLimit = 99999.0;
inline constexpr int32_t kSatietyModifierLimit = 99999;

// Kind 80.
class append_vital_t : public action_t, public has_is_hit_t {
public:
    using action_t::action_t;
    bool is_hit(actor_state_t& target) override;
    bool apply(act::subject_t& subject, actor_state_t& target) override;
};

// Kind 86.
class ensuite_t : public action_t, public has_global_after_compute_t {
public:
    using action_t::action_t;
    void after_compute(exec_locals_t& locals, int32_t stage) override;
};

// Kind 84.
class handover_t : public action_t, public has_global_after_compute_t {
public:
    using action_t::action_t;
    void after_compute(exec_locals_t& locals, int32_t stage) override;
};

}  // namespace dunvel::battle::logic
