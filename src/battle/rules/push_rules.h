// The actions that push units and exchange places: knockback_t (kind 21)
// pushes every hit target away from its user, and units that collide take
// damage; swap_t (kind 49) exchanges the places of the user and its target.
// Also here: the NPC target tests of both kinds and the builders that
// refresh a unit's condition icons.
//
// Record bytes:
//   knockback_t 32 0: away from the user, else in the user's facing;
//               36 distance in cells (at least 1); 40 non-zero: the pushed
//               units end facing the push direction
//   swap_t      32 non-zero: the user keeps its facing; 36 non-zero: a
//               dash presentation of the user
//
// A push moves its target one cell at a time; a unit in the way is pushed
// along with the steps left (chained), a wall or a unit that cannot move
// stops it. Never pushed: units whose record forbids moving, grabbers not
// held themselves, holders of passive 0x88, units already moved by this
// execution. A collision costs a share of the maximum HP (configuration
// 65 to 68), at least 1.
//
// Main thread only.
#pragma once

#include "battle/floor/stratum_geometry.h"
#include "battle/orders/act_runner.h"
#include "battle/rules/rule_action.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

// Kind 21.
class knockback_t : public action_t, public has_global_after_compute_t {
public:
    using action_t::action_t;
    void after_compute(exec_locals_t& locals, int32_t stage) override;
    // The units this action pushed, in order.
    std::vector<unit::unit_t*> pushed;
};

// What one push did.
struct push_outcome_t {
    std::vector<unit::unit_t*> moved;                          // in the order they first moved
    std::map<unit::unit_t*, unit::rect_t> backup;               // each moved unit's area before
    std::vector<std::pair<unit::unit_t*, unit::unit_t*>> blocking;  // {pushed unit, the unit it ran into}
    std::set<unit::unit_t*> walls;                               // units stopped by a wall
    bool any_moved = false;
};

// Whether the unit may be pushed at all (the refusals shared by the target
// and the units it runs into). `act` may be null.
[[nodiscard]] bool pushable(const unit::unit_t& unit, const act::action_t* act);
// Pushes `target` away from `user` by the record; answers the direction
// (-1: none). Each unit takes at most one entry per pass into the step list,
// and the passes end after one without a move or after n x units passes.
int32_t knockback_simulate(unit::unit_t& target, const unit::unit_t& user, const info::skillinf_t& record,
                           const act::action_t* act, push_outcome_t& out);
// The knock-back of one target; false when it is refused.
bool knockback_target(knockback_t& action, act::subject_t& subject, actor_state_t& target,
                      std::set<const unit::unit_t*>& fallen);
// The damage of a collision, taken by `unit`; answers the damage.
// `own` is the subject or side record of the unit (null: none).
int32_t collision_damage(action_t& action, unit::unit_t& unit, bool pushing, act::unit_t* own,
                         std::set<const unit::unit_t*>& fallen);
// 0 the push is worth it; 1 a valet's push would carry a unit out of the
// player's reach; only valets answer other than 0.
int32_t knockback_npc_test(const unit::unit_t& actor, const unit::unit_t& target, const info::skillinf_t& record);

// Kind 49.
class swap_t : public action_t {
public:
    using action_t::action_t;
    bool apply(act::subject_t& subject, actor_state_t& target) override;
};

[[nodiscard]] bool swap_check(const unit::unit_t& a, const unit::unit_t& t);
// The two new first corners {a's, t's}, when both fit.
[[nodiscard]] bool swap_places(unit::unit_t& a, unit::unit_t& t, horizontal_t<int32_t>& a_cell,
                               horizontal_t<int32_t>& t_cell);
// 0 the swap can take place, else 2.
int32_t swap_npc_test(const unit::unit_t& actor, const unit::unit_t& target);

// The unit's caches invalidated and an order (or sub-order) that redraws
// its condition icons: its id, sorted passive ids and sorted condition ids.
void push_actor_condition(unit::unit_t& unit, act::order_list_t& orders);
void push_actor_condition_so(act::action_t& act, unit::unit_t& unit);

}  // namespace dunvel::battle::logic
