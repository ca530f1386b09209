// The builders that turn the rules' outcomes into stand-alone presentation
// orders (battle/act_orders.h) for the step's order list, each with its
// header form: log lines, valet turn and level changes, one-shot effects,
// discards, deleted actors, condition displays, pile-ups and valet flashes;
// and the two whole-floor refreshes of conditions and auras, one into an
// order list and one into an act action.
//
// A log order carries the rules' command serial current when it is made
// (make_singly_log takes the caller's). Builders with an optional other unit
// take the pair form with it and the unit form without.
//
// Main thread only.
#pragma once

#include "battle/orders/act_orders.h"
#include "battle/orders/act_records.h"
#include "engine/string.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace dunvel::battle {
class system_t;
class party_t;
}
namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

class log_t;
using act::order_list_t;

// {a's id, b's id}.
std::vector<uint32_t> pair_ids(const unit::unit_t& a, const unit::unit_t& b);

std::shared_ptr<act::log_t> make_log_order(const unit::unit_t& unit, const unit::unit_t* other, const string_t& text);
std::shared_ptr<act::log_t> make_log_free(const string_t& text);
std::shared_ptr<act::log_t> make_log_of_unit(const unit::unit_t& unit, const string_t& text);
std::shared_ptr<act::log_t> make_singly_log(const unit::unit_t& unit, const unit::unit_t* other, uint64_t serial,
                                            const string_t& text);
std::shared_ptr<act::change_valet_turn_t> make_change_valet_turn(const unit::unit_t& unit, const unit::unit_t* other,
                                                                 int32_t first, int32_t second, int32_t third);
// The level change of `unit` as the rules saw it after a defeat.
struct level_change_t {
    int32_t level = 0;
    double hp = 0.0;
    double max_hp = 0.0;
    bool pinch = false;
    bool first = false;
    int32_t kind = 0;  // the level result's kind
    int32_t before = 0, after = 0;
};
std::shared_ptr<act::change_lv_t> make_change_lv(const unit::unit_t& unit, const unit::unit_t* other,
                                                 const level_change_t& change);
// Delay 0.0 with the other unit, 1.0 without.
std::shared_ptr<act::singly_od> make_singly_levelup(const unit::unit_t& unit, const unit::unit_t* other, int32_t effect,
                                                    uint32_t id, const unit::rect_t& area);
std::shared_ptr<act::singly_od> make_singly(const unit::unit_t& unit, int32_t effect, uint32_t id,
                                            const unit::rect_t& area, double delay);
std::shared_ptr<act::discard_t> make_discard(const unit::unit_t& unit, const std::shared_ptr<unit::object_t>& object);
std::shared_ptr<act::del_unit_actor_t> make_del_unit_actor(uint32_t unit);
std::shared_ptr<act::actor_condition_t> make_actor_condition_of_unit(const unit::unit_t& unit, uint32_t target,
                                                                     std::vector<int32_t>&& granted,
                                                                     std::vector<int32_t>&& kinds);
// A pile-up record of the areas before and after, with the voice kind when given.
std::shared_ptr<act::pileup_t> make_pileup(const unit::rect_t& area, const unit::rect_t& new_area,
                                           const int32_t* voice);
// One flash order per live valet of the floor, appended to the list.
void make_flash_units(party_t& party, order_list_t& orders);
// One flash suborder per live valet, pushed into the act action.
void push_flash_units(party_t& party, act::action_t& act);

// The tri-state floor-object contact of a unit: the new state (1 in contact,
// -1 not) and whether it differs from the one its controller kept; the
// controller keeps the new one.
struct object_contact_t {
    int32_t state = -1;
    bool changed = false;
};
using floor_object_test_fn = object_contact_t (*)(unit::unit_t& unit, log_t& controller, bool enabled);
// Registers the floor's object test (null: none; by default the aura's test
// for object 1014, step/markers.h) and returns the previous one. Without one
// no object is ever in contact.
floor_object_test_fn set_floor_object_test(floor_object_test_fn fn);
object_contact_t floor_object_at(unit::unit_t& unit, log_t& controller, bool enabled);

// The whole floor's condition displays and aura changes: the shared
// appended conditions are dropped, every unit's caches are invalidated and
// its conditions shown, then every unit whose object contact changed shows
// its aura (kind 2, its passive rate pair, on while in contact).
void make_change_aura(system_t& system, order_list_t& orders);
void condition_aura_refresh(system_t& system, act::action_t& act);

}  // namespace dunvel::battle::logic
