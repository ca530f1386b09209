// The unit table ("btUnit"): one 76-byte row per kind of unit (characters,
// valets, enemies, neutral units) and per kind of item; the row's type tells
// which, and several fields mean different things for the two. With it: the
// growth table ("btGrow", parameter growth per level), the race-number table
// ("btRaceNo") and the capture table ("btCapture").
//
// Rows are views into the loaded table files (klib/fld_table.h), valid until
// the table is reloaded; lookups give a null view for an id without a row.
// The reset of the game data reloads every table here but the race numbers,
// which stay for the process once read.
#pragma once

#include "klib/fld_table.h"

#include <array>
#include <cstdint>

namespace dunvel::info {

struct unitinf_t : fld_record<unitinf_t, 76> {
    using fld_record::fld_record;
    static constexpr size_t order_offset = 64;

    int32_t id() const noexcept { return field<int32_t, 0>(); }
    // The second word, passed through by the battle objects.
    int32_t info_word() const noexcept { return field<int32_t, 4>(); }
    // The group of an item kind (0x21000020 and on).
    int32_t group() const noexcept { return field<int32_t, 8>(); }
    // 1 valet; 7 weapon, 8 armour, 9 accessory; 6, 10 and 11 stackable goods.
    int32_t type() const noexcept { return field<int32_t, 12>(); }
    // Units and floor objects: cells per side.
    int32_t cell_size() const noexcept { return field<int32_t, 16>(); }
    // Items: the price in its low 21 bits; units: the weapon classes they can use.
    int32_t price_or_classes() const noexcept { return field<int32_t, 20>(); }
    // Stackable goods: the stack maximum; weapons: their class bits (bit 0 to 4 for classes 1 to 5).
    int32_t stack_or_classes() const noexcept { return field<int32_t, 24>(); }
    int32_t stack_init() const noexcept { return field<int32_t, 28>(); }
    // Items: how the item is used (7: a storage expansion); 0: no use value.
    int32_t use_kind() const noexcept { return field<int32_t, 32>(); }
    int32_t use_value() const noexcept { return field<int32_t, 36>(); }
    // Units: the growth row; items: the parameter descriptor, a nibble per contribution.
    int32_t growth_id() const noexcept { return field<int32_t, 40>(); }
    // Units: the four base parameters; items: the level offset and the first
    // three contribution values.
    std::array<float, 4> base_params() const noexcept {
        return {field<float, 44>(), field<float, 48>(), field<float, 52>(), field<float, 56>()};
    }
    // Items: the fourth contribution value.
    float item_value4() const noexcept { return field<float, 60>(); }
    // Units: the experience base of a defeat (NaN: worth nothing) and how
    // often the worth is halved.
    float experience_base() const noexcept { return field<float, 60>(); }
    int8_t experience_halving() const noexcept { return field<int8_t, 75>(); }
    // The row's position in the file, written at load.
    int32_t order() const noexcept { return field<int32_t, 64>(); }
    uint8_t flags_a() const noexcept { return field<uint8_t, 68>(); }
    uint8_t flags_b() const noexcept { return field<uint8_t, 69>(); }
    uint8_t flags_c() const noexcept { return field<uint8_t, 70>(); }
    uint8_t flags_f() const noexcept { return field<uint8_t, 71>(); }
    uint8_t flags_d() const noexcept { return field<uint8_t, 72>(); }
    uint8_t flags_e() const noexcept { return field<uint8_t, 73>(); }
    // Items: bit 2 marks kinds that a sorting move sends to the storage.
    uint8_t flags_g() const noexcept { return field<uint8_t, 74>(); }

