// The predicates the rules hand to their walks as stored function objects:
// over passive rows, over floor objects and over item ids. Each answers
// false to let a walk go on, unless said otherwise.
//
//   make_passive_id_predicate   true when the row's source id is the
//                               captured id
//   make_passive_predicate      for each skill id of the row's list (the
//                               words at 16, 20, 24 and 28, ending at the
//                               first 0x80000000) that the skill table
//                               holds: the caller's map, under the row's
//                               16-bit group (byte 6), keeps for that skill
//                               the larger of its level and the row's 16-bit
//                               level (byte 4), inserting it when absent;
//                               always false
//   make_lower_predicate        a hideable trap still hidden: shown (its
//                               hidden flag cleared), with an ignite
//                               suborder {object id, 1, 1} and battle text
//                               72 as a log line on the act action; answers
//                               whether it did so
//   make_item_id_predicate      true when the id is in the caller's set
//
// The predicates keep references to what the caller hands them (the map,
// the act action, the set); the caller keeps those alive while it uses them.
//
// Main thread only.
#pragma once

#include "data/skill_tables.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>

namespace dunvel::battle::act {
class action_t;
}
namespace dunvel::battle::unit {
class lower_t;
}

namespace dunvel::battle::logic {

using passive_predicate_t = std::function<bool(const info::passiveinf_t&)>;
using lower_predicate_t = std::function<bool(unit::lower_t&)>;
using item_id_predicate_t = std::function<bool(int32_t)>;

// Skill levels by group, then by skill id.
using skill_levels_t = std::map<int32_t, std::map<int32_t, int32_t>>;

passive_predicate_t make_passive_id_predicate(int32_t id);
passive_predicate_t make_passive_predicate(skill_levels_t& levels);
// Without an act action nothing is shown and the answer is false.
lower_predicate_t make_lower_predicate(act::action_t* act);
item_id_predicate_t make_item_id_predicate(const std::set<int32_t>& ids);

}  // namespace dunvel::battle::logic
