/*
 * Turns the reach data into a table of shapes and a shape into the floor cells a unit reaches.
 * Loading stores the shape records first and settles aliases afterwards; a look-up then picks an
 * entry by id and volume and may redirect it by flag. The offset functions turn facings, filter
 * straight lines and build unions on first use, and keep the results inside the entries, so they
 * take entries by non-const pointer. place_reach_cells comes last: it moves offsets to the unit's
 * area and applies the terrain filters in a fixed order.
 */
#include "battle/floor/reach_table.h"

#include "battle/floor/stratum_map.h"
#include "battle/floor/unit.h"
#include "battle/floor/unit_hug.h"
#include "battle/floor/kdl_values.h"
#include "data/sections.h"
#include "data/skill_tables.h"
#include "klib/kdl_file.h"
#include "klib/kdl_node.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <unordered_set>

namespace dunvel::battle::logic {

namespace {

// The order carries meaning: even indices are the straight steps and odd ones the diagonals, which
// offsets relies on when it picks a source facing with direction & 1.
constexpr cell_t kSteps[8] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};
const kdl::load_request_t kRequest{"btRange", false, false};

// An engaged optional means the table was loaded, even when it holds no entries, so an empty
// result is not read again. Only unload_table disengages it.
std::optional<rangeinf_t::table_t>& global_table() {
    static std::optional<rangeinf_t::table_t> table;
    return table;
}

// Offsets come from data files: sums wrap round the 32-bit range instead of
// overflowing (cells that far out lie off every floor either way).
int32_t wrap_add(int32_t a, int64_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(static_cast<uint64_t>(b)));
}
cell_t wrap_add(const cell_t& c, const cell_t& s, int64_t k = 1) { return {wrap_add(c.x, k * s.x), wrap_add(c.y, k * s.y)}; }

// sort_cells orders by this and add_hug_partner_cell searches by it; the two must stay the same or
// the binary search fails.
bool yx_less(const cell_t& a, const cell_t& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; }

// y fills the high half and x the low half. The casts through uint32_t stop a negative x from
// sign-extending into y's bits, so distinct cells get distinct keys.
uint64_t packed(const cell_t& c) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(c.y)) << 32) | static_cast<uint32_t>(c.x);
}

// Integers, reals (truncated) and decimal texts; 0 for anything else.
int64_t read_number(const kdl::node_t& node) {
    if (const auto [v, ok] = node.as_int64(); ok) return v;
    if (const auto [v, ok] = node.as_uint64(); ok) return static_cast<int64_t>(v);
    if (const auto [v, ok] = node.as_double(); ok) {
        // Converting NaN, an infinity or a value outside the 64-bit range to an integer is
        // undefined behaviour, so these read as 0.
        if (!std::isfinite(v) || std::fabs(v) >= 9.2e18) return 0;
        return static_cast<int64_t>(v);
    }
    if (node.is_text()) {
        const auto [text, ok] = node.text();
        if (ok) return std::strtoll(text.c_str(), nullptr, 10);
    }
    return 0;
}

// Text that does not start with a number gives 0, and "7" and "07" give the same number, so such
// keys meet in one table slot.
int32_t decimal_key(const kdl::map_key_t& key) {
    return static_cast<int32_t>(std::strtol(key.c_str(), nullptr, 10));
}

cells_t read_cells(const kdl::node_t& node) {
    cells_t cells;
    const kdl::node_t::list_t* list = node.list();
    if (!list) return cells;
    cells.reserve(list->size() / 2);
    // A coordinate that is no int becomes INT32_MIN instead of being skipped; skipping it would
    // shift every later x, y pair by one.
    auto coordinate = [](const kdl::node_t& n) {
        const auto [v, ok] = n.as_int();
        return ok ? v : INT32_MIN;
    };
    // A last number without a partner is ignored: five numbers give two cells.
    for (size_t i = 0; i + 1 < list->size(); i += 2)
        cells.push_back({coordinate((*list)[i]), coordinate((*list)[i + 1])});
    return cells;
}

