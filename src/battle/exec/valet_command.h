// The valet's whole decision for one turn. A valet walks with the player:
// the valets of a floor form a chain in joining order, each follows the one
// ahead of it and the first follows the player.
//
// In order the command works out whom it follows, untangles itself when it
// shares its cell with party members ahead of it, walks its leader's trail
// when it fell behind, uses a skill when the battle-run record's rhythm or
// the situation allows, places itself next to an enemy it could then hit
// (or away from the enemies), and last tries a skill it put off.
//
// Tempo 3 is a skill-only turn: the valet uses a skill toward its leader
// valet only once the record's second counter moved on since its last use.
// A skill use due by the rhythm waits until the record's first counter moved
// on since the valet's last successful use (the controller keeps both).
//
// Results: positive, the skill choice's result of a use; -1 the valet (or a
// party member for it) moved; 0 nothing.
//
// Main thread only.
#pragma once

#include "battle/exec/npc_command.h"
#include "battle/rules/reach_tests.h"

#include <cfloat>
#include <cstdint>
#include <vector>

namespace dunvel::battle::logic {

int32_t valet_command(order_list_t& orders, act_ptr& act_action, unit::unit_t& unit, unit::unit_t& player,
                      const npc_turn_args_t& args);

// Whether an enemy stands within the valet's plain attack on a floor whose
// type byte is 3 (the valet needs a basic action with a record).
[[nodiscard]] bool valet_enemy_in_reach(const unit::unit_t& valet, const view_range_t& view);

// A place the valet may take: a step direction (-1 stays) and its point,
// with the squared distance to the nearest living enemy-side unit.
struct keep_away_record_t {
    int32_t direction = -1;
    float distance = FLT_MAX;
    float x = 0.0f;
    float y = 0.0f;
};
void push_keep_away_record(std::vector<keep_away_record_t>& records, int32_t direction, float distance, float x,
                           float y);
// Takes the record farthest from every living enemy-side unit (the records
// shuffled on the unit's rng first, the first of equals winning): staying
// best answers false; else the unit steps that way (answers true). The
// records are left shuffled, with their distances.
bool npc_keep_away(order_list_t& orders, unit::unit_t& unit, int32_t phase, std::vector<keep_away_record_t>& records);

}  // namespace dunvel::battle::logic
