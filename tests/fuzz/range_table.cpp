// Any bytes as the reach table "btRange": read, every entry looked up at
// several volumes, every facing of both shape indexes turned, the unions
// built, and the cells placed with every filter. Sorted lists must stay
// sorted without duplicates and the inner empty-list marker must never come
// out as a cell.
#include "battle/floor/reach_table.h"
#include "fuzz_folder.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace dunvel::battle::logic;

void check_no_marker(const cells_t& cells) {
    for (const cell_t& c : cells)
        if (c == kEmptyReachMarker) __builtin_trap();
}

void check_sorted(const cells_t& cells) {
    check_no_marker(cells);
    for (size_t i = 1; i < cells.size(); ++i) {
        const cell_t& a = cells[i - 1];
        const cell_t& b = cells[i];
        if (!(a.y < b.y || (a.y == b.y && a.x < b.x))) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzzsupport::fuzz_folder folder;
    folder.write_data("btRange", data, size);
    rangeinf_t::unload_table();
    rangeinf_t::table_t& table = rangeinf_t::load_table();

    std::vector<std::pair<int32_t, int32_t>> keys;
    for (const auto& [key, entry] : table) {
        if (!entry.shape) __builtin_trap();
        keys.emplace_back(entry.id, entry.volume);
    }
    const dunvel::battle::unit::rect_t area{3, 3, 5, 5};
    for (const auto& [id, volume] : keys) {
        const int32_t wider = volume < INT32_MAX ? volume + 1 : volume;
        for (int32_t v : {volume, wider, 0, 1, INT32_MAX}) {
            rangeinf_t* entry = rangeinf_t::find({id, {}, false}, v);
            if (v >= volume && volume >= 1 && !entry) __builtin_trap();
            for (int32_t index = 0; index < 2; ++index) {
                for (int32_t d = -1; d <= 9; ++d) {
                    cells_t out;
                    rangeinf_t::offsets(out, entry, index, d);
                    check_no_marker(out);
                    check_sorted(rangeinf_t::sorted_offsets(entry, index, d));
                }
                const cells_t all = rangeinf_t::all_direction_offsets(entry, index);
                check_no_marker(all);
                for (uint32_t flags : {0x200u, 0x800u, 0x900u, 0xA00u | 0x400u | 0x8000u, 0x300u}) {
                    rangeinf_t filtered;
                    filtered.flags = flags;
                    check_no_marker(place_reach_cells(all, &filtered, nullptr, nullptr, area, true, true));
                }
                (void)place_reach_cells(all, entry, nullptr, nullptr, area, false, false);
            }
        }
    }
    rangeinf_t::unload_table();
    return 0;
}
