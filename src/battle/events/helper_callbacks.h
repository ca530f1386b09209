// The callbacks of the execution helpers and the rule actions' helpers.
//
//   defeat_forward       the defeat listener's arguments forwarded to the
//                        captured handler; its answer
//   collect_by_chance    x_k at least 1, or above 0 and above a uniform draw:
//                        appends the record; continues
//   widest_x2_for_unit   i1 the captured id (or none: any) and w 1 (needing
//                        bit 0x01) or 3 (needing bit 0x02): smallest negative
//                        and largest non-negative x2; continues
//   aura_change_forward  void (bool): the aura-change order of the unit, the
//                        argument as its on value, hidden
//
// Main thread only.
#pragma once

#include "battle/orders/act_runner.h"
#include "battle/floor/passive_values.h"
#include "battle/floor/rule_utils.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

template <class Handler> struct defeat_forward {
    Handler& handler;
    template <class... Args> bool operator()(Args&&... args) const { return handler(std::forward<Args>(args)...); }
};

struct collect_by_chance {
    int32_t k;
    std::vector<info::passiveinf_t>& out;
    rng32_t& generator;
    bool operator()(const info::passiveinf_t& row) const;
};

struct widest_x2_for_unit {
    int32_t id;
    uint8_t bits;
    float& lowest_negative;
    float& highest;
    bool operator()(const info::passiveinf_t& row) const;
};

struct aura_change_forward {
    const unit::unit_t& unit;
    act::order_list_t& orders;
    void operator()(bool on) const;
};

}  // namespace dunvel::battle::logic