// A shape record; false for the kinds that are skipped.
rangeinf_t read_shape(const kdl::node_t::list_t& list, int32_t id, int32_t volume) {
    rangeinf_t entry;
    entry.id = id;
    entry.volume = volume;
    if (list.size() >= 3) {
        // Only facings 0 and 1 are filled here. The other six stay empty, which is how offsets
        // knows that they still have to be turned.
        entry.shape = std::make_shared<rangeinf_t::offsets_t>(true);
        (*entry.shape->group)[0] = read_cells(list[1]);
        (*entry.shape->group)[1] = read_cells(list[2]);
    } else {
        entry.shape = std::make_shared<rangeinf_t::offsets_t>(false);
        // A lone flags element carries no cells.
        if (list.size() == 2) {
            entry.shape->lists[0] = read_cells(list[1]);
            // Index 1 starts as a plain copy; the straight filter runs later, in offsets, on a
            // separate copy of the shape.
            entry.shape->lists[1] = entry.shape->lists[0];
        }
    }
    if (!list.empty()) entry.flags = static_cast<uint32_t>(read_number(list[0]));
    return entry;
}

// The target an alias names, held back until all records are read because the target may come
// later in the file. A missing volume counts as 1.
struct alias_t {
    int32_t id = 0;
    int32_t volume = 1;
    uint32_t option = 0;
};

// Removes offsets inside the t by t square whose top-left cell is the anchor. With t = 2, (1, 1)
// goes while (2, 0) and (-1, 0) stay.
void drop_own_area(cells_t& cells, int32_t t) {
    std::erase_if(cells, [t](const cell_t& c) { return c.x >= 0 && c.x < t && c.y >= 0 && c.y < t; });
}

// Repeats passes over the pending aliases until one settles nothing. If A names B and B names C,
// and only C is in the table, a pass that meets A first settles B alone and the next one settles
// A. Cycles and missing targets never make progress, which ends the loop.
void resolve_aliases(rangeinf_t::table_t& table, std::map<uint64_t, alias_t>& pending) {
    struct variant_t {
        std::shared_ptr<rangeinf_t::offsets_t> shape;
        uint32_t flags = 0;
    };
    std::map<std::pair<uint64_t, uint8_t>, variant_t> cache;
    bool progress = true;
    while (progress && !pending.empty()) {
        progress = false;
        for (auto it = pending.begin(); it != pending.end();) {
            const alias_t& alias = it->second;
            const uint64_t target_key = rangeinf_t::key(alias.id, alias.volume);
            const uint8_t variant_no = static_cast<uint8_t>(alias.option);
            // The cache makes aliases with the same target and low option byte share one shape, so
            // their later turned facings and unions are shared too. A slot whose target is not
            // there yet stays without a shape and is tried again.
            variant_t& variant = cache[{target_key, variant_no}];
            if (!variant.shape) {
                if (const auto target = table.find(target_key); target != table.end() && target->second.shape) {
                    const rangeinf_t& t = target->second;
                    if (variant_no == 0) {
                        variant.shape = t.shape;
                    } else {
                        // A deep copy is needed before cells are dropped, since the target entry
                        // goes on using its own shape.
                        variant.shape = std::make_shared<rangeinf_t::offsets_t>(*t.shape);
                        if (alias.option & 1u) {
                            if (variant.shape->group)
                                for (cells_t& cells : *variant.shape->group) drop_own_area(cells, t.volume);
                            for (cells_t& cells : variant.shape->lists) drop_own_area(cells, t.volume);
                        }
                    }
                    variant.flags = t.flags | ((alias.option & 2u) ? kReachEveryUnit : 0u);
                }
            }
            if (variant.shape) {
                rangeinf_t& entry = table[it->first];
                entry.id = static_cast<int32_t>(static_cast<uint32_t>(it->first));
                entry.volume = static_cast<int32_t>(static_cast<uint32_t>(it->first >> 32));
                entry.shape = variant.shape;
                entry.straight.reset();
                // Bit 1 and everything above the low byte come from the target; the remaining low
                // bits are the entry's own, which are 0 for an entry just created. A target with
                // flags 0x0205 thus gives a new alias 0x0200.
                entry.flags = (variant.flags & 0xFFFFFF02u) | (entry.flags & 0xFDu);
                // erase returns the next iterator, and it->first and alias must not be used after
                // it.
                it = pending.erase(it);
                progress = true;
            } else {
                ++it;
            }
        }
    }
}

