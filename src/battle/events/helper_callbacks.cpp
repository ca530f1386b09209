/*
 * Visitors for passive records that answer false to keep the walk going and leave results in the
 * caller's variables, plus a forward to the aura-change order.
 */
#include "battle/events/helper_callbacks.h"

#include "battle/step/markers.h"
#include "engine/xorshift.h"

#include <algorithm>

namespace dunvel::battle::logic {

bool collect_by_chance::operator()(const info::passiveinf_t& row) const {
    const double x = passive_x(row, k);
    // A chance of 1 or more skips the draw, so the generator advances only for values between 0
    // and 1.
    if (x >= 1.0 || (x > 0.0 && dunvel::uniform_canonical(generator) < x)) out.push_back(row);
    return false;
}

bool widest_x2_for_unit::operator()(const info::passiveinf_t& row) const {
    const int32_t i1 = passive_i(row, 1);
    if (i1 != kNoPassiveInt && i1 != id) return false;
    const int32_t w = passive_w(row);
    if (!((w == 1 && (bits & 0x01)) || (w == 3 && (bits & 0x02)))) return false;
    const float x2 = passive_x(row, 2);
    // A NaN fails both comparisons and changes neither bound.
    if (x2 < 0.0f) lowest_negative = std::min(lowest_negative, x2);
    else if (x2 >= 0.0f) highest = std::max(highest, x2);
    return false;
}

void aura_change_forward::operator()(bool on) const { make_change_aura_b(orders, unit, on, true); }

}  // namespace dunvel::battle::logic
