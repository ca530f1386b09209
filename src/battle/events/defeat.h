// What a defeated enemy is worth. defeat_unit settles it and reports every
// outcome to one of nine listeners; the rules never draw, so the listener
// sets (defeat_listeners.h) turn the outcomes into suborders of a presented
// action or into orders of the step.
//
// defeat_unit, in order (U the enemy, S its system):
//   1  U's actor is refreshed; passive 131: darkness.
//   2  a fixed object (info 0x46 bit 1): S's cached unit list is dropped;
//      unless reason 6 or info 0x45 bit 6, configuration 156 (0.1) is rolled
//      on the dungeon's item generator and one floor item row (rows whose
//      unit has info 0x45 bit 3; type 6 weighted x configuration 157) is
//      dropped. Nothing else follows.
//   3  a party-side enemy or a floor of kind 5: variables 19, 20 = the
//      centre cell - 2, variable 21 = U's direction.
//   4  reason 6 goes on at step 12.
//   5  an ordinary enemy: the defeat-this-turn flag, its race into "kill".
//   6  reasons 0 to 2: the experience (x the passive-15 values of the party,
//      shared out by distribute_exp), youriki when the party took part, the
//      money it carried.
//   7  DP of configuration 48 + m (m 1 special, 2 the last of its group,
//      else 0) unless the defeating record's bit 0, a neutral enemy, a
//      party that took no part, info 0x45 bit 6 or a fixed object.
//   8  its carried items drop around it.
//   9  a controller with the no-reward flag goes on at step 12.
//   10 kotodama, else youkon, into "dung2"'s pending lists.
//   11 a special enemy's special drop (the difficulty's chance by stage).
//   12 passive 125: the units it names that can take its condition.
//
// Shares (distribute_exp): A = the difficulty's factor x v. A party-side or
// special enemy gives max(1, trunc(A)) to everyone; otherwise the player
// gets A x (took part ? c21 : c22), valets on the floor A x (took part ?
// c21 : c23), valets off the floor A x c24 toward their best (at least 1).
// Configurations 21 to 24 and 190 are read once (reset_defeat_config).
//
// Every real handed on as an amount goes through to_int32; sums of money and
// experience are taken in 64 bits and clamped.
//
// Main thread only.
#pragma once

#include "battle/orders/act_runner.h"
#include "data/skill_tables.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace dunvel::battle {
class system_t;
class order_chain_i;
}
namespace dunvel::battle::act {
class action_t;
}
namespace dunvel::battle::unit {
class enemy_unit_t;
class litem_t;
class unit_t;
struct level_result_t;
}
namespace dunvel::data {
struct item_t;
}

namespace dunvel::battle::logic {

// Who took part in the command: bit 0 the player, bit 1 a valet.
inline constexpr uint8_t kPlayerTookPart = 0x01, kValetTookPart = 0x02;
// The defeat reason that grants nothing but the enemy's own passives.
inline constexpr int32_t kQuietDefeat = 6;

// The nine listeners, in parameter order. Each must hold a function when
// the sequence calls it.
struct defeat_listeners_t {
    std::function<void(const unit::unit_t& gainer, const unit::unit_t& defeated, int32_t amount)> exp_gained;
    std::function<void(int32_t race, const unit::unit_t& defeated, int32_t amount)> youriki_gained;
    std::function<void(const unit::unit_t& defeated, int32_t amount)> money_returned;
    std::function<void(int32_t amount)> dp_gained;
    std::function<void(int32_t race, int32_t a, int32_t b)> valet_turn_changed;
    std::function<void(const unit::unit_t& gainer, const unit::unit_t& defeated, const unit::level_result_t& result,
                       int32_t old_level, bool first)>
        level_changed;
    std::function<void(const unit::unit_t& dropper, const std::shared_ptr<unit::litem_t>& item,
                       const std::shared_ptr<order_chain_i>& container, std::shared_ptr<void> holder)>
        item_dropped;
    std::function<void(const unit::unit_t& source, const unit::unit_t& target,
                       const std::vector<info::conditioninf_t>& conditions, const std::vector<uint32_t>& added,
                       const std::vector<uint32_t>& current)>
        conditions_changed;
    std::function<void()> darkness;
};

// `participation` and `defeating_flags` may be null (no record).
void defeat_unit(const uint8_t* participation, unit::enemy_unit_t& defeated, const uint8_t* defeating_flags,
                 int32_t reason, const defeat_listeners_t& listeners);

// The experience the enemy is worth before the shares (0: none).
[[nodiscard]] double defeat_exp_value(const unit::enemy_unit_t& enemy);
// Adds the values of the unit's passives of kind 15 to `factor`.
void exp_multiplier(double& factor, const unit::unit_t& unit);
void distribute_exp(system_t& system, const uint8_t* participation, const unit::enemy_unit_t& defeated,
                    const decltype(defeat_listeners_t::exp_gained)& exp_gained,
                    const decltype(defeat_listeners_t::level_changed)& level_changed, double value);
void grant_youriki(system_t& system, const unit::enemy_unit_t& defeated, bool from_capture,
                   const decltype(defeat_listeners_t::youriki_gained)& youriki_gained);
void return_money(unit::enemy_unit_t& defeated, const decltype(defeat_listeners_t::money_returned)& money_returned);
// Places the item on the free cell nearest the unit (spiral up to offset
// 200; the unit's own area when none); false without a record or a place.
bool drop_at_free_cell(const unit::unit_t& unit, const data::item_t& item, int32_t mode,
                       const decltype(defeat_listeners_t::item_dropped)& item_dropped);
// An enemy an action takes off the floor with a rank value (a capture):
// experience x configuration 25 from rank 2, DP of configuration 51, youkon,
// youriki and money when the party took part, its carried items.
void apply_defeats(act::action_t& act, const uint8_t* participation, unit::enemy_unit_t& defeated, int32_t rank);

// The youkon the floor grants for a defeat, pending at the party's cell.
void add_defeat_youkon(system_t& system, const unit::unit_t& defeated);

// Forgets the configuration values read once (21 to 24, 190).
void reset_defeat_config();

// The participation byte of a command by `actor`.
[[nodiscard]] uint8_t participation_of(const unit::unit_t* actor);

}  // namespace dunvel::battle::logic
