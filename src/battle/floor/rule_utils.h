// The exact little routines the floor and the rules share: grid distances
// between cells and unit areas, the direction sector of a vector, the
// uniform and weighted draws, the shuffles over the 32-bit generator, the
// wrap of a stepped value into its range, and two lookups (the first known
// skill of a unit's list, an id in a sorted list).
//
// Every draw takes the generator it consumes, and the number of raw outputs
// each one takes is part of its contract: the rules' replays depend on it.
//   32-bit generator: one raw output is the 31-bit number next() answers.
//   64-bit generator: one raw output is the low 32 bits of the new state.
//
// Weighted lists carry the total their builder stored (sum_weights); the
// pickers read it and never add the weights again, except
// pick_weighted_summed. A picker walks the rows with r = u * total and takes
// the first row with r <= its weight, subtracting the weights it passes;
// when the walk runs out it takes the last row. An empty list gives null
// without a draw.
//
// Distances between areas are measured between their corner cells only, so
// a point facing the middle of a long side of a wide area is farther from
// it than from the side's nearest cell.
//
// Main thread only (the generators are the caller's).
#pragma once

#include "battle/floor/reach_table.h"
#include "battle/floor/unit_object.h"
#include "engine/xorshift.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace dunvel::battle::unit {
struct skill_entry_t;
}

namespace dunvel::battle::logic {

using rng32_t = Xorshift::xorshift_t<32>;
using rng64_t = Xorshift::xorshift_t<64>;

// ---- Distances ------------------------------------------------------------------------

int32_t chebyshev_distance(cell_t a, cell_t b);
// The least Chebyshev distance between a corner cell of a and one of b.
int32_t area_distance(const unit::rect_t& a, const unit::rect_t& b);
// The same with the Manhattan distance.
int32_t area_distance_b(const unit::rect_t& a, const unit::rect_t& b);

// The direction sector 0 to 7 of (x, z): 0 towards negative z, 2 positive x,
// 4 positive z, 6 negative x; -1 for the zero vector or a NaN angle.
int32_t direction_of(float x, float z);

// ---- Uniform draws --------------------------------------------------------------------

// [0, 1) from two 31-bit outputs: (d1 + d2 * 2^31) / 2^62.
double canonical32(rng32_t& generator);
// [0, 1) from two 32-bit outputs: (d1 + d2 * 2^32) / 2^64.
double canonical64(rng64_t& generator);
// True when p is at least 1, false at 0 or below (or NaN), else a draw of
// canonical64 below p.
bool chance64(rng64_t& generator, double p);

// A uniform integer in [min, max] (bounds given the wrong way round are
// swapped). A range of one value draws nothing; ranges up to 2^31 values take
// one output per try, wider ones two; a try is drawn again only where the
// remainder would be biased.
int32_t random_int(std::pair<int32_t, int32_t> bounds, rng32_t& generator);

// value wrapped into [lo, hi). An empty range (hi <= lo) answers lo.
int32_t wrap_into_range(int32_t value, int32_t lo, int32_t hi);

// ---- Weighted lists -------------------------------------------------------------------

template <class V> struct weighted_row_t {
    double weight = 0.0;
    V value{};
};

template <class V> struct weighted_list_t {
    std::vector<weighted_row_t<V>> rows;
    double total = 0.0;
};

// start plus the weights of [first, last), in row order.
template <class V> double sum_weights(double start, const weighted_row_t<V>* first, const weighted_row_t<V>* last) {
    for (; first != last; ++first) start += first->weight;
    return start;
}

namespace detail {
template <class V> V* walk_weighted(weighted_row_t<V>* first, weighted_row_t<V>* last, double r) {
    for (weighted_row_t<V>* row = first; row != last; ++row) {
        if (r <= row->weight) return &row->value;
        r -= row->weight;
    }
    return &(last - 1)->value;
}
}  // namespace detail

// The value of the row a draw over `total` lands in.
template <class V> V* pick_weighted_total(rng32_t& generator, weighted_row_t<V>* first, weighted_row_t<V>* last,
                                          double total) {
    if (first == last) return nullptr;
    const double u = canonical32(generator);
    return detail::walk_weighted(first, last, u * (total - 0.0) + 0.0);
}
template <class V> V* pick_weighted(rng32_t& generator, weighted_list_t<V>& list) {
    return pick_weighted_total(generator, list.rows.data(), list.rows.data() + list.rows.size(), list.total);
}
// With the sum of the rows' weights as the total.
template <class V> V* pick_weighted_summed(rng32_t& generator, weighted_row_t<V>* first, weighted_row_t<V>* last) {
    return pick_weighted_total(generator, first, last, sum_weights(0.0, first, last));
}
template <class V> V* pick_weighted_xorshift(rng64_t& generator, weighted_list_t<V>& list) {
    if (list.rows.empty()) return nullptr;
    const double u = canonical64(generator);
    weighted_row_t<V>* first = list.rows.data();
    return detail::walk_weighted(first, first + list.rows.size(), u * (list.total - 0.0) + 0.0);
}

// ---- Shuffles over the 32-bit generator -------------------------------------------------

// j in [0, i] for position i of a shuffle (see random_int's tries).
uint32_t shuffle_index(rng32_t& generator, uint32_t i);

// Fisher-Yates from the second element on: position i is exchanged with
// shuffle_index(i) when they differ. Fewer than two elements draw nothing.
template <class T, class Swap> void shuffle32(rng32_t& generator, T* first, T* last, Swap swap) {
    const auto count = last - first;
    for (decltype(last - first) i = 1; i < count; ++i) {
        const uint32_t j = shuffle_index(generator, static_cast<uint32_t>(i));
        if (j != static_cast<uint32_t>(i)) swap(first[i], first[j]);
    }
}

// Rows exchange their weight and their 32-bit value.
void shuffle_weighted_rows(rng32_t& generator, weighted_row_t<int32_t>* first, weighted_row_t<int32_t>* last);
void shuffle_triples(rng32_t& generator, std::array<int32_t, 3>* first, std::array<int32_t, 3>* last);
void shuffle_ints32(rng32_t& generator, int32_t* first, int32_t* last);

// ---- Lookups -------------------------------------------------------------------------

// The first entry whose skill (id not 0, with records in the skill table) has
// in its first record bit 0x20 of byte 84 and either bit 0x80 of byte 84 or
// bit 0x40 of byte 80; `last` when none has.
const unit::skill_entry_t* skill_records_known(const unit::skill_entry_t* first, const unit::skill_entry_t* last);

// Whether the ascending (unsigned) range holds the id.
bool contains_sorted(const uint32_t* first, const uint32_t* last, uint32_t id);
// The same over an ascending list of grid numbers (never negative, so the
// unsigned order is theirs); a cell of -1 is never found.
inline bool contains_sorted(const std::vector<int32_t>& cells, int32_t cell) {
    const auto* first = reinterpret_cast<const uint32_t*>(cells.data());
    return contains_sorted(first, first + cells.size(), static_cast<uint32_t>(cell));
}

}  // namespace dunvel::battle::logic
