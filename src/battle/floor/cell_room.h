// The room of a grid cell, as the battle screen keeps it for an actor's
// marker: {room number or -1, cell number or -1}.
//
// Promises:
//   - The cell number is x + W * y when 0 <= x < W and 0 <= y < H (negative
//     coordinates fail, as does the no-cell value 0x80000000), else -1.
//   - The room is the floor map's 0-based room of that cell, or -1 for a
//     cell in no room, off the grid, or without a floor map.
//
// Main thread only.
#pragma once

#include "battle/floor/stratum_geometry.h"

#include <cstdint>

namespace dunvel::stratum {

class implement_t;

struct cell_room_t {
    int32_t room = -1;
    int32_t cell = -1;
    friend bool operator==(const cell_room_t&, const cell_room_t&) = default;
};

// W and H are the map's; with no map, the current floor's size.
cell_room_t cell_room_index(const implement_t* map, horizontal_t<int> cell);

}  // namespace dunvel::stratum
