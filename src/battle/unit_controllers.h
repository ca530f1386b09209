// The unit controllers as the unit base sees them: the plain controller every
// unit can have, the player's and the NPCs' kinds of it, and the restore of a
// saved unit's controllers.
//
// The turn logic that drives units lives in the rules; here are only what the
// unit base reads and writes: the latch flag (keep_latch), the passive-79
// count, and the save of a controller into its unit's saved map. Restoring a
// controller is the rules' business: they register their maker, and until
// they do a saved unit comes back without controllers.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace kdl {
class node_t;
class writer_t;
}  // namespace kdl

namespace dunvel::battle::logic {

// The plain controller, made on first use for a unit that is neither the
// player nor an NPC; the base of the other two.
class log_t {
public:
    virtual ~log_t();
    // Writes the controller's saved values into the list its unit opened.
    virtual void save(::kdl::writer_t& list) const;

    // Set by the rules when the unit's last action asks to keep its turn;
    // the turn advance alternates it under passive 28 (unit_t::keep_latch).
    int32_t latch = 0;
    // Passives of kind 79 apply only while this is positive.
    int32_t count = 0;
    // The unit changed cells during the running step; such a party member
    // does not let another pass through it.
    bool trail_changed = false;
};

// The player's controller.
class pc_t : public log_t {
public:
    // Handed to the player's actor by its actor_call.
    std::shared_ptr<void> attachment;
    // The player's turn repeats; alternated each turn under passive 27.
    uint8_t repeat = 0;
};

// An NPC's controller.
class ai_t : public log_t {
public:
    // Set by the hide orders, cleared by the show orders.
    bool hidden = false;
    // The NPC has acted in the running step.
    bool acted = false;
    // The cells the NPC plans to move through.
    std::vector<int32_t> planned_cells;
    // The memory record of NPCs that remember (passive 51).
    std::shared_ptr<void> memory;
    // The enemy turn in which a hidden NPC last had a target within reach.
    uint32_t last_seen_turn = 0;

    // Set from configuration 174 when the NPC is grabbed; counted down per turn.
    int32_t hug_turns = 0;
    // Hits taken with damage (stops at 0x7FFFFFFF); a call for help resets it.
    int32_t hits_taken = 0;
    // The knock-out level of a protected NPC: 0 standing, else one more than
    // the level of the NPC that knocked it out (1 for any other dealer).
    int32_t split_depth = 0;
    // The type words of the units that damaged it, ORed together.
    uint32_t attacked_by = 0;
    // Not saved: a valet whose conditions last one turn less, a charmed NPC,
    // and the plan the NPC follows (dropped when it falls asleep).
    bool shortened_conditions = false;
    bool charmed = false;
    std::shared_ptr<void> current_plan;
};

struct restored_controllers_t {
    std::shared_ptr<pc_t> pc;
    std::shared_ptr<ai_t> ai;
};

// The controllers of a saved unit from the values of its "pc" and "ai" keys
// (null when absent). Empty until a maker is registered.
restored_controllers_t restore_controller(const ::kdl::node_t* pc_value, const ::kdl::node_t* ai_value);

using controller_maker_fn = restored_controllers_t (*)(const ::kdl::node_t* pc_value, const ::kdl::node_t* ai_value);
// Registers the rules' maker (null: back to none); answers the previous one.
controller_maker_fn set_controller_maker(controller_maker_fn maker);

}  // namespace dunvel::battle::logic
