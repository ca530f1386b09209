// What the rules do to controllers beside the commands: noting entered cells,
// waking every enemy, inverting an NPC's path memory, the direction away from
// another area, and the process-wide keyed streams the step reactions roll on.
//
// Main thread only.
#pragma once

#include "battle/floor/reach_table.h"
#include "engine/xorshift.h"
#include "battle/system/unit_map.h"

#include <cstdint>
#include <deque>

namespace dunvel::stratum {
class implement_t;
}
namespace dunvel::battle {
class system_t;
}

namespace dunvel::battle::logic {

class ai_t;

// Puts a grid number at the front of a memory of cells: -1 and the front
// cell itself change nothing (an empty memory takes either); a front -1
// goes, an older copy of the cell goes, and the memory keeps at most `limit`.
void note_room_entry(std::deque<int32_t>& cells, int32_t cell, size_t limit);

// Every enemy of the floor's unit map gets its controller's `woken` flag.
void wake_all_enemies(unit_map_t& units);

// The reverse-log memory: the trail becomes the neighbours of `point` (in
// direction order, -1 off the floor) it did not hold, the exit memory the
// room exits (room order, then exit order) it did not hold; no goal.
void invert_memory(ai_t& ai, const stratum::implement_t& floor, cell_t point);

// The direction pointing from a's centre away from b's; -1 when the centres coincide.
int32_t away_direction(const unit::rect_t& a, const unit::rect_t& b);

// The shared stream of a random key, made on first use from the integer
// variables 8 to 11 (the fixed seed when both words come out 0).
Xorshift::xorshift_t<64>& keyed_stream(int32_t random_key);
// Forgets every keyed stream.
void clear_keyed_streams();

}  // namespace dunvel::battle::logic
