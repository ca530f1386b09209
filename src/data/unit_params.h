// The numeric questions the battle rules and the camp ask of the database
// and the battle configuration: chance rolls over the dungeon record's
// 32-bit generators, a unit's four parameters at a level (with the level
// bonus some battle units receive), what equipped items add to them, item
// prices, the storage expansions, a weighted choice of configured ids and
// the record of the current difficulty.
//
// Prices and costs are computed in 64 bits and kept inside 32 bits.
#pragma once

#include "data/item_list.h"
#include "data/item_params.h"
#include "data/unit_table.h"
#include "engine/xorshift.h"
#include "data/floor_tables.h"

#include <array>
#include <cstdint>
#include <utility>

namespace dunvel::data {

// ---- Chance rolls -------------------------------------------------------------

// p >= 1 succeeds and p <= 0 or not a number fails, both without a draw;
// otherwise one uniform double (two 31-bit outputs) is drawn and the roll
// succeeds when p exceeds it.
[[nodiscard]] bool roll_chance(Xorshift::xorshift_t<32>& g, double p);
// The same test on the second generator of the pair when `second` is set.
[[nodiscard]] bool roll_chance_pick(std::array<Xorshift::xorshift_t<32>, 2>& pair, double p, bool second);

// ---- Unit parameters --------------------------------------------------------------

// The base block grown to level L. With bonus flag P, or Q without R, the
// growth level is L + configuration entry 113; with Q and R the hit points
// scale with L - entry 113, else with L: the first value is multiplied by
// 1 + entry 115 * level / 100. Without P and Q: the block grown to L.
param_block_t scaled_parameters(int32_t level, bool p, bool q, bool r, const param_block_t& base,
                                const info::growinf_t& growth);
param_block_t unit_base_parameters(int32_t level, bool p, bool q, bool r, const info::unitinf_t& row);
// The first value at a level without bonuses, at least 1.0.
double unit_max_hp_at(const info::unitinf_t& row, int32_t level);
// At the valet's stored level for a valet, else at the row's initial level;
// 1.0 without a row.
double unit_max_hp(int32_t unit_id);
// The valet's parameters: its base block at its stored level with the
// bonuses of its youkon; the base block unchanged without a valet record.
param_block_t valet_parameters(int32_t valet_id, const param_block_t& value);

// The level-scaled amount of a value record {kind, fixed value, ..., rate}:
// kind 0 the fixed value, kind 1 ceil(level_cost(level) x rate), each at
// least 1; other kinds 0.
int32_t rate_by_level(int32_t kind, int32_t fixed, float rate, int32_t level);

// ---- Equipment ----------------------------------------------------------------------

// The ids of the owner's last equipped weapon, armour and accessory (0: none).
std::array<int32_t, 3> equipped_ids(const item_list_t& inventory, int32_t owner);
// Per position: 0 passes, a positive requirement needs the id, a negative
// one any id but its absolute value.
[[nodiscard]] bool flags_match(const std::array<int32_t, 3>& ids, const std::array<int32_t, 3>& requirements);
// What the owner's equipment adds to the four parameters, as equipped or with
// a candidate put on (replace: in place of its category) or taken off.
param_block_t equipment_parameters(const param_block_t& owner_block, int32_t owner, const item_list_t& inventory,
                                   const item_t* candidate, bool replace);

// ---- Prices ---------------------------------------------------------------------------

// The build-up cost of one level: 0 at or below 0, entry 11 at or above
// entry 10, else trunc((level_cost(level + 1) * r + a) / 10) * 10.
int32_t level_cost(int32_t level);
int32_t item_base_price(const info::unitinf_t& row, const item_t* item);
int32_t item_sell_price(const info::unitinf_t& row, const item_t* item);
// The consecutive expansion bits of integer variable 17 from bit 12 up; -1
// when the expansion table has no price for that number.
int32_t next_expansion_index();
// The storage limit raised (never lowered) to the base size plus one size
// per bought expansion; {kept bits, true}, or {0, false} without storage settings.
std::pair<uint32_t, bool> apply_storage_expansions(uint32_t bits);

// ---- Other ------------------------------------------------------------------------------

// One id of the configured weighted pairs (entries 122 to 137, or 140 to 147
// for the short list), picked by weight; 0 when none is configured.
int32_t weighted_config_choice(Xorshift::xorshift_t<64>& g, bool short_list);
// The difficulty table's record for the script variable "Difficulty", looked
// up again only when the value changes (or the tables were reloaded).
info::difficultyinf_t difficulty_record();
void forget_difficulty_record();

}  // namespace dunvel::data
