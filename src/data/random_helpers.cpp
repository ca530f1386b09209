/*
 * Growth, bonus and dice arithmetic on plain values, plus sweeps over equipment and passive
 * tables. The functions hold no state between calls: generators, streak records and tables belong
 * to the caller and are changed in place. The chance rolls and weighted picks draw through
 * canonical64 or uniform_canonical, and outcomes already settled skip the draw, so how far a
 * generator advances depends on the inputs. The table clean-ups share one erasing loop and differ
 * only in their test.
 */
#include "data/random_helpers.h"

#include "data/valets.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace dunvel::data {

namespace {

// Copies each entry out before erasing it, since erase destroys it, and continues from the
// iterator erase returns. The test runs exactly once per entry and may modify it;
// passive_list_from relies on both.
template <class Table, class Removed, class Test> Removed erase_where(Table& table, Test test) {
    Removed removed;
    for (auto it = table.begin(); it != table.end();) {
        if (test(it->second)) {
            removed.emplace_back(it->first, it->second);
            it = table.erase(it);
        } else {
            ++it;
        }
    }
    return removed;
}

}  // namespace

void parameter_block_add(param_block_t& out, int32_t level, const param_block_t& base, const param_block_t& rate,
                         const param_block_t& add) {
    // Built in a local so that out may be the same block as base, rate or add. With base 10, rate
    // 0.1 and add 0.5, level 2 gives 10 + 1 + 1 = 12 and level 3 gives 12 + 1 + 1.5 = 14.5.
    param_block_t result = base;
    // The cap also keeps ++l from overflowing when level is the largest int32_t.
    const int32_t last = std::min(level, 32767);
    for (int32_t l = 2; l <= last; ++l)
        for (size_t i = 0; i < 4; ++i) result[i] = result[i] + base[i] * rate[i] + add[i] * l;
    out = result;
}

void parameter_block_sum(param_block_t& out, const param_block_t& a, const param_block_t& b) {
    for (size_t i = 0; i < 4; ++i) out[i] = a[i] + b[i];
}

void apply_parameter_passives(param_block_t& out, const param_block_t& base, const passive_table_t& table) {
    param_block_t result = base;
    const auto [first, last] = table.equal_range(info::passive{1});
    for (auto it = first; it != last; ++it) {
        const info::passiveinf_t& row = it->second.first.row;
        const int32_t target = row.target_id();
        // Must come before the conversion to size_t, as a negative target would become a huge
        // index.
        if (target < 0 || target > 3) continue;
        const size_t i = static_cast<size_t>(target);
        // Reads base, not result, so rows add up without compounding. With base 100, B 0.1, A 5
        // and count 2 the bonus is (10 + 5) * 2 = 30.
        result[i] += (static_cast<double>(row.param_b()) * base[i] + row.param_a()) * static_cast<double>(it->second.second);
    }
    out = result;
}

double apply_first_parameter_passives(double value, const passive_table_t& table) {
    double result = value;
    const auto [first, last] = table.equal_range(info::passive{1});
    for (auto it = first; it != last; ++it) {
        const info::passiveinf_t& row = it->second.first.row;
        if (row.target_id() != 0) continue;
        result += (static_cast<double>(row.param_b()) * value + row.param_a()) * static_cast<double>(it->second.second);
    }
    return result;
}

void valet_youkon_parameters(param_block_t& out, const valet_t& valet, const param_block_t& base) {
    passive_table_ptr table;
    const std::vector<std::pair<const info::conditioninf_t*, int>> no_conditions;
    valet_passives(table, info::find_unitinf(valet.id), no_conditions, false);
    // With no table built, the base passes through unchanged.
    if (!table) {
        out = base;
        return;
    }
    apply_parameter_passives(out, base, *table);
}

double canonical64(Xorshift::xorshift_t<64>& g) { return uniform_canonical(g); }

bool roll_chance64(Xorshift::xorshift_t<64>& g, double p) {
    if (p >= 1.0) return true;
    if (!(p > 0.0)) return false;
    // The draw can be 0 but never 1, so the strict comparison gives p = 0.25 exactly the draws
    // below 0.25.
    return p > canonical64(g);
}

bool roll_chance32(Xorshift::xorshift_t<32>& g, double p) {
    if (p >= 1.0) return true;
    if (!(p > 0.0)) return false;
    return p > uniform_canonical(g);
}

int32_t weighted_pick(Xorshift::xorshift_t<64>& g, const weighted_list_t& rows) {
    double total = 0.0;
    for (const weighted_row_t& row : rows) total += row.weight;
    return weighted_pick_total(g, rows, total);
}

int32_t weighted_pick_total(Xorshift::xorshift_t<64>& g, const weighted_list_t& rows, double total) {
    if (rows.empty()) return 0;
    // With weights 1 and 3, total 4 and a draw of 0.5, d starts at 2, passes the first row, drops
    // to 1 and picks the second.
    double d = canonical64(g) * total;
    for (const weighted_row_t& row : rows) {
        if (d <= row.weight) return row.id;
        d -= row.weight;
    }
    // Reached when rounding, or a total above the real sum, leaves d over the last weight.
    return rows.back().id;
}

