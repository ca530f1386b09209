/*
 * Finds floor objects by cell. All entries sit in one vector sorted by cell key, and a lookup is a
 * binary search for the run with that key. Sorting is put off: a change only raises a version, and
 * the next lookup recomputes the keys and sorts again. The objects own their coordinates, so
 * whoever moves one must call touch(), or lookups go on using the old cell. One-cell queries give
 * objects in the order they were inserted, larger ones by id without repeats.
 */
#include "battle/floor/lower_index.h"

#include "battle/floor/stratum_geometry.h"

#include <algorithm>

namespace dunvel::battle {

namespace {

// Lookups compare the key alone, so that all entries of a cell match; the sort adds the serial,
// which keeps a cell's entries in the order of insertion.
bool key_less(const lower_index_t::entry_t& a, const lower_index_t::entry_t& b) { return a.key < b.key; }
bool key_serial_less(const lower_index_t::entry_t& a, const lower_index_t::entry_t& b) {
    return a.key != b.key ? a.key < b.key : a.serial < b.serial;
}

}  // namespace

// Cells are numbered row by row: on a floor 10 wide, (3, 2) would be 23. Every position off the
// floor gets the same key, kOutside. The negative tests make the casts after them harmless.
uint32_t lower_index_t::key_of(int32_t x, int32_t z) {
    const uint32_t w = stratum::floor_width, h = stratum::floor_height;
    if (x < 0 || z < 0 || static_cast<uint32_t>(x) >= w || static_cast<uint32_t>(z) >= h) return kOutside;
    return static_cast<uint32_t>(x) + static_cast<uint32_t>(z) * w;
}

bool lower_index_t::insert(std::shared_ptr<unit::lower_t> object) {
    if (!object) return false;
    // The key is only a placeholder; touch() makes the next refresh work out the real one.
    entries_.push_back({kOutside, std::move(object), next_serial_++});
    touch();
    return true;
}

void lower_index_t::refresh() {
    if (version_ == sorted_version_) return;
    sorted_version_ = version_;
    for (entry_t& e : entries_) e.key = key_of(e.object->x, e.object->z);
    std::sort(entries_.begin(), entries_.end(), key_serial_less);
}

// Erasing keeps the remaining entries in order, so no new sort is needed. Returns how many entries
// went, 0 for an unknown id.
size_t lower_index_t::remove_object(uint32_t id) {
    const auto removed = std::erase_if(entries_, [id](const entry_t& e) { return e.object->id() == id; });
    return static_cast<size_t>(removed);
}

std::span<const lower_index_t::entry_t> lower_index_t::range_of(uint32_t key) const {
    // The probe needs no object, because key_less looks only at the key.
    const entry_t probe{key, nullptr};
    const auto [first, last] = std::equal_range(entries_.begin(), entries_.end(), probe, key_less);
    return {first, last};
}

// The span points into entries_, so it is good only until the next insert, removal or sort.
std::span<const lower_index_t::entry_t> lower_index_t::equal_range(uint32_t key) {
    refresh();
    return range_of(key);
}

// Subtracts in 64 bits, since the width of a very large rectangle can overflow an int.
bool lower_index_t::is_one_cell(const unit::rect_t& r) {
    return static_cast<int64_t>(r.x1) - r.x0 == 1 && static_cast<int64_t>(r.z1) - r.z0 == 1;
}

// Goes through the rectangle row by row, far edges excluded, and stops as soon as fn returns true;
// an empty rectangle gives false. Cells off the floor all yield kOutside, so fn can be given that
// key more than once.
template <class Fn> bool lower_index_t::for_each_key(const unit::rect_t& r, Fn fn) {
    // 64-bit counters: a rectangle reaching the end of the int range still ends.
    for (int64_t z = r.z0; z < r.z1; ++z)
        for (int64_t x = r.x0; x < r.x1; ++x)
            if (fn(key_of(static_cast<int32_t>(x), static_cast<int32_t>(z)))) return true;
    return false;
}

void lower_index_t::sort_distinct(objects_t& objects) {
    // By id, stably, so objects of one id keep the order they were collected in.
    std::stable_sort(objects.begin(), objects.end(), [](const auto& a, const auto& b) { return a->id() < b->id(); });
    objects_t distinct;
    distinct.reserve(objects.size());
    for (size_t run = 0; run < objects.size();) {
        // Repeats can only lie within a run of equal ids, so the search below starts here and not
        // at the front. Objects A, B, A with ids 5, 7, 5 are sorted to A, A, B and end as A, B.
        // Two different objects that share an id both stay.
        const size_t first_of_run = distinct.size();
        size_t end = run;
        while (end < objects.size() && objects[end]->id() == objects[run]->id()) ++end;
        for (size_t i = run; i < end; ++i) {
            const auto from = distinct.begin() + static_cast<std::ptrdiff_t>(first_of_run);
            if (std::find(from, distinct.end(), objects[i]) == distinct.end()) distinct.push_back(objects[i]);
        }
        run = end;
    }
    objects = std::move(distinct);
}

// Walks the index itself, so the predicate must not insert or remove objects.
bool lower_index_t::any_in_cell(uint32_t cell, const predicate_t& predicate) {
    for (const entry_t& e : equal_range(cell))
        if (predicate(*e.object)) return true;
    return false;
}

bool lower_index_t::any_in_cell_both(uint32_t cell, const predicate_t& first, const predicate_t& second) {
    for (const entry_t& e : equal_range(cell))
        if (first(*e.object) && second(*e.object)) return true;
    return false;
}

bool lower_index_t::any_in_rect(const unit::rect_t& rect, const predicate_t& predicate) {
    // One refresh is enough for the whole rectangle; the cells then use range_of, which expects
    // sorted entries.
    refresh();
    return for_each_key(rect, [&](uint32_t key) {
        for (const entry_t& e : range_of(key))
            if (predicate(*e.object)) return true;
        return false;
    });
}

bool lower_index_t::any_in_rect2(const unit::rect_t& rect) {
    refresh();
    return for_each_key(rect, [&](uint32_t key) { return !range_of(key).empty(); });
}

bool lower_index_t::any_in_rect_distinct(const unit::rect_t& rect, const predicate_t& predicate) {
    // A single cell needs no copying or sorting. For larger rectangles the predicate sees each
    // object once, in order of id.
    if (is_one_cell(rect)) return any_in_cell(key_of(rect.x0, rect.z0), predicate);
    for (const auto& object : objects_in_rect(rect))
        if (predicate(*object)) return true;
    return false;
}

bool lower_index_t::any_in_cells(std::span<const int32_t> cells, const predicate_t& predicate) {
    if (cells.size() == 1) return any_in_cell(static_cast<uint32_t>(cells[0]), predicate);
    for (const auto& object : objects_in_cells(cells))
        if (predicate(*object)) return true;
    return false;
}

lower_index_t::objects_t lower_index_t::objects_in_cell(uint32_t cell) {
    objects_t out;
    for (const entry_t& e : equal_range(cell)) out.push_back(e.object);
    return out;
}

lower_index_t::objects_t lower_index_t::objects_in_rect(const unit::rect_t& rect) {
    if (is_one_cell(rect)) return objects_in_cell(key_of(rect.x0, rect.z0));
    objects_t out;
    collect_in_rect(rect, out);
    sort_distinct(out);
    return out;
}

lower_index_t::objects_t lower_index_t::objects_in_cells(std::span<const int32_t> cells) {
    // With one cell the objects come in order of insertion; with several, a cell listed twice
    // still gives its objects once.
    if (cells.size() == 1) return objects_in_cell(static_cast<uint32_t>(cells[0]));
    objects_t out;
    collect_in_cells(cells, out);
    sort_distinct(out);
    return out;
}

lower_index_t::objects_t lower_index_t::objects_in_rect_if(const unit::rect_t& rect, const predicate_t& predicate) {
    objects_t out = objects_in_rect(rect);
    // Filters after the repeats are gone and keeps the order of the rest.
    std::erase_if(out, [&](const auto& object) { return !predicate(*object); });
    return out;
}

// Appends to out without clearing it. The callback returns false so that the walk covers every
// cell.
void lower_index_t::collect_in_rect(const unit::rect_t& rect, objects_t& out) {
    refresh();
    for_each_key(rect, [&](uint32_t key) {
        for (const entry_t& e : range_of(key)) out.push_back(e.object);
        return false;
    });
}

// May append the same object twice when a cell is listed twice; objects_in_cells removes such
// repeats afterwards.
void lower_index_t::collect_in_cells(std::span<const int32_t> cells, objects_t& out) {
    refresh();
    for (const int32_t cell : cells)
        for (const entry_t& e : range_of(static_cast<uint32_t>(cell))) out.push_back(e.object);
}

}  // namespace dunvel::battle