// The largest id in [lo, hi] (signed) that has an entry of volume v; nullopt when none.
std::optional<int64_t> largest_id(const rangeinf_t::table_t& table, int32_t v, int64_t lo, int64_t hi) {
    if (lo > hi) return std::nullopt;
    // Keys hold the id as unsigned, so negative ids sort after the others within a volume. The
    // range is split at zero and the non-negative half, holding the larger ids, is searched first.
    if (lo < 0 && hi >= 0) {
        if (auto r = largest_id(table, v, 0, hi)) return r;
        return largest_id(table, v, lo, -1);
    }
    const uint64_t first = rangeinf_t::key(static_cast<int32_t>(lo), v);
    // Steps back from the first key past hi. With ids 5 and 9 and a range of 6 to 8, the step back
    // lands on 5, which is below lo, so there is no match. The same test rejects a key of a
    // smaller volume.
    auto it = table.upper_bound(rangeinf_t::key(static_cast<int32_t>(hi), v));
    if (it == table.begin()) return std::nullopt;
    --it;
    if (it->first < first) return std::nullopt;
    return static_cast<int32_t>(static_cast<uint32_t>(it->first));
}

// Keeps the offsets on the eight straight lines through the anchor.
void keep_straight(cells_t& cells) {
    std::erase_if(cells, [](const cell_t& c) {
        return !(c.x == 0 || c.y == 0 || std::abs(int64_t{c.x}) == std::abs(int64_t{c.y}));
    });
}

// Turns an offset of the source facing to facing d by quarter turns. The anchor is a corner, not
// the centre, so results are shifted by v - 1: with v = 2, the north offset (0, -1) becomes (2, 0)
// for east, just outside the two-cell side.
cell_t turned(cell_t c, int32_t d, int32_t v, bool mirrored) {
    const int32_t shift = v > 1 ? v - 1 : 0;
    const int64_t x = c.x, y = c.y;
    // Diagonals may be mirrored instead, which keeps x and y in their places. With v = 1, the
    // north-east offset (2, -1) becomes (2, 1) for south-east, where a quarter turn would give (1,
    // 2).
    if (mirrored && (d & 1)) {
        if (d == 3 || d == 5) c.y = wrap_add(shift, -y);
        if (d == 5 || d == 7) c.x = wrap_add(shift, -x);
        return c;
    }
    switch (d / 2) {
    case 1: return {wrap_add(shift, -y), c.x};
    case 2: return {wrap_add(shift, -x), wrap_add(shift, -y)};
    case 3: return {c.y, wrap_add(shift, -x)};
    default: return c;
    }
}

void append_without_marker(cells_t& out, const cells_t& cells) {
    out.reserve(out.size() + cells.size());
    for (const cell_t& c : cells)
        if (!(c == kEmptyReachMarker)) out.push_back(c);
}

const ROGUE::CRogueMap::Cell& cell_at(const stratum::implement_t* floor, int32_t x, int32_t y) {
    // A static cell, since the function returns a reference that must outlive the call.
    static const ROGUE::CRogueMap::Cell outside{};
    // Casting to unsigned lets one comparison cover both ends: -1 becomes 4294967295 and fails
    // against the width.
    if (!floor || static_cast<uint32_t>(x) >= floor->width() || static_cast<uint32_t>(y) >= floor->height())
        return outside;
    return floor->cell(static_cast<stratum::grid_no>(static_cast<uint32_t>(x) + static_cast<uint32_t>(y) * floor->width()));
}

bool walkable(const stratum::implement_t* floor, int32_t x, int32_t y) { return cell_at(floor, x, y).walkable != 0; }

int room_index(const stratum::implement_t* floor, int32_t x, int32_t y) {
    if (!floor || static_cast<uint32_t>(x) >= floor->width() || static_cast<uint32_t>(y) >= floor->height()) return -1;
    return floor->room_of_cell(static_cast<stratum::grid_no>(static_cast<uint32_t>(x) + static_cast<uint32_t>(y) * floor->width()));
}

