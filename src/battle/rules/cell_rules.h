// The small tests the movement, placement and command code ask before a unit
// moves, something is put down, or a unit acts: walkable and free areas,
// one step without cutting a corner, the slide of a blocked move, the
// square spiral of candidate cells round a point and the free-cell searches
// over it, why a unit cannot act, and whether a unit may use a skill record
// now.
//
// Area types of area_free: 0 a unit moving (party members pass allies that
// let them, others pass side-override units when they may pass through),
// 1 the player moving (passes passable allies), 2 terrain only, 3 like 0
// for units off the party side.
//
// The spiral: index 0 the point itself, 1 to 8 its neighbours (facing north:
// N, E, W, S, NE, SW, NW, SE; facing north-east: NE, SE, SW, NW, E, W, N, S),
// then ring k (indices (2k-1)^2 to (2k+1)^2 - 1) clockwise from the cell
// straight ahead (facing north) or from the front corner (north-east);
// other facings are turned by quarter turns. Direction 8 reads as 0; larger
// directions give the no-cell marker (0x80000000, 0x80000000).
//
// Seal categories (a 16-bit mask; a set bit forbids the records of its
// category): 0x0008 target byte 0x80, 0x0010 first use byte 0x01, 0x0020
// first use byte 0x08, 0x0080 a record in force, 0x0100 kind 1, 0x0200,
// 0x0400 and 0x0800 item uses of the items 0x21000060, 0x21000061 and
// 0x21000063. Passive 25 carries them in its word w (the record's 32 bits
// at 16, battle/rules/passive_values.h); its bit 0x0002 stops the unit from
// acting.
//
// Main thread only.
#pragma once

#include "battle/rules/reach_table.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace dunvel::battle {
class system_t;
}
namespace dunvel::battle::unit {
class unit_t;
}
namespace dunvel::info {
struct skillinf_t;
}

namespace dunvel::battle::logic {

inline constexpr cell_t kNoSpiralCell{INT32_MIN, INT32_MIN};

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

cell_t spiral_offset(int32_t index, int32_t direction);
// point + spiral_offset; the no-cell marker for the marker offset.
cell_t spiral_cell(cell_t point, int32_t index, int32_t direction);

// What the free-cell searches hand to can_place.
struct placement_request_t {
    bool away_from_exits = false;
    int32_t kind = 1;
    int32_t size = 1;
    int32_t mover_id = 0;
    system_t* system = nullptr;
};
// Spiral indices 0 to 199 in order: the first that can_place accepts.
std::optional<cell_t> find_free_cell(cell_t origin, int32_t direction, const placement_request_t& request);
// From `start`: with a target and start below 9, the accepted one of the
// indices start to 8 nearest the target (ties keep the smaller index); else,
// or when none of them is accepted, the first accepted index from there (9
// after the near phase) up to 199.
std::optional<cell_t> find_free_cell_near(cell_t origin, int32_t direction, const placement_request_t& request,
                                          uint8_t start, std::optional<cell_t> target);
// find_free_cell_near for the unit: its floor, kind, size and kind id.
std::optional<cell_t> free_cell_near_unit(cell_t point, int32_t facing, const unit::unit_t& unit);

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

// One entry of the process-wide summon list: the summoned valet's id and its
// exclusion flag.
struct summon_entry_t {
    int32_t id = 0;
    bool excluded = false;
};
// The summon list as its owner hands it out; by default the valet roster
// (summon_actions.h). None: empty.
using summon_entries_fn = std::vector<summon_entry_t> (*)();
summon_entries_fn set_summon_entries(summon_entries_fn fn);
// The summon list as registered now (none registered: empty).
std::vector<summon_entry_t> summon_entries();

// The live units of the floor's registry that are alive and do not hold
// passive 131: the units a reach over every unit (0x220000fc) can meet.
std::vector<std::shared_ptr<unit::unit_t>> reachable_units(system_t& system);
// The kind-75 check over the valets: {an able valet exists, the valet of
// `number` is able}. Able: alive, and a kind that keeps its level or passive 134.
struct valet_check_t {
    bool found = false;
    bool hit = false;
};
valet_check_t able_valet_check(system_t& system, int32_t number);

// Whether the unit may use the record now. Without skip_checks: usable now,
// something on the floor to reach, the summon kinds' valet checks, no
// valet bearing condition 0x24000028, and enough summoned valets gone for a
// kind-71 record; in every case the resource cost covered by the deviltry
// gauge and the summon count.
[[nodiscard]] bool can_use_skill(const unit::unit_t& unit, const info::skillinf_t& record, bool skip_checks);

}  // namespace dunvel::battle::logic
