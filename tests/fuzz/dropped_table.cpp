// Any bytes as the floor population table "btDropped", and as the normal
// difficulty table that hides its rows, through every builder, every find
// and the rate of every row, in three dungeon modes. Nothing may read
// outside the file or divide by a floor step of 0, no listed id may have the
// top bit set, and every weighted row must weigh more than 0 and sum up to
// what its builder reports.
#include "data/dropped_tables.h"
#include "data/dungeon_state.h"
#include "fuzz_folder.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace dunvel;

void check_ids(const std::vector<uint32_t>& ids) {
    for (uint32_t id : ids)
        if (id & 0x80000000u) __builtin_trap();
}

void check_rows(const data::dropped_rows_t& rows) {
    double sum = 0.0;
    for (const data::dropped_row_t& r : rows.rows) {
        if (!(r.weight > 0.0) || (r.id & 0x80000000u)) __builtin_trap();
        sum += r.weight;
    }
    if (sum != rows.sum) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzzsupport::fuzz_folder folder;
    folder.write_data("btDropped", data, size);
    folder.write_data("btDroppednormal", data, size);
    data::reload_dropped_tables();

    const struct {
        int32_t mode, rank;
    } modes[] = {{0, 0}, {1, 2}, {3, 1}};
    for (const auto& m : modes) {
        data::set_dungeon_state(m.mode, m.rank, 0, 0);
        for (int32_t floor : {INT32_MIN, -1, 0, 1, 7, 32767, INT32_MAX}) {
            check_ids(data::trap_candidates(floor, 0));
            check_ids(data::item_candidates(floor, 0));
            check_ids(data::extra_candidates(floor, 0));
            check_rows(data::place_traps(floor, 0));
            check_rows(data::item_rows_for_floor(floor, 0));
            check_rows(data::extra_rows_for_floor(floor, 0));
            for (int32_t selector : {-1, 0, 1}) {
                check_ids(data::stop_candidates(floor, 0, selector));
                check_rows(data::stop_candidates_ex(floor, 0, selector));
            }
        }
    }
    for (auto it = droppedinf_by_mode_begin(); it != droppedinf_by_mode_end(); ++it) {
        const info::droppedinf_t row = *it;
        if (droppedinf_find_by_mode(row.id()).id() != row.id()) __builtin_trap();
        for (int32_t floor : {INT32_MIN, 0, 5, 32767})
            if (!std::isfinite(data::rate_by_floor(row, floor))) __builtin_trap();
        if (data::dropped_rate(row.id(), 0, 5) < 0.0) __builtin_trap();
    }
    data::reset_dungeon_state();
    return 0;
}
