// A unit's conditional passives and its controller's id test: the ids a
// unit's passives exclude or add while their conditions hold, as the NPC
// skill choice and the rules ask them, and the reactions NPCs put off until
// a party unit's move ends.
//
// Main thread only.
#pragma once

#include "battle/floor/unit.h"

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace dunvel::battle::logic {

// Whether the unit is driven by an NPC controller (an enemy or a valet).
[[nodiscard]] bool is_npc(const unit::unit_t& unit);

// The excluded and added id sets of the unit's conditional passives (87;
// 117, 162, 165 and 122 only with bit 1 of the enemy byte).
struct conditional_sets_t {
    std::set<int32_t> excluded;
    std::set<int32_t> added;
};
conditional_sets_t evaluate_conditional_passives(unit::unit_t& unit);
// Evaluates the sets and hands them to the unit's controller: an NPC's id
// set loses the excluded ids, takes the added ones and is marked in use.
void conditional_passives(unit::unit_t& unit);
// Evaluates the sets and filters the skill entries (order kept): excluded
// skills go; added skills go for a unit that is not an NPC, and for an NPC
// only when its controller's id set holds them.
void conditional_passives_for_skills(unit::unit_t& unit, std::vector<unit::skill_entry_t>& entries);
// Whether the controller allows the id: value 0 or a unit that is not an
// NPC: true; a positive value needs the id in the controller's id set, a
// negative one forbids it.
[[nodiscard]] bool npc_ai_flag(unit::unit_t& unit, int32_t id, int32_t value);

// The pending reactions after a party unit moved in a command: every live
// NPC of the reacting list (unit::reacting_npcs(), in order) reacts with
// argument 1 into `act` (its act-action twin) on account of `acting`; the
// expired entries met on the way leave the list, the others keep their order.
void flush_pending_npcs(std::shared_ptr<void>& act, unit::unit_t* acting);

}  // namespace dunvel::battle::logic
