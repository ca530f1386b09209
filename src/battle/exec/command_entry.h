// The player's commands and item uses enter the rules here: number the
// command, prepare the use and hand it to the action executor. Also the
// per-command bookkeeping of the battle-run record ("dung2"): its two
// command counters (its first and second counter fields, stepped together),
// its busy byte (its flag byte) and the ids gathered during a command (kept
// beside the saved fields, never saved).
//
// Main thread only.
#pragma once

#include "battle/exec/rule_executor.h"

#include <cstdint>
#include <memory>

namespace dunvel::data {
struct dungeon2_data_t;
}
namespace dunvel::battle {
class party_t;
class system_t;
}
namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

int32_t command_counter_a(const data::dungeon2_data_t& record);
int32_t command_counter_b(const data::dungeon2_data_t& record);

// Steps both counters (wrapping), clears the busy byte and empties the id
// set of the record; empties the unit's own id set when a player unit is given.
void clear_command_data(data::dungeon2_data_t& record, unit::unit_t* unit);

// The clearing above for the system's current player unit.
void reset_command_data(party_t& party);

// Runs a use of the unit as a player command: steps the serial, marks the
// use started, holds the meddling pair for a party unit's use with bit 4 of
// byte 84, and runs the executor inside the after-command sequence, forced,
// announced and charged (mode 3). Answers -1 when the unit's cell changed
// during the command, else 1 when the use went ahead and 0 when not.
int32_t execute_command(orders_t& orders, unit::unit_t& unit, use_t& use, const command_passives_t* passives,
                        std::unique_ptr<pending_result_t>* pending_out, bool turned);
// The same after clearing the per-command bookkeeping, with the passive
// flags worked out anew.
int32_t execute_command_fresh(orders_t& orders, unit::unit_t& unit, use_t& use,
                              std::unique_ptr<pending_result_t>* pending_out, bool turned);

// Uses the unit's equipped weapon as an item: the unit faces the other way
// for the use and turns back afterwards, also when the io object refuses the
// item (then false, the serial already stepped). Answers whether the use went
// ahead.
bool use_item_command(orders_t& orders, unit::unit_t& unit);

}  // namespace dunvel::battle::logic
