// Small makers of stand-alone presentation orders that the turn ends, the
// NPC reactions and the condition listeners share: HP changes and HP
// pop-ups, sounds with voices, footers, the marker update with its log
// line, removed floor objects with their log lines, condition displays, log
// lines of an action and the player's view scope.
//
// Pair rule: without an other unit the order is the unit's own (its id as
// actor, played beside the main flow); with one it names both units as
// targets and waits for both in the main container.
//
// Main thread only.
#pragma once

#include "battle/orders/act_orders.h"
#include "engine/string.h"
#include "battle/system/unit_map.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace dunvel::battle {
class system_t;
}
namespace dunvel::battle::act {
class action_t;
struct scope_so;
}
namespace dunvel::battle::unit {
class lower_t;
class object_t;
class unit_t;
}

namespace dunvel::battle::logic {

// The message a marker flag change reports: 73 when bit 3 went from set to
// clear, else 71 when bit 1 did, else none (the sink is not called).
void marker_flag_message(uint32_t old_flags, uint32_t new_flags, const std::function<void(const string_t&)>& sink);
// The log line of the flag change (when there is one), then the marker update.
void make_upd_marker_with_log(act::order_list_t& orders, const unit::unit_t& unit, uint32_t old_flags,
                              uint32_t new_flags, int32_t value, const unit::unit_t* other);
// A footer naming `value` (a unit or object id) with the text.
std::shared_ptr<act::footer_t> make_footer(const unit::unit_t* other, const unit::unit_t& unit, uint32_t value,
                                           const string_t& text);
// A sound at `subject` (its id) with the voices moved in.
std::shared_ptr<act::se_speak_t> make_se_speak(const unit::unit_t* other, const unit::unit_t& unit,
                                               const unit::object_t& subject, std::vector<sound::voice_request_t>&& ids,
                                               const char* name);
// The unit's HP gauge change: the record, the unit's area, its party bits,
// whether a pop-up follows and the delay.
std::shared_ptr<act::change_hp_t> make_change_hp(const unit::unit_t* other, const unit::unit_t& unit,
                                                 const act::hp_record_t& gauge, bool flag, double value);
// One HP pop-up of `amount` over the unit's area; `flag` marks damage; it
// starts `value` seconds in.
std::shared_ptr<act::pop_hp_t> make_pop_hp(const unit::unit_t* other, const unit::unit_t& unit, double amount,
                                           bool flag, double value);

// For each floor object (null entries skipped): its actor removed, then the
// log line naming it (battle text 21).
void make_del_unit_actor_with_log(act::order_list_t& orders, const unit::unit_t& unit,
                                  const std::vector<std::shared_ptr<unit::lower_t>>& objects,
                                  const unit::unit_t* other);
// The unit's conditions and passives shown on its actor.
void make_unit_condition_order(act::order_list_t& orders, const unit::unit_t& unit, const unit::unit_t* other);
std::shared_ptr<act::actor_condition_t> make_actor_condition(const unit::unit_t* other, uint32_t unit_id,
                                                             std::vector<int32_t>&& ids,
                                                             std::vector<int32_t>&& passives);
// The same as a suborder of the act action; mode 2 shows it at the end of the motion.
void apply_condition_changes(act::action_t& action, const unit::unit_t& unit, int32_t mode);
// A free log line with the command serial current now.
std::unique_ptr<act::log_t> make_act_log(const string_t& text);
// The player's view scope: `value` the sight value, the token watched weakly.
std::unique_ptr<act::scope_t> make_scope(const unit::unit_t& unit, int32_t value, const std::shared_ptr<void>& token,
                                         bool flag);
// lane false: beside the main flow with flag 0; true: the make_scope form.
void push_scope(act::order_list_t& orders, const unit::unit_t& unit, int32_t value,
                const std::shared_ptr<void>& token, bool lane);
std::unique_ptr<act::scope_so> make_scope_so(int32_t value, const std::shared_ptr<void>& token, bool flag);
// Releases the shared appended-conditions cache, then shows every unit's
// conditions afresh (caches invalidated), in unit id order.
void refresh_all_conditions(unit_map_t& units, act::order_list_t& orders);

// A unit's condition ids, sorted without duplicates, as the orders carry them.
std::vector<int32_t> condition_ids_of(const unit::unit_t& unit);

}  // namespace dunvel::battle::logic
