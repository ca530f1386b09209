// The square spiral of candidate cells round a point and the free-cell
// searches over it, by which the spawners, the item drops and the rules put
// a unit or an object down near where it was asked for.
//
// The spiral: index 0 the point itself, 1 to 8 its neighbours (facing north:
// N, E, W, S, NE, SW, NW, SE; facing north-east: NE, SE, SW, NW, E, W, N, S),
// then ring k (indices (2k-1)^2 to (2k+1)^2 - 1) clockwise from the cell
// straight ahead (facing north) or from the front corner (north-east);
// other facings are turned by quarter turns. Direction 8 reads as 0; larger
// directions give the no-cell marker (0x80000000, 0x80000000).
//
// Main thread only.
#pragma once

#include "battle/floor/reach_table.h"

#include <climits>
#include <cstdint>
#include <optional>

namespace dunvel::battle {
class system_t;
}
namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

inline constexpr cell_t kNoSpiralCell{INT32_MIN, INT32_MIN};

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

}  // namespace dunvel::battle::logic
