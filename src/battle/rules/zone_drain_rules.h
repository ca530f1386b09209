// Three small rule actions: a zone object laid on the actor's own cells
// (kind 35), the actor's request for one more step when it took an item
// while no party unit lives (38), and the drain that heals the actor from
// each hit target and reports the total once (42).
//
// Main thread only.
#pragma once

#include "battle/rules/rule_action.h"

#include <cstdint>
#include <memory>
#include <string>

namespace dunvel::battle::unit {
class lower_t;
}

namespace dunvel::battle::logic {

// Kind 35. Parameter 0: the zone's unit id. The zone goes down only where
// no other floor object lies (objects of type 12, and of type 4 with
// sub-type 7, do not count); otherwise text 94 names the object there.
class add_zone_t : public action_t, public has_is_hit_t {
public:
    using action_t::action_t;
    bool is_hit(actor_state_t& target) override;
    bool apply(act::subject_t& subject, actor_state_t& target) override;
    std::string zone_tag = "[40ff40]";
    std::string actor_tag = "[40ff40]";

private:
    // The first object on the actor's cells that keeps a zone away.
    std::shared_ptr<unit::lower_t> blocking_object() const;
};

// Kind 38: never fails.
class req_step_t : public action_t {
public:
    using action_t::action_t;
    bool apply(act::subject_t& subject, actor_state_t& target) override;
};

// Kind 42. Parameter 0: bit 0 lets a fallen target be drained, bit 1 a
// target that was not hit; parameter 1: the target's rule parameter to
// drain (0x80000000: the damage it took in this command); reals at 52 and
// 56: the factor and the addend. Each drain heals at least 1.
class absorb_t : public action_t, public has_global_after_compute_t {
public:
    using action_t::action_t;
    bool apply(act::subject_t& subject, actor_state_t& target) override;
    void after_compute(exec_locals_t& locals, int32_t stage) override;
    double absorbed = 0.0;
};

// The logged form of a drained total: truncated, and held at the largest
// 32-bit value above it.
int32_t logged_amount(double total);

}  // namespace dunvel::battle::logic
