// The singly table "btSingly": one 32-byte record per one-shot effect placed
// on units. The auras take their size (and, for the resident ones, their
// effect) from it; the record's `scale`, `scale_rate` and `aura_pull` are
// what an aura calls its size, size factor and lift.
//
// Promises:
//   - The table loads on first use and its records are sorted by `id`
//     (ascending as signed 32-bit integers, stable); a missing file or one
//     without records gives an empty table.
//   - `find_singlyinf` answers the record of an id or a null view.
//   - `reload_singly_table` drops the records; the next lookup reads the
//     file again. Record views stay valid until then.
//
// Thread-safe loading; records are read without a lock once loaded.
#pragma once

#include "klib/fld_table.h"

#include <cstdint>

namespace dunvel::Interface {

struct singlyinf_t : fld_record<singlyinf_t, 32> {
    using fld_record::fld_record;

    int32_t id() const noexcept { return field<int32_t, 0>(); }
    // The catalogue number of the effect.
    int32_t effect() const noexcept { return field<int32_t, 4>(); }
    // NaN: not given.
    float height() const noexcept { return field<float, 8>(); }
    float scale() const noexcept { return field<float, 12>(); }
    float height_rate() const noexcept { return field<float, 16>(); }
    float scale_rate() const noexcept { return field<float, 20>(); }
    // World units an aura of this record is pulled towards the camera.
    float aura_pull() const noexcept { return field<float, 24>(); }
    uint32_t flags() const noexcept { return field<uint32_t, 28>(); }

    using fld_less = fld_detail::key_less<singlyinf_t, int32_t, &singlyinf_t::id>;
};

using singly_table_t = fld_t<singlyinf_t, singlyinf_t::fld_less, fld_detail::no_operate>;
singly_table_t& singly_table();

// The record of `id`, or a null view.
singlyinf_t find_singlyinf(int32_t id);
void reload_singly_table();

}  // namespace dunvel::Interface
