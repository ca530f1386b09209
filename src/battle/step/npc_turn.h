// One NPC's turn inside the command step: the pending valet delivery, the
// NPC command with the step's commander as its player, the outcome recorded
// in the step and in the NPC's controller, the after-move sequence of every
// unit whose cell changed, the player's markers when an acting NPC left them
// due, and the stop of the step when a unit of the player's side was moved
// onto a trap.
//
// Status: 0 the NPC did nothing (it stays out of the acted set, its
// controller untouched, and may be asked again in a later pass), positive it
// acted, negative it moved or held. A non-zero status puts the NPC into the
// acted set and clears the attackers its controller gathered.
//
// Main thread only.
#pragma once

#include "battle/step/command_step.h"

#include <cstdint>
#include <memory>

namespace dunvel::battle::logic {

// phase and tempo as the phase row gives them; skill_first and walk are
// handed on to the NPC command, which also gets the valet pass flag (the
// step ran a trigger and the unit is of the valets' side).
int32_t npc_turn(step_context_t& context, const std::shared_ptr<unit::unit_t>& unit, int32_t phase, int32_t tempo,
                 bool skill_first, bool walk);

}  // namespace dunvel::battle::logic