int32_t uniform_index(Xorshift::xorshift_t<64>& g, int32_t first, int32_t last) {
    if (last < first) return first;
    return static_cast<int32_t>(uniform_int(g, first, last));
}

// Bands run from both ends inward, and the streak limit rises from 1 to 2 towards the middle.
// Between 0.3 and 0.45, and between 0.55 and 0.7, no streak triggers; strictly between 0.45 and
// 0.55 p stays as it is and the limit is 3. Each branch returns right after rewriting p, so a
// moved value is never tested against another band. For example, 0.3 becomes 0.325.
bool remap_timing_band(double& p, int32_t s) {
    if (p <= 0.15) {
        p = (p - 0) / 0.15 * 0.175 + 0;
        return s >= 1;
    }
    if (p >= 0.85) {
        p = (p - 0.85) / 0.15000000000000002 * 0.17599999999999993 + 0.825;
        return s >= 1;
    }
    if (p > 0.15 && p <= 0.3) {
        p = (p - 0.15) / 0.15 * 0.17600000000000002 + 0.149;
        return s >= 2;
    }
    if (p >= 0.7 && p < 0.85) {
        p = (p - 0.7) / 0.15000000000000002 * 0.17600000000000005 + 0.6749999999999999;
        return s >= 2;
    }
    if (p > 0.3 && p <= 0.45) {
        p = (p - 0.3) / 0.15000000000000002 * 0.17600000000000005 + 0.299;
        return false;
    }
    if (p >= 0.55 && p < 0.7) {
        p = (p - 0.55) / 0.1499999999999999 * 0.17599999999999993 + 0.525;
        return false;
    }
    return s >= 3;
}

bool roll_chance_streak(streak_state_t& state, double p, Xorshift::xorshift_t<64>& g) {
    bool result;
    if (p <= 0.0) {
        result = false;
    } else if (p >= 1.0) {
        result = true;
    } else {
        double q = p;
        bool decided = false;
        result = false;
        if (remap_timing_band(q, state.streak)) {
            // At the limit a low chance can only be forced to fail after a success, and a high one
            // to succeed after a failure; a run of the likelier result still draws. With p = 0.1,
            // one success makes the next roll fail without a draw.
            if (q <= 0.45) {
                if (state.last_result) decided = true, result = false;
            } else if (q >= 0.55) {
                if (!state.last_result) decided = true, result = true;
            } else {
                decided = true, result = !state.last_result;
            }
        }
        if (!decided) result = q > canonical64(g);
    }
    // Certain and forced results count towards the streak too, not just drawn ones.
    if (result == state.last_result) {
        ++state.streak;
    } else {
        state.streak = 1;
        state.last_result = result;
    }
    return result;
}

double xorshift_uniform_float(double x, double x0, double x1, double y0, double y1) {
    // An empty source range counts as its end, giving y1 and avoiding a division by zero.
    const double t = x0 == x1 ? 1.0 : (x - x0) / (x1 - x0);
    const double y = y0 == y1 ? y0 : y0 + (y1 - y0) * t;
    // y0 may exceed y1, while std::clamp needs its bounds in order.
    return std::clamp(y, std::min(y0, y1), std::max(y0, y1));
}

void visit_owner_equipment(const item_list_t& list, int32_t owner, const item_t* candidate, bool replace,
                           const equipment_visitor_t& visitor) {
    if (owner == 0) return;
    const int32_t category = candidate ? candidate->type() : 0;
    for (const item_t& r : list.records) {
        if (!r.is_equipment() || !r.info || r.count_or_owner != owner) continue;
        // The candidate is recognised by address, so an equal copy of a listed record does not
        // exclude that record unless replace drops its whole category.
        if (candidate && (&r == candidate || (replace && r.type() == category))) continue;
        visitor(r);
    }
    if (candidate && replace) visitor(*candidate);
}


removed_conditions_t passive_list_from(condition_table_t& table, uint32_t condition_id) {
    return erase_where<condition_table_t, removed_conditions_t>(table, [&](held_condition_t& held) {
        if (!held.row) return true;
        if (held.id != condition_id) return false;
        // The countdown happens inside the test. An entry at 1.0 drops to 0.0 and stays, then goes
        // on the next call at -1.0; the returned copy carries the lowered value.
        held.remaining -= 1.0;
        return held.remaining < -0.1;
    });
}

removed_passives_t purge_passives(passive_table_t& table) {
    return erase_where<passive_table_t, removed_passives_t>(table, [](const std::pair<passive_t, unsigned>& entry) {
        return !entry.first.row || (entry.first.row.passive_flags() & 1) != 0;
    });
}

removed_conditions_t purge_passives(condition_table_t& table) {
    return erase_where<condition_table_t, removed_conditions_t>(
        table, [](const held_condition_t& held) { return !held.row || (held.row.passive_flags() & 1) != 0; });
}

// Here a missing bit removes, whereas in purge_passives a set bit does: flags 0 go here but stay
// there, and flags 3 the other way round.
removed_conditions_t purge_passives_ex(condition_table_t& table) {
    return erase_where<condition_table_t, removed_conditions_t>(table, [](const held_condition_t& held) {
        return !held.condition || !held.row || (held.row.passive_flags() & 2) == 0;
    });
}

}  // namespace dunvel::data
