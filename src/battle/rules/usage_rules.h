// Two rule actions that do not act on targets: the usage rate (kind 65),
// which has no effect in a command and exists for its NPC verdict, and the
// message (kind 69), which logs one battle text filled with the actor's
// name and with names other screens left for it shortly before (pending
// log tags). Also two counts of living floor units.
//
// The usage rate reads the skill's battle parameters: a table under
// "usage-rate" with the keys "life", "distance", "friendly-unit", "trap" and
// "ignited-trap"; a key's value is a number or a list read at a count (past
// its end, the last element). Its chances draw from a copy of the NPC
// controller's first stream, which then moves on one step.
//
// Pending log tags are kept in the order they were registered (equal time
// stamps keep their registration order); a message takes the tags that
// match it and drops the others that are more than 30 seconds old. Time is
// the process clock (GetElapsedSeconds).
//
// Main thread only.
#pragma once

#include "battle/rules/rule_action.h"
#include "battle/floor/rule_utils.h"
#include "engine/string.h"
#include "battle/system/unit_map.h"

#include <cstdint>
#include <deque>

namespace kdl {
class node_t;
}
namespace dunvel::data {
struct item_t;
}
namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

// Kind 65: no effect on any target.
class usage_rate_t : public action_t {
public:
    using action_t::action_t;
};

// What the usage-rate verdict weighs besides its table.
struct usage_inputs_t {
    double hp_ratio = 0.0;   // current over maximum hit points
    uint32_t distance = 0;   // from the current player's area (0 without a player)
    uint32_t allies = 0;     // living units of the NPC's side, itself included
    uint32_t traps = 0;      // traps of type 4 on the floor
    uint32_t ignited = 0;    // those among them that are lit
};
// The verdict of a "usage-rate" table: 1 at or above the "life" share, else
// by the chances of the other keys; a chance p passes at 1 or more, fails
// at 0 or less (and for NaN), else passes on a draw below p.
int32_t usage_rate_verdict(const kdl::node_t& table, const usage_inputs_t& inputs, rng64_t& generator);
// Kind 65's NPC verdict: extra value 1 gives 0, another non-zero value 1;
// else the table of parameter 0's battle parameters (the skill's own for 0),
// 0 when there is no table.
int32_t fitness_usage_rate(const unit::unit_t& actor, const unit::unit_t& target, const info::skillinf_t& record,
                           int32_t extra);

// Kind 69. Parameter 0: the battle text (0 logs nothing); parameter 2: the
// log style, 0 to 8 (other values log as 5).
class message_t : public action_t, public has_global_before_compute_t {
public:
    using action_t::action_t;
    bool before_compute(exec_locals_t& locals) override;
};

// One pending log tag.
struct pending_tag_t {
    double stamp = 0.0;
    int32_t owner = 0;    // a unit kind id or a unit id
    int32_t subject = 0;  // an item id or a skill id
    int32_t tag = 0;      // the message tag kind to fill
    const char16_t* colour = nullptr;
    string_t text;
};
// The pending tags, oldest first.
std::deque<pending_tag_t>& pending_tags();
// Files a tag stamped `stamp` after every tag of an equal or earlier stamp.
void add_pending_tag(pending_tag_t tag);
// The item's long name under {owner, subject}, in the item colour, stamped now.
void register_item_tag(int32_t owner, int32_t subject, const data::item_t* item);

// Living units (HP at least 1) of the unit's side: the party side for a
// party unit, the enemies for an enemy; 0 for any other unit.
int32_t count_living_allies(const unit::unit_t& unit, const unit_map_t& units);
// Whether a living unit of the floor has the reserve bit of its enemy byte.
[[nodiscard]] bool has_living_flagged_enemy(unit_map_t& units);

}  // namespace dunvel::battle::logic
