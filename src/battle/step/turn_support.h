// What the turn-boundary sequences share: the header forms ("stamps") of the
// orders they build, and the services they reach in other rule code through
// one registered hook object (turn_hooks_i). The defaults are the battle's
// own rules; the hooks that have no rule do nothing (or answer "no"). A test
// swaps one by registering an object that overrides it.
//
// Stamps (actor; targets; lane flag; sub flag), the order always armed:
//   own              the unit          none                      0  1
//   own_direct       the unit          none                      0  0
//   commander_pair   0                 {unit, commander}         0  0
//   commander        the commander     none                      0  1
//   free             0                 none                      0  1
//   free_direct      0                 none                      0  0
//   broadcast        0                 every unit of the floor   1  0
//
// Main thread only.
#pragma once

#include "battle/events/outcome_orders.h"
#include "battle/orders/act_runner.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace dunvel::battle {
class system_t;
}
namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

enum class stamp_t { own, own_direct, commander_pair, commander, free, free_direct, broadcast };

// Fills the order's header in the stamp's form. `unit` and `commander` may
// be null where the form does not name them; broadcast reads the unit map
// of `system` (none: no targets).
void stamp(act::toppable_t& order, stamp_t form, const unit::unit_t* unit, const unit::unit_t* commander,
           const system_t* system = nullptr);
// own without a commander, commander_pair with one.
void stamp_own_or_pair(act::toppable_t& order, const unit::unit_t& unit, const unit::unit_t* commander);

class turn_hooks_i {
public:
    virtual ~turn_hooks_i();
    // A unit's conditions changed outside an act action: the reaction of
    // the condition listeners into the order list.
    virtual void on_conditions_changed(order_list_t& orders, unit::unit_t& unit, const std::vector<uint32_t>& before,
                                       const std::vector<uint32_t>& current, const unit::unit_t* commander);
    // The follow-up of a DP drain that changed the DP (the conditions and
    // skills its result lists).
    virtual void dp_follow_up(order_list_t& orders, unit::unit_t& player, const dp_drain_t& drain);
    // The system's party visit: answers whether it found what flag asks for
    // (flag 1: a unit of the party registry with at least 1 HP).
    virtual bool party_visit(system_t& system, int32_t flag);
    // The DP the party earns at an upkeep after a passed turn: one scaled by
    // the difficulty, by configuration 52 while a party unit lives and by
    // the floor's stage.
    virtual double party_dp_gain(system_t& system);
    // The party scan after a unit fell, with the tally's cause.
    virtual void party_scan_after_defeat(order_list_t& orders, unit::unit_t& unit, int32_t cause_kind,
                                         const int32_t cause_source[2]);
    // The fall order of a defeated unit; `listeners` runs the defeat
    // listeners first (an enemy's defeat path).
    virtual void defeat_to_hide(order_list_t& orders, unit::unit_t& unit, const unit::unit_t* commander,
                                bool listeners);
    // The floor clearance after a reserve enemy fell (rules/clearance_rules.h).
    virtual void dead_to_hide_orders(order_list_t& orders, unit::unit_t& unit, const unit::unit_t* commander,
                                     double delay);
    // The enemy reactions at its turn end: sleep (true: it sleeps on and
    // its turn end stops) and rain (rules/enemy_reactions.h).
    virtual bool enemy_sleep_check(unit::unit_t& enemy, order_list_t& orders, const unit::unit_t* commander);
    virtual void enemy_rain_reaction(unit::unit_t& enemy, order_list_t& orders);
    // Places `count` random traps on the floor; the token lives until the
    // discard order that holds it is played.
    virtual void add_random_traps(system_t& system, int32_t count, const std::shared_ptr<int32_t>& token);
    // The unit's voices of a voice id: 33 and 34 its hunger (the action
    // query), 16 its death (the unit query). A unit whose type has battle
    // voices answers {its type id, 0, id}; any other unit or id, none.
    virtual std::vector<sound::voice_request_t> unit_voices(const unit::unit_t& unit, int32_t voice_id);
};

// Registers the hooks (null: the battle's own) and answers the previous ones.
turn_hooks_i* set_turn_hooks(turn_hooks_i* hooks);
turn_hooks_i& turn_hooks();

}  // namespace dunvel::battle::logic
