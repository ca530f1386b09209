// Level, curse and hunger actions: level_t (kind 8) raises or lowers a
// unit's level by an amount chosen by the unit's side, curse_t (kind 9)
// curses or uncurses what a unit wears (or lifts the curse of one random
// worn piece), decurse_t (kind 79) lifts the curse of the actor's equipment
// of one type or of all of it, and reset_hunger_t (kind 83) restarts the
// party's count of steps towards the next fall of its satiety.
//
// Record bytes: level_t 32/36/40 the change for side index 0/1/2; curse_t
// 32 non-zero curse, 0 uncurse, 52 NaN every worn piece, else the chance of
// lifting one curse; decurse_t 32 the equipment type (0x80000000: all).
//
// Equipment is "worn by" a unit when its owner word is the unit's current
// record id; it is cursed when both the equipment bit and the curse bit
// (0x20) are set.
//
// Log lines (battle texts of group 2):
//      3 a level gained (<unit>)    4 a level lost (<unit>)
//     82 cursed (<unit>)           84 uncursed (<unit>)
//     83 one curse lifted (<item>) 145 nothing cursed to lift
//    146 the lift missed (<item>)
//
// Main thread only.
#pragma once

#include "battle/rules/rule_action.h"
#include "engine/string.h"

#include <cstdint>
#include <optional>

namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

// Kind 8.
class level_t : public action_t, public has_is_hit_t {
public:
    using action_t::action_t;
    bool is_hit(actor_state_t& target) override;
    bool apply(act::subject_t& subject, actor_state_t& target) override;
    // The record's change for the unit's side.
    int32_t delta_for(const unit::unit_t& unit) const;
};

// What a level change did: the log line (empty when none) and set_level's result kind.
struct level_step_t {
    string_t line;
    int32_t result = 0;
};
// Sets the level to max(1, level + delta); none when the level stayed. A
// gain adds the rise of the whole maximum hit points to the hit
// points; a loss leaves the hit points alone.
std::optional<level_step_t> change_level(unit::unit_t& unit, int32_t delta);

// Kind 9.
class curse_t : public action_t, public has_is_hit_t {
public:
    using action_t::action_t;
    bool is_hit(actor_state_t& target) override;
    bool apply(act::subject_t& subject, actor_state_t& target) override;

private:
    bool apply_all(act::subject_t& subject, actor_state_t& target);
    bool apply_one(act::subject_t& subject, actor_state_t& target);
};

// 0 hit, 1 missed: curse_resists (battle/rules/hit_tests.h) on the action's
// own record and answer cache. Missed: a down or object-like target, a curse
// on a holder of passive 107, the one-piece mode while nobody wears a cursed
// piece. Otherwise the cached verdict; else the "all" mode hits and the
// one-piece mode draws its chance.
int32_t curse_verdict(action_t& action, has_is_hit_t& cache, actor_state_t& target);

// The NPC skill choice's test of kind 9 (the user is not asked): 0 usable,
// 2 not. Any unit but the player or a valet: 0; a valet: 2; the player: 0
// for an uncurse, else 0 while it wears a piece that is not cursed.
int32_t curse_usable(const unit::unit_t& user, const unit::unit_t& unit, const info::skillinf_t& record);

// Kind 79.
class decurse_t : public action_t, public has_global_before_compute_t {
public:
    using action_t::action_t;
    bool before_compute(exec_locals_t& locals) override;
};

// Kind 83.
class reset_hunger_t : public action_t, public has_global_before_compute_t {
public:
    using action_t::action_t;
    bool before_compute(exec_locals_t& locals) override;
};

}  // namespace dunvel::battle::logic
