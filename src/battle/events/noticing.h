// What the player notices of the floor, and the orders that show it.
//
// Noticing: a walk decides, object by object (the floor's units other than
// the player, then its traps and items), whether the object is in sight and
// whether the viewer knows of it, and enters the verdict into a visibility
// record (scoped_t). An object that leaves sight gets a hide token, kept in
// the player controller's scope tracker, and is listed in `hidden`; one that
// comes back hands its token over to `shown`, to be released once the
// presentation reaches it. So a walk that changes nothing adds nothing to
// either list, however often it runs.
//
// Exclamations (while the BtlExclamation setting is on): an enemy that comes
// back into sight after it was seen to leave it is exclaimed once, unless it
// is mutated (condition 0x24000019) or already alerted. The unseen ids live
// in the scope tracker; the exclaimed set and the exclamation token are the
// battle main object's (it pops the marks when the token expires).
//
// Orders: the builders turn a filled record into hide, discard, blind and
// marker orders of an order list, or the matching suborders of an act
// action, and leave the record's known set empty.
//
// Main thread only.
#pragma once

#include "battle/orders/act_runner.h"
#include "battle/orders/act_values.h"

#include <cstdint>
#include <set>
#include <vector>

namespace dunvel::battle {
class system_t;
}
namespace dunvel::battle::act {
class action_t;
}
namespace dunvel::battle::unit {
class object_t;
class unit_t;
}  // namespace dunvel::battle::unit

namespace dunvel::battle::logic {

// The BtlExclamation setting as the program reads it from the settings
// store; without a source the setting counts as on (its default). A scope
// tracker asks once and keeps the answer for its battle.
using exclamation_setting_fn = bool (*)();
exclamation_setting_fn set_exclamation_setting(exclamation_setting_fn fn);
[[nodiscard]] bool exclamation_on(scope_tracker_t* tracker);

// The dungeon's reveal flag (bit 1 of its marker byte): enemies are noticed
// without sight. The walks' mode is 2 while it is set, else 1.
[[nodiscard]] bool reveal_flag_set();
[[nodiscard]] int32_t notice_mode();

// Mode 1 never; other modes than 2 only for a record whose fourth word is 1
// while the reveal flag is set; then an enemy that does not hold passive 85.
[[nodiscard]] bool always_noticed(const unit::object_t& object, int32_t mode);

// Every unit and floor object, for a viewer in `room` (-1: none, and nothing
// is in sight or known). `only_ids` is taken over and emptied.
void notice_all_objects(scoped_t& record, system_t& system, const unit::unit_t& viewer, int32_t range,
                        std::set<int32_t>&& only_ids, int32_t room);
// Every unit and floor object, by the viewer's surroundings alone.
void notice_all_objects_b(scoped_t& record, system_t& system, const unit::unit_t& viewer, int32_t range);
// One object, by the viewer's surroundings.
void notice_object(scoped_t& record, const unit::unit_t& viewer, int32_t range, unit::object_t& object, int32_t mode);
void record_notice(scoped_t& record, unit::object_t& object, bool visible, bool known);

// The orders of a filled record, the unit's own (in_lane 0: beside the
// main flow; else in its lane). `blind` is the new blind state: 0 none,
// 1 blind, 2 seeing.
void visibility_orders(act::order_list_t& orders, scoped_t& record, uint32_t unit, uint8_t in_lane, int32_t blind,
                       bool force);
// The NPC form: the tracker's blind state cleared without an order.
void visibility_orders_b(act::order_list_t& orders, scoped_t& record, uint32_t unit, uint8_t in_lane);
// The same as visibility_orders, every order naming the ids as targets.
void visibility_orders_for(act::order_list_t& orders, scoped_t& record, const std::vector<uint32_t>& ids,
                           uint8_t in_lane, int32_t blind, bool force);
// The suborders of a filled record, pushed into the act action.
void visibility_suborders(act::action_t& action, scoped_t& record, uint8_t hide_flag, int32_t blind, bool force);

}  // namespace dunvel::battle::logic
