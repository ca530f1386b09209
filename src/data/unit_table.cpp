/*
 * Decodes the packed fields of unit rows, owns the four table objects and sorts item kinds into
 * categories. Each table is a function-local static made on first use, and the find functions
 * search it by key and pass on a null view when nothing matches. Since one word can mean different
 * things for units and items, the decoders check the row's type before reading a shared field,
 * except price, whose callers must do so.
 */
#include "data/unit_table.h"

namespace dunvel::info {

namespace {
constexpr uint32_t kRaceCode = 0x1B0001;
}  // namespace

int32_t unitinf_t::price() const noexcept {
    const uint32_t low = static_cast<uint32_t>(price_or_classes()) & 0x1FFFFF;
    // Moves bit 20 into the sign position and shifts back, which copies the sign down: 0x1FFFFF
    // becomes -1, a price of -10. Times 10, a 21-bit value still fits 32 bits.
    const int32_t units = static_cast<int32_t>(low << 11) >> 11;
    return units * 10;
}

int32_t unitinf_t::append_slots() const noexcept {
    const int32_t t = type();
    if (t < 7 || t > 9) return 0;
    return (flags_a() & 0x08) ? 2 : 1;
}

int32_t unitinf_t::valet_initial_level() const noexcept {
    // Offset 33 lies inside the word that use_kind reads for items, hence the type test.
    return type() == 1 ? static_cast<int32_t>(field<int8_t, 33>()) : 0;
}

int32_t unitinf_t::use_value_or_none() const noexcept {
    return is_goods() && use_kind() != 0 ? use_value() : INT32_MIN;
}

unit_table_t& unit_table() {
    static unit_table_t table("btUnit");
    return table;
}

grow_table_t& grow_table() {
    static grow_table_t table("btGrow");
    return table;
}

raceno_table_t& raceno_table() {
    static raceno_table_t table("btRaceNo");
    return table;
}

capture_table_t& capture_table() {
    static capture_table_t table("btCapture");
    return table;
}

unitinf_t find_unitinf(int32_t id) { return unit_table().find(id); }

int32_t find_racenoinf(uint32_t unit_id) {
    // The key must be composed as racenoinf_t::key reads it, or the search misses.
    const racenoinf_t row = raceno_table().find((static_cast<uint64_t>(unit_id) << 32) | kRaceCode);
    return row ? row.race_no() : 0;
}

}  // namespace dunvel::info

namespace dunvel::data {

info::growinf_t growinf_find(int32_t id) { return info::grow_table().find(id); }
info::captureinf_t captureinf_find(int32_t id) { return info::capture_table().find(id); }

int item_category(const info::unitinf_t& row) {
    switch (row.type()) {
    case 6: return 6;
    case 8: return 7;
    case 9: return 8;
    case 7: {
        // The lowest set class bit wins: 0b00110 gives category 2. A weapon without class bits
        // falls through to its group.
        const uint32_t classes = static_cast<uint32_t>(row.stack_or_classes());
        for (int bit = 0; bit < 5; ++bit)
            if (classes & (1u << bit)) return bit + 1;
        break;
    }
    default: break;
    }
    switch (static_cast<uint32_t>(row.group())) {
    case 0x21000020: return 1;
    case 0x21000021: return 2;
    case 0x21000022: return 3;
    case 0x21000023: return 4;
    case 0x21000024: return 5;
    case 0x21000030: return 7;
    case 0x21000040: case 0x21000080: case 0x21000081: return 8;
    case 0x21000050: return 6;
    case 0x21000060: return 9;
    case 0x21000061: return 10;
    case 0x21000062: return 11;
    case 0x21000063: return 12;
    default: return 13;
    }
}

bool flag_mask_allows(uint32_t mask, uint8_t flags0, uint8_t flags1) {
    if ((mask & 0x7E) == 0) return true;
    // With flags0 at 0x01, mask 0x03 allows the cell and mask 0x02 forbids it.
    const bool hit = ((mask & 0x02) && (flags0 & 0x01)) || ((mask & 0x04) && (flags0 & 0x02)) ||
                     ((mask & 0x08) && (flags1 & 0x01)) || ((mask & 0x10) && (flags1 & 0x02)) ||
                     ((mask & 0x20) && ((flags1 & 0x04) || (flags0 & 0x0C)));
    return (mask & 0x01) ? hit : !hit;
}

}  // namespace dunvel::data

namespace dunvel {

bool unitinf_is_goods(const info::unitinf_t& row) { return row.is_goods(); }

namespace {
bool in_group(const info::unitinf_t& row, uint32_t group) {
    return row.type() >= 6 && row.type() <= 10 && static_cast<uint32_t>(row.group()) == group;
}
}  // namespace

bool unitinf_is_group60(const info::unitinf_t& row) { return in_group(row, 0x21000060); }
bool unitinf_is_group61(const info::unitinf_t& row) { return in_group(row, 0x21000061); }
bool unitinf_is_group63(const info::unitinf_t& row) { return in_group(row, 0x21000063); }

}  // namespace dunvel
