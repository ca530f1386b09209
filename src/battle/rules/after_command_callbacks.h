// The callbacks the after-command sequences hand to the passive and
// floor-object walks. Passive callbacks answer true to end the walk.
//
//   accumulate_capped    adds i1 to two counters, the first never past i2
//                        (only what fits is added, in 64 bits, clamped to
//                        32); lowers a third value to w; continues
//   react_on_object      floor object: forwards to the creator's reaction
//   react_once_per_unit  w a condition id: unless the unit already holds it,
//                        hands its record (when it exists) to the creator's
//                        condition routine with no cell and no limit; continues
//   object_reaction      floor object: the reaction routine with the unit
//   object_is_unit       floor object: its info id is the captured record's
//   x1_threshold_w       x1 at least the captured value and w not 0: stores
//                        w and ends the walk
//
// Main thread only.
#pragma once

#include "battle/floor/lower.h"
#include "battle/floor/passive_values.h"
#include "data/unit_table.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

struct accumulate_capped {
    int32_t& capped;
    int32_t& total;
    int32_t& lowest_w;
    bool operator()(const info::passiveinf_t& row) const;
};

using object_fn = std::function<bool(unit::lower_t&)>;

struct react_on_object {
    const object_fn& react;
    bool operator()(unit::lower_t& object) const { return react && react(object); }
};

using condition_reaction_fn = std::function<void(const info::conditioninf_t&, int32_t cell, int32_t limit)>;

struct react_once_per_unit {
    const unit::unit_t& unit;
    const condition_reaction_fn& react;
    bool operator()(const info::passiveinf_t& row) const;
};

using object_unit_fn = std::function<void(const std::shared_ptr<unit::lower_t>&, unit::unit_t&)>;

struct object_reaction {
    unit::unit_t& unit;
    const object_unit_fn& react;
    bool operator()(unit::lower_t& object) const;
};

struct object_is_unit {
    const info::unitinf_t& record;
    bool operator()(const unit::lower_t& object) const {
        return record && object.info() && object.info().id() == record.id();
    }
};

struct x1_threshold_w {
    double threshold;
    int32_t& found;
    bool operator()(const info::passiveinf_t& row) const {
        const int32_t w = passive_w(row);
        if (!(passive_x(row, 1) >= threshold) || w == 0) return false;
        found = w;
        return true;
    }
};

}  // namespace dunvel::battle::logic
