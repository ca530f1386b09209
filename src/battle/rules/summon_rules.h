// The summon spawners: a hit target s is replaced by new enemies placed on
// free cells around its place, recorded in the command's act action. The
// target state's requests name what to spawn:
//
//   summon_units    request new_form (one record)
//                   HP      max(1, s's effective HP)
//                   shows   the HP of the new enemy
//                   closing erase s (with volume S), text 165
//   summon_units_c  request help_order (a record list)
//                   HP      max(1, floor((max(1, s's effective HP) + 1) / 2))
//                   shows   the HP of each new enemy
//                   closing erase s, text 158, a shake and "sc165" when m > 1
//   summon_units_b  request split_order (records, share q, sound record)
//                   HP      below q = 1: max(1, M x q), or M when M >= 99999
//                   shows   nothing per enemy
//                   closing s's show-and-hide entry (a suborder while its
//                           figure fades, else at once), erase s, text 108,
//                           a shake when S > 1, "sc%03d" for a sound k != 0
//
// S is s's size, m the largest size among the records that spawned; M is
// e's maximum HP. The single and list spawns set the HP through the enemy's
// clamped setter (a fixed-HP enemy always asks for the clamp); the group
// spawn writes it into the enemy record and refreshes its gauge.
//
// Common to all three, per call: one summon counter shared by every spawn
// and the presentation of the call; s is lifted to {0, 0, S, S} for the
// search so its own cells are free, and put back on its old area however
// the call ends (also when a spawn throws); each record searches a free cell
// from the anchor (s's corner; the group spawn's chosen footprint position)
// in the direction behind s; a record without a cell, or whose spawn makes
// no unit, leaves no trace. Each spawned enemy takes a copy of s's
// condition table, a subject whose hit state is the target's, an actor
// condition display when its table is not empty, and a place in the
// command's added-unit list. Only when something spawned does the target's
// subject get the removed amount (kind 6) and the closing run.
//
// Main thread only.
#pragma once

#include "battle/orders/act_records.h"
#include "battle/rules/rule_state.h"
#include "battle/rules/target_follow_up.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace dunvel::battle::logic {

// The units the command added: cleared by the command step before each
// command; every spawned enemy joins it.
std::vector<std::weak_ptr<unit::unit_t>>& added_units();

void summon_units(act::action_t& act, act::subject_t& subject, actor_state_t& target);
void summon_units_b(act::action_t& act, act::subject_t& subject, actor_state_t& target);
void summon_units_c(act::action_t& act, act::subject_t& subject, actor_state_t& target);
// The three as the follow-up walk calls them for a hit target's summon requests.
void spawn_summons(summon_kind_t kind, act::action_t& act, act::subject_t& subject, actor_state_t& target);

// The shake strength for a size n: min(max(n - 2, 0), 1) x 0.5 + 0.5.
double summon_shake(int32_t size);
// The group spawn's sound volume for a source size S: min(max((S - 1) x 0.5, 0), 1) x 0.25 + 0.75.
float summon_sound_volume(int32_t size);
// The list spawn's HP: half the source's HP, rounded up, at least 1.
double list_spawn_hp(double source_hp);
// The group spawn's HP for a share q below 1 and a maximum M.
double group_spawn_hp(double max_hp, double share);
// The group spawn's sound number: the request's passive record's second value.
int32_t summon_sound_number(const unit_order_t& request);

}  // namespace dunvel::battle::logic
