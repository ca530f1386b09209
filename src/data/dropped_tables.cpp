/*
 * Decides which rows of the floor population tables count on a floor and turns them into id lists,
 * weighted lists or the rate of one id. Each query combines a table picked by the difficulty
 * argument with one picked by the mode and rank in data::dungeon_state(), so that state must be
 * set first. walk_rows merges the two tables, and candidates and weighted filter what it visits.
 * dropped_row applies the same precedence to a single id without a walk.
 */
#include "data/dropped_tables.h"

#include "data/dungeon_state.h"

#include <algorithm>
#include <bit>

namespace dunvel::info {

// Each accessor from here on keeps its table in a function-local static built on the first call,
// so lookups and reload requests act on the same object.
dropped_table_t& dropped_normal_table() {
    static dropped_table_t table("btDroppednormal");
    return table;
}
dropped_table_t& dropped_easy_table() {
    static dropped_table_t table("btDroppedeasy");
    return table;
}
dropped_table_t& dropped_veryeasy_table() {
    static dropped_table_t table("btDroppedveryeasy");
    return table;
}
dropped_table_t& dropped_nightmare_table() {
    static dropped_table_t table("btDroppednightmare");
    return table;
}
dropped_table_t& dropped_hard_table() {
    static dropped_table_t table("btDroppedhard");
    return table;
}
dropped_table_t& dropped_kaeraz1_table() {
    static dropped_table_t table("btDroppedkaeraz1");
    return table;
}
dropped_table_t& dropped_kaeraz2_table() {
    static dropped_table_t table("btDroppedkaeraz2");
    return table;
}
dropped_table_t& dropped_kodoku1_table() {
    static dropped_table_t table("btDroppedkodoku1");
    return table;
}
dropped_table_t& dropped_nml_dungeon_table() {
    static dropped_table_t table("btDropped");
    return table;
}

dropped_table_t& dropped_table_by_difficulty(int32_t difficulty) {
    if (difficulty == 0) return dropped_normal_table();
    if (difficulty == 1 || difficulty == -1) return dropped_easy_table();
    // The test for -1 has to stay above this one, or -1 would land here too; -2 is the first value
    // that does.
    if (difficulty < 0) return dropped_veryeasy_table();
    return dropped_nightmare_table();
}

namespace {
// Shared by the table choice and the mode bit, so that both accept the same ranks for mode 3.
bool maze_ranked(int32_t rank) { return rank >= 1 && rank <= 3; }
}  // namespace

// Mode 1 or 3 with a rank such as 0 or 4 falls through to the last table; dropped_mode_bit gives 0
// for the same input, so that table is then the only source of rows.
dropped_table_t& dropped_table_by_mode(int32_t mode, int32_t rank) {
    if (mode == 1 && rank == 1) return dropped_kaeraz1_table();
    if (mode == 1 && (rank == 2 || rank == 3)) return dropped_kaeraz2_table();
    if (mode == 3 && maze_ranked(rank)) return dropped_kodoku1_table();
    return dropped_nml_dungeon_table();
}

// Keep the cases in step with dropped_table_by_mode. A difficulty row with flags 0x11 passes for
// mode 1 rank 1 (0x10) and for mode 0 (0x01), but not for mode 1 rank 2, since 0x11 & 0x20 is 0.
uint8_t dropped_mode_bit(int32_t mode, int32_t rank) {
    if (mode == 1) {
        if (rank == 1) return 0x10;
        if (rank == 2 || rank == 3) return 0x20;
        return 0;
    }
    if (mode == 3) return maze_ranked(rank) ? 0x80 : 0;
    return 0x01;
}

dropped_table_t& dropped_table_by_mode() {
    const data::dungeon_state_t& s = data::dungeon_state();
    return dropped_table_by_mode(s.dungeon_mode, s.maze_rank);
}

uint8_t dropped_mode_bit() {
    const data::dungeon_state_t& s = data::dungeon_state();
    return dropped_mode_bit(s.dungeon_mode, s.maze_rank);
}

}  // namespace dunvel::info

namespace dunvel {

droppedinf_iterator droppedinf_by_difficulty_begin(int32_t difficulty) {
    return info::dropped_table_by_difficulty(difficulty).records().begin();
}
droppedinf_iterator droppedinf_by_difficulty_end(int32_t difficulty) {
    return info::dropped_table_by_difficulty(difficulty).records().end();
}
// Begin and end each read the dungeon state anew, so a pair belongs to one table only while mode
// and rank stay unchanged between the two calls.
droppedinf_iterator droppedinf_by_mode_begin() { return info::dropped_table_by_mode().records().begin(); }
droppedinf_iterator droppedinf_by_mode_end() { return info::dropped_table_by_mode().records().end(); }
size_t droppedinf_count_by_difficulty(int32_t difficulty) {
    return info::dropped_table_by_difficulty(difficulty).records().size();
}
size_t droppedinf_count_by_mode() { return info::dropped_table_by_mode().records().size(); }

// The table key reads the same four bytes as int32_t, so the cast keeps the bits: id 0x80000001 is
// searched as -2147483647.
info::droppedinf_t droppedinf_find_by_difficulty(uint32_t id, int32_t difficulty) {
    return info::dropped_table_by_difficulty(difficulty).find(static_cast<int32_t>(id));
}
info::droppedinf_t droppedinf_find_by_mode(uint32_t id) {
    return info::dropped_table_by_mode().find(static_cast<int32_t>(id));
}

}  // namespace dunvel

