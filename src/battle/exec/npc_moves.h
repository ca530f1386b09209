// The NPC movement helpers the enemy and valet commands choose their steps
// with. Each ranks the directions round the unit by a fixed key order,
// breaks ties with the controller's `rng`, and tries the ranked directions
// through can_step and move_step: a helper either moves the unit once (one
// move order), reports that holding still ranks best, or reports that
// nothing could be done.
//
// Int results: 1 moved, -1 holding ranked best (or, for the corridor walk,
// nothing worked), 0 nothing done. Bool results: moved or holding.
//
// Step mode (can_step and the area test): 3 in phase 2, else 0.
//
// Distances: near is the corner Manhattan distance, far the corner
// Chebyshev distance in a room and the Manhattan one in a corridor (an
// anchor cell in no room); in a corridor only the straight directions are
// ranked.
//
// Main thread only.
#pragma once

#include "battle/step/move_step.h"
#include "battle/floor/reach_table.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace dunvel::battle::logic {

// A step from an anchor: direction (-1 stays), target cell and its grid
// number (-1 outside the floor).
struct step_record {
    int32_t direction = -1;
    int32_t x = 0, y = 0;
    int32_t grid = -1;
};
step_record make_step_record(const unit::unit_t& unit, int32_t direction);

// The eight neighbour steps, shuffled with the controller's rng.
std::vector<step_record> step_candidates(unit::unit_t& unit);
int32_t try_step_candidates(order_list_t& orders, unit::unit_t& unit, int32_t phase, int32_t step_kind,
                            const std::vector<step_record>& records, int32_t mode);
bool try_step_candidates_auto(order_list_t& orders, unit::unit_t& unit, int32_t phase, int32_t step_kind,
                              const std::vector<step_record>& records);
// Along the trail: cells never entered first, then those entered longest ago.
int32_t corridor_walk(order_list_t& orders, unit::unit_t& unit, int32_t phase);
// Away from the threat points: each direction scored by its farthest point.
bool npc_flee_points(order_list_t& orders, unit::unit_t& unit, int32_t phase,
                     const std::vector<std::pair<float, float>>& points);
// Away from the player and the party chain.
bool npc_retreat(order_list_t& orders, unit::unit_t& unit, int32_t phase, int32_t ignored,
                 const unit::unit_t* player);
// Toward the target area; with must_move 0 holding still competes (and wins
// ties, only the directions being shuffled). A side-step (step_kind 1) in a
// room ranks cells touching the ward cells last.
bool npc_step_toward_rect(order_list_t& orders, unit::unit_t& unit, int32_t phase, int32_t must_move,
                          int32_t step_kind, const unit::rect_t& target);
bool npc_try_point(order_list_t& orders, unit::unit_t& unit, int32_t phase, int32_t must_move, int32_t step_kind,
                   cell_t target);
// Toward a target, weighing (in reach mode) how many units could hit each
// cell, then along the floor's route out of the room, then straight.
// `out_flag` is set when a unit in the way could be hit instead.
int32_t npc_approach(order_list_t& orders, unit::unit_t& unit, int32_t phase, int32_t must_move, int32_t ignored,
                     int32_t no_fallback, bool reach_mode, int32_t room, const unit::rect_t& target, bool& out_flag);
// Toward an exit of the room: the remembered goal while it is one, else an
// exit picked at random (the least recently used ones first).
bool npc_walk_to_exit(order_list_t& orders, unit::unit_t& unit, int32_t phase, int32_t room);
// Toward the room's nearest exit that is strictly nearer the unit than the player.
bool npc_flee_to_exit(order_list_t& orders, unit::unit_t& unit, int32_t phase, int32_t room,
                      const unit::unit_t& player);

// Puts an enemy with the reserve bit onto its reserved position while the
// guard lives; the guard puts it back on its own anchor when it goes.
class relocation_guard_t {
public:
    relocation_guard_t(const std::shared_ptr<unit::unit_t>& unit, cell_t home) : unit_(unit), home_(home) {}
    ~relocation_guard_t();
    relocation_guard_t(const relocation_guard_t&) = delete;
    relocation_guard_t& operator=(const relocation_guard_t&) = delete;

private:
    std::weak_ptr<unit::unit_t> unit_;
    cell_t home_;
};
using relocation_holder_t = std::unique_ptr<relocation_guard_t>;
void reserve_relocation(relocation_holder_t& holder, unit::unit_t& unit);
void release_reserve_relocation(relocation_holder_t& holder);

}  // namespace dunvel::battle::logic
