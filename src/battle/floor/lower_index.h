// The cell index of floor objects: which traps, items and other floor objects
// lie in a cell, a rectangle or a list of cells, for the rules, the movement
// tests and the battle screen.
//
// An entry's key is its object's cell number x + z * W on the current W x H
// floor (battle/stratum_geometry.h), or kOutside for every cell off the grid;
// so a query of any off-grid cell finds every off-grid object. Cell numbers
// passed in are keys: -1, the grid's "no cell", is kOutside too.
//
// Promises:
//   - Entries sit in a vector sorted by key and are found by binary search.
//     Changes only raise a version; the first query after them re-keys and
//     re-sorts once, so many insertions or moves in one step cost one sort.
//     Entries of one key come in the order they were inserted, so a floor
//     replays the same way from the same seed.
//   - An object that moves is found under its old cell until touch is called.
//   - remove_object keeps the index sorted and raises no version.
//   - The distinct queries (objects_in_rect, objects_in_cells and the
//     queries built on them) answer each object once, ordered by object
//     id (objects of one id in the order they were inserted), except that
//     a single cell answers its entries as filed.
//   - Predicates are asked while the entries are walked: they must not insert
//     into or remove from the index they are asked by.
//   - Rectangles walk row by row (z ascending, then x); x1 and z1 are
//     exclusive, and an empty rectangle has no cells.
//
// Main thread only.
#pragma once

#include "battle/floor/lower.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace dunvel::battle {

class lower_index_t {
public:
    static constexpr uint32_t kOutside = 0xFFFFFFFFu;

    struct entry_t {
        uint32_t key = kOutside;
        std::shared_ptr<unit::lower_t> object;
        uint64_t serial = 0;  // insertion order
    };
    using objects_t = std::vector<std::shared_ptr<unit::lower_t>>;
    using predicate_t = std::function<bool(unit::lower_t&)>;

    // The key of cell (x, z) on the current floor.
    static uint32_t key_of(int32_t x, int32_t z);
    // The version after v: one more, except that 0xFFFFFFFF is followed by 1,
    // so 0 (the version of a new index) never recurs.
    static uint32_t next_version(uint32_t v) { return v == 0xFFFFFFFFu ? 1u : v + 1u; }

    // Appends the object (a null reference is refused: false) and raises the version.
    bool insert(std::shared_ptr<unit::lower_t> object);
    // Raises the version, so that the next query re-keys every object.
    void touch() { version_ = next_version(version_); }
    // Re-keys and re-sorts when the version changed since the last sort.
    void refresh();
    // Removes every entry of the object with that id; answers their number.
    size_t remove_object(uint32_t id);

    // The entries filed under key.
    std::span<const entry_t> equal_range(uint32_t key);
    [[nodiscard]] bool any_in_cell(uint32_t cell, const predicate_t& predicate);
    // Whether one object of the cell passes both predicates.
    [[nodiscard]] bool any_in_cell_both(uint32_t cell, const predicate_t& first, const predicate_t& second);
    // Asks the predicate for each entry of each cell; an object may be asked
    // once per cell it is found under.
    [[nodiscard]] bool any_in_rect(const unit::rect_t& rect, const predicate_t& predicate);
    // Whether any cell of the rectangle has an entry.
    [[nodiscard]] bool any_in_rect2(const unit::rect_t& rect);
    // Each object asked once.
    [[nodiscard]] bool any_in_rect_distinct(const unit::rect_t& rect, const predicate_t& predicate);
    [[nodiscard]] bool any_in_cells(std::span<const int32_t> cells, const predicate_t& predicate);

    objects_t objects_in_cell(uint32_t cell);
    objects_t objects_in_rect(const unit::rect_t& rect);
    objects_t objects_in_cells(std::span<const int32_t> cells);
    // objects_in_rect without the objects that fail the predicate, in order.
    objects_t objects_in_rect_if(const unit::rect_t& rect, const predicate_t& predicate);
    // Append every entry's object, cell by cell, duplicates and all.
    void collect_in_rect(const unit::rect_t& rect, objects_t& out);
    void collect_in_cells(std::span<const int32_t> cells, objects_t& out);

    // Every entry, as last sorted (the battle save walks them).
    const std::vector<entry_t>& entries() const { return entries_; }
    uint32_t version() const { return version_; }
    uint32_t sorted_version() const { return sorted_version_; }

private:
    [[nodiscard]] static bool is_one_cell(const unit::rect_t& rect);
    // Calls fn(key) for every cell of the rectangle, row by row, until it answers true.
    template <class Fn> static bool for_each_key(const unit::rect_t& rect, Fn fn);
    static void sort_distinct(objects_t& objects);
    // The entries of key, without refreshing first.
    std::span<const entry_t> range_of(uint32_t key) const;

    std::vector<entry_t> entries_;
    uint64_t next_serial_ = 0;
    uint32_t sorted_version_ = 0;
    uint32_t version_ = 0;
};

}  // namespace dunvel::battle
