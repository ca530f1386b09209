// The radar record: the random map generator's state as the battle save keeps
// it under "radar", so that a restored floor shows what the player had seen.
// Little-endian 32-bit numbers, packed:
//
//   version (1; not read back), block columns, block rows,
//   block count n, n blocks of 60 bytes (type, room, scratch, four sides,
//     four tips as x, y),
//   room count m, m rooms of 16 bytes (x, y, w, h in blocks),
//   cell columns W, cell rows H, cell count k, k cells of 25 bytes (block,
//     kind, room, walkable byte, flag word, 8 bytes that a restore zeroes),
//   cell-room count q, q rooms of 16 bytes (x, y, w, h in cells).
//
// Reading trusts nothing: every count must fit in what is left, the block
// and cell counts must be the grids' sizes, rooms must lie in the block grid,
// and the record must end where its counts say.
#pragma once

#include "battle/floor/rogue_map.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dunvel::stratum {

inline constexpr uint32_t radar_record_version = 1;

std::vector<uint8_t> write_radar_record(const ROGUE::CRogueMap& map);
// The same into `out`, whose room is kept: a floor's records, rewritten as
// it is explored, keep one size.
void write_radar_record(const ROGUE::CRogueMap& map, std::vector<uint8_t>& out);

// The generator state a record holds.
struct radar_state_t {
    int32_t W = 0, H = 0;
    std::vector<ROGUE::CRogueMap::Block> blocks;
    std::vector<ROGUE::CRogueMap::Rect> rooms;
    int32_t cellsW = 0, cellsH = 0;
    std::vector<ROGUE::CRogueMap::Cell> cells;  // bytes 17 to 24 of each cell zeroed
    std::vector<ROGUE::CRogueMap::Rect> cellRooms;
};

// False, with what is wrong in `why`, for a record that is not well formed.
[[nodiscard]] bool read_radar_record(std::span<const uint8_t> record, radar_state_t& out, std::string& why);

}  // namespace dunvel::stratum
