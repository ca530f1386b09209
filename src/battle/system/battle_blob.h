// The running battle in the save document: the battle system writes its
// whole state as one tagged-value map (system_t::save) which the save
// document keeps under "battle", and rebuilds itself from such a map after a
// load (system_t::restore, run by BTL_RestoreData).
//
// The map holds the floor's turn counters and floor-wide records, every
// generator and the master seed, how the floor map was built (the map itself
// is generated again from the restored seeds), the radar record, the marker
// record, and one map per unit and per floor object. Restored units and floor
// objects take fresh ids; every saved reference is translated through the
// two id maps the restore builds.
//
// The follow-ups a restore runs that belong to other parts of the battle
// (the reveal flags of the dungeon record, the floor routine of party-side
// enemies) and the dungeon record's per-turn set
// are reached through hooks; a hook not registered does nothing.
//
// Main thread only.
#pragma once

#include "battle/floor/unit_object.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kdl {
class node_t;
}

namespace dunvel::battle::unit {
class unit_t;
class valet_unit_t;
}  // namespace dunvel::battle::unit

namespace dunvel::battle {

class system_t;

struct floor_hooks_t {
    // Applies the dungeon record's reveal flags to the floor.
    void (*apply_reveal_flags)(system_t& system) = nullptr;
    // The floor routine of a unit whose second state byte has bit 1 set; by
    // default the unit joins the party list as a placed one does.
    void (*party_member_routine)(system_t& system, unit::unit_t& unit) = nullptr;
    // Empties the dungeon record's per-turn set when it is not empty or
    // changed, marking the record's stored form stale.
    void (*flush_turn_set)() = nullptr;
};
// Registers the hooks; answers the previous ones.
floor_hooks_t set_floor_hooks(const floor_hooks_t& hooks);

// Lets the save document writer of the game data reach the running battle:
// while a battle instance runs, a save carries its map under "battle".
// Safe to call again; withdraw takes the link back when it is the one held.
void offer_battle_to_save();
void withdraw_battle_from_save();
const floor_hooks_t& floor_hooks();

// The working state of one restore.
struct restore_state_t {
    unit::id_remap_t old_to_new;
    unit::id_remap_t new_to_old;
    std::vector<std::shared_ptr<unit::valet_unit_t>> companions;
};

// Rebuilds one saved unit into the unit map (nothing when the unit factory
// makes nothing from the element).
void restore_unit_entry(system_t& system, const ::kdl::node_t& element, restore_state_t& state);
// Rebuilds one saved floor object into the floor-object index.
void restore_lower_entry(system_t& system, const ::kdl::node_t& element, restore_state_t& state);

// The generator mode of a generated floor restored on a floor of the type.
int32_t restore_generator_mode(int32_t floor_type);

}  // namespace dunvel::battle
