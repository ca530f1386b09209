// The two wrappers through which a unit's use record, or its basic action,
// becomes the command of one step, and the three command functions they
// hand the step: the empty command, the plain player use and the use with a
// follow-up strike.
//
// The command functions hold plain pointers to the unit and the use record;
// both must outlive the step (the wrappers keep the use on their stack).
//
// Main thread only.
#pragma once

#include "battle/step/command_step.h"

namespace dunvel::battle::logic {

class use_t;

// The motion ids the wrapper sets on a pair of strikes: the rules' attack
// motion, the first strike (two forms) and the second strike.
inline constexpr uint32_t kAttackMotion = 0x23000001u;
inline constexpr uint32_t kFirstStrikeMotionA = 0x23020000u;
inline constexpr uint32_t kFirstStrikeMotionB = 0x23020001u;
inline constexpr uint32_t kSecondStrikeMotion = 0x23020002u;
// The command id recorded for a player command without a skill.
inline constexpr int32_t kNoSkillCommand = 0x10000080;

// Does nothing; false.
bool empty_command(act::order_list_t& orders, std::shared_ptr<act::action_t>& act, FLICK_WEAPON& flick);

// The player's plain use: records the command in the player controller and
// runs the executor (announced and charged, flick filled); true when it acted.
command_fn_t run_player_use(unit::unit_t& unit, use_t& use);
// The use with a follow-up strike while the unit still stands and the
// battle has no result; true when the first strike acted.
command_fn_t run_player_use_passives(unit::unit_t& unit, use_t& use);

// Runs the use as the unit's command through step_command (one serial step
// without a skill, two with one).
act::order_list_t run_unit_command(unit::unit_t& unit, bool reduced, use_t& use);
// Runs the unit's basic action (a plain step when it has none).
act::order_list_t run_current_skill(unit::unit_t& unit, bool reduced);

}  // namespace dunvel::battle::logic
