// The small tests the movement, placement and command code ask before a unit
// moves, something is put down, or a unit acts: walkable and free areas,
// one step without cutting a corner, the slide of a blocked move, why a
// unit cannot act, and whether a unit may use a skill record now. The
// spiral of candidate cells and the free-cell searches over it are the
// floor's (battle/floor/free_cells.h), as is the summon list
// (battle/floor/summon_list.h); this header brings both along.
//
// Area types of area_free: 0 a unit moving (party members pass allies that
// let them, others pass side-override units when they may pass through),
// 1 the player moving (passes passable allies), 2 terrain only, 3 like 0
// for units off the party side.
//
// Seal categories (a 16-bit mask; a set bit forbids the records of its
// category): 0x0008 target byte 0x80, 0x0010 first use byte 0x01, 0x0020
// first use byte 0x08, 0x0080 a record in force, 0x0100 kind 1, 0x0200,
// 0x0400 and 0x0800 item uses of the items 0x21000060, 0x21000061 and
// 0x21000063. Passive 25 carries them in its word w (the record's 32 bits
// at 16, battle/floor/passive_values.h); its bit 0x0002 stops the unit from
// acting.
//
// Main thread only.
#pragma once

#include "battle/floor/free_cells.h"
#include "battle/floor/reach_table.h"
#include "battle/floor/summon_list.h"
#include "battle/system/unit_map.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace dunvel::battle {
class system_t;
class party_t;
}
namespace dunvel::battle::unit {
class unit_t;
}
namespace dunvel::info {
struct skillinf_t;
}

namespace dunvel::battle::logic {

[[nodiscard]] bool area_terrain_ok(const stratum::implement_t* floor, const unit::rect_t& rect);
[[nodiscard]] bool area_free(int32_t type, const unit::unit_t& unit, const unit::rect_t& rect);
[[nodiscard]] bool area_free_at(int32_t type, const unit::unit_t& unit, cell_t point);
// The units other than `unit` whose areas meet `around`, in id order: a
// caller asking area_free of several rects inside `around`, while no unit
// moves, walks the unit map once and hands these to area_free_among.
std::vector<const unit::unit_t*> units_meeting(const unit::unit_t& unit, const unit::rect_t& around);
[[nodiscard]] bool area_free_among(int32_t type, const unit::unit_t& unit, const unit::rect_t& rect,
                                   const std::vector<const unit::unit_t*>& near);
[[nodiscard]] bool can_occupy(const unit::rect_t& rect, const unit::unit_t& unit, int32_t direction, int32_t mode);
[[nodiscard]] bool can_step(const unit::unit_t& unit, int32_t direction, int32_t mode);
// The direction a blocked move takes instead, or -1; angle in radians with
// direction k at k * 2 pi / 8.
int32_t slide_direction(const unit::unit_t& unit, int32_t direction, float angle);

// The records of a skill, in table order (empty when none).
std::vector<info::skillinf_t> find_skill_records(int32_t skill_id);
// Keeps, in order, the units whose area overlaps the rectangle; answers the new size.
size_t units_overlapping_rect(std::vector<std::shared_ptr<unit::unit_t>>& units, const unit::rect_t& rect);

// 0 the unit can act; 1 it cannot act by its own test; 6 an enemy while time
// stands still; 2 to 5 under passive 54 by its conditions 0x24000004 and
// 0x24000002 (neither, only the first, only the second, both).
int32_t inactive_reason(const unit::unit_t& unit);
[[nodiscard]] bool can_act(const unit::unit_t& unit);
// Not sealed in every category by passive 25.
[[nodiscard]] bool passive25_free(const unit::unit_t& unit);
// No passive 25 seals kind-1 records.
[[nodiscard]] bool passive_value_b(const unit::unit_t& unit);
[[nodiscard]] bool skill_flags_allow(const info::skillinf_t& record, uint32_t mask);
// Whether a record is in force (harmful): the attack-like kinds 2, 9, 11, 18
// and 34, a condition kind whose condition carries harm flags, a kind 8 with
// a negative value among its first three parameters.
[[nodiscard]] bool condition_active(const info::skillinf_t& record);
[[nodiscard]] bool skill_usable_now(const unit::unit_t& unit, const info::skillinf_t& record);
// Usable now, and the player's points cover the cost (127: at least 1)
// unless the floor's difficulty waives costs.
[[nodiscard]] bool skill_ready(const unit::unit_t& unit, const info::skillinf_t& record);

// The live units of the map that are alive and do not hold
// passive 131: the units a reach over every unit (0x220000fc) can meet.
std::vector<std::shared_ptr<unit::unit_t>> reachable_units(const unit_map_t& units);
// The kind-75 check over the valets: {an able valet exists, the valet of
// `number` is able}. Able: alive, and a kind that keeps its level or passive 134.
struct valet_check_t {
    bool found = false;
    bool hit = false;
};
valet_check_t able_valet_check(party_t& party, int32_t number);

// Whether the unit may use the record now. Without skip_checks: usable now,
// something on the floor to reach, the summon kinds' valet checks, no
// valet bearing condition 0x24000028, and enough summoned valets gone for a
// kind-71 record; in every case the resource cost covered by the deviltry
// gauge and the summon count.
[[nodiscard]] bool can_use_skill(const unit::unit_t& unit, const info::skillinf_t& record, bool skip_checks);

}  // namespace dunvel::battle::logic
