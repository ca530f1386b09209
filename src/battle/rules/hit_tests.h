// The per-target resist and evasion tests of the rule actions that decide by
// chance, over the answer cache of the action's hit-test mix-in
// (has_is_hit_t::hit_memo): an action that visits a target several times,
// once per record of a multi-record skill, gets one answer and consumes one
// draw.
//
//   test                  answers                        cached
//   curse_resists         1 resisted, 0 hit              the draw's answer
//   appraise_resists      1 nothing to do or resisted    the draw's answer
//   unequip_resists       1 resisted, 0 hit              the draw's answer
//   valet_item_effect     -4, -2, -1, 0, 1 (below)       0, 1 and -2
//   attack_evades         true when not hit              (attack_rules.h)
//
// The chance draw: a chance that is not a number hits; 1 or more hits and 0
// or less is resisted, both without a draw; otherwise one uniform double of
// two 31-bit outputs is drawn from the dungeon record's first verdict
// generator, or its second for a command that uses an item copy, after the
// record is flagged stale, and the target is hit when it lies below the
// chance. An action without the mix-in answers without a cache.
//
// valet_item_effect (capture and take):
//   -1  a party-side target, the acting unit itself, a flagged enemy
//       (enemy byte bits 1, 2) or a target without capture records
//   -4  the capture switch is off (a floor mode without capture)
//    0  a party valet, the kind's attempt count reached its limit, or a hit
//    1  a miss while the target is in a pinch
//   -2  a miss otherwise
// The kind's attempt count grows once per target and action.
//
// Main thread only.
#pragma once

#include "battle/rules/rule_action.h"
#include "data/skill_tables.h"

#include <cstdint>

namespace dunvel::data {
struct dungeon_body_t;
}

namespace dunvel::battle::logic {

// The dungeon record's body flagged stale for a draw; null without a run.
data::dungeon_body_t* draw_body();

// True when the chance draw for the action hits (see above).
[[nodiscard]] bool chance_draw_hits(const action_t& action, double chance);

int32_t curse_resists(action_t& action, actor_state_t& target, const info::skillinf_t& record);
int32_t appraise_resists(action_t& action, actor_state_t& target, const info::skillinf_t& record);
int32_t unequip_resists(action_t& action, actor_state_t& target, const info::skillinf_t& record);
int32_t valet_item_effect(action_t& action, actor_state_t& target, const info::skillinf_t& record);

// The party-item tests the chance modes ask first: whether some party piece
// is cursed and worn (flag bits 0x21 and an owner), and whether the party
// holds an item an appraisal can act on (walked in order, stopping at the
// first: an empty slot, an unidentified item, or an item in the default
// state whose kind is not known by its data record).
[[nodiscard]] bool party_wears_cursed_piece();
[[nodiscard]] bool party_has_item_to_appraise();

}  // namespace dunvel::battle::logic
