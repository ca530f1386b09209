// Small routines the rule actions, the executor and the non-player command
// code share: the direction sector of a vector, the open-cell test, unit
// tests, the rule parameters of a unit state (the numbered values a skill
// record names, with their reader, writer and change record), the subject
// lookup of an act action, the process-wide list of units a command
// affected, the carrying of a held unit along with its grabber, the
// floor-object exclusion of a target cell and the attack kind's target
// verdict.
//
// Rule parameters: numbers 1 to 13 read the first state, 14 to 26 read the
// second state's value of number - 13, 27 and unknown numbers answer the
// value passed in, 28 the first state's unit level:
//    1-4  derived value k-1: passive modifiers plus equipment parameters as recorded
//    5    stat_max_hp now            6  the recorded hit-point cap
//    7    the player's maximum MP    8  the satiety cap
//    9    the deviltry gauge's maximum (0 without a current player)
//   10    clamp_to_hp of the cap    11  the player's MP   12  the satiety
//   13    the deviltry gauge, within [0, maximum] (0 without a current player)
// Only 23 (hit points), 24 (MP), 25 (satiety) and 26 (deviltry gauge) can be
// written, through the second state.
//
// Main thread only.
#pragma once

#include "battle/orders/act_records.h"
#include "battle/rules/rule_state.h"
#include "battle/floor/rule_utils.h"
#include "battle/floor/unit_object.h"
#include "data/skill_tables.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace dunvel::stratum {
class implement_t;
}
namespace dunvel::battle {
class lower_index_t;
class system_t;
}
namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

// Whether the cell is an open passage: false for a wall (kind 1) or a room
// cell (room number 1 or more), true for a passage. Cells outside the grid
// read as the floor's default (wall) cell.
[[nodiscard]] bool cell_is_open(const stratum::implement_t& floor, int32_t x, int32_t z);

// a when a == b, else a uniform integer between the two (inclusive) from the
// rules' process-wide 128-bit generator (xor128_rules).
int32_t random_between(int32_t a, int32_t b);

// Strict overlap of [x0, x1) x [z0, z1) rectangles on both axes.
// Inline: the movement rules ask it for every unit of the floor at each step.
[[nodiscard]] inline bool rect_overlaps(const unit::rect_t& a, const unit::rect_t& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.z0 < b.z1 && b.z0 < a.z1;
}
[[nodiscard]] bool unit_alive(const unit::unit_t& unit);
[[nodiscard]] bool unit_in_pinch(const unit::unit_t& unit);
int32_t range_limit_value(const unit::unit_t& unit);
// The form flag is set or the unit is hidden.
[[nodiscard]] bool unit_blocks(const unit::unit_t& unit);
// Bit 0 set, bit 1 = a, bit 2 = b, other bits kept.
uint8_t set_bits(uint8_t flags, bool a, bool b);

double rule_param(const actor_state_t& first, const actor_state_t& second, int32_t number, double passed);
// Answers true only for 23 (the hit points are written).
bool set_rule_param(actor_state_t& state, int32_t number, double value);
// Records a change of parameter 23 (hit points) or of a gauge (24 to 26) in
// the subject; the gauge's value before is kept from the first change.
void record_param_change(act::subject_t& subject, const actor_state_t& state, int32_t number, double after,
                         double change, double before, bool flag);
void record_hp_change(act::subject_t& subject, const actor_state_t& state, double after, double change);

// The units a command moved, changed or created; the command step reads and clears it.
std::vector<std::shared_ptr<unit::unit_t>>& affected_units();
void push_shared_unit(const std::shared_ptr<unit::unit_t>& unit);

// The act action's subject of the unit, appended when there is none.
act::subject_t& subject_for_unit(act::action_t& act, const unit::unit_t& unit);
act::subject_t& emplace_subject(std::deque<act::subject_t>& subjects, const unit::unit_t& unit);

// Called with the moved unit and its old area.
using move_callback_t = std::function<void(unit::unit_t& moved, const unit::rect_t& old_area)>;
// Moves the unit a grabber holds onto the grabber's cell (for a grabber of
// more than one cell, the cell of its area nearest the held unit's place
// beside it) and reports the move. An empty callback is not called.
void carry_hug_partner(unit::unit_t& grabber, const move_callback_t& moved);
// The move callback of the rules: the unit's new area into its subject (or
// into the act action's own user record for the actor), the move into the
// moved-units map, and the unit into the affected units.
void update_subject_area(act::action_t& act, unit::unit_t& moved, const unit::rect_t& old_area);

// One cell holding a trap whose info record's type is 5.
[[nodiscard]] bool floor_object_filter(lower_index_t& lowers, const unit::rect_t& area);
// floor_object_filter of the state's unit, cached per cell in the state.
[[nodiscard]] bool target_cell_matches(actor_state_t& target);

// The attack kind's target verdict for the non-player skill choice: 1 avoid, 0 fitting.
int32_t attack_target_verdict(const unit::unit_t& user, const unit::unit_t& target, const info::skillinf_t& record);

}  // namespace dunvel::battle::logic