namespace dunvel::data {

namespace {

enum class kind_t { extra, trap, stopper, item };

// The row filter handed to both builders; stopper is read only when kind is stopper and can stay 0
// for the others.
struct wanted_t {
    kind_t kind;
    uint8_t stopper = 0;  // the stopper's top byte

    bool matches(uint32_t id) const {
        const uint32_t top = id >> 24;
        // Has to come first: the item case accepts whatever it does not exclude, so it would take
        // top bytes of 0x80 and above.
        if (top & 0x80) return false;
        switch (kind) {
        case kind_t::extra: return top == 0x00;
        case kind_t::trap: return top == 0x01;
        case kind_t::stopper: return top == stopper;
        // Items are what remains, so 0x02000007 is an item and 0x26000005 is not. A new kind byte
        // must be excluded here as well, or its rows count as items.
        case kind_t::item: return top != 0x00 && top != 0x01 && top != 0x26 && top != 0x29 && top != 0x2A;
        }
        return false;
    }
};

wanted_t stopper_of(int32_t selector) {
    return {kind_t::stopper, static_cast<uint8_t>(selector < 0 ? 0x29 : selector == 0 ? 0x26 : 0x2A)};
}

// The ids of the difficulty rows in use: a set of open addressing sized
// once for the whole table, so a build allocates it once.
class seen_set_t {
public:
    // The capacity is a power of two at least twice the count, which lets a mask wrap the index
    // and keeps half the slots free. For 100 rows it is 256 and the shift is 56; the minimum of 8
    // also keeps the shift below 64.
    explicit seen_set_t(size_t count) {
        const size_t capacity = std::bit_ceil(std::max<size_t>(count * 2, 8));
        shift_ = 64 - std::countr_zero(capacity);
        keys_.resize(capacity);
        // A separate mark is needed because 0 is a possible id, so a zero key cannot mean a free
        // slot.
        used_.resize(capacity);
    }
    // Probes slot by slot until it meets the id or a free slot. The loop has no other end, so no
    // more distinct ids may be inserted than the constructor was told.
    void insert(uint32_t id) {
        for (size_t i = slot(id);; i = (i + 1) & (keys_.size() - 1)) {
            if (!used_[i]) {
                used_[i] = 1;
                keys_[i] = id;
                return;
            }
            if (keys_[i] == id) return;
        }
    }
    // Stopping at the first free slot is enough because ids are never removed, so no gap can open
    // in a probe run.
    bool contains(uint32_t id) const {
        for (size_t i = slot(id); used_[i]; i = (i + 1) & (keys_.size() - 1))
            if (keys_[i] == id) return true;
        return false;
    }

private:
    // The product wraps at 64 bits and the shift keeps its top bits, which puts the result below
    // the capacity: a shift of 56 leaves 0 to 255.
    size_t slot(uint32_t id) const { return static_cast<size_t>((id * 0x9E3779B97F4A7C15ull) >> shift_); }
    int shift_ = 0;
    std::vector<uint32_t> keys_;
    std::vector<uint8_t> used_;
};

// Visits the difficulty rows allowed in the current mode, then the mode rows
// whose id no such difficulty row has.
template <class Visit> void walk_rows(int32_t difficulty, Visit visit) {
    const auto difficulty_rows = info::dropped_table_by_difficulty(difficulty).records();
    const auto mode_rows = info::dropped_table_by_mode().records();
    const uint8_t bit = info::dropped_mode_bit();
    // With bit 0 no difficulty row can pass, and without difficulty rows nothing can be hidden, so
    // the mode rows are visited without building a set.
    if (bit == 0 || difficulty_rows.empty()) {
        for (const info::droppedinf_t row : mode_rows) visit(row);
        return;
    }
    seen_set_t seen(difficulty_rows.size());
    for (const info::droppedinf_t row : difficulty_rows) {
        if ((row.mode_flags() & bit) == 0) continue;
        // Recorded before the visitor applies its own filter. If the difficulty row covers floors
        // 1 to 10 and the mode row of that id 1 to 50, floor 30 lists neither. A row skipped by
        // the flag test above hides nothing.
        seen.insert(row.id());
        visit(row);
    }
    for (const info::droppedinf_t row : mode_rows)
        if (!seen.contains(row.id())) visit(row);
}

// Both ends of the range count. With floors 5 to 14 and step 3 the row is listed on 5, 8, 11 and
// 14; floor 9 leaves a remainder of 1 and is refused.
bool listed_on(const info::droppedinf_t& row, int32_t floor) {
    const int64_t first = row.floor_min();
    if (floor < first || floor > row.floor_max()) return false;
    // A step of 0 or below would divide by zero; such a row is listed on every floor of its range.
    const int64_t step = row.floor_step() > 0 ? row.floor_step() : 1;
    return (floor - first) % step == 0;
}

// Rates are not looked at, so an id can be listed here although its weight on the floor is 0.
std::vector<uint32_t> candidates(int32_t floor, int32_t difficulty, wanted_t wanted) {
    std::vector<uint32_t> list;
    walk_rows(difficulty, [&](const info::droppedinf_t& row) {
        if (wanted.matches(row.id()) && listed_on(row, floor)) list.push_back(row.id());
    });
    return list;
}

// The opposite of candidates: the rate segments alone decide, and the row's floor range and step
// are not tested, so the two lists can differ for one floor. The sum covers exactly the rows
// returned and is 0 when there are none.
dropped_rows_t weighted(int32_t floor, int32_t difficulty, wanted_t wanted) {
    dropped_rows_t out;
    // Both table sizes together are the upper limit, so the list does not grow during the walk.
    out.rows.reserve(droppedinf_count_by_difficulty(difficulty) + droppedinf_count_by_mode());
    walk_rows(difficulty, [&](const info::droppedinf_t& row) {
        if (!wanted.matches(row.id())) return;
        const double weight = rate_by_floor(row, floor);
        if (!(weight > 0.0)) return;
        out.rows.push_back({weight, row.id()});
        out.sum += weight;
    });
    return out;
}

}  // namespace

std::vector<uint32_t> trap_candidates(int32_t floor, int32_t difficulty) {
    return candidates(floor, difficulty, {kind_t::trap});
}
std::vector<uint32_t> stop_candidates(int32_t floor, int32_t difficulty, int32_t selector) {
    return candidates(floor, difficulty, stopper_of(selector));
}
std::vector<uint32_t> item_candidates(int32_t floor, int32_t difficulty) {
    return candidates(floor, difficulty, {kind_t::item});
}
std::vector<uint32_t> extra_candidates(int32_t floor, int32_t difficulty) {
    return candidates(floor, difficulty, {kind_t::extra});
}

// Places nothing itself; it returns the weighted trap rows.
dropped_rows_t place_traps(int32_t floor, int32_t difficulty) { return weighted(floor, difficulty, {kind_t::trap}); }
dropped_rows_t stop_candidates_ex(int32_t floor, int32_t difficulty, int32_t selector) {
    return weighted(floor, difficulty, stopper_of(selector));
}
dropped_rows_t item_rows_for_floor(int32_t floor, int32_t difficulty) {
    return weighted(floor, difficulty, {kind_t::item});
}
dropped_rows_t extra_rows_for_floor(int32_t floor, int32_t difficulty) {
    return weighted(floor, difficulty, {kind_t::extra});
}

double rate_by_floor(const info::droppedinf_t& row, int32_t floor) {
    for (const std::array<int16_t, 4>& s : {row.rate_first(), row.rate_second()}) {
        const int32_t from = s[0], to = s[1];
        if (floor < from || floor > to) continue;
        // A segment of a single floor would divide 0 by 0, so it takes the end rate. For floors 10
        // to 20 with rates 50 to 100, floor 15 gives t 0.5, rate 75 and weight 0.75.
        const double t = from == to ? 1.0 : static_cast<double>(floor - from) / static_cast<double>(to - from);
        double rate = s[2];
        if (s[2] != s[3]) rate = static_cast<double>(s[2]) + (static_cast<double>(s[3]) - static_cast<double>(s[2])) * t;
        // The first segment holding the floor ends the search, even when its rate is 0 or below;
        // the second is not tried.
        return std::max(0.0, rate / 100.0);
    }
    return 0.0;
}

info::droppedinf_t dropped_row(uint32_t id, int32_t difficulty) {
    const uint8_t bit = info::dropped_mode_bit();
    if (bit != 0) {
        const info::droppedinf_t row = droppedinf_find_by_difficulty(id, difficulty);
        // The null view is tested before the flags are read. A row that exists but is not allowed
        // in this mode falls through to the mode table, as in walk_rows.
        if (row && (row.mode_flags() & bit) != 0) return row;
    }
    return droppedinf_find_by_mode(id);
}

// Like weighted, this ignores the row's floor range and step.
double dropped_rate(uint32_t id, int32_t difficulty, int32_t floor) {
    const info::droppedinf_t row = dropped_row(id, difficulty);
    return row ? rate_by_floor(row, floor) : 0.0;
}

// A table added to the accessors above must be added here too, or a reset leaves it unflagged.
void reload_dropped_tables() {
    info::dropped_normal_table().request_reload();
    info::dropped_easy_table().request_reload();
    info::dropped_veryeasy_table().request_reload();
    info::dropped_nightmare_table().request_reload();
    info::dropped_hard_table().request_reload();
    info::dropped_kaeraz1_table().request_reload();
    info::dropped_kaeraz2_table().request_reload();
    info::dropped_kodoku1_table().request_reload();
    info::dropped_nml_dungeon_table().request_reload();
}

}  // namespace dunvel::data
