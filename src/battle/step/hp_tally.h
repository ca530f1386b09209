// The HP changes of one unit over one turn boundary: the conditions,
// passives, drain, regeneration and floor hazards add into the tally, and
// applying it sets the HP once and shows one pop-up per line.
//
// Amounts are rounded half to even. A heal always counts at least 1 and a
// damage at least 1 the other way, so a change too small to round still
// shows.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

namespace dunvel::battle::logic {

// The nearest integer value, ties to the even one.
double round_half_even(double value);

struct hp_tally_t {
    // Rates given as fractions are taken of it: NaN until first needed, then
    // the unit's maximum HP.
    double base = std::numeric_limits<double>::quiet_NaN();
    int32_t delta = 0;
    std::vector<int32_t> lines;  // one pop-up each, in the order made
    int32_t cause_kind = -1;     // set by the first damage line, then kept
    int32_t cause_source[2] = {0, 0};
    double delay_a = 0.0;
    double delay_b = 0.0;

    // The counting part of a heal line: nothing for a <= 0, else the rounded
    // amount (at least 1) added to delta and lines; answers it (0: none).
    int32_t add_heal(double amount);
    // The counting part of a damage line: nothing for a >= 0, else the
    // rounded amount (at most -1) added to delta and lines, and the first
    // cause kept; answers it (0: none).
    int32_t add_damage(double amount, int32_t kind, int32_t source_first, int32_t source_second);
};

}  // namespace dunvel::battle::logic
