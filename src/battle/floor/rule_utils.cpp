/*
 * Gives the floor rules their corner-based distances, direction sectors, random draws and two
 * lookups. Both area distances share one walk over corner cells and differ only in the metric
 * passed to it. Integer draws and shuffles end in below32, whose retry loop decides how many raw
 * outputs are spent, while the canonical functions spend two each. No generator state is kept
 * here, so adding, dropping or reordering a draw shifts whatever the caller's generator gives
 * next.
 */
#include "battle/floor/rule_utils.h"

#include "battle/floor/unit.h"
#include "data/skill_tables.h"

#include <algorithm>
#include <cmath>
#include <cassert>
#include <cstdlib>
#include <utility>

namespace dunvel::battle::logic {

namespace {

using distance_fn = int32_t (*)(cell_t, cell_t);

int32_t manhattan(cell_t a, cell_t b) { return std::abs(a.x - b.x) + std::abs(a.y - b.y); }

// x1 and z1 lie one past the last cell, hence the - 1. A one-cell area yields the same cell four
// times.
std::array<cell_t, 4> corners(const unit::rect_t& r) {
    return {cell_t{r.x0, r.z0}, cell_t{r.x1 - 1, r.z0}, cell_t{r.x0, r.z1 - 1}, cell_t{r.x1 - 1, r.z1 - 1}};
}

bool one_cell(const unit::rect_t& r) { return r.x1 - r.x0 == 1 && r.z1 - r.z0 == 1; }

int32_t point_to_corners(cell_t p, const unit::rect_t& r, distance_fn distance) {
    int32_t best = INT32_MAX;
    for (const cell_t c : corners(r)) best = std::min(best, distance(p, c));
    return best;
}

// The one-cell branches only save repeated corners; the full walk would give the same answer. For
// cells x 0 to 4 of row 0 against the single cell (2, 1), the Chebyshev result is 2, measured from
// (0, 0) or (4, 0), although (2, 0) is 1 away.
int32_t corner_distance(const unit::rect_t& a, const unit::rect_t& b, distance_fn distance) {
    if (one_cell(a) && one_cell(b)) return distance({a.x0, a.z0}, {b.x0, b.z0});
    if (one_cell(a)) return point_to_corners({a.x0, a.z0}, b, distance);
    if (one_cell(b)) return point_to_corners({b.x0, b.z0}, a, distance);
    int32_t best = INT32_MAX;
    for (const cell_t c : corners(a)) best = std::min(best, point_to_corners(c, b, distance));
    return best;
}

// One try of a draw below n (n >= 2) over 31-bit outputs: enough outputs are
// joined for the mask to cover n - 1; the answer is kept unless it falls in
// the biased tail.
uint32_t below32(rng32_t& generator, uint32_t n) {
    for (;;) {
        uint32_t ret = 0, mask = 0;
        while (mask < n - 1) {
            // A second pass keeps just the lowest bit of the first output, as bit 31, and fills
            // the mask, so a try takes at most two outputs.
            ret = (ret << 31) | generator.next();
            mask = (mask << 31) | 0x7FFFFFFFu;
        }
        // For n = 3 the mask is 2147483647, so 2147483646 and 2147483647 form an incomplete last
        // group and are drawn again. For n = 4 the last group is complete and no output is
        // refused.
        if (ret / n < mask / n || mask % n == n - 1) return ret % n;
    }
}

}  // namespace

int32_t chebyshev_distance(cell_t a, cell_t b) { return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y)); }

int32_t area_distance(const unit::rect_t& a, const unit::rect_t& b) {
    return corner_distance(a, b, chebyshev_distance);
}

int32_t area_distance_b(const unit::rect_t& a, const unit::rect_t& b) { return corner_distance(a, b, manhattan); }

int32_t direction_of(float x, float z) {
    if (x == 0.0f && z == 0.0f) return -1;
    constexpr float kTwoPi = 6.2831855f;
    float a = std::atan2(z, x) + 1.5707964f;
    // Tested before the cast below, since converting a NaN to an integer is undefined.
    if (std::isnan(a)) return -1;
    while (a < 0.0f) a += kTwoPi;
    while (a >= kTwoPi) a -= kTwoPi;
    const float s = std::nearbyint(a * 8.0f / kTwoPi);
    const int32_t sector = static_cast<int32_t>(s);
    // Angles just short of a full turn round up to 8, which has to become sector 0: 350 degrees
    // gives 7.78, then 8, then 0.
    return ((sector % 8) + 8) % 8;
}

