// The presentation side of units a rule put on the floor while it ran (the
// bombs a unit throws, the enemies a summon brings): each newcomer's
// controller learns it entered this turn, and unless the caller says
// otherwise it also counts as having acted, passed and moved already, so it
// waits for the next turn. The newcomers join the units the command
// affected, for the step to let them react after the command.
//
// The actor of such a unit is placed by battle::system_t::add_enemy with a
// completion object; it fades in once the caller's presentation lets that
// object go (the toss of a thrown unit does so when the unit lands).
//
// Main thread only.
#pragma once

#include "battle/rules/rule_action.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace dunvel::battle::act {
class action_t;
}
namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

// The base of the actions that call units onto the floor.
class base_call_t : public action_t {
public:
    using action_t::action_t;
};

// False for an empty list, else true. `entry_kind`, `flag` and `wait` (the
// reference the appearance waits on) describe the appearance order that the
// screen's markers will take; the fade-in above stands in for that order
// and reads none of them.
bool present_new_units(act::action_t* act, const std::vector<std::shared_ptr<unit::unit_t>>& units,
                       bool skip_start_flags, int32_t entry_kind, bool flag, const std::shared_ptr<void>& wait);

}  // namespace dunvel::battle::logic