// The area's upper bounds are exclusive, and its z axis is the cell's y.
bool in_area(const unit::rect_t& a, const cell_t& c) { return c.x >= a.x0 && c.x < a.x1 && c.y >= a.z0 && c.y < a.z1; }

// The differences are taken in 64 bits, because offsets from the file can place cells near the
// ends of the 32-bit range.
int64_t chebyshev(const cell_t& a, int32_t x, int32_t y) {
    return std::max(std::abs(int64_t{a.x} - x), std::abs(int64_t{a.y} - y));
}

// Measures to the nearest corner cell of the area; x1 - 1 and z1 - 1 are its last column and row.
int64_t distance_to_area(const cell_t& c, const unit::rect_t& a) {
    if (a.x1 - a.x0 == 1 && a.z1 - a.z0 == 1) return chebyshev(c, a.x0, a.z0);
    return std::min({chebyshev(c, a.x0, a.z0), chebyshev(c, a.x1 - 1, a.z0), chebyshev(c, a.x0, a.z1 - 1),
                     chebyshev(c, a.x1 - 1, a.z1 - 1)});
}

// Orders by squared distance from the middle of the area, which may lie between cells: columns 4
// and 5 give 4.5. The sort is stable, so cells equally far away keep the order they came in.
void sort_by_distance(cells_t& cells, const unit::rect_t& a) {
    const double cx = a.x0 + ((a.x1 - 1) - a.x0) / 2.0, cy = a.z0 + ((a.z1 - 1) - a.z0) / 2.0;
    auto d2 = [cx, cy](const cell_t& c) {
        const double dx = c.x - cx, dy = c.y - cy;
        return dx * dx + dy * dy;
    };
    std::stable_sort(cells.begin(), cells.end(), [&](const cell_t& l, const cell_t& r) { return d2(l) < d2(r); });
}

// The cells of the list that 8-neighbour steps through the list's cells join
// to the area, sorted; `first` (when given) is taken before any other. Taking
// cells pass after pass until a pass takes none joins exactly the cells of
// this flood from the area, so the flood stands in for the passes.
cells_t connected_cells(const cells_t& cells, const unit::rect_t& a, const cell_t* first) {
    std::unordered_set<uint64_t> members;
    members.reserve(cells.size());
    for (const cell_t& c : cells) members.insert(packed(c));
    std::unordered_set<uint64_t> taken;
    cells_t result, frontier;
    // Area cells seed the flood without being marked as taken, so a listed one is returned only
    // when a neighbour leads back to it. A one-cell area listed alone would yield nothing, and
    // `first` exists to keep such a cell.
    for (int32_t y = a.z0; y < a.z1; ++y)
        for (int32_t x = a.x0; x < a.x1; ++x) frontier.push_back({x, y});
    if (first && taken.insert(packed(*first)).second) {
        result.push_back(*first);
        frontier.push_back(*first);
    }
    while (!frontier.empty()) {
        const cell_t p = frontier.back();
        frontier.pop_back();
        for (const cell_t& s : kSteps) {
            const cell_t n = wrap_add(p, s);
            const uint64_t key = packed(n);
            // Each key enters taken once, so a cell is queued at most once from the list and the
            // flood ends.
            if (members.count(key) && taken.insert(key).second) {
                result.push_back(n);
                frontier.push_back(n);
            }
        }
    }
    sort_cells(result);
    return result;
}

