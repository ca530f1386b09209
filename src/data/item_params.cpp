/*
 * Turns an item record into shares of the four-entry parameter block and of three running sums.
 * item_parameters does the work and only ever adds, so one block can gather several records.
 * item_add_to_block folds the three sums into one entry of the block, while item_parameter_summary
 * keeps them apart; both find that entry through block_index. A record without info, or of a type
 * outside 6 to 9, adds nothing.
 */
#include "data/item_params.h"

namespace dunvel::data {

namespace {

// The block entry that takes an item's sums; -1 for a type with none.
int block_index(const item_t& record) {
    if (!record.info) return -1;
    if (is_primary_attack_kind(record.info)) return 1;
    switch (record.info.type()) {
    case 7: return 3;
    case 8: return 2;
    default: return -1;
    }
}

constexpr info::passive kEquipmentBonus{66};

}  // namespace

void item_parameters(const item_t& record, double& level_offset_sum, param_block_t& block, double& bonus_sum,
                     double& level_sum, const param_block_t& base, const passive_table_t* passives) {
    if (!record.info) return;
    const int32_t type = record.info.type();
    if (type < 6 || type > 9) return;
    const std::array<float, 4> params = record.info.base_params();
    if (type <= 8) level_offset_sum += params[0];

    const std::array<float, 4> values{params[1], params[2], params[3], record.info.item_value4()};
    const uint32_t descriptor = static_cast<uint32_t>(record.info.growth_id());
    std::array<float, 4> sums{};
    for (size_t n = 0; n < 4; ++n) {
        const uint32_t nibble = (descriptor >> (4 * n)) & 0xF;
        // Each four-bit group of the descriptor steers one value: 0x8 switches it on, 0x4 makes it
        // a factor of the base entry, and the low two bits name the target entry. With 0xD, a
        // value of 0.5 and a base[1] of 20 add 10 to entry 1.
        if (!(nibble & 0x8)) continue;
        const size_t index = nibble & 0x3;
        const double value = (nibble & 0x4) ? static_cast<double>(values[n]) * base[index] : values[n];
        sums[index] += static_cast<float>(value);
    }
    for (size_t i = 0; i < 4; ++i) block[i] += sums[i];

    if (record.is_equipment() && (type == 7 || type == 8)) {
        // Declared outside the branch because passives may point at it until the loop below has
        // ended.
        passive_table_t own;
        if (!passives) {
            item_passives(record, own, 0, true);
            category_passives(record, own, 0, true);
            passives = &own;
        }
        const auto [first, last] = passives->equal_range(kEquipmentBonus);
        for (auto it = first; it != last; ++it) {
            const info::passiveinf_t& row = it->second.first.row;
            const float bonus = type == 7 ? row.param_a() : row.param_b();
            for (unsigned c = 0; c < it->second.second; ++c) bonus_sum += bonus;
        }
    }
    if (record.is_equipment() && record.level_int() != 0) level_sum += record.level_int();
}

void item_add_to_block(const item_t& record, param_block_t& block, const param_block_t& base,
                       const passive_table_t* passives) {
    const int index = block_index(record);
    double scratch = 0.0;
    // The three sums may all be the very entry the block update also touches; that works because
    // item_parameters adds to them and never reads them back. Without an entry they gather in
    // scratch and are dropped, though the descriptor's shares still reach the block.
    double& sums = index >= 0 ? block[static_cast<size_t>(index)] : scratch;
    item_parameters(record, sums, block, sums, sums, base, passives);
}

std::array<double, 4> item_parameter_summary(const item_t& record, const param_block_t& base) {
    const int32_t type = record.info ? record.info.type() : 0;
    if (type < 6 || type > 8) return {};
    double level_offset = 0.0, bonus = 0.0, level = 0.0;
    param_block_t block{};
    item_parameters(record, level_offset, block, bonus, level, base, nullptr);
    const int index = block_index(record);
    return {level, bonus, index >= 0 ? block[static_cast<size_t>(index)] : 0.0, level_offset};
}

}  // namespace dunvel::data

namespace dunvel::data {

std::array<double, 4> item_t::attack_pair(const std::array<double, 4>& holder) const {
    param_block_t block{};
    item_add_to_block(*this, block, holder, nullptr);
    return block;
}

bool is_consumable_info(const info::unitinf_t& row) {
    if (!row) return false;
    const int32_t type = row.type();
    return type == 6 || (type == 7 && (row.stack_or_classes() & 0x10) == 0);
}

}  // namespace dunvel::data
