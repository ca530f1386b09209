// The NPC phases' turn order: the stable merge sort the acting lists are
// ordered with, the valets' and enemies' ordering predicates with their
// per-sort memos, the reach test that puts an enemy able to hit the
// commander first, and the extra-turn check that collects the slow units.
//
// The ordering predicates are no strict weak order (adjacency is not
// transitive, and units a predicate does not rank tie with everything), so
// the lists are sorted with a merge sort of our own that is defined for any
// predicate and gives the same order on every build.
//
// Main thread only.
#pragma once

#include "battle/floor/unit.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace dunvel::battle {
class system_t;
}

namespace dunvel::battle::logic {

using weak_unit_t = std::weak_ptr<unit::unit_t>;
using unit_before_fn = std::function<bool(const weak_unit_t&, const weak_unit_t&)>;

// A stable merge sort: an element moves before an earlier one only when
// before(later, earlier) holds; any predicate gives a defined order.
void stable_merge_sort(std::vector<weak_unit_t>& list, const unit_before_fn& before);

// The extra-turn sign of the unit: positive true; negative puts the unit on
// the slow list and answers false; zero false.
bool check_extra_turn(std::vector<std::shared_ptr<unit::unit_t>>& slow, const std::shared_ptr<unit::unit_t>& unit);

// Whether the unit can hit the commander, or another valet, with its plain attack.
[[nodiscard]] bool can_reach_commander(const unit::unit_t& unit, const unit::unit_t& commander);

// The context of one sort: the commander, its cell and room, and the memo of
// the per-unit tests.
struct turn_order_context_t {
    system_t* system = nullptr;
    std::shared_ptr<unit::unit_t> commander;
    int32_t commander_cell = -1;
    int32_t commander_room = -1;
    std::map<const unit::unit_t*, bool> memo;
};
turn_order_context_t make_turn_order_context(system_t& system, const std::shared_ptr<unit::unit_t>& commander);

// Whether valet a takes its turn before valet b. The weak form locks both
// and asks the form over units (null for one that went), which a sort calls
// with its units locked once.
[[nodiscard]] bool valet_turn_before(turn_order_context_t& context, const weak_unit_t& a, const weak_unit_t& b);
[[nodiscard]] bool valet_turn_before(turn_order_context_t& context, const unit::unit_t* a, const unit::unit_t* b);

// What the enemy order reads of one unit (null when it went), read once per
// sort; the room, the reach test and the distances are filled when a pair
// first asks for them.
struct enemy_turn_key_t {
    const unit::unit_t* unit = nullptr;
    uint8_t enemy = 0;
    int32_t order = 0;
    int32_t dir = 0;
    unit::rect_t area{};
    bool room_known = false;
    int32_t room = -1;
    int8_t reach = -1;
    bool distance_known = false;
    int64_t distance = 0;
    bool nearest_known = false;
    int64_t nearest = 0;
};
[[nodiscard]] enemy_turn_key_t enemy_turn_key(const unit::unit_t* unit);
// Whether enemy a takes its turn before enemy b. The weak form locks and keys
// both and asks the form over keys, which a sort calls with every unit keyed
// once.
[[nodiscard]] bool enemy_turn_before(turn_order_context_t& context, const weak_unit_t& a, const weak_unit_t& b);
[[nodiscard]] bool enemy_turn_before(turn_order_context_t& context, enemy_turn_key_t& a, enemy_turn_key_t& b);
// stable_merge_sort of the list by valet_turn_before (valets) or
// enemy_turn_before, each unit locked and keyed once for the whole sort.
void sort_turn_order(std::vector<weak_unit_t>& list, turn_order_context_t& context, bool valets);

}  // namespace dunvel::battle::logic

namespace dunvel::battle::act {
class action_t;
}
namespace dunvel::info {
struct passiveinf_t;
}

namespace dunvel::battle::logic {

struct step_context_t;

// Whether a unit's passive-127 record answers the act action with another
// turn: the record's flag word picks the subjects it looks for (bit 1 one of
// the other side, bit 0 one of the unit's side, bit 2 the unit itself, tried
// in that order, the first that finds one decides), and one of its three
// ids must be the action's skill.
[[nodiscard]] bool passive127_matches(const unit::unit_t& unit, const info::passiveinf_t& row,
                                      const act::action_t& act);
// Whether the unit holds passive 127 with a record that matches.
[[nodiscard]] bool passive127_answers(const unit::unit_t& unit, const act::action_t& act);

// One row of the phases: the action slot (4: an extra-turn phase) and the
// group (0 and 1 the valets, 2 and 3 the enemies; 1 and 3 follow an
// extra-turn phase).
struct npc_phase_row_t {
    int32_t slot = 0;
    int32_t group = 0;
};
// The eleven rows of a full step, in order, and the reduced step's row.
const std::vector<npc_phase_row_t>& npc_phase_table();
const std::vector<npc_phase_row_t>& npc_reduced_phase();

// {status of the turn, whether the step's orders grew past `orders_before`}.
struct phase_turn_t {
    int32_t status = 0;
    bool added = false;
};
// One turn of the unit in a row of the group: phase 2 in groups 1 and 3,
// else 1 for a unit with an extra-turn sign, else 0.
phase_turn_t run_phase_turn(step_context_t& context, int32_t group, size_t orders_before,
                            const std::shared_ptr<unit::unit_t>& unit, int32_t slot, bool skill_first);

// Runs the rows: the waiting queues, the turn-start and extra-turn phases,
// and the acting list of each pass, until the rows end, the battle has a
// result or a turn stops the step (context.stop). A skill request is the
// system's current request (current_trigger, flagged active) while its
// NPC's turn runs. A unit that acted and whose passive 127 answers the
// step's act action acts once more at once; the slow units whose conditions
// advance in an extra-turn pass get the step's defeat check
// (step_hooks_i::slow_unit_defeat).
void run_npc_phases(step_context_t& context, const std::vector<npc_phase_row_t>& rows);

}  // namespace dunvel::battle::logic
