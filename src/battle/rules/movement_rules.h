// The actions that move their user straight ahead, each acting once per
// execution in its global before-hook: walk_t (kind 51) plans a walk of
// several cells through the party, which the command code then carries
// out; dash_t (kind 20) dashes the user at once, forward or back, and the
// valets step aside.
//
// Record bytes:
//   walk_t  32 the number of cells
//   dash_t  32 the number of cells, negative: backwards (the user keeps its
//           facing); 36 non-zero: a dash presentation of the user
//
// A user that holds another unit in a grab and is not held itself may do
// neither (text 223).
//
// The walk compares two ways: a free run over free cells (backing off the
// cells valets stand on) and a test walk that swaps places with the valets
// in its way; the plan takes the test walk when it goes further, with the
// cells it pushed the valets to. Every unit is put back where it stood:
// the walk itself is the command code's.
//
// Main thread only.
#pragma once

#include "battle/rules/rule_action.h"

namespace dunvel::battle::logic {

// Kind 51.
class walk_t : public action_t, public has_global_before_compute_t {
public:
    using action_t::action_t;
    bool before_compute(exec_locals_t& locals) override;
};

// Kind 20.
class dash_t : public action_t, public has_global_before_compute_t {
public:
    using action_t::action_t;
    bool before_compute(exec_locals_t& locals) override;
};

// Whether the action's user holds another unit while nobody holds it; then
// the refusal (text 223) is logged.
bool refuse_grabbing_user(action_t& action);

}  // namespace dunvel::battle::logic