// Walks the list from the nearest cell outwards and cuts it at the first cell that fails, dropping
// all farther ones too. A cell passes by its neighbours, not by its own walkability, so a blocked
// cell can still be the last one kept.
void line_walk(cells_t& cells, const stratum::implement_t* floor, const unit::rect_t& area, uint32_t flags, bool holding) {
    sort_by_distance(cells, area);
    const bool connected = (flags & kReachConnected) != 0;
    std::unordered_set<uint64_t> before;
    for (size_t i = 0; i < cells.size(); ++i) {
        const cell_t c = cells[i];
        bool kept = false;
        for (const cell_t& s : kSteps) {
            const cell_t n = wrap_add(c, s);
            if (!walkable(floor, n.x, n.y)) continue;
            if (in_area(area, n)) {
                kept = true;
                break;
            }
            const cell_t far = wrap_add(c, s, 2);
            if (!walkable(floor, far.x, far.y)) continue;
            // Needs two walkable cells in a row in one direction. In connected mode the nearer one
            // must also have been kept earlier, which works only because the list is sorted
            // nearest first.
            if (!connected || before.count(packed(n))) {
                kept = true;
                break;
            }
        }
        if (!kept) {
            // A holding unit's own cell at the head of the list survives even when no neighbour
            // supports it; otherwise the failing cell is cut as well.
            const bool keep_first = connected && holding && i == 0 && in_area(area, c);
            cells.resize(keep_first ? 1 : i);
            return;
        }
        before.insert(packed(c));
    }
}

}  // namespace

cell_t direction_step(int32_t direction) {
    return direction >= 0 && direction < 8 ? kSteps[direction] : cell_t{0, 0};
}

// unique removes only neighbouring equals, so it has to follow the sort.
void sort_cells(cells_t& cells) {
    std::sort(cells.begin(), cells.end(), yx_less);
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
}

rangeinf_t::offsets_t::offsets_t(bool grouped) {
    if (grouped) group = std::make_unique<std::array<cells_t, 8>>();
}

// The group is copied in depth, while bounds stay unset: copies get their lists filtered
// afterwards, and bounds carried over would no longer fit them.
rangeinf_t::offsets_t::offsets_t(const offsets_t& other) : lists(other.lists) {
    if (other.group) group = std::make_unique<std::array<cells_t, 8>>(*other.group);
}

rangeinf_t::table_t build_range_table(const kdl::node_t& root) {
    rangeinf_t::table_t table;
    const kdl::node_t::map_t* ids = root.map();
    if (!ids) return table;
    std::map<uint64_t, alias_t> pending;
    for (const auto& [id_key, volumes] : *ids) {
        const kdl::node_t::map_t* by_volume = volumes.map();
        if (!by_volume) continue;
        const int32_t id = decimal_key(id_key);
        for (const auto& [volume_key, value] : *by_volume) {
            const int32_t volume = decimal_key(volume_key);
            const uint64_t key = rangeinf_t::key(id, volume);
            // A value that is a list is a shape and a map is an alias; other values are skipped.
            // Aliases wait in pending so that they can name entries read after them.
            if (const kdl::node_t::list_t* list = value.list()) {
                table[key] = read_shape(*list, id, volume);
            } else if (value.is_map()) {
                alias_t alias;
                alias.id = act::kdl_get_int_or(kdl::map_find(value, "id"), 0);
                alias.volume = act::kdl_get_int_or(kdl::map_find(value, "volume"), 1);
                if (const kdl::node_t* option = kdl::map_find(value, "option"))
                    alias.option = static_cast<uint32_t>(read_number(*option));
                pending[key] = alias;
            }
        }
    }
    resolve_aliases(table, pending);
    return table;
}

rangeinf_t::table_t& rangeinf_t::load_table() {
    auto& table = global_table();
    if (!table) {
        const kdl::document_t doc = kdl::load_file(kRequest);
        table = build_range_table(doc.root());
    }
    return *table;
}

// Pointers returned by find point into this map and dangle after the reset.
void rangeinf_t::unload_table() { global_table().reset(); }

