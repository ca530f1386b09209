// Traps, stops and other floor objects onto the current floor: the one
// routine that makes a trap or plain floor object (system_t::add_lower_object),
// the floor's random traps, its stops (fixtures and guard enemies, fixed and
// weighted), the script's own weighted stop list, and the choice of the
// floor table rows that drive traps, items, collectible flags and events.
//
// Floor table rows: every set-up table is a floor record chosen by shifting
// the floor's serial by a signed offset from the difficulty record, one per
// stage kind; the row must lie in the floor's block of a thousand serials,
// and the deepest existing one up to the offset is taken (see
// floor_row_serial). Each of the four rows is chosen once per system.
//
// Unit record fields read here: the type (12), the sub-kind (20), the
// initial count (28) as a trap's use count, the use value (36) as a trap's
// default value, the trap flags (71: 0x01 hideable, 0x04 allowed on
// restricted floors, 0x40 once per floor) and bit 7 of byte 74, which singles
// a race out for the weight of stop 0x3F6.
//
// Promises:
//   - Nothing throws: a missing table row, unit record or cell places nothing.
//   - Items (types 6 to 11) are never made here.
//   - The script's stop list is read defensively: a percent or weight that
//     is not a number reads as 0, infinite or huge values are clamped, and
//     an id is expanded to no more copies than the placement loop can read,
//     so any table costs memory in proportion to the floor.
//
// Main thread only.
#pragma once

#include "battle/floor/stratum_geometry.h"
#include "battle/system/system_services.h"
#include "data/floor_tables.h"
#include "data/unit_table.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dunvel::battle {

class floor_t;
class system_t;

// The special stop ids (low 24 bits of a stop row's id).
inline constexpr uint32_t kStopA = 0x3F3;  // field bit 0
inline constexpr uint32_t kStopB = 0x3F4;  // always allowed
inline constexpr uint32_t kStopC = 0x3F5;  // field bit 3
inline constexpr uint32_t kStopD = 0x3F6;  // field bit 1, while no special stop is present
inline constexpr uint32_t kStopE = 0x3F7;  // field bit 2; an exit object
inline constexpr uint32_t kStopF = 0x3F8;  // field bit 5; an exit object

// The Lua value the script hands BTL_AddInitialStopSp, as far as it is read:
// numbers, tables (their elements 1 to #t) and anything else.
struct stop_sp_value_t {
    enum kind_t : uint8_t { nil, numeric, table, other };
    kind_t kind = nil;
    double value = 0.0;
    std::vector<stop_sp_value_t> items;
};

// The serial of the row `offset` away from `serial`: the first of serial +
// offset, then one step back toward serial, ..., that `exists` and lies in
// serial's block of a thousand; serial itself when none does.
int32_t floor_row_serial(int32_t serial, int32_t offset, const std::function<bool(int32_t)>& exists);

// The item table's offset: the first of the six bands at bytes 76 to 111
// whose highest floor number is at least floor_no; a band of highest floor
// 0 ends the search with 0.
int32_t item_table_offset(const info::difficultyinf_t& difficulty, uint16_t floor_no, int stage_kind);

// Which special stops may be placed: field_bits is byte 42 of the floor's
// field record (none: all granted); rooms is clear for the passage batch,
// which allows only 0x3F3 and 0x3F4 among the special ids.
struct stop_permissions_t {
    std::optional<uint8_t> field_bits;
    bool special_present = false;
    bool rooms = true;
    [[nodiscard]] bool allows(uint32_t id) const;
};

// The stop count after the 0x3F6 rows were scaled from `total` to `scaled`:
// ceil(sqrt(scaled / total) x count) when the total grew; with a total of 0
// or less, or a ratio that is not a number, the count stays.
int32_t scaled_stop_count(int32_t count, double total, double scaled);

// The count of BTL_AddInitialStopSp: min(cells, floor(cells * percent /
// 100)) in reals, never below 0; a percent that is not a number counts 0.
int64_t stop_sp_count(size_t cells, double percent);
// How often an id of summed weight w is listed: floor(w), at most `cap`;
// 0 for a weight below 1 or not a number.
size_t stop_sp_copies(double weight, size_t cap);

// The script table read into {percent, summed weight per id}; the error
// lines of malformed entries are logged as they are met.
struct stop_sp_request_t {
    double percent = 0.0;
    std::map<int32_t, double> weights;
};
stop_sp_request_t read_stop_sp(const stop_sp_value_t& x);

// The script calls on the running system; false (or nothing) without one.
// BTL_AddInitialStop: the room batch (bytes 80 and 81 of the trap table row)
// and the passage batch (82 and 83, with the fixed list).
bool add_initial_stop_script();
// _BTL_AddInitialTrap: a count between the trap table row's bytes 78 and 79
// (a draw of the set-up generator when they differ), then the random traps
// with the fixed list.
bool add_initial_trap_script(bool skip_exits);
void add_initial_stop_sp_script(const stop_sp_value_t& x);

// The floor-object spawner of _BTL_AddAnyUnit (enemy_spawn.h): add_lower_object
// with the level as the object's value and the flags as its visibility; the
// new object's id, or 0.
int32_t spawn_floor_object(floor_t& floor, const info::unitinf_t& record, horizontal_t<int> cell, int32_t value,
                           int32_t visibility);

}  // namespace dunvel::battle
