// The actor information table "btActor": one 96-byte record per race that
// tells how the race's figure is built and how large its actor counts.
//
// Promises:
//   - The table loads on first use and its records are sorted by `race`
//     (ascending as signed 32-bit integers, stable); a missing file or one
//     without records gives an empty table.
//   - `find_actorinf` answers the record of a race or a null view.
//   - `reload_actor_table` drops the records; the next lookup reads the file
//     again. Record views stay valid until then.
//
// Thread-safe loading; records are read without a lock once loaded.
#pragma once

#include "data/gameid.h"
#include "klib/fld_table.h"

#include <cstdint>
#include <string_view>

namespace dunvel::Interface {

struct actorinf_t : fld_record<actorinf_t, 96> {
    using fld_record::fld_record;

    // Flag bits of `flags`.
    enum : uint8_t {
        flag_aura_1 = 0x01,      // aura kind 1 at creation
        flag_fitted_run = 0x02,  // the run motion is played fitted to the run time
        flag_floating = 0x04,
        flag_fixed_facing = 0x08,
        flag_marker_3 = 0x10,  // starts with marker kind 3
        flag_aura_3 = 0x20,
        flag_aura_4 = 0x40,
        flag_unstoppable = 0x80,  // never takes part in the world stop
    };

    int32_t race() const noexcept { return field<int32_t, 0>(); }
    // 'E' effect-built, 'M' a model by name, 'S' with number -1 the item
    // figure; anything else the unit figure of `figure_number`.
    char figure_kind() const noexcept { return static_cast<char>(field<uint8_t, 4>()); }
    int32_t figure_number() const noexcept { return field<int32_t, 8>(); }
    std::string_view figure_name() const noexcept { return text<12, 24>(); }
    std::string_view passive_name() const noexcept { return text<36, 12>(); }
    float figure_param_a() const noexcept { return field<float, 48>(); }
    float figure_param_b() const noexcept { return field<float, 52>(); }
    float figure_scale() const noexcept { return field<float, 56>(); }
    float height() const noexcept { return field<float, 64>(); }
    float depth() const noexcept { return field<float, 68>(); }
    float base_value() const noexcept { return field<float, 72>(); }
    // NaN: the default extent.
    float width() const noexcept { return field<float, 76>(); }
    float tall() const noexcept { return field<float, 80>(); }
    // Where the figure stands in the camp's corner, relative to its anchor,
    // before the display scale.
    float x_offset() const noexcept { return field<float, 84>(); }
    float y_offset() const noexcept { return field<float, 88>(); }
    uint8_t flags() const noexcept { return field<uint8_t, 92>(); }

    using fld_less = fld_detail::key_less<actorinf_t, int32_t, &actorinf_t::race>;
};

using actor_table_t = fld_t<actorinf_t, actorinf_t::fld_less, fld_detail::no_operate>;
actor_table_t& actor_table();

// The record of `race`, or a null view.
actorinf_t find_actorinf(gameid::RACE_ID race);
void reload_actor_table();

}  // namespace dunvel::Interface
