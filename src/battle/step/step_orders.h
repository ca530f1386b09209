// The orders the command step builds of its own, and two small services the
// rules and the dungeon's item interface call:
//
//   show_floor_pickup     the pick-up after the commander's move: per item
//                         picked up a pop, the removal of its actor, cue
//                         "sb050" and line 9; per item left lying line 109.
//                         What lies at the cell and what the bag takes is the
//                         dungeon item interface's answer (pickup_source);
//                         none registered: nothing is picked up.
//   show_alert            one turn off the alert (silence: show_anacoustic);
//                         when it runs out the state goes, its overlay is
//                         switched off and line 144 (259) is logged.
//   remove_kind4_objects  the floor objects whose record kind is 4 leave the
//                         index; the index's version moves on (never to 0).
//   defeat_all_enemies    every enemy falls: the ordinary ones with reason 6,
//                         then the party-side ones with reason 0.
//   mark_item_known       every bag record of the id becomes known (state 2).
//   forward_pair          the ids a use made known go on to identification:
//                         the bag's records of each become known, and the
//                         floor-wide sweep identifies the items of those ids
//                         lying on the floor (their names shown on the act
//                         action) or carried by enemies.
//
// Main thread only.
#pragma once

#include "battle/orders/act_runner.h"
#include "battle/system/system_floor.h"

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace dunvel::battle {
class lower_index_t;
}
namespace dunvel::battle::unit {
class litem_t;
class unit_t;
}

namespace dunvel::battle::logic {

// What a unit finds at its cell: stop when an object there stops the step
// (nothing is then picked up); the items taken into the bag and those left.
struct floor_pickup_t {
    bool stop = false;
    std::vector<std::shared_ptr<unit::litem_t>> picked, left;
};
// The dungeon item interface's pick-up at `cell` (x + y * W) for `unit`.
using pickup_source_fn = floor_pickup_t (*)(system_t& system, unit::unit_t& unit, int32_t cell);
// Registers the source (null: none); answers the previous one.
pickup_source_fn set_pickup_source(pickup_source_fn fn);

// Answers the pick-up stop.
bool show_floor_pickup(act::order_list_t& orders, unit::unit_t& unit);

// The countdowns of a timed floor state ({remaining turns, interval factor,
// count bonus}; absent: not in force); each answers whether the state ended.
struct timed_state_context_t {
    std::weak_ptr<unit::unit_t> current_actor;
    act::order_list_t* orders = nullptr;
};
bool show_alert(const timed_state_context_t& context, std::unique_ptr<field_state_t::gauge_t>& entry);
bool show_anacoustic(const timed_state_context_t& context, std::unique_ptr<field_state_t::gauge_t>& entry);

void push_order(act::order_list_t& orders, std::unique_ptr<act::order_t> order);

std::vector<uint32_t> remove_kind4_objects(lower_index_t& lowers);
void show_kind4_removal(system_t& system, act::order_list_t& orders);
act::order_list_t defeat_all_enemies(system_t& system);

void mark_item_known(int32_t id);
// Nothing for an empty set; without a system only the bag is marked.
void forward_pair(system_t* system, act::action_t* act, const std::set<int32_t>& ids);
// False for id 0; else marks it and answers whether the run saw it first now.
bool mark_item_known_and_check(int32_t id);

}  // namespace dunvel::battle::logic
