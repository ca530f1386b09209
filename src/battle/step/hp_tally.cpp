/*
 * Rounds fractional HP amounts to whole numbers and adds them into a tally. Heals and damage
 * arrive as signed doubles, become counts of at least one point in their direction, and go into
 * both the running sum and the list of lines.
 */
#include "battle/step/hp_tally.h"

#include <cstdint>
#include <cmath>

namespace dunvel::battle::logic {

namespace {

// A double rounded and held inside the int range, so that a huge or
// non-number amount cannot overflow the tally.
int32_t to_count(double rounded) {
    if (std::isnan(rounded)) return 0;
    // The bounds are tested before the cast, since converting a double outside the int range is
    // undefined.
    if (rounded >= 2147483647.0) return INT32_MAX;
    if (rounded <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(rounded);
}

int32_t saturating_add(int32_t a, int32_t b) {
    const int64_t sum = int64_t{a} + b;
    return sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : static_cast<int32_t>(sum);
}

}  // namespace

double round_half_even(double value) {
    if (!std::isfinite(value)) return value;
    const double floor = std::floor(value);
    const double diff = value - floor;
    if (diff < 0.5) return floor;
    if (diff > 0.5) return floor + 1.0;
    // 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
    return std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
}

int32_t hp_tally_t::add_heal(double amount) {
    // Written as a negated comparison so that NaN is turned away too.
    if (!(amount > 0.0)) return 0;
    int32_t n = to_count(round_half_even(amount));
    if (n < 1) n = 1;
    delta = saturating_add(delta, n);
    lines.push_back(n);
    return n;
}

int32_t hp_tally_t::add_damage(double amount, int32_t kind, int32_t source_first, int32_t source_second) {
    if (!(amount < 0.0)) return 0;
    if (cause_kind == -1) {
        cause_kind = kind;
        cause_source[0] = source_first;
        cause_source[1] = source_second;
    }
    int32_t n = to_count(round_half_even(amount));
    if (n >= 0) n = -1;
    delta = saturating_add(delta, n);
    lines.push_back(n);
    return n;
}

}  // namespace dunvel::battle::logic
