// A defeat during the command step and the reserved departures the step
// counts down once per turn.
//
// A defeat is presented only when its tally holds a change or a line: the
// speech and dead animation (make_speak_and_dead_anime) decide whether the
// unit fell; a fallen unit is revealed and then falls, without rewards
// (on_unit_fallen_in_step) or with the order set of the defeat listeners
// (on_unit_defeated).
//
// count_down_reserves walks "dung2"'s reserve map: an empty slot goes; every
// entry's countdown (its value) loses 2, or 1 while its unit is on the floor
// and passes its passive-28 test; at 0 or less a kind-2 entry removes the
// actors of its record's floor objects, a kind-3 entry brings its unit back,
// any other kind does nothing, and the entry goes. The due entries are
// collected first and fired afterwards, so a firing that changes the map
// cannot upset the walk.
//
// Main thread only.
#pragma once

#include "battle/orders/act_runner.h"

#include <memory>

namespace dunvel::battle {
class system_t;
}
namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

struct hp_tally_t;

void on_unit_fallen_in_step(unit::unit_t& unit, act::order_list_t& orders, const unit::unit_t* commander,
                            hp_tally_t& defeat);
void on_unit_defeated(unit::unit_t& unit, act::order_list_t& orders, const unit::unit_t* commander,
                      hp_tally_t& defeat);

// `actor` (may be empty) and `second` are handed to the firing routines.
void count_down_reserves(system_t& system, act::order_list_t& orders, const std::shared_ptr<unit::unit_t>& actor,
                         const std::shared_ptr<unit::unit_t>& second);

}  // namespace dunvel::battle::logic