namespace {

// find's entry before the bonus redirect.
rangeinf_t* find_unbonused(rangeinf_t::table_t& table, int32_t id, int32_t volume) {
    // The largest volume v <= `volume` with an entry of the id. Volumes are
    // visited by jumping between those the table holds, so that a wide
    // volume costs no more than a narrow one.
    rangeinf_t* entry = nullptr;
    int64_t v = volume;
    while (v >= 1 && !entry) {
        // Finds the highest volume present at or below v, whatever its id. If the table holds
        // volumes 1 and 3 and 5 is asked for, the search tries 3, then 1, and never probes 5, 4 or
        // 2.
        auto it = table.upper_bound((static_cast<uint64_t>(v) << 32) | 0xFFFFFFFFu);
        if (it == table.begin()) break;
        --it;
        const int64_t present = static_cast<int64_t>(it->first >> 32);
        if (present < 1) break;
        if (auto hit = table.find(rangeinf_t::key(id, static_cast<int32_t>(present))); hit != table.end())
            entry = &hit->second;
        v = present - 1;
    }
    if (!entry) return nullptr;
    if (entry->flags & kReachValetCount) {
        int64_t n = static_cast<int64_t>(data::int_set_cache_get(data::int_set_section::avalet).value.size());
        if (n != 1) {
            // Id 40 leads to 42 with three valets and to 41 with none. The nested find may
            // redirect again, but n is at least 2 here, so the id rises each time and the
            // recursion ends. Without an entry at the new id, the present one stays.
            if (n == 0) n = 2;
            const int64_t other_id = int64_t{id} - 1 + n;
            if (other_id <= INT32_MAX)
                if (rangeinf_t* other = rangeinf_t::find({static_cast<int32_t>(other_id), {}, false}, volume))
                    entry = other;
        }
    }
    return entry;
}

// The bonus redirect of an entry that takes one.
rangeinf_t* bonus_step(rangeinf_t::table_t& table, rangeinf_t* entry, int32_t id, int32_t volume,
                       const data::passive_counts_t& bonus) {
    if (bonus.empty()) return entry;
    int64_t sum = 0;
    // Each row adds its level times its count: level 2 once and level 1 three times give 5. For id
    // 100 the ids 101 to 105 are then candidates, and if only 103 and 104 exist, 104 wins. A sum
    // below 1 changes nothing.
    for (const auto& [row, count] : bonus) sum += int64_t{row.level()} * count;
    if (sum >= 1) {
        // The largest step k <= sum whose id has an entry of some volume up to `volume`.
        const int64_t hi = std::min<int64_t>(int64_t{id} + sum, INT32_MAX);
        std::optional<int64_t> best;
        // Each volume has its own key range, so all are searched and the highest id wins,
        // whichever volume holds it.
        for (int32_t v = 1; v <= volume; ++v)
            if (auto found = largest_id(table, v, int64_t{id} + 1, hi); found && (!best || *found > *best)) best = found;
        if (best)
            if (rangeinf_t* other = rangeinf_t::find({static_cast<int32_t>(*best), {}, false}, volume)) return other;
    }
    return entry;
}

}  // namespace

rangeinf_t* rangeinf_t::find(const reach_request_t& request, int32_t volume) {
    table_t& table = load_table();
    rangeinf_t* entry = find_unbonused(table, request.id, volume);
    if (!entry || !(entry->flags & kReachBonus)) return entry;
    return bonus_step(table, entry, request.id, volume, request.bonus);
}

rangeinf_t* rangeinf_t::find(int32_t id, int32_t volume, const std::function<data::passive_counts_t()>& bonus) {
    table_t& table = load_table();
    rangeinf_t* entry = find_unbonused(table, id, volume);
    if (!entry || !(entry->flags & kReachBonus)) return entry;
    // The callback runs only for an entry with kReachBonus; an empty std::function would throw
    // std::bad_function_call here.
    return bonus_step(table, entry, id, volume, bonus());
}

