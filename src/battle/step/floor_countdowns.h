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

#include "battle/orders/act_runner.h"

namespace dunvel::battle {
class system_t;
}
namespace dunvel::battle::unit {
class unit_t;
}
namespace dunvel::battle::act {
class action_t;
}

namespace dunvel::battle::logic {

// Message 241 when the world starts again.
void tick_the_world(unit::unit_t& unit, act::order_list_t& orders, const unit::unit_t* commander);
// Message 197 when the loss ends.
void tick_loss(unit::unit_t& unit, act::order_list_t& orders, const unit::unit_t* commander);
// Ends the darkness unless a unit of the floor holds passive 131; the order
// is a sub order when `sub` is set. Whether it ended.
bool make_show_dark(system_t& system, act::order_list_t& orders, const unit::unit_t* commander, bool sub);
// The same end of the darkness as a suborder of the act action.
bool push_show_dark_so(system_t& system, act::action_t& act);

// What the player's passive-14 rows add to a floor holding `traps` traps:
// each row tops the floor up by its count toward its cap (only the room
// left when the count does not fit; a count of 0 or less never adds); the
// shortest period of the rows (1 without rows).
struct trap_spawn_t {
    int32_t add = 0;
    int32_t period = 1;
};
trap_spawn_t plan_trap_spawn(const unit::unit_t& player, int32_t traps);
// The trap spawner of the player's passive 14: every period of player turns
// the floor is topped up with random traps; the first turn only schedules,
// and losing the passive cancels the schedule. The traps are placed by the
// turn hooks' add_random_traps.
void respawn_traps(unit::unit_t& player, act::order_list_t& orders, const unit::unit_t* commander);

}  // namespace dunvel::battle::logic
