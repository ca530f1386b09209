// The command functions the battle main object hands to the command step
// for a plain step and for standing still. Both set the unit's controller
// command (0x10000081 moving, 0x10000082 standing) with no skill and a clear
// command flag, and answer false: the step presents no act action for them.
//
//   stand_still_command  appends a still order for the unit, facing the
//                        captured direction
//   move_command         runs one movement step in the captured direction
//                        when it is 8 or less (8: in place)
//
// Both read the direction through a reference to the caller's variable.
// Main thread only.
#pragma once

#include "battle/step/command_step.h"

#include <cstdint>
#include <memory>

namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle {

struct stand_still_command {
    unit::unit_t* unit;
    const int32_t* direction;
    bool operator()(act::order_list_t& orders, std::shared_ptr<act::action_t>& act, logic::FLICK_WEAPON& flick) const;
};

struct move_command {
    unit::unit_t* unit;
    const int32_t* direction;
    bool operator()(act::order_list_t& orders, std::shared_ptr<act::action_t>& act, logic::FLICK_WEAPON& flick) const;
};

}  // namespace dunvel::battle
