// The warp and oust actions. Kind 7 moves hit units to another place of the
// floor and lets the party follow its leader; kind 23 takes a hit target's
// transferable conditions over to the actor. Also here: the placement of a
// warped unit, the end of a unit's grab, and the two kinds' verdicts for the
// non-player skill choice. The warp solver that keeps a moved unit in step
// with its grab partner is warping_t (battle/exec/rule_executor.h).
//
// Warp destinations (record byte 36): 1 the floor's exit, 2 the traps of
// type 4, anything else a random room cell. Of several candidates the warp
// prefers those farther than 6, then 3 cells from the target; candidates it
// cannot stand on give way to the free cells of the rings 1 to 3 around
// them; without any it takes a random room cell away from the target's area
// grown by 3 cells, then away from the area itself, else it stays. A choice
// among several is (x >> 1) mod count, x the warp generator's next value.
// When a party unit is among the targets, the living party joins them, the
// current player first and the party chain after it, each following the
// one before (record byte 32: the log style, 2 or 3; byte 85 bit 1 keeps
// the style's lines quiet).
//
// Main thread only.
#pragma once

#include "battle/rules/rule_action.h"
#include "battle/floor/rule_utils.h"

#include <cstdint>

namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

// Kind 7.
class warp_t : public action_t, public has_global_before_compute_t {
public:
    using action_t::action_t;
    bool before_compute(exec_locals_t& locals) override;
    bool apply(act::subject_t& subject, actor_state_t& target) override;
};

// Kind 23.
class oust_t : public action_t, public has_is_hit_t {
public:
    using action_t::action_t;
    bool is_hit(actor_state_t& target) override;
    bool apply(act::subject_t& subject, actor_state_t& target) override;
};

// Puts the warped unit on the cell (its grab ended first; on its own cell a
// player only forgets its remembered room), records the area in the
// subject and the unit among the affected units, and hides an enemy's
// marker.
void place_warped_unit(action_t& action, act::subject_t& subject, actor_state_t& state, cell_t cell);

// Removes the unit's grab condition and reports the change; false for no unit.
bool end_hug_of(unit::unit_t* unit, act::action_t* act = nullptr);

// Whether oust_t would take something from the target: it is not
// object-like and holds a condition oust may take (byte 50 flag 0x40; not
// one valets cannot hold, flag 0x04, when the user is a valet).
[[nodiscard]] bool oust_takes_from(const unit::unit_t& user, const unit::unit_t& target);

// The verdicts for the non-player skill choice: 0 fitting, 2 avoid.
int32_t warp_target_verdict(const unit::unit_t& user, const unit::unit_t& target);
int32_t oust_target_verdict(const unit::unit_t& user, const unit::unit_t& target);

}  // namespace dunvel::battle::logic