double canonical32(rng32_t& generator) {
    const double d1 = generator.next();
    const double d2 = generator.next();
    return (d1 + d2 * 0x1p31) / 0x1p62;
}

double canonical64(rng64_t& generator) {
    const double d1 = generator.next();
    const double d2 = generator.next();
    return (d1 + d2 * 0x1p32) / 0x1p64;
}

bool chance64(rng64_t& generator, double p) {
    if (p >= 1.0) return true;
    // Written as a negation so that NaN also lands here. Neither early answer touches the
    // generator.
    if (!(p > 0.0)) return false;
    return canonical64(generator) < p;
}

int32_t random_int(std::pair<int32_t, int32_t> bounds, rng32_t& generator) {
    // Reversed bounds would make the span wrap round to nearly the whole range.
    if (bounds.first > bounds.second) std::swap(bounds.first, bounds.second);
    // Flipping the sign bit puts signed values in unsigned order, so -1 becomes 0x7FFFFFFF and 0
    // becomes 0x80000000. For bounds -1 and 1 the span is 2, and a drawn 2 maps back to 1.
    const uint32_t umin = static_cast<uint32_t>(bounds.first) ^ 0x80000000u;
    const uint32_t umax = static_cast<uint32_t>(bounds.second) ^ 0x80000000u;
    const uint32_t span = umax - umin;
    uint32_t value = 0;
    // Here span + 1 would wrap to 0 and below32 would divide by it.
    if (span == 0xFFFFFFFFu) {
        value = generator.next();
        value = (value << 31) | generator.next();
    } else if (span != 0) {
        value = below32(generator, span + 1);
    }
    return static_cast<int32_t>((value + umin) ^ 0x80000000u);
}

int32_t wrap_into_range(int32_t value, int32_t lo, int32_t hi) {
    assert(hi > lo && "wrap_into_range needs hi > lo");
    // An empty range has no member to wrap into; answering lo beats a division by zero.
    if (hi <= lo) return lo;
    const int64_t span = int64_t{hi} - lo;
    int64_t d = int64_t{value} - lo;
    // The remainder of a negative d is 0 or negative, so span is added and the next line reduces
    // once more: in [0, 5), -3 gives 2, and -5 gives 5, then 0.
    if (d < 0) d = d % span + span;
    return static_cast<int32_t>(lo + d % span);
}

uint32_t shuffle_index(rng32_t& generator, uint32_t i) { return below32(generator, i + 1); }

void shuffle_weighted_rows(rng32_t& generator, weighted_row_t<int32_t>* first, weighted_row_t<int32_t>* last) {
    shuffle32(generator, first, last, [](weighted_row_t<int32_t>& a, weighted_row_t<int32_t>& b) {
        std::swap(a.weight, b.weight);
        std::swap(a.value, b.value);
    });
}

void shuffle_triples(rng32_t& generator, std::array<int32_t, 3>* first, std::array<int32_t, 3>* last) {
    shuffle32(generator, first, last, [](std::array<int32_t, 3>& a, std::array<int32_t, 3>& b) { std::swap(a, b); });
}

void shuffle_ints32(rng32_t& generator, int32_t* first, int32_t* last) {
    shuffle32(generator, first, last, [](int32_t& a, int32_t& b) { std::swap(a, b); });
}

const unit::skill_entry_t* skill_records_known(const unit::skill_entry_t* first, const unit::skill_entry_t* last) {
    for (const unit::skill_entry_t* entry = first; entry != last; ++entry) {
        const int32_t id = entry->row ? entry->row->skill_id : 0;
        if (id == 0) continue;
        const auto records = info::skillinf_equal_range(id);
        if (records.empty()) continue;
        const info::skillinf_t record = records[0];
        const uint8_t b84 = record.reach_flags_a();
        if ((b84 & 0x20) && ((b84 & 0x80) || (record.skill_flags() & 0x40))) return entry;
    }
    return last;
}

bool contains_sorted(const uint32_t* first, const uint32_t* last, uint32_t id) {
    const uint32_t* found = std::lower_bound(first, last, id);
    return found != last && *found == id;
}

}  // namespace dunvel::battle::logic
