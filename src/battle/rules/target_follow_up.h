// What a target of a use answers once the rule actions have computed their
// effect on it: the executor's follow-up walk. Per target, in this order:
//
//   step  rule                           when
//   1     no-effect line 0xBA            common main record, effective byte 82 bit 1, subject not hit
//   2     seen kinds                     an action applied, effective byte 83 bit 2, the player acts
//   3     reaction bookkeeping           a reaction use, target's reaction byte clear, every record
//                                        of the use with byte 84 bit 2: hit state 1, hidden, hook 1
//   4     counter (passive 90)           primary, cross-side, target kept its place, the value wins
//                                        a draw of the counter stream (1.0 or more always, 0 or less
//                                        never; neither draws): one pending reaction, 5 and 6 skipped
//   5     counter skill (passive 140)    primary and started, cross-side, target kept its place,
//                                        target's enemy byte bit 1, damage taken: draws from a copy
//                                        of the counter stream (the stream steps once); lowest
//                                        chance first after the shuffle; message 0x76
//   6     allies (passive 126)           primary, main record byte 84 bit 1: the stored pair (turn,
//                                        attacker); each NPC answers one pair once; message 0xE8
//   7     cell memory                    the actor's blocking cells merged into an NPC target's
//                                        remembered cells (at most 4, a repeat moves to newest)
//   8     hit memory                     effective byte 86 bit 7, party against enemy, primary:
//                                        the record joins the NPC's second memory list
//   9     kept-condition count-down      the target state asks for it (a damaging hit)
//   10    summons                        the target state's requests (single, list, group)
//   11    condition changes              target's, then actor's conditions-changed byte
//   12    facing memory                  the actor blocks, primary, cross-side, NPC target
//   13    is-hit flags                   the target turns to face the actor when not turned yet
//
// "Primary": neither an item use nor a reaction. "Cross-side": exactly one
// of actor and target is of the party. The HP report and the defeat (steps
// 14 and 15) are the executor's own; after the last target the passive-160
// rule reaches the party units that were no target.
//
// The summon spawners are reached through a registered seam; without one
// the requests stay as they are.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

namespace dunvel::battle::act {
class action_t;
struct subject_t;
}

namespace dunvel::battle::logic {

struct exec_context_t;
class actor_state_t;

// The follow-up walk of one target (steps 1 to 13).
void follow_up_target(exec_context_t& ctx, actor_state_t& target, act::subject_t& subject);

// Passive 160 after the last target: every party unit of the floor other
// than the actor loses the conditions its passive-160 rows tie to this
// kind of use; a unit that was no target gets a state of its own, which
// joins the target states.
void party_conditions_on_use(exec_context_t& ctx);

// The condition-change suborders of a state's unit (the conditions-changed
// byte cleared by the caller).
void apply_condition_changes(exec_context_t& ctx, actor_state_t& state);

// Merges cells into an NPC's remembered cells: a cell already there moves
// to the newest place; at most 4 are kept, the oldest going first.
void remember_cells(std::deque<int32_t>& memory, const std::vector<int32_t>& cells);

// The summon spawners (summon_rules.h): 0 a single record, 1 a record list,
// 2 a group.
enum class summon_kind_t { single, list, group };

}  // namespace dunvel::battle::logic
