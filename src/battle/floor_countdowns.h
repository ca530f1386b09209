// The floor's timed states the player's upkeep counts down (a stopped world,
// a loss), and the end of the darkness. When a state ends its record goes,
// an order switches its presentation off and, for the counted states, a log
// line names the unit whose upkeep ended it. A count of 1 ends at the next
// upkeep; a state that is off is left alone.
//
// With a commander the orders are played as the commander's; without one
// they are free orders and the log line carries the current command serial.
//
// Main thread only.
#pragma once

#include "battle/act_runner.h"

namespace dunvel::battle {
class system_t;
}
namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

// Message 241 when the world starts again.
void tick_the_world(unit::unit_t& unit, act::order_list_t& orders, const unit::unit_t* commander);
// Message 197 when the loss ends.
void tick_loss(unit::unit_t& unit, act::order_list_t& orders, const unit::unit_t* commander);
// Ends the darkness unless a unit of the floor holds passive 131; the order
// is a sub order when `sub` is set. Whether it ended.
bool make_show_dark(system_t& system, act::order_list_t& orders, const unit::unit_t* commander, bool sub);

}  // namespace dunvel::battle::logic
