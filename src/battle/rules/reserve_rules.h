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

#include "battle/orders/act_runner.h"
#include "battle/rules/rule_action.h"

#include <cstdint>
#include <memory>
#include <unordered_set>

namespace dunvel::data {
template <int N> struct reserve_t;
}

namespace dunvel::battle::logic {

// The release of one reservation, already taken out of the record: kind 2
// removes the floor objects of its extra value (one erase of their actors
// when any went), kind 3 brings its unit back near the cell it left, kind 1
// does nothing more. The act form reports into the act action (the acting
// unit's own return moves the user record; another unit returns towards
// the user's new area); the order form appends its presentation to the
// order list, in the lane of `actor` while it lives.
void release_reserve(act::action_t* act, system_t* system, const data::reserve_t<0>& entry);
void release_reserve(act::order_list_t& orders, system_t& system, const data::reserve_t<0>& entry,
                     const std::shared_ptr<unit::unit_t>& actor);

// Every reservation whose owner is one of `owners` (pending), or every one
// (all), is taken out of the dungeon's second record and released, in the
// record's order; each is released once, as it leaves the record.
void settle_pending_reserves(act::action_t& act, system_t& system, const std::unordered_set<int32_t>& owners);
void settle_all_reserves(act::action_t& act, system_t& system);
void settle_pending_reserves(act::order_list_t& orders, system_t& system, const std::unordered_set<int32_t>& owners,
                             const std::shared_ptr<unit::unit_t>& actor);
void settle_all_reserves(act::order_list_t& orders, system_t& system, const std::shared_ptr<unit::unit_t>& actor);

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
