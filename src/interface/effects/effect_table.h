// The effect table "btEffect": one 92-byte record per effect that goes from
// an acting unit (the subject) towards target points, read by the
// effect-table player (interface/effects/effect_player.h).
//
// Promises:
//   - The table loads on first use under its own lock; its records are
//     sorted by `id` (signed, stable: equal ids keep file order). A missing
//     file, a header whose record size is not 92 or a file without records
//     gives an empty table, silently.
//   - `find_effectinf` answers the first record of an id or a null view.
//   - `reload_effect_table` drops the records; the next lookup reads the
//     file again. Record views stay valid until then.
//   - `register_battle_table_resets` has the game-data reset drop both
//     battle effect tables ("btEffect" and "btSingly").
//
// Record layout (little-endian; NaN in a float means "not given"):
//
//   offset  field          offset  field
//   0       id  i32        40      to_distance f32 (cells)
//   4       effect i32     44      to_height f32 (cells)
//   8       flags u32      48      (not read)
//   12      scale f32      52      value (f32, or i32 with flag bit 6)
//   16      lift f32       56      value2 (f32, or i32 with flag bit 7)
//   20      from_angle     60      travel f64 (s, or s per cell with bit 0)
//   24      from_distance  68      time1 f64
//   28      from_height    76      time2 f64
//   32      (not read)     84      time3 f64
//   36      to_angle
#pragma once

#include "effect/effect_int.h"
#include "klib/fld_table.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace dunvel::Interface {

struct effectinf_t : fld_record<effectinf_t, 92> {
    using fld_record::fld_record;

    // Flag bits of `flags`.
    enum : uint32_t {
        per_cell_travel = 1u << 0,
        swap_ends = 1u << 1,
        size_by_width = 1u << 2,
        value_is_travel = 1u << 3,
        self_only = 1u << 4,
        value_int = 1u << 6,
        value2_int = 1u << 7,
        turn_half = 1u << 8,
        value_player_rounded = 1u << 9,
        value_zero = 1u << 10,
        ring_end = 1u << 11,
        target_cells = 1u << 12,
        target_second = 1u << 13,
        audible_last = 1u << 14,
        mirror_value = 1u << 15,
        mirror_value2 = 1u << 16,
        value_player = 1u << 17,
        value2_player = 1u << 18,
        player_by_tens = 1u << 19,
        from_height_factor = 1u << 20,
    };

    int32_t id() const noexcept { return field<int32_t, 0>(); }
    // The catalogue number; 65536 a white screen flash, 65537 a flying item.
    int32_t effect() const noexcept { return field<int32_t, 4>(); }
    uint32_t flags() const noexcept { return field<uint32_t, 8>(); }
    float scale() const noexcept { return field<float, 12>(); }
    float lift() const noexcept { return field<float, 16>(); }
    float from_angle() const noexcept { return field<float, 20>(); }
    float from_distance() const noexcept { return field<float, 24>(); }
    float from_height() const noexcept { return field<float, 28>(); }
    float to_angle() const noexcept { return field<float, 36>(); }
    float to_distance() const noexcept { return field<float, 40>(); }
    float to_height() const noexcept { return field<float, 44>(); }
    // The raw 32 bits of `value` and `value2`: a float, or an integer under
    // flag bit 6 (7).
    uint32_t value_bits() const noexcept { return field<uint32_t, 52>(); }
    uint32_t value2_bits() const noexcept { return field<uint32_t, 56>(); }
    double travel() const noexcept { return field<double, 60>(); }
    double time1() const noexcept { return field<double, 68>(); }
    double time2() const noexcept { return field<double, 76>(); }
    double time3() const noexcept { return field<double, 84>(); }

    using fld_less = fld_detail::key_less<effectinf_t, int32_t, &effectinf_t::id>;
};

using effect_table_t = fld_t<effectinf_t, effectinf_t::fld_less, fld_detail::no_operate>;
effect_table_t& effect_table();

// The record of `id`, or a null view.
effectinf_t find_effectinf(int32_t id);
void reload_effect_table();

// Joins the game-data reset: both battle effect tables load again after it.
// Once; later calls add nothing.
void register_battle_table_resets();

// A float made an integer for an effect record: the effect layer's one
// saturating conversion (NaN 0, held at the ends of the 32-bit range).
using efEffect::effect_int;

}  // namespace dunvel::Interface
