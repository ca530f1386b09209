// The saved radar record over arbitrary bytes: it is either refused, or its
// state writes back to the same bytes, but for the eight cell bytes that a
// restore clears.
#include "battle/floor/radar_record.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dunvel::stratum::radar_state_t state;
    std::string why;
    if (!dunvel::stratum::read_radar_record({data, size}, state, why)) {
        if (why.empty()) __builtin_trap();
        return 0;
    }
    ROGUE::CRogueMap map;
    map.W = state.W;
    map.H = state.H;
    map.blocks = state.blocks;
    map.rooms = state.rooms;
    map.cellsW = state.cellsW;
    map.cellsH = state.cellsH;
    map.cells = state.cells;
    map.cellRooms = state.cellRooms;
    std::vector<uint8_t> again = dunvel::stratum::write_radar_record(map);
    if (again.size() != size) __builtin_trap();
    std::vector<uint8_t> expected(data, data + size);
    expected[0] = 1;
    expected[1] = expected[2] = expected[3] = 0;
    const size_t cells_at = 16 + state.blocks.size() * 60 + 4 + state.rooms.size() * 16 + 12;
    for (size_t i = 0; i < state.cells.size(); ++i)
        for (size_t k = 17; k < 25; ++k) expected[cells_at + i * 25 + k] = 0;
    if (again != expected) __builtin_trap();
    return 0;
}
