// Appraisal and theft: appraise_t (kind 36) identifies the bag's unknown
// items, all of them or one drawn at random; steal_t (kind 37) moves one item
// and take_t (kind 62) money from the victim to the thief (an enemy thief
// carries what it takes and flees; a thief of the party adds it to the bag
// or to the party's money up to the cap).
//
// Log lines (battle texts of group 2):
//     87 an item stolen from the bag 149 an item stolen
//     98 an item identified          147 no unknown item to appraise
//    148 the appraisal missed        216 money the party took (<num>)
//    217 money an enemy took (<num>) 218 no money taken (the thief's name)
//    174 no item taken (the thief's name)
//
// Money is the integer variable 3, never below 0; its cap is configuration
// 9. Amounts are added in 64 bits before the cap, so no sum wraps.
//
// Main thread only.
#pragma once

#include "battle/rules/rule_action.h"
#include "data/unit_table.h"

#include <cstdint>

namespace dunvel::data {
struct item_t;
}
namespace dunvel::battle::unit {
class unit_t;
class enemy_unit_t;
}

namespace dunvel::battle::logic {

// 0 hit, 1 missed: appraise_resists (battle/rules/hit_tests.h) on the
// action's own record and answer cache. With a NaN chance every living, non-object target is
// hit; with a number, a target is missed while the bag holds nothing
// unknown, else hit by the chance (drawn once per unit and action).
int32_t appraise_verdict(action_t& action, has_is_hit_t& cache, actor_state_t& target);

// Kind 36.
class appraise_t : public action_t, public has_is_hit_t {
public:
    using action_t::action_t;
    bool is_hit(actor_state_t& target) override;
    bool apply(act::subject_t& subject, actor_state_t& target) override;
};

// Kind 62.
class take_t : public action_t, public has_is_hit_t {
public:
    using action_t::action_t;
    bool is_hit(actor_state_t& target) override;
    bool apply(act::subject_t& subject, actor_state_t& target) override;

    // How much more the unit can hold: the party's room below the cap, an
    // enemy's below 2147483647 (all of it while it carries no money).
    static int32_t money_room(const unit::unit_t& unit);
    // Neither the player nor a valet is robbed or robs; an enemy thief that
    // already carries money takes no more.
    static bool can_take(const unit::unit_t& thief, const unit::unit_t& victim);
    // The victim's amount for its level is positive and it has money.
    static bool has_money(const unit::unit_t& victim, const info::skillinf_t& record);
    bool from_party(act::subject_t& subject, actor_state_t& target);
    bool give_money(act::subject_t& subject, int32_t amount);
};

// Kind 37: one item moves from the victim to the thief. From the party's bag
// the pick weighs items by category (a worn piece 20; a coin thief takes
// coins, category 0x21000060, alone) after a shuffle; one of a stack goes.
// From an enemy the thief takes the first item it carries, else what it
// finds (found_item); a theft from the player tests the floor-object
// contact under it again, since the bag changed. An enemy thief
// carries its loot and flees; a thief of the party puts it into the bag
// when it fits. Log lines: 149 the loot, 174 nothing taken (the thief).
class steal_t : public action_t, public has_is_hit_t {
public:
    using action_t::action_t;
    bool is_hit(actor_state_t& target) override;
    bool apply(act::subject_t& subject, actor_state_t& target) override;

    // Neither the player nor a valet is robbed; the player never steals; a
    // thief of the party needs room in the bag; an enemy thief steals again
    // only with bit 1 of its enemy byte.
    static bool can_steal(const unit::unit_t& thief, const unit::unit_t& victim);
    static bool has_loot(const unit::unit_t& victim, const info::skillinf_t& record, const info::unitinf_t& thief);
    bool from_party(act::subject_t& subject, actor_state_t& target);
    bool from_enemy(act::subject_t& subject, actor_state_t& target, unit::enemy_unit_t& enemy);
    bool give_loot(act::subject_t& subject, data::item_t item, int32_t text);
    // What a thief finds on an enemy that carries nothing: a coin thief an
    // item of the floor's weighted item rows; any other thief, with the
    // chance of configuration 91, an item of one of thirteen categories
    // drawn from the run's item state. None: an item of id 0.
    static data::item_t found_item(system_t* system, bool coin);
};

// 0 when steal_t could steal from the victim; else 2 for a thief with bit 1
// of its enemy byte when flag is 1, else 1.
int32_t steal_usable(const unit::unit_t& thief, const unit::unit_t& victim, const info::skillinf_t& record,
                     int32_t flag);

// The weight of an item category when a thief picks from the party's bag (0: never).
double theft_weight(int32_t category);

// 0 when take_t could take money from the victim, else 1.
int32_t take_usable(const unit::unit_t& thief, const unit::unit_t& victim, const info::skillinf_t& record);

// The party's money (integer variable 3, at least 0) and its cap (configuration 9).
int32_t party_money();
int32_t money_cap();

}  // namespace dunvel::battle::logic
