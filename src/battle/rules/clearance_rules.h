// The floor clearance that follows the fall of the floor's last enemy with
// the reserve bit (bit value 2 of the enemy byte). While such an enemy still
// lives only the reservations of the fallen ones are released; once none
// lives, every reservation is released, the floor objects of kind 4 go, a
// running rain ends and every enemy of the floor is defeated and hidden,
// dropping what it carries.
//
// Two forms:
//   floor_clearance           inside a command: everything is recorded in the
//                             command's act action; each enemy's defeat goes
//                             through the caller's defeat callback.
//   make_dead_to_hide_orders  at a turn end, when a reserve-bit unit died of
//                             its HP tick: stand-alone orders appended to the
//                             step's order list; the enemies leave the unit map
//                             without rewards.
//
// Every order made here is stamped with lane flag 0, sub flag 1 and armed
// byte 1. Without a commander an order is the unit's own (actor the unit, no
// targets); with a commander K it is a pair order (actor 0, targets {unit,
// K}). Enemies are visited in ascending id order; each reservation is
// released once and leaves the dungeon's second record as it is released.
//
// Promises: an empty defeat callback defeats nothing (one log line) and
// nothing is thrown out of a command; a floor without enemies still has its
// reservations released, its kind-4 objects removed and its rain ended.
//
// Main thread only.
#pragma once

#include "battle/orders/act_records.h"
#include "battle/orders/act_runner.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>

namespace dunvel::battle {
class system_t;
}
namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

// The defeat of one enemy inside a command: (act action, the enemy's
// subject in it, its HP amount, its HP kind, the acting unit, the enemy, the
// reaction flag (false here), an out holder the clearance lets go of).
using defeat_callback_t =
    std::function<void(act::action_t& act, act::subject_t& record, int32_t& amount, int32_t& kind,
                       const std::shared_ptr<unit::unit_t>& actor, const std::shared_ptr<unit::unit_t>& enemy,
                       bool reaction, std::shared_ptr<void>& out)>;

// The HP amount that reports a unit as removed (kind 6).
inline constexpr int32_t kRemovedAmount = INT32_MIN;

// The executor's defeat of an enemy the clearance takes: the subject falls,
// the enemy leaves the unit map and is defeated with the rewards of a
// command by `actor` (the in-action listener set).
void defeat_in_command(act::action_t& act, act::subject_t& record, int32_t& amount, int32_t& kind,
                       const std::shared_ptr<unit::unit_t>& actor, const std::shared_ptr<unit::unit_t>& enemy,
                       bool reaction, std::shared_ptr<void>& out);

// Inside a command; `fallen` holds the ids of the reserve-bit units the
// command defeated.
void floor_clearance(act::action_t& act, const std::shared_ptr<unit::unit_t>& actor,
                     const std::unordered_set<int32_t>& fallen, const defeat_callback_t& defeat);

// At a turn end: `unit` is the reserve-bit unit that died (already off the
// unit map); `commander` may be null; `delay` goes into every fall order.
void make_dead_to_hide_orders(act::order_list_t& orders, unit::unit_t& unit, const unit::unit_t* commander,
                              double delay);

// Ends a running rain as an order: nothing without one; else the rain record
// goes, the floor's conditions and auras are shown again and a rain order
// {1, off} follows (wait mode 0).
void make_show_rain(system_t& system, act::order_list_t& orders, const unit::unit_t* commander,
                    const unit::unit_t& unit);

}  // namespace dunvel::battle::logic
