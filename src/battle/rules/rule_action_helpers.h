// Helpers the rule actions share: the NPC hug conditions re-announced when
// an NPC is revealed or hidden, the summon's unit filter and valet-skill
// store, the unit-kind candidates from the appearance tables, the trap
// placements with their log line, the movement and drop records, and the
// removal of units a floor-wide rain takes.
//
// unit_kind_candidates walks the appearance table whose rows carry mode
// flags, considering a row when its flags hold the bit the dungeon mode and
// maze rank select (mode 1 rank 1: bit 4; mode 1 rank 2 or 3: bit 5; mode 3
// rank 1 to 3: bit 7; any other mode: bit 0; mode 1 or 3 with another rank:
// no row), then the mode's own table, skipping every id the first walk
// considered. A row is taken when its id is not negative, its kind byte (the
// top byte) is none of 0, 1, 0x26, 0x29, 0x2A, its rate on the floor is
// above 0, and the id's unit record has a type of 6 to 11 and a group equal
// to the caller's kind value; each taken row adds {rate, id} and its rate to
// the total.
//
// Main thread only.
#pragma once

#include "battle/events/condition_listeners.h"
#include "battle/floor/unit_object.h"
#include "battle/orders/act_runner.h"
#include "battle/floor/rule_utils.h"
#include "data/shop_tables.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace dunvel::battle {
class lower_index_t;
class system_t;
}
namespace dunvel::battle::unit {
class unit_t;
class lower_t;
}
namespace dunvel::battle::act {
class action_t;
}

namespace dunvel::battle::logic {

inline constexpr uint32_t kNpcHugCondition = 0x24000007;

// When the unit holds the hug condition: the change from the unit's
// conditions without it to all of them, as orders into the caller's list
// (reveal), or from all of them to without it through the act action's
// default set (hide). False when the unit holds none.
bool reveal_npc_conditions(act::order_list_t& orders, unit::unit_t& unit);
bool hide_npc_conditions(act::action_t& action, unit::unit_t& unit);

using unit_list_t = std::vector<std::shared_ptr<unit::unit_t>>;
// Keeps, in order, the able units (hit points at least 1, and the deviltry
// flag or passive 134); the new end.
unit_list_t::iterator s_summon_keep_able(unit_list_t& units);

// The first entry of a kind's valet skill list: none 0; an entry whose unit
// record is missing or lacks bit 2 of byte 73 -1; else the caller stores the
// summon's values into it and the answer is 1.
int32_t s_summon_valet_skill(data::skill_list_t& list, const std::function<void(data::skill_list_item_t&)>& store);

// Appends the candidates to list (its total raised with them) and adds their
// rates to total.
void unit_kind_candidates(int32_t kind, int32_t floor, int32_t difficulty, weighted_list_t<int32_t>& list,
                          double& total);

// The trap placement with a shared placement group, then the battle text
// `text` (0: none) naming the unit as a log line of the act action.
using trap_place_fn = std::function<void(const std::shared_ptr<void>& group)>;
void trap_message_fr(act::action_t* act, const unit::unit_t* unit, int32_t text, const trap_place_fn& place);
// The same where the placement makes one floor object, which joins the
// battle system's floor objects.
using trap_object_fn = std::function<std::shared_ptr<unit::lower_t>(const std::shared_ptr<void>& group)>;
void trap_message_eff(lower_index_t& lowers, act::action_t* act, const unit::unit_t* unit, int32_t text,
                      const trap_object_fn& place);
// The log line alone: show_log_t<5>.
void push_trap_message(act::action_t* act, int32_t text, const unit::unit_t* unit);

struct move_record_t {
    int64_t a = 0, b = 0, c = 0;
    int64_t zero = 0;
    int32_t value = 0;
    std::weak_ptr<unit::unit_t> unit;
    int32_t w[4] = {0, 0, 0, 0};
    unit::rect_t from{}, to{};
    int32_t e = 0, f = 0;
    int32_t g = 0;
    uint8_t flag = 0;
    uint8_t negated = 1;
    uint8_t last = 0;
};
struct move_record_init_t {
    int64_t a = 0, b = 0, c = 0;
    int32_t value = 0;
    std::weak_ptr<unit::unit_t> unit;
    int32_t w[4] = {0, 0, 0, 0};
    unit::rect_t from{}, to{};
    int32_t e = 0, f = 0, g = 0;
    bool flag = false;
    uint8_t last = 0;
};
std::unique_ptr<move_record_t> make_move_record(const move_record_init_t& init);

struct drop_entry_t {
    int32_t value = 0;
    std::weak_ptr<unit::unit_t> unit;
};
std::unique_ptr<drop_entry_t> make_drop_entry(int32_t value, const std::weak_ptr<unit::unit_t>& unit);
std::shared_ptr<drop_entry_t> make_drop_entry_b(int32_t value, const std::weak_ptr<unit::unit_t>& unit);

// For each unit the rain removes and whose leave check passes: the removal,
// the unit's entry out of the floor's unit map, and an actor erase (as a
// suborder of the act action, or as an order).
using rain_leave_fn = std::function<bool(unit::unit_t&)>;
void rain_unit_leave(act::action_t& act, system_t& system, const unit_list_t& units, const rain_leave_fn& leave);
void rain_unit_leave_b(act::order_list_t& orders, system_t& system, const unit_list_t& units,
                       const rain_leave_fn& leave);
// One unit, without a leave check.
void rain_unit_remove(act::action_t& act, system_t& system, unit::unit_t& unit);

}  // namespace dunvel::battle::logic
