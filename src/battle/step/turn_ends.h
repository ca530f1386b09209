// The per-turn work between two commands: the player's upkeep when its turn
// starts (conditions, the floor's countdowns and trap spawner, DP, the HP
// tick, hunger, regeneration and drain) and the turn end of every valet and
// enemy after the commands of a turn (hide or show, conditions, the HP tick,
// a defeat, the enemy's sleep and rain). Each appends presentation orders to
// the caller's list; with a commander they are tied to that unit's command.
//
// Hunger, regeneration and drain start from a unit's second turn: the
// controller's turn_passed flag, false when the controller is made, gates
// them. Regeneration and drain gather in the unit's HP accumulator, which
// changes direction by starting from 0; hunger gathers in the system's
// hunger accumulator and costs one point of satiety at configuration 105.
// Every sum is taken in 64 bits and held inside the int range.
//
// Main thread only.
#pragma once

#include "battle/orders/act_runner.h"

#include <cstdint>

namespace dunvel::battle {
class system_t;
}
namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

// The sign rule: an amount against the accumulator's direction starts it
// from 0; the sum is held inside the int range.
int32_t add_to_accumulator(int32_t accumulator, int64_t amount);

// The player's turn begins: the command serial steps, every controller is
// reset and the player's upkeep runs unless its rest phase skips it.
act::order_list_t player_turn_start(system_t& system);
void player_upkeep(unit::unit_t& player, act::order_list_t& orders, const unit::unit_t* commander);

// Regeneration (configurations 106 to 108, passive 92) and drain
// (configuration 101 times the multiplier) into the HP accumulator.
void add_hp_regen(unit::unit_t& unit, double max_hp);
void add_hp_drain(unit::unit_t& unit, double max_hp, int32_t multiplier);

// Folds the unit's passive-10 rows into the hunger rate and marks the visit.
void fold_hunger_passives(const unit::unit_t& unit, int64_t& rate, bool& found);

void valet_turn_end(unit::unit_t& valet, act::order_list_t& orders, const unit::unit_t* commander, int32_t n,
                    bool full);
void enemy_turn_end(unit::unit_t& enemy, act::order_list_t& orders, const unit::unit_t* commander, int32_t n);

}  // namespace dunvel::battle::logic
