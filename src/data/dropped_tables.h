// The floor population tables: what may appear on a dungeon floor (traps,
// stoppers, items and extra floor rules named by seal kinds), listed in nine
// tables of one 36-byte row layout. Five are chosen by the difficulty
// ("btDroppednormal", "btDroppedeasy", "btDroppedveryeasy",
// "btDroppednightmare" and "btDroppedhard", which no lookup reads but the
// reset reloads with the others) and four by the dungeon mode and maze rank
// of data::dungeon_state() ("btDroppedkaeraz1", "btDroppedkaeraz2",
// "btDroppedkodoku1" and "btDropped").
//
// For one floor number the builders answer either plain candidate lists
// (every id that may appear there, by each row's floor range and step) or
// weighted candidates (each id with its weight on that floor from the row's
// two rate segments, and the sum of the weights). Both walk the difficulty
// table, then the mode table; a difficulty row allowed for the current mode
// hides the mode row of the same id, whatever its kind and floor range.
//
// Promises:
//   - an id is listed at most once per table; rows whose id has the top bit
//     set are never listed;
//   - a row whose floor step is 0 or negative is listed as if its step were 1;
//   - a missing or empty table contributes no rows.
// Main thread only, like the dungeon state the choice reads.
#pragma once

#include "klib/fld_table.h"

#include <array>
#include <cstdint>
#include <vector>

namespace dunvel::info {

struct droppedinf_t : fld_record<droppedinf_t, 36> {
    using fld_record::fld_record;

    // The top byte is the kind: 0x00 seal kind (the whole id), 0x01 trap,
    // 0x26, 0x29 and 0x2A stoppers, any other without the top bit an item.
    uint32_t id() const noexcept { return field<uint32_t, 0>(); }
    int16_t floor_min() const noexcept { return field<int16_t, 4>(); }
    int16_t floor_max() const noexcept { return field<int16_t, 6>(); }
    int32_t floor_step() const noexcept { return field<int32_t, 8>(); }
    // From floor, to floor, rate at the from floor, rate at the to floor (percent).
    std::array<int16_t, 4> rate_first() const noexcept { return segment<16>(); }
    std::array<int16_t, 4> rate_second() const noexcept { return segment<24>(); }
    // Which dungeon modes a row of a difficulty table applies in.
    uint8_t mode_flags() const noexcept { return field<uint8_t, 32>(); }

    int32_t key() const noexcept { return field<int32_t, 0>(); }
    using fld_less = fld_detail::key_less<droppedinf_t, int32_t, &droppedinf_t::key>;

private:
    template <size_t Offset> std::array<int16_t, 4> segment() const noexcept {
        return {field<int16_t, Offset>(), field<int16_t, Offset + 2>(), field<int16_t, Offset + 4>(),
                field<int16_t, Offset + 6>()};
    }
};

// The nine tables share the row layout; each has its own record name.
using droppedinf_normal_t = droppedinf_t;
using droppedinf_easy_t = droppedinf_t;
using droppedinf_veryeasy_t = droppedinf_t;
using droppedinf_nightmare_t = droppedinf_t;
using droppedinf_hard_t = droppedinf_t;
using droppedinf_kaeraz1_t = droppedinf_t;
using droppedinf_kaeraz2_t = droppedinf_t;
using droppedinf_kodoku1_t = droppedinf_t;
using droppedinf_nml_dungeon_t = droppedinf_t;

using dropped_table_t = fld_t<droppedinf_t>;

dropped_table_t& dropped_normal_table();
dropped_table_t& dropped_easy_table();
dropped_table_t& dropped_veryeasy_table();
dropped_table_t& dropped_nightmare_table();
dropped_table_t& dropped_hard_table();
dropped_table_t& dropped_kaeraz1_table();
dropped_table_t& dropped_kaeraz2_table();
dropped_table_t& dropped_kodoku1_table();
dropped_table_t& dropped_nml_dungeon_table();

// 0 normal; 1 and -1 easy; below -1 very easy; 2 and above nightmare.
dropped_table_t& dropped_table_by_difficulty(int32_t difficulty);
// Mode 1 with maze rank 1 kaeraz1, with rank 2 or 3 kaeraz2; mode 3 with
// rank 1 to 3 kodoku1; anything else "btDropped".
dropped_table_t& dropped_table_by_mode(int32_t mode, int32_t rank);
// The mode-flag bit a difficulty row needs: mode 1 rank 1 bit 4, mode 1
// rank 2 or 3 bit 5, mode 3 rank 1 to 3 bit 7, any other mode bit 0; 0 (every
// difficulty row skipped) for mode 1 or 3 with any other rank.
uint8_t dropped_mode_bit(int32_t mode, int32_t rank);
// The same for the current dungeon mode and maze rank.
dropped_table_t& dropped_table_by_mode();
uint8_t dropped_mode_bit();

}  // namespace dunvel::info

namespace dunvel {

using droppedinf_iterator = fld_iterator<info::droppedinf_t>;

droppedinf_iterator droppedinf_by_difficulty_begin(int32_t difficulty);
droppedinf_iterator droppedinf_by_difficulty_end(int32_t difficulty);
droppedinf_iterator droppedinf_by_mode_begin();
droppedinf_iterator droppedinf_by_mode_end();
size_t droppedinf_count_by_difficulty(int32_t difficulty);
size_t droppedinf_count_by_mode();
// The row with that id in the chosen table, or a null view.
info::droppedinf_t droppedinf_find_by_difficulty(uint32_t id, int32_t difficulty);
info::droppedinf_t droppedinf_find_by_mode(uint32_t id);

}  // namespace dunvel

namespace dunvel::data {

struct dropped_row_t {
    double weight = 0.0;
    uint32_t id = 0;
    friend bool operator==(const dropped_row_t&, const dropped_row_t&) = default;
};

struct dropped_rows_t {
    std::vector<dropped_row_t> rows;
    double sum = 0.0;
};

// Candidate lists: ids in the order found.
std::vector<uint32_t> trap_candidates(int32_t floor, int32_t difficulty);
// Stoppers of kind 0x29 for a negative selector, 0x26 for 0, 0x2A for a positive one.
std::vector<uint32_t> stop_candidates(int32_t floor, int32_t difficulty, int32_t selector);
std::vector<uint32_t> item_candidates(int32_t floor, int32_t difficulty);
// Seal kind numbers.
std::vector<uint32_t> extra_candidates(int32_t floor, int32_t difficulty);

// Weighted candidates: rows of a weight above 0 on that floor.
dropped_rows_t place_traps(int32_t floor, int32_t difficulty);
dropped_rows_t stop_candidates_ex(int32_t floor, int32_t difficulty, int32_t selector);
dropped_rows_t item_rows_for_floor(int32_t floor, int32_t difficulty);
dropped_rows_t extra_rows_for_floor(int32_t floor, int32_t difficulty);

// The row's weight on a floor: the first rate segment that holds the floor,
// interpolated and divided by 100, never below 0; 0 outside both segments.
double rate_by_floor(const info::droppedinf_t& row, int32_t floor);

// The row of an id as the reward and equipment code reads it: the
// difficulty table's row when it exists and is allowed in the current mode,
// else the mode table's row (a null view when neither has one).
info::droppedinf_t dropped_row(uint32_t id, int32_t difficulty);
// Its weight on a floor; 0 without a row.
double dropped_rate(uint32_t id, int32_t difficulty, int32_t floor);

// Flags all nine tables for reloading (the reset of the game data).
void reload_dropped_tables();

}  // namespace dunvel::data
