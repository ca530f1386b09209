/*
 * Adds up row amounts and forwards conditions or floor objects to reactions, through references
 * bound by the creator, which must outlive the walk. No path returns true, so a passive walk goes
 * on to its next row.
 */
#include "battle/rules/after_command_callbacks.h"

#include "battle/floor/unit.h"

#include <algorithm>
#include <climits>

namespace dunvel::battle::logic {

namespace {

int32_t clamp_sum(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

}  // namespace

bool accumulate_capped::operator()(const info::passiveinf_t& row) const {
    // The amounts come from data files: summed in 64 bits so that a large
    // value saturates instead of wrapping.
    const int64_t room = int64_t{passive_i(row, 2)} - capped;
    const int64_t amount = passive_i(row, 1);
    // With capped at 7, a limit of 10 and an amount of 5, room is 3 and both counters gain 3.
    const int64_t add = amount <= room ? amount : std::max<int64_t>(room, 0);
    capped = clamp_sum(int64_t{capped} + add);
    total = clamp_sum(int64_t{total} + add);
    lowest_w = std::min(lowest_w, passive_w(row));
    return false;
}

bool react_once_per_unit::operator()(const info::passiveinf_t& row) const {
    const int32_t w = passive_w(row);
    if (unit.kind_has_id(static_cast<uint32_t>(w))) return false;
    const info::conditioninf_t condition = data::conditioninf_find(w);
    if (condition && react) react(condition, INT32_MIN, -1);
    return false;
}

bool object_reaction::operator()(unit::lower_t& object) const {
    if (!react) return false;
    // Holding the shared pointer keeps the object alive during the reaction; an object without an
    // owner is skipped.
    const auto owner = object.weak_from_this().lock();
    if (!owner) return false;
    react(std::static_pointer_cast<unit::lower_t>(owner), unit);
    return false;
}

}  // namespace dunvel::battle::logic
