// The two standard listener sets of defeat_unit and the orders that show a
// unit falling.
//
//   outcome            in an action (suborders)      in the step (orders)
//   experience         line 20 (unit, amount)        the same as a log order
//   youriki            line 198 (race, amount)       the same as a log order
//   money              line 219 (enemy, amount)      the same as a log order
//   DP                 show_dp                       make_dp_orders, only
//                                                    with a current player
//   valet turn (a!=0)  show_valet_turn_t             change_valet_turn
//   level change       show_levelup                  make_levelup_orders
//   item dropped       the item's waits (0.1 s) and  the same waits and a
//                      a discard_object_t<7>         discard_t of the dropper
//   conditions         show_conditions               make_condition_orders
//   darkness           push_show_dark_so             make_show_dark
//
// Amounts of 0 make no line. The fall order (dead_to_hide_t) follows the
// step's set: with the unit as actor, played aside, when shown or for reason
// 6; without an actor otherwise.
//
// Main thread only.
#pragma once

#include "battle/events/defeat.h"
#include "battle/orders/act_runner.h"

#include <cstdint>
#include <memory>

namespace dunvel::battle {
class floor_items_t;
}
namespace dunvel::battle::act {
class action_t;
}
namespace dunvel::battle::unit {
class enemy_unit_t;
class unit_t;
}

namespace dunvel::battle::logic {

struct position_record_t;

// The in-action set; `position` places a valet's learned-skill effect.
void defeat_unit_default(act::action_t& act, const uint8_t* participation, unit::enemy_unit_t& enemy,
                         const uint8_t* defeating_flags, int32_t reason, const position_record_t* position);

// The order set, then the fall order. A unit that is no enemy has no rewards
// and only falls.
void make_dead_to_hide_with_listeners(act::order_list_t& orders, const uint8_t* participation, unit::unit_t& unit,
                                      int32_t reason, const std::shared_ptr<unit::unit_t>& other, int32_t fall_value,
                                      bool shown);

// A fall without rewards: a fallen valet is recorded, the fall order is
// appended (actor, aside), and passive 131 ends the darkness when it can.
void make_dead_to_hide(act::order_list_t& orders, unit::unit_t& unit, const std::shared_ptr<unit::unit_t>& other,
                       int32_t fall_value);

// The fall order of a unit in one of its two layouts.
std::shared_ptr<act::order_t> make_fall_order(const unit::unit_t& unit, int32_t fall_value, bool with_actor);

// The item drop of the in-action set (a discard suborder after the item's
// waits) and of the order set (a discard order of the dropper), for callers
// that drop items themselves.
using item_drop_fn = decltype(defeat_listeners_t::item_dropped);
item_drop_fn item_drop_into_action(act::action_t& act, floor_items_t& items);
item_drop_fn item_drop_into_orders(act::order_list_t& orders, floor_items_t& items);

// A valet holding passive 134 leaves its record in the run's fallen-valet
// slot (replacing the one there); every valet then falls.
void record_fallen_valet(unit::unit_t& valet);

}  // namespace dunvel::battle::logic
