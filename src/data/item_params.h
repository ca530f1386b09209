// What an item adds to its owner's four parameters (the parameter block:
// maximum hit points first, then the parameter equipment bonuses raise, then
// two the battle rules name): the kind's level offset, up to four
// contributions described by the kind's parameter descriptor, bonuses of
// passive kind 66 on weapons and armour, and the equipment's plus level.
#pragma once

#include "data/item.h"
#include "data/passives.h"

#include <array>

namespace dunvel::data {

using param_block_t = std::array<double, 4>;

// Adds the record's shares to the sums and the block; `passives` (or, when
// null, the record's own and category rows) supply the kind-66 bonuses.
void item_parameters(const item_t& record, double& level_offset_sum, param_block_t& block, double& bonus_sum,
                     double& level_sum, const param_block_t& base, const passive_table_t* passives);
// item_parameters with the three sums on the block entry of the record's
// type: 1 for type 6 and weapons (3 for weapons of class bit 0x10), 2 for armour.
void item_add_to_block(const item_t& record, param_block_t& block, const param_block_t& base,
                       const passive_table_t* passives);
// {level sum, bonus sum, the block entry of the record's type, level-offset
// sum} from zeroed sums, for types 6 to 8; zeros for others.
std::array<double, 4> item_parameter_summary(const item_t& record, const param_block_t& base);

// Type 6, or a weapon (type 7) without bit 4 of byte 24.
[[nodiscard]] bool is_consumable_info(const info::unitinf_t& row);

}  // namespace dunvel::data
