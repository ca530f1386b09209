// The action factory: one rule action per skill record, chosen by the
// record's action kind (int32 at byte 28).
//
// Kinds 2 to 91 map to classes; kind 1 is the skill's common record, and the
// kinds without a class (10, 33, 39, 40, 43, 44, 46, 48, 50, 53, 54, 57, 60,
// 64, 74) and every kind outside 2 to 91 give no action. No kind reads more
// than the kind at construction: parameters, units and floor state are the
// business of the hooks, hit tests and computations.
//
// The classes here carry their bases, mix-ins and construction members; a
// class whose rules live elsewhere overrides the operations it needs. The
// defaults do nothing: a before-hook answers false, a hit test lets the
// target through (as if the action had none), an after-hook is empty.
//
// Main thread only.
#pragma once

#include "battle/rules/attack_rules.h"
#include "battle/rules/belongings_rules.h"
#include "battle/rules/capture_rules.h"
#include "battle/rules/combine_rules.h"
#include "battle/rules/condition_actions.h"
#include "battle/rules/condition_rules.h"
#include "battle/rules/floor_search_rules.h"
#include "battle/rules/floor_state_rules.h"
#include "battle/rules/formation_rules.h"
#include "battle/rules/item_change_rules.h"
#include "battle/rules/level_rules.h"
#include "battle/rules/memory_rules.h"
#include "battle/rules/movement_rules.h"
#include "battle/rules/push_rules.h"
#include "battle/rules/recovery_rules.h"
#include "battle/rules/reserve_rules.h"
#include "battle/rules/summon_actions.h"
#include "battle/rules/rule_action.h"
#include "battle/rules/taking_rules.h"
#include "battle/rules/trap_layers.h"
#include "battle/rules/usage_rules.h"
#include "battle/rules/vital_rules.h"
#include "battle/rules/warp_rules.h"
#include "battle/rules/zone_drain_rules.h"

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace dunvel::battle::logic {

using action_ptr = std::unique_ptr<action_t>;

// ---- The factory ----------------------------------------------------------------

// Writes the record's action (null for a kind without one) into out and
// returns out. If construction throws, out is left as it was.
action_ptr& make_action(action_ptr& out, act::action_t* act, actor_state_t* actor, shared_ids_t* shared_ids,
                        const use_t* use, info::skillinf_t record, info::skillinf_t common);

// The makers of the kinds the executor also builds on its own.
action_ptr make_inflict(act::action_t* act, actor_state_t* actor, shared_ids_t* shared_ids, const use_t* use,
                        info::skillinf_t record, info::skillinf_t common);
action_ptr make_reserve3(act::action_t* act, actor_state_t* actor, shared_ids_t* shared_ids, const use_t* use,
                         info::skillinf_t record, info::skillinf_t common);
action_ptr make_add_trap_eff(act::action_t* act, actor_state_t* actor, shared_ids_t* shared_ids,
                             const use_t* use, info::skillinf_t record, info::skillinf_t common);
action_ptr make_nothing(act::action_t* act, actor_state_t* actor, shared_ids_t* shared_ids, const use_t* use,
                        info::skillinf_t record, info::skillinf_t common);

// The makers of the executor's own extra actions, which no record kind
// names: the bad-condition reaction (passive 114) and the grab reaction
// (passive 120), each made with its synthetic record.
action_ptr make_bad_condition(act::action_t* act, actor_state_t* actor, shared_ids_t* shared_ids, const use_t* use,
                              info::skillinf_t record, info::skillinf_t common);
action_ptr make_hug_condition(act::action_t* act, actor_state_t* actor, shared_ids_t* shared_ids, const use_t* use,
                              info::skillinf_t record, info::skillinf_t common);

}  // namespace dunvel::battle::logic
