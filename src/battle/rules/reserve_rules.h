// The reserve actions (kinds 87, 88 and 89): a use either leaves a
// reservation of its kind N in the dungeon's second record, or (a negative
// duration) releases every reservation of kind N with the record's id.
//
// Record: parameter 0 the reservation id (0: the skill's id without bit 23,
// when reserving; a release matches parameter 0 as it is), parameter 1 the
// duration (stored as duration x 2 + 1), parameter 2 the extra value of
// kind 2 (the unit id of the floor objects its release removes).
//
// Kind 3 takes the acting unit off the grid while its reservation stands
// and remembers the cell it left; its release brings the unit back near
// that cell. A kind-2 release removes the floor objects of the extra value
// with their actors.
//
// Main thread only.
#pragma once

#include "battle/rules/rule_action.h"

namespace dunvel::battle::logic {

template <int N> class reserve_t : public action_t, public has_global_before_compute_t {
    static_assert(N >= 1 && N <= 3);

public:
    using action_t::action_t;
    // Always true.
    bool before_compute(exec_locals_t& locals) override;

private:
    void reserve();
    void release();
};

extern template class reserve_t<1>;
extern template class reserve_t<2>;
extern template class reserve_t<3>;

}  // namespace dunvel::battle::logic
