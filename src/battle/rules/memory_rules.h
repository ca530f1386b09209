// The actions that make units or the party forget:
//   rev_log_t      (kind 25)  an NPC forgets the cells it remembered: its
//                             memory becomes its own cell and the eight
//                             around it;
//   forget_map_t   (kind 27)  the party forgets the floor's map: the radar's
//                             flags, the detection bits that reveal it, the
//                             range base and the traps it had found (except
//                             the trap that fired the use);
//   forget_item_t  (kind 29)  the party forgets what some of its items are.
//
// A trap use is a use made for a floor object that fired: its `user_info`
// holds the object's info record, `source_id` the object's id (0: found by
// record and area) and `target_tests` the object's flag byte.
//
// Detection words of the floor state: the combined word b(0) is the view
// word (bit 0: the map is revealed); the lasting word is b(2), the component
// the battle save keeps for the floor.
//
// Main thread only.
#pragma once

#include "battle/rules/rule_action.h"

#include <cstdint>

namespace dunvel::data {
struct item_t;
}
namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

class rev_log_t : public action_t {
public:
    using action_t::action_t;
    bool apply(act::subject_t& subject, actor_state_t& target) override;
};

class forget_map_t : public action_t, public has_global_before_compute_t {
public:
    using action_t::action_t;
    bool before_compute(exec_locals_t& locals) override;
};

class forget_item_t : public action_t {
public:
    using action_t::action_t;
    bool apply(act::subject_t& subject, actor_state_t& target) override;
};

// An item the party can forget whatever it knows of it: a kind whose record
// allows it (byte 68 bit 0 clear), not worn equipment, a real id.
[[nodiscard]] bool item_forgettable(const data::item_t& item);

// The NPC target test of kind 29: 0 for a player unit that is no object and
// holds an identified item it could forget, else 2.
int32_t forget_item_npc_test(const unit::unit_t& actor, const unit::unit_t& target);

}  // namespace dunvel::battle::logic
