/*
 * Answers threshold questions from the level table and keeps a unit's level, best level and
 * experience consistent with it. An experience change is first turned into a level by walking the
 * thresholds, then goes through the same level setter as a direct request. That setter applies the
 * cap, lets the refresh clamp the experience, and reports the outcome.
 */
#include "data/level_table.h"

#include "data/game_services.h"

#include <algorithm>
#include <cstdint>

namespace dunvel::info {

level_table_t& level_table() {
    static level_table_t table("btLevel");
    return table;
}

int32_t levelinf_exp(int32_t level) {
    if (level < 1) return 0;
    const auto rows = level_table().records();
    if (static_cast<size_t>(level) >= rows.size()) return unreachable_exp;
    return rows[static_cast<size_t>(level)].exp();
}

int32_t level_cap(int32_t kind) {
    if (kind == 0) return data::config_int(6, 100);
    if (kind == 2) return 32767;
    return data::config_int(8, 100);
}

}  // namespace dunvel::info

namespace dunvel::data {

void level_state_t::refresh(int32_t mode) {
    if (mode == 1) exp = 0;
    const int32_t low = info::levelinf_exp(level);
    // The next threshold less one; an unreachable next level (past the table,
    // or past level 2147483647) leaves the top level room up to 2147483646.
    const int32_t next = level == INT32_MAX ? info::unreachable_exp : info::levelinf_exp(level + 1);
    // With thresholds 100 for this level and 150 for the next, exp is held within 100 to 149. The
    // max keeps high from falling below low when two thresholds are equal, as std::clamp requires.
    const int32_t high = std::max(low, static_cast<int32_t>(static_cast<int64_t>(next) - 1));
    exp = std::clamp(exp, low, high);
    best_level = std::max(best_level, level);
}

info::level_result_t level_state_t::set_level(int32_t requested, int32_t cap, int32_t mode) {
    const int32_t old_level = level;
    // Saved before refresh, which already raises best_level; comparing with the member afterwards
    // would never show a new best.
    const int32_t old_best = best_level;
    if (requested <= 0) {
        level = 1;
        exp = 0;
    } else {
        const int32_t wanted = std::min(requested, cap);
        if (wanted != old_level) {
            level = wanted;
            refresh(mode);
        } else if (mode != 0) {
            refresh(mode);
        }
    }
    const int32_t f = level;
    if (old_best < f) {
        best_level = f;
        return {info::level_result::new_best, old_best, f};
    }
    // Both numbers are best levels, not current ones: going from 10 to 11 with a best of 12
    // reports up, 12, 12.
    if (old_level < f) return {info::level_result::up, old_best, best_level};
    if (old_level > f) return {info::level_result::down, old_best, best_level};
    return {};
}

info::level_result_t level_state_t::set_exp(int32_t value, int32_t cap) {
    exp = std::max(value, 0);
    // Mode 0 leaves exp as given when the level stays the same. When the level changes, refresh
    // clamps exp into the range of the level after the cap.
    return set_level(level_from_exp(exp), cap, 0);
}

int32_t level_from_exp(int32_t exp) {
    const auto rows = info::level_table().records();
    // Level 1 is the floor whatever row 1 holds, and also the answer for an empty table.
    int32_t level = 1;
    // Thresholds rise with the level; the walk stops at the first one above exp.
    for (size_t n = 2; n < rows.size(); ++n) {
        if (rows[n].exp() > exp) break;
        level = static_cast<int32_t>(n);
    }
    return level;
}

}  // namespace dunvel::data
