// The fields of a passive record as the rule callbacks read them: after its
// key, a word w (an id, a flag word or an amount, by passive kind), three
// integers i1..i3 (0x80000000: none) and three reals x1..x3 (NaN: none).
#pragma once

#include "battle/floor/rule_record.h"
#include "data/skill_tables.h"

#include <climits>
#include <cmath>
#include <cstdint>

namespace dunvel::battle::logic {

inline constexpr int32_t kNoPassiveInt = INT32_MIN;

inline int32_t passive_w(const info::passiveinf_t& row) { return rec_i32(row, 16); }
// i_k, k from 1 to 3.
inline int32_t passive_i(const info::passiveinf_t& row, int32_t k) {
    return k >= 1 && k <= 3 ? rec_i32(row, 16 + 4 * static_cast<size_t>(k)) : kNoPassiveInt;
}
// x_k, k from 1 to 3; any other k reads as none (NaN).
inline float passive_x(const info::passiveinf_t& row, int32_t k) {
    return k >= 1 && k <= 3 ? rec_f32(row, 28 + 4 * static_cast<size_t>(k)) : std::nanf("");
}

}  // namespace dunvel::battle::logic