// Appends to `out` without clearing or sorting it, which lets all_direction_list gather eight
// facings in one list. An index or direction out of range adds nothing.
void rangeinf_t::offsets(cells_t& out, rangeinf_t* entry, int32_t index, int32_t direction) {
    if (!entry || !entry->shape || direction < 0 || direction > 8 || index < 0 || index > 1) return;
    offsets_t* shape = entry->shape.get();
    if (index == 1) {
        if (!entry->straight) {
            // The filter works on a copy because the full shape is still needed for index 0. In
            // that copy only lists[1] is filtered outside the group, so lists[0] must not be read
            // from it.
            auto straight = std::make_shared<offsets_t>(*shape);
            if (straight->group)
                for (cells_t& cells : *straight->group) keep_straight(cells);
            const bool had = !straight->lists[1].empty();
            keep_straight(straight->lists[1]);
            // The marker tells a list that the filter emptied from one that never held anything;
            // append_without_marker keeps it from callers.
            if (had && straight->lists[1].empty()) straight->lists[1].push_back(kEmptyReachMarker);
            entry->straight = std::move(straight);
        }
        shape = entry->straight.get();
    }
    if (!shape->group) {
        append_without_marker(out, shape->lists[index]);
        return;
    }
    // A grouped shape has eight facings; direction 8 names none of them.
    if (direction > 7) return;
    auto& group = *shape->group;
    cells_t& cells = group[direction];
    const cells_t& source = group[direction & 1];
    // Facings 0 and 1 are the sources themselves and are never turned. Even facings derive from
    // north and odd ones from north-east; the result stays in the group, so the turning happens
    // once.
    if (cells.empty() && !source.empty() && direction >= 2) {
        const bool mirrored = (entry->flags & kReachMirrored) != 0;
        cells.reserve(source.size());
        for (const cell_t& c : source) cells.push_back(turned(c, direction, entry->volume, mirrored));
    }
    append_without_marker(out, cells);
}

cells_t rangeinf_t::sorted_offsets(rangeinf_t* entry, int32_t index, int32_t direction) {
    cells_t out;
    offsets(out, entry, index, direction);
    sort_cells(out);
    return out;
}

const cells_t* rangeinf_t::all_direction_list(rangeinf_t* entry, int32_t index) {
    if (!entry || !entry->shape || index < 0 || index > 1) return nullptr;
    cells_t& list = entry->shape->lists[index];
    // An empty list means not computed yet. A union that comes out empty is stored as a lone
    // marker, or it would be rebuilt on every call.
    if (list.empty()) {
        cells_t all;
        for (int32_t d = 0; d < 8; ++d) offsets(all, entry, index, d);
        if (all.empty())
            all.push_back(kEmptyReachMarker);
        else
            sort_cells(all);
        list = std::move(all);
    }
    return &list;
}

const rangeinf_t::offset_bounds_t* rangeinf_t::all_direction_bounds(rangeinf_t* entry, int32_t index) {
    const cells_t* list = all_direction_list(entry, index);
    if (!list) return nullptr;
    std::optional<offset_bounds_t>& kept = entry->shape->bounds[static_cast<size_t>(index)];
    if (!kept) {
        offset_bounds_t b;
        for (const cell_t& c : *list) {
            if (c == kEmptyReachMarker) continue;
            // The first offset sets all four bounds. Starting from the zeros of the default would
            // stretch the rectangle to the anchor: the single offset (2, -3) must give 2, -3, 2,
            // -3.
            if (!b.any) {
                b = {true, c.x, c.y, c.x, c.y};
                continue;
            }
            b.x0 = std::min(b.x0, c.x);
            b.y0 = std::min(b.y0, c.y);
            b.x1 = std::max(b.x1, c.x);
            b.y1 = std::max(b.y1, c.y);
        }
        // Stored even when the list holds only the marker, so `any` = false is remembered as well.
        kept = b;
    }
    return &*kept;
}

cells_t rangeinf_t::all_direction_offsets(rangeinf_t* entry, int32_t index) {
    const cells_t* list = all_direction_list(entry, index);
    if (!list || (list->size() == 1 && (*list)[0] == kEmptyReachMarker)) return {};
    cells_t out;
    append_without_marker(out, *list);
    return out;
}

cells_t shape_offsets_for_id(int32_t reach_id, int32_t index, int32_t direction) {
    return rangeinf_t::sorted_offsets(rangeinf_t::find({reach_id, {}, false}, 1), index, direction);
}

int32_t straight_reach_only(const unit::unit_t& unit, const info::skillinf_t& record) {
    const uint8_t mode = record.skill_flags();
    // Bit 0x04 is tested first and wins when both bits are set: a mode of 0x0C gives 0.
    if (mode & 0x04) return 0;
    if (mode & 0x08) return 1;
    if ((unit.side_byte() & 0x01) || (unit.enemy_byte() & 0x02)) return 0;
    return 1;
}

