// repos_valet_t (kind 55): the party's valets gather round the player unit.
// The before-hook plans every valet's place and facing (the placement map),
// apply moves each hit valet there, and the after-hook counts the valets as
// having acted this turn.
//
// Record bytes: 32 the formation's reach (0x220000FB: each valet back to
// the place the run remembers for it, else round it or round the player);
// 36 0: the formation cells by the player's facing, then by the side they
// lie on; else a line behind the player, ordered by distance.
//
// The first formation of a run (no places remembered yet) asks the battle
// system's place listeners where the valets stand and keeps that in the
// dungeon record, so that a later 0x220000FB brings them back there.
//
// Valets in a grab keep their places. A valet whose cell is taken tries the
// cells round it, then the rings round its neighbour, its own cell and the
// player. The sorts are stable, so one floor and one seed always give one
// formation.
//
// Main thread only.
#pragma once

#include "battle/rules/rule_action.h"
#include "battle/floor/reach_table.h"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

// A valet's planned place: {facing, x, z}.
using placement_map_t = std::map<uint32_t, std::array<int32_t, 3>>;

// Kind 55.
class repos_valet_t : public action_t, public has_global_before_compute_t, public has_global_after_compute_t {
public:
    using action_t::action_t;
    bool before_compute(exec_locals_t& locals) override;
    bool apply(act::subject_t& subject, actor_state_t& target) override;
    void after_compute(exec_locals_t& locals, int32_t stage) override;

    placement_map_t placements;
};

// Plans the valets' places round the player; false when none was placed.
bool reposition_valets(unit::unit_t& player, placement_map_t& placements, const info::skillinf_t& record);

// The eight directions from f, nearest the facing first: f, f-1, f+1, ..., f+4.
std::array<int32_t, 8> facing_order(int32_t facing);
// The weight of the k-th direction of facing_order: 4.1 * (floor((k+1)/2) / 4)^2.
double angle_steps(int32_t k);
// The key of the formation's side order: (d - f - 4) mod 8, d the direction
// from `from` to `cell` (-1 for the same cell).
int32_t cell_direction_key(cell_t from, cell_t cell, int32_t facing);
// Nearer `centre` (Chebyshev) first, then the smaller turn from the facing.
bool cell_nearer(cell_t centre, int32_t facing, cell_t a, cell_t b);

}  // namespace dunvel::battle::logic
