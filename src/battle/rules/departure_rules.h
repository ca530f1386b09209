// Units and floor objects leaving the floor and coming back, as the rules
// share them: a departing valet or enemy loses its place in the unit map
// and its hit points and plays its defeat; a unit taken off the grid drops
// the grab condition; a returning unit is placed near its remembered cell
// (return_rules.h) and its move is shown at once; floor objects of one kind
// are removed with their actors.
//
// Grab condition 0x24000007 goes whenever a leaving or returning unit holds
// a grab link or is held by a live one; the delivered valet's condition
// 0x2400002b is dropped silently from a passive-134 holder that departs.
//
// Main thread only.
#pragma once

#include "battle/orders/act_runner.h"
#include "battle/rules/return_rules.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace dunvel::data {
template <int N> struct reserve_t;
}
namespace dunvel::battle {
class lower_index_t;
}
namespace dunvel::battle::act {
class action_t;
}
namespace dunvel::battle::unit {
class object_t;
}

namespace dunvel::battle::logic {

class actor_state_t;

// Erases condition 0x2400002b, unreported, from a unit holding passive 134.
void drop_delivery_condition(unit::unit_t& unit);

// The unit leaves: no hit points, out of the unit map, shown again with its
// grab partner, a log line (233 for a valet, 234 for an enemy), effect 31
// on its area, its defeat (an enemy's with the defeat listeners) and the
// darkness update. Always true, also for a unit the map does not hold.
bool valet_departs(act::order_list_t& orders, unit::unit_t& unit, system_t& system);
bool enemy_departs(act::order_list_t& orders, unit::unit_t& unit, system_t& system);
// Each unit of the list drops the grab condition (reported) and departs as a valet.
void units_depart(act::order_list_t& orders, const std::vector<std::shared_ptr<unit::unit_t>>& units,
                  system_t& system);

// Erases the grab condition of a unit a grab link touches and reports the
// change: into the act action, or into the order list for the actor.
void release_grab_reported(act::action_t& act, unit::unit_t& unit);
void release_grab_for_actor(act::order_list_t& orders, unit::unit_t& unit, const std::shared_ptr<unit::unit_t>& actor);

// Takes a unit of the floor off the grid; the act action's user record
// takes its facing and new area.
void send_off_grid(act::action_t& act, actor_state_t& target);

// The reserved unit and its return (none: not on the floor or down).
struct found_return_t {
    bool turned = false;
    bool placed = false;
    std::shared_ptr<unit::unit_t> unit;
};
found_return_t find_returning(const data::reserve_t<3>& entry, system_t& system,
                              const std::optional<unit::rect_t>& reference);
// The reserved unit returns towards the act action's user, whose record
// follows it.
void unit_leave_check(const data::reserve_t<3>& entry, act::action_t& act);
// The reserved unit returns, then the second unit (unless the same), each
// shown moving at once.
void unit_leave(const data::reserve_t<3>& entry, act::order_list_t& orders, system_t& system,
                const std::shared_ptr<unit::unit_t>& second, const std::shared_ptr<unit::unit_t>& actor);
// The immediate move of the unit to its cell and facing, in the actor's
// lane while the actor lives.
void push_imm_move(act::order_list_t& orders, const unit::unit_t& unit, const std::shared_ptr<unit::unit_t>& actor);

// Removes the floor objects of the record id: their ids, and whether any
// was removed (then the index's version moves on, never to 0).
struct removed_objects_t {
    std::vector<uint32_t> ids;
    bool found = false;
};
removed_objects_t remove_unit_helper(lower_index_t& lowers, int32_t record_id);
// The same for the source's record id, with an order deleting each actor.
void remove_unit_actor(const unit::object_t& source, act::order_list_t& orders, system_t& system,
                       const std::shared_ptr<unit::unit_t>& actor);
// The same for a record id.
void remove_unit_actor(int32_t record_id, act::order_list_t& orders, system_t& system,
                       const std::shared_ptr<unit::unit_t>& actor);

}  // namespace dunvel::battle::logic