void add_hug_partner_cell(cells_t& cells, const unit::unit_t& unit) {
    if (!unit.own_hug()) return;
    const std::shared_ptr<unit::unit_t> partner = unit.own_hug()->held.unit.lock();
    // These early returns leave the list in its given order; it is sorted only when a partner
    // qualifies, because lower_bound needs sorted cells.
    if (!partner || !partner->alive() || partner->held_by().expired()) return;
    sort_cells(cells);
    const cell_t anchor{partner->cell_area().x0, partner->cell_area().z0};
    const auto at = std::lower_bound(cells.begin(), cells.end(), anchor, yx_less);
    // Only the partner's anchor is added, not its whole area, and not a second time if the list
    // has it.
    if (at == cells.end() || !(*at == anchor)) cells.insert(at, anchor);
}

cells_t place_reach_cells(cells_t cells, const rangeinf_t* entry, const stratum::implement_t* floor,
                          const unit::unit_t* unit, const unit::rect_t& area, bool holding, bool add_partner) {
    // Must come first: the partner's cell and all the filters below work in floor coordinates.
    for (cell_t& c : cells) c = {wrap_add(c.x, area.x0), wrap_add(c.y, area.z0)};
    if (holding && unit && add_partner) add_hug_partner_cell(cells, *unit);
    // Without a walkable or line-walk flag the cells go back unfiltered, and the room and
    // connected flags have no effect.
    if (!entry || !(entry->flags & (kReachWalkable | kReachLineWalk))) return cells;
    const uint32_t flags = entry->flags;

    cells_t aside;
    // Collected before the filters run, since those may remove these cells; they are merged back
    // right after.
    if (flags & kReachKeepAdjacentWalls)
        for (const cell_t& c : cells)
            if (distance_to_area(c, area) <= 1 && cell_at(floor, c.x, c.y).kind == 1) aside.push_back(c);

    if (!(flags & kReachLineWalk))
        std::erase_if(cells, [floor](const cell_t& c) { return !walkable(floor, c.x, c.y); });
    else
        line_walk(cells, floor, area, flags, holding);

    if (!aside.empty()) {
        cells.insert(cells.end(), aside.begin(), aside.end());
        // Sorting by (y, x) drops cells that survived the filter and were also set aside. The
        // second sort restores nearest-first order, which the front() test further down depends
        // on.
        sort_cells(cells);
        sort_by_distance(cells, area);
    }

    if (flags & kReachRoom) {
        std::optional<int> room;
        for (int32_t y = area.z0; y < area.z1; ++y) {
            room.reset();
            for (int32_t x = area.x0; x < area.x1; ++x)
                if (const int r = room_index(floor, x, y); r >= 0) {
                    room = r;
                    break;
                }
        }
        if (room)
            std::erase_if(cells, [&](const cell_t& c) { return room_index(floor, c.x, c.y) != *room; });
        else
            cells = connected_cells(cells, area, nullptr);
    }

    if (flags & kReachConnected) {
        // The head of the list is copied before the list is replaced. When holding, a head inside
        // the area is passed on as the flood's start, as the flood alone could lose it. The result
        // is in (y, x) order, no longer by distance.
        const bool first_inside = holding && !cells.empty() && in_area(area, cells.front());
        const cell_t first = cells.empty() ? cell_t{} : cells.front();
        cells = connected_cells(cells, area, first_inside ? &first : nullptr);
    }
    return cells;
}

std::vector<int32_t> cells_to_grid_nos(const cells_t& points, const stratum::implement_t& floor) {
    std::vector<int32_t> out;
    out.reserve(points.size());
    const uint32_t w = floor.width(), h = floor.height();
    for (const cell_t& p : points) {
        // On a floor 10 wide, (3, 2) becomes 23 and (-1, 0) becomes -1. Each point yields one
        // number, so duplicates remain, and the -1 entries sort to the front.
        if (static_cast<uint32_t>(p.x) < w && static_cast<uint32_t>(p.y) < h)
            out.push_back(static_cast<int32_t>(static_cast<uint32_t>(p.x) + static_cast<uint32_t>(p.y) * w));
        else
            out.push_back(-1);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace dunvel::battle::logic
