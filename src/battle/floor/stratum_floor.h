// The random floor driver: builds the floor map of a generated floor.
//
//   mode 0     a random dungeon: the floor's generator record ("btRoom", or
//              the defaults) and the three generator phases, seeded by the
//              floor's seed record;
//   mode 1, 2  an open floor: one rectangular room inside a wall margin (2
//              cells left and right, 2 rows on top, 3 at the bottom), of the
//              record's open size (mode 1) or of a size drawn from the battle
//              configuration ranges 81 to 84 (mode 2);
//   other      an open floor of 21 x 15.
//
// The same seed record always gives the same floor, which is how a saved
// battle is rebuilt: the driver never changes the record, it draws from
// copies (and mode 0 copies it into the rules' process-wide 128-bit state).
//
// The seed record is the 16-byte state {x, y, z, w} of a 128-bit xorshift.
#pragma once

#include "battle/floor/rogue_map.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/floor/stratum_map.h"
#include "engine/xorshift.h"

#include <cstdint>

namespace dunvel::stratum {

// A uniform integer in [lo, hi] (lo <= hi) from the engine.
int32_t uniform_int(xor128_engine& engine, int32_t lo, int32_t hi);
// a when a == b; otherwise one of min(a, b) .. max(a, b) - 1.
int32_t uniform_int_between(xor128_engine& engine, int32_t a, int32_t b);

// Lays out a random dungeon into `map`: the record of `record_id` (or the
// defaults), seeded by `seed` (none: the map engine as it is). A failed phase
// logs "CreateRogueMap: <phase> error." and throws std::domain_error("rouge map error.").
void CreateRogueMap(ROGUE::CRogueMap& map, uint32_t record_id, const xor128_engine* seed);
// One room of w x h cells with its wall margin; std::domain_error("rouge map
// error.") for a size that gives no such grid.
void build_open_floor(ROGUE::CRogueMap& map, int32_t w, int32_t h);

// Makes the holder's floor map (false, and nothing made, when it has one).
// `size`, when given, receives the open floor's size ((0, 0) in mode 0). An
// exception of the generation propagates and the holder stays empty.
[[nodiscard]] bool generate_floor(floor_holder_t& holder, const xor128_engine& seed, draw::detail::container_t* draws,
                    advancer::container_t* advancers, int mode, uint32_t record_id, horizontal_t<int>* size);

}  // namespace dunvel::stratum
