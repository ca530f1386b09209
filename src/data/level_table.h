// The level table ("btLevel", 12-byte rows in file order: row n holds the
// experience at which level n starts) and the level state that growing units
// keep: level, best level ever reached and experience, with the two
// operations that change it and report what changed.
#pragma once

#include "klib/fld_table.h"

#include <cstdint>

namespace dunvel::info {

struct levelinf_t : fld_record<levelinf_t, 12> {
    using fld_record::fld_record;
    // The row's leading real: the experience a defeat far below the level adds.
    double lead() const noexcept { return field<double, 0>(); }
    // 2147483647: the level cannot be reached.
    int32_t exp() const noexcept { return field<int32_t, 8>(); }
};

using level_table_t = fld_t<levelinf_t, fld_detail::no_operate>;
level_table_t& level_table();

constexpr int32_t unreachable_exp = 2147483647;

// The experience at which `level` starts: 0 below level 1, unreachable at or
// past the table's row count.
int32_t levelinf_exp(int32_t level);
// Level caps by kind: 0 the configuration's entry 6 (default 100), 2 the
// constant 32767, any other kind entry 8 (default 100).
int32_t level_cap(int32_t kind);

enum class level_result : int32_t { down = -1, unchanged = 0, up = 1, new_best = 2 };

struct level_result_t {
    level_result kind = level_result::unchanged;
    int32_t before = 0;
    int32_t after = 0;
    friend bool operator==(const level_result_t&, const level_result_t&) = default;
};

}  // namespace dunvel::info

namespace dunvel::data {

struct level_state_t {
    int32_t level = 1;
    int32_t best_level = 1;
    int32_t exp = 0;

    // Mode 1 first sets exp to 0; then exp is clamped into the level's range
    // and the best level raised to the level.
    void refresh(int32_t mode);
    // A request of 0 or less gives level 1 with exp 0 (no refresh); otherwise
    // the level becomes min(level, cap) and is refreshed when it changed (or
    // always with a non-zero mode).
    info::level_result_t set_level(int32_t level, int32_t cap, int32_t mode);
    // exp = max(exp, 0), then the level it implies (below the cap).
    info::level_result_t set_exp(int32_t exp, int32_t cap);

    friend bool operator==(const level_state_t&, const level_state_t&) = default;
};

// The highest level of at least 1 whose threshold does not exceed exp.
int32_t level_from_exp(int32_t exp);

}  // namespace dunvel::data
