// Enemies onto the floor: the pick of a race from the floor's sixteen race
// columns, the one routine that makes every enemy (system_t::add_enemy), the
// random spawns of play time with their cap, the floor set-up's batch of
// initial enemies with its mutants and sleepers, and the script calls that
// reach them.
//
// add_enemy (record, cell, direction, level mode, level, ally, mutant, no
// actor, completion, fade flag, shown record):
//   - a mutant of a kind with a mutant form becomes that form (its first
//     passive of kind 49 naming a record);
//   - the level is the given one or the floor's (0x80000000), plus the first
//     difficulty band at or above the floor's level in level mode 1 (the
//     party-side bands for an ally), plus configuration 113 for a mutant;
//     the sum is kept within +-0x7FFFFFFF;
//   - the enemy byte is 0x01, 0x02 (ally), 0x0C (mutant) or 0x0E (both);
//   - the unit's seeds are the system's seed words, each rotated by an
//     amount the cell gives, so that one floor always gives one enemy on
//     one cell the same seeds.
//
// Promises:
//   - Nothing throws or logs: a failure is an empty result, a shorter list,
//     false or 0.
//   - The same floor, seed and calls give the same enemies, levels, cells
//     and seeds.
//   - A race draw advances the distributer's engine by one step and nothing
//     else; the cell choice draws from the placement generators only.
//
// Main thread only.
#pragma once

#include "battle/floor/stratum_geometry.h"
#include "battle/system/system_services.h"

#include <array>
#include <cstdint>
#include <memory>

namespace dunvel::battle::unit {
class unit_t;
class enemy_unit_t;
}

namespace dunvel::battle {

class system_t;

// The level an enemy is given (see above): the sum in 64 bits, clamped.
int32_t enemy_level(int64_t level, int32_t bonus, bool mutant, int32_t mutant_bonus);

// The seed words of a unit made on cell (x, y).
std::array<uint32_t, 4> cell_seed_words(const std::array<uint32_t, 4>& words, int32_t x, int32_t y);

// The initial mutant chance 1 / r^(m + 1): r runs from configuration 118
// (default 12) at floor level 116 (1) to 119 (6) at level 117 (55), held
// within its two ends; m is the run's mutant counter.
double initial_mutant_chance(int32_t floor_level, uint32_t mutant_counter);

// The number of attempts of a batch of `count` initial enemies: 5 + 1.5 count.
int64_t initial_attempts(int32_t count);

// Pushes the footer gauge of the enemy onto the chain; nothing when either is empty.
void update_enemy_gauge(const std::shared_ptr<unit::enemy_unit_t>& enemy, const order_chain_t& chain);

// The script calls, on the running battle system; each answers 0 or false
// when none runs.
// _BTL_AddInitialEnemy (mode, count) and _BTL_AddInitialRescueEnemy.
bool add_initial_enemy_script(int32_t mode, int32_t count);
bool add_initial_rescue_enemy_script();
// _BTL_AddAnyUnit, with script coordinates (2 cells off the grid's).
int32_t add_any_unit_script(int32_t record_id, int32_t x, int32_t y, int32_t dir, int32_t level, int32_t flags);
// BTL_ReserveMutant.
bool reserve_mutant();

}  // namespace dunvel::battle