    // Stackable goods (types 6, 10 and 11).
    [[nodiscard]] bool is_goods() const noexcept { return type() == 6 || type() == 10 || type() == 11; }
    // Items: the low 21 bits of the price word, sign-extended, in units of 10.
    int32_t price() const noexcept;
    // 1 for anything but stackable goods.
    int32_t stack_max() const noexcept { return is_goods() ? stack_or_classes() : 1; }
    int32_t stack_initial() const noexcept { return is_goods() ? stack_init() : 1; }
    // Equipment: 1 append slot, or 2 with bit 3 of flags_a; other types none.
    int32_t append_slots() const noexcept;
    // Valets: the signed byte at offset 33; others 0.
    int32_t valet_initial_level() const noexcept;
    // Goods with a use kind: the use value; else INT32_MIN (none).
    int32_t use_value_or_none() const noexcept;

    using fld_less = fld_detail::key_less<unitinf_t, int32_t, &unitinf_t::id>;
};

struct growinf_t : fld_record<growinf_t, 72> {
    using fld_record::fld_record;
    int32_t id() const noexcept { return field<int32_t, 0>(); }
    std::array<double, 4> growth_a() const noexcept {
        return {field<double, 8>(), field<double, 16>(), field<double, 24>(), field<double, 32>()};
    }
    std::array<double, 4> growth_b() const noexcept {
        return {field<double, 40>(), field<double, 48>(), field<double, 56>(), field<double, 64>()};
    }
    using fld_less = fld_detail::key_less<growinf_t, int32_t, &growinf_t::id>;
};

struct racenoinf_t : fld_record<racenoinf_t, 12> {
    using fld_record::fld_record;
    uint32_t code() const noexcept { return field<uint32_t, 0>(); }
    uint32_t unit_id() const noexcept { return field<uint32_t, 4>(); }
    int32_t race_no() const noexcept { return field<int32_t, 8>(); }
    // The order: unit id in the high word, code in the low word.
    uint64_t key() const noexcept { return field<uint64_t, 0>(); }
    using fld_less = fld_detail::key_less<racenoinf_t, uint64_t, &racenoinf_t::key>;
};

struct captureinf_t : fld_record<captureinf_t, 32> {
    using fld_record::fld_record;
    int32_t id() const noexcept { return field<int32_t, 0>(); }
    // The unit the capture yields; 0: none.
    int32_t result_id() const noexcept { return field<int32_t, 4>(); }
    float rate() const noexcept { return field<float, 28>(); }
    using fld_less = fld_detail::key_less<captureinf_t, int32_t, &captureinf_t::id>;
};

using unit_table_t = fld_t<unitinf_t, unitinf_t::fld_less, fld_detail::recorde_order_t>;
using grow_table_t = fld_t<growinf_t>;
using raceno_table_t = fld_t<racenoinf_t>;
using capture_table_t = fld_t<captureinf_t>;

// The process-wide table objects.
unit_table_t& unit_table();
grow_table_t& grow_table();
raceno_table_t& raceno_table();
capture_table_t& capture_table();

unitinf_t find_unitinf(int32_t id);
// The race number of a unit (the row of code 0x1B0001); 0 when it has none.
int32_t find_racenoinf(uint32_t unit_id);

}  // namespace dunvel::info

namespace dunvel::data {

info::growinf_t growinf_find(int32_t id);
info::captureinf_t captureinf_find(int32_t id);

// The category of an item kind, 1 to 13, used when a floor's items are placed.
int item_category(const info::unitinf_t& row);
// The passability test of path finding: a 7-bit mask against two flag bytes.
// A mask without bits 1 to 6 allows everything; with bit 0 set it lists what
// is allowed, else what is forbidden.
[[nodiscard]] bool flag_mask_allows(uint32_t mask, uint8_t flags0, uint8_t flags1);

}  // namespace dunvel::data

namespace dunvel {

[[nodiscard]] bool unitinf_is_goods(const info::unitinf_t& row);
// Types 6 to 10 (not 11) of group 0x21000060, 0x21000061 or 0x21000063.
[[nodiscard]] bool unitinf_is_group60(const info::unitinf_t& row);
[[nodiscard]] bool unitinf_is_group61(const info::unitinf_t& row);
[[nodiscard]] bool unitinf_is_group63(const info::unitinf_t& row);

}  // namespace dunvel
