// The command serial and the small rules the action executor's steps share.
//
// Main thread only.
#pragma once

#include "battle/rule_state.h"
#include "battle/stratum_geometry.h"
#include "data/skill_tables.h"

#include <array>
#include <cstdint>
#include <vector>

namespace dunvel::battle::unit {
class unit_t;
struct rect_t;
}  // namespace dunvel::battle::unit

namespace dunvel::battle::logic {

// The serial of the running command, stepped by one at the start of every
// player command, item use and NPC command (carrying into the high word past
// 0xFFFFFFFF). Presentation records copy it so their orders can be matched to
// the command that made them; a battle starts it again at 1.
uint64_t& command_serial();

// An 88-byte rule record the executor makes up for an action of its own: id
// 0, the given kind, bit 5 of byte 84, the five ints at 0x20 to 0x30 set to
// 0x80000000 and the four floats after them NaN; everything else 0.
using record_bytes_t = std::array<uint8_t, 88>;
void make_synthetic_record(record_bytes_t& out, int32_t kind);

// Whether the record's target mask (byte 72) admits the target's unit, over
// its party and enemy bytes. A state without a unit is not admitted.
[[nodiscard]] bool action_applies(const info::skillinf_t& record, const actor_state_t& target);

// The squared distance between the centres of two cells.
int64_t squared_distance(const horizontal_t<int>& a, const horizontal_t<int>& b);

// Whether cell a is nearer than cell b: first by Manhattan distance from the
// actor's cell, then by Euclidean distance of its centre from the reference
// point. A cell with a coordinate of 0x80000000 has no place and never wins.
[[nodiscard]] bool nearer_cell(const horizontal_t<int>& a, const horizontal_t<int>& b,
                               const horizontal_t<int>& actor_cell, const horizontal_t<float>& reference);

// The unit's rectangle, or its grabber's while a grabber holds it.
unit::rect_t unit_rect_or_partner(const unit::unit_t& unit);

// The direction 0 to 7 from the centre of `from` to the centre of `to`, each
// counted by unit_rect_or_partner; -1 when the centres coincide.
int32_t direction_to_actor(const unit::unit_t& from, const unit::unit_t& to);

// The condition ids (first parameters) of the unit's rows of passive `kind`
// (116 or 130) whose second parameter is record_id. Mode 0 asks the unit to
// hold the passive, mode 1 gathers the rows regardless; any other mode gives
// an empty list.
std::vector<int32_t> passive_id_list(const unit::unit_t& unit, int32_t kind, int32_t record_id, int32_t mode);
// Whether the unit lacks at least one of the listed conditions.
[[nodiscard]] bool lacks_listed_id(const unit::unit_t& unit, const std::vector<int32_t>& ids);
// Whether the list is not empty and the unit holds none of its conditions.
[[nodiscard]] bool holds_no_listed_id(const unit::unit_t& unit, const std::vector<int32_t>& ids);

}  // namespace dunvel::battle::logic
