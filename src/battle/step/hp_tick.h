// A unit's conditions and HP over one turn boundary: the conditions advance
// and their changes are presented; the HP changes of conditions, passives,
// a hugging partner and hazard objects are added into the turn's tally
// with one log line per kind of change; applying the tally sets the HP
// once, shows one pop-up per line and presents a death.
//
// HP tick keys: a condition id, or -3 (rows that apply while the unit
// touches a floor object; the largest heal and the largest damage of those
// rows count, not their sum), -2 (rows keyed so by the data), -4 and -5
// (hazard objects of kinds 1015 and 1016). Lines are made in this order:
// the -2 damage, the heals (other keys 16, 0x24000001 159, 0x24000004 133,
// -3 without text), then the damages (other keys 14, 0x24000001 15,
// 0x24000007 151, -4 161, -5 279).
//
// With a commander every line is the pair of the unit and the commander;
// without one it is the unit's own, carrying the current command serial.
//
// Main thread only.
#pragma once

#include "battle/orders/act_runner.h"
#include "battle/step/hp_tally.h"

#include <cstdint>
#include <map>
#include <memory>

namespace dunvel::battle::unit {
class lower_t;
class unit_t;
}

namespace dunvel::battle::logic {

inline constexpr uint32_t kTickConditions = 1;  // conditions and passives
inline constexpr uint32_t kTickHazards = 2;     // hazard objects under the unit
inline constexpr uint32_t kTickAll = kTickConditions | kTickHazards;

// Passive 135's conditions put back when missing, the conditions advanced
// (unless `no_advance`), an NPC's memory lists moved on, and the changes
// presented; the player's removed conditions leave its valets too.
void advance_conditions_orders(unit::unit_t& unit, act::order_list_t& orders, const unit::unit_t* commander,
                               bool no_advance);

// Fills the tally for the modes; `skip` does nothing. The int is not read.
void turn_hp_tick(unit::unit_t& unit, act::order_list_t& orders, const unit::unit_t* commander, hp_tally_t& tally,
                  int32_t unused, uint32_t modes, bool skip);

// A heal of `amount` (nothing when not above 0): counted in the tally and,
// with a message, logged once per variant of the message until a variant is
// empty.
void push_heal_lines(hp_tally_t& tally, unit::unit_t& unit, act::order_list_t& orders, const unit::unit_t* commander,
                     int32_t message, double amount);
// A damage of `amount` (nothing when not below 0) with its extra
// presentation, its cause and one log line.
void push_damage_lines(unit::unit_t& unit, act::order_list_t& orders, hp_tally_t& tally,
                       const unit::unit_t* commander, int32_t message, int32_t cause_kind, int32_t source_first,
                       int32_t source_second, double amount);

// The damage of one hazard object on the unit into `loss` (keys -4 and -5);
// true when it dealt damage (the visit then stops).
bool floor_hazard_damage(unit::unit_t& unit, std::map<int32_t, double>& loss, const unit::lower_t& object);

// Applies the tally; true when the unit died (it then left the unit map).
bool make_speak_and_dead_anime(act::order_list_t& orders, unit::unit_t& unit, hp_tally_t& tally,
                               const unit::unit_t* commander);

// Whether the centre of the unit's area projects inside the 3D view's
// viewport; without a captured view it is off screen.
[[nodiscard]] bool unit_centre_on_screen(const unit::unit_t& unit);

}  // namespace dunvel::battle::logic
