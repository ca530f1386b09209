// The rule actions that make the player lose belongings or hit points:
// drop_items_t (kind 32) scatters carried items round the player,
// drop_equip_t (68) throws worn equipment off onto the floor, unequip_t (70)
// takes worn equipment off, and sacrifice_t (34) leaves a target with one
// hit point. Only the player's belongings (the party's item list) are ever
// affected; a target other than the player is left alone by the first three.
//
// Record parameters (the 32-bit words at byte 32 + 4n):
//   drop_items_t   0 the count (below 1: no limit), 1 its upper bound (a
//                  count drawn between the two when 0 is below 1), 2 0: a
//                  miss shows when the player holds on to its belongings
//   drop_equip_t   0 the categories (bit 0 weapon, 1 armour, 2 accessory);
//                  1 and 2 both 0: onto the player's own cell only
//   unequip_t      0 the slots (bits as above), 5 the chance (a real)
//
// An item leaves the belongings only once it lies on the floor: an item
// that finds no cell stays with its owner. Dropped items of the fragile
// class (0x21000061, kinds 6 to 10) may break on landing, a unit of a stack
// at a time (logged 246, or 247 with the number).
//
// Log lines: 104 the scatter, 228 an item taken off or thrown down at the
// player's feet, 221 thrown away, 17 the sacrifice, 96 the player
// sacrificed.
//
// Main thread only.
#pragma once

#include "battle/orders/act_runner.h"
#include "battle/rules/rule_action.h"

#include <cstdint>

namespace dunvel::data {
struct item_t;
}
namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

// Kind 32.
class drop_items_t : public action_t {
public:
    using action_t::action_t;
    bool apply(act::subject_t& subject, actor_state_t& target) override;
};

// Kind 68.
class drop_equip_t : public action_t, public has_global_before_compute_t {
public:
    using action_t::action_t;
    bool before_compute(exec_locals_t& locals) override;
};

// Kind 70.
class unequip_t : public action_t, public has_is_hit_t {
public:
    using action_t::action_t;
    bool is_hit(actor_state_t& target) override;
    bool apply(act::subject_t& subject, actor_state_t& target) override;
};

// Kind 34.
class sacrifice_t : public action_t {
public:
    using action_t::action_t;
    bool apply(act::subject_t& subject, actor_state_t& target) override;
};

// An item drop_items_t may scatter: a real item, not worn by anybody.
[[nodiscard]] bool droppable_item(const data::item_t& item);
// Kind 32: 0 for a living player in play holding a droppable item, else 2.
int32_t fitness_drop_items(const unit::unit_t& actor, const unit::unit_t& target, const info::skillinf_t& record,
                           int32_t extra);

// Appends the unit's aura order: kind 2, the unit's passive rate pair, on or off.
void make_change_aura_c(const unit::unit_t& unit, bool on, act::order_list_t& orders);

}  // namespace dunvel::battle::logic
