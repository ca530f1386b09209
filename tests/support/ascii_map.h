// Floor maps drawn as text, for the floor map's tests. One character a cell:
//
//   '#'        wall
//   '.'        corridor cell
//   '0'..'9'   a cell of room 0..9 (0-based; rooms must be numbered from 0 on)
//   'a'..'j'   a corridor cell that is an exit of room 0..9 (at most four a room)
//   'x'        a cell that is neither wall nor floor
//
// The picture becomes the generator's cell grid; each room gets one block of
// its own (a row of blocks, room n in block n) whose open sides carry the
// room's exits, so the floor map finds the exits as it does on a generated
// floor.
#pragma once

#include "battle/floor/rogue_map.h"
#include "battle/floor/stratum_map.h"

#include <string>
#include <vector>

namespace testsupport {

using ascii_rows = std::vector<std::string>;

void fill_ascii_map(ROGUE::CRogueMap& map, const ascii_rows& rows);
// A generating function for a floor map.
dunvel::stratum::implement_t::generate_t ascii_generator(ascii_rows rows);
// The exit cells of each room, ascending.
std::vector<std::vector<dunvel::stratum::grid_no>> ascii_exits(const ascii_rows& rows);
// The cell number of the first occurrence of `c` (-1 when absent).
dunvel::stratum::grid_no ascii_find(const ascii_rows& rows, char c);
// The cell number of (x, y) in the picture.
dunvel::stratum::grid_no ascii_cell(const ascii_rows& rows, int x, int y);

}  // namespace testsupport
