// The callbacks the rule actions hand to walkers, formulas and presenters.
// Passive and floor-object callbacks answer true to end the walk;
// "continues" means they answer false. Uniform draws take the game's 32-bit
// xorshift turned into [0, 1).
//
//   drop_item_order          the floor item's waits (0.4 s), then a discard
//                            order for the unit holding the object
//   usage_ignited_traps      traps (info kind 4) with state byte 0  "ignited-trap"
//   usage_traps              traps                                   "trap"
//   usage_friendly_units     living units on the acting unit's side  "friendly-unit"
//   usage_distance           steps from the player unit's area        "distance"
//   first_non_special_object stores the first object that is neither a kind-4
//                            sub-kind-7 trap nor kind 12
//   widest_x2                smallest negative and largest non-negative x2; continues
//   item_id_is               the stack is the captured one
//   burn_count_item          burnable goods: count into the burn record; continues
//   mark_condition_2b        condition 0x2400002b into the set; continues
//   usable_stack             a stack with a record, for an unrestricted unit;
//                            only coins (category 0x21000060) for a restricted one
//   collect_object_cells     unignited traps' ids into the controller's set; continues
//   passive_unmatched_flag   the skill-flag test refuses the unit: flag, true
//   log_once                 one battle-log line once two shared flags hold
//   chance_bonus             by chance, adds i1 x base / 100; continues
//   hug_passive_apply        begins a hug with w's condition and i1
//   condition_passive_apply  the same for the creator's own captures
//   sum_n1_for_id            w the id: adds i1 (64 bits, clamped to 32); continues
//   probability_gate         w the record's id: adds x_k; true when x_k >= 1
//   area_callback            void (unit, rectangle): forwards
//   is_kind5_trap            a trap whose record is of type 5 (a sheltering trap)
//
// Main thread only.
#pragma once

#include "battle/floor/lower.h"
#include "battle/system/system_services.h"
#include "battle/system/unit_map.h"
#include "battle/orders/act_runner.h"
#include "battle/floor/passive_values.h"
#include "battle/floor/rule_utils.h"
#include "data/item.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace dunvel::battle {
class floor_items_t;
class lower_index_t;
class party_t;
}
namespace dunvel::battle::unit {
class unit_t;
}
namespace dunvel::battle::act {
class action_t;
}

namespace dunvel::battle::logic {

struct drop_item_order {
    floor_items_t& items;
    act::order_list_t& orders;
    void operator()(unit::unit_t& unit, const unit::litem_t& item, const order_chain_t& target,
                    const std::shared_ptr<unit::object_t>& object) const;
};

struct usage_ignited_traps {
    lower_index_t& lowers;
    unsigned operator()() const;
};
struct usage_traps {
    lower_index_t& lowers;
    unsigned operator()() const;
};
struct usage_friendly_units {
    const unit_map_t& units;
    const unit::unit_t& actor;
    unsigned operator()() const;
};
struct usage_distance {
    party_t& party;
    const unit::unit_t& actor;
    unsigned operator()() const;
};

struct first_non_special_object {
    std::shared_ptr<unit::lower_t>& found;
    bool operator()(unit::lower_t& object) const;
};

struct widest_x2 {
    float& lowest_negative;
    float& highest;
    bool operator()(const info::passiveinf_t& row) const;
};

struct item_id_is {
    const data::item_t* stack;
    bool operator()(const data::item_t& item) const { return &item == stack; }
};

struct burn_record_t {
    int32_t total = 0;
    std::vector<std::pair<int32_t, data::item_t*>> list;
};

struct burn_count_item {
    burn_record_t& burn;
    bool operator()(data::item_t& item) const;
};

struct mark_condition_2b {
    std::set<uint32_t>& conditions;
    bool operator()(const info::passiveinf_t&) const {
        conditions.insert(0x2400002Bu);
        return false;
    }
};

struct usable_stack {
    bool restricted;  // the unit's flag 2: a thief that takes only coins
    bool operator()(const data::item_t& item) const {
        return item.info && (!restricted || item.info.group() == 0x21000060);
    }
};

struct collect_object_cells {
    std::unique_ptr<std::set<int32_t>>& cells;  // the controller's, made on first use
    bool operator()(const unit::lower_t& object) const;
};

using skill_flag_test_fn = std::function<bool(const unit::unit_t&, int32_t)>;

struct passive_unmatched_flag {
    const skill_flag_test_fn& accepts;
    const unit::unit_t& unit;
    bool by_w;  // clear: the test takes i1
    bool& flag;
    bool operator()(const info::passiveinf_t& row) const {
        if (accepts && accepts(unit, by_w ? passive_w(row) : passive_i(row, 1))) return false;
        flag = true;
        return true;
    }
};

struct log_once {
    std::shared_ptr<bool>& first;
    const std::shared_ptr<bool>& second;
    const unit::unit_t& unit;
    int32_t text;
    act::action_t* act;
    std::shared_ptr<bool>& line_flag;
    uint8_t& done;
    void operator()() const;
};

struct chance_bonus {
    bool any_source;  // off: only rows with w 0 count
    int32_t k;
    bool scale_by_i2;
    double base;
    double& sum;
    rng32_t& generator;
    bool operator()(const info::passiveinf_t& row) const;
};

using hug_begin_fn = std::function<bool(const info::conditioninf_t&, int32_t)>;

struct hug_passive_apply {
    const hug_begin_fn& begin;
    int32_t& state;
    bool& flag;
    bool operator()(const info::passiveinf_t& row) const;
};

struct condition_passive_apply {
    const hug_begin_fn& begin;
    bool& flag;
    std::shared_ptr<void>& held;
    bool operator()(const info::passiveinf_t& row) const;
};

struct sum_n1_for_id {
    int32_t id;
    int32_t& sum;
    bool operator()(const info::passiveinf_t& row) const;
};

struct probability_gate {
    int32_t record_id;
    uint8_t record_flags;
    int32_t k;
    double& sum;
    bool operator()(const info::passiveinf_t& row) const;
};

using area_fn = std::function<void(unit::unit_t&, const unit::rect_t&)>;

struct area_callback {
    const area_fn& forward;
    void operator()(unit::unit_t& unit, const unit::rect_t& rect) const {
        if (forward) forward(unit, rect);
    }
};

struct is_kind5_trap {
    bool operator()(const unit::lower_t& object) const;
};

}  // namespace dunvel::battle::logic
