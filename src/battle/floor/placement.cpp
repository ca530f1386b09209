/*
 * Builds the list of cells where something new may go on the floor, tests one cell against
 * terrain, units and floor objects, and picks a cell for a request. The pick walks the candidate
 * list from its back and asks can_place about each cell until one passes. The list is only a
 * preselection: unit cover decides its order, not its content, so a candidate can still fail the
 * test. The steps share the system's generators: an unset direction is drawn from the placement
 * generator before the list is shuffled with it, while the room balance roll uses the relocation
 * generator, so the order of the calls is part of the result.
 */
#include "battle/floor/placement.h"

#include "battle/system/system_floor.h"
#include "battle/system/system_units.h"
#include "battle/floor/lower_index.h"
#include "battle/floor/battle_seed.h"
#include "battle/floor/floor_items.h"
#include "battle/floor/lower.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/stratum_map.h"
#include "battle/floor/unit.h"
#include "battle/floor/reach_callbacks.h"
#include "data/item_list.h"
#include "data/random_helpers.h"
#include "engine/hook_slot.h"

#include <algorithm>
#include <iterator>

namespace dunvel::stratum {

namespace {

using cells_t = std::vector<int32_t>;

// Brings a list into the form that difference and the binary search over covered cells require.
// Overlapping rectangles append the same cell twice, and set_difference counts repeats: a cell
// twice in the left list and once in the right one would survive.
void sort_unique(cells_t& cells) {
    std::sort(cells.begin(), cells.end());
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
}

// Appends the grid cells of [x0, x1) x [y0, y1), row by row; cells off the
// grid are left out.
void append_rect(cells_t& out, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    // The bounds are 64-bit so that callers can add a radius or a margin without overflow;
    // clipping then happens before a cell number is formed. An empty or inverted rectangle appends
    // nothing.
    const int64_t w = floor_width, h = floor_height;
    for (int64_t y = std::max<int64_t>(y0, 0); y < std::min(y1, h); ++y)
        for (int64_t x = std::max<int64_t>(x0, 0); x < std::min(x1, w); ++x)
            out.push_back(static_cast<int32_t>(x + y * w));
}

// Both lists must come from sort_unique; the result is sorted too, so differences can be chained.
cells_t difference(const cells_t& a, const cells_t& b) {
    cells_t out;
    out.reserve(a.size());
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

// Applied twice in collect_free_cells_on, once after the cleared cells are taken out and once
// after the player's surroundings are: 9 remaining cells count as none, 10 are enough.
constexpr size_t kFewest = 10;

}  // namespace

// Takes the map, the current player unit and the unit areas from the system and leaves the work to
// collect_free_cells_on. The placement generator goes along by reference, so its step there is
// seen by later draws.
std::vector<int32_t> collect_free_cells(battle::system_t& system, int32_t radius, bool exclude_player_room,
                                        bool passages_only, bool rooms_only, const h_rect_t<int>* forbidden) {
    const implement_t* map = floor_map_of(system) ? floor_map_of(system)->map.get() : nullptr;
    if (!map) return {};
    // Holding the shared pointer keeps the unit alive while a pointer to its cell area is in use
    // below.
    const std::shared_ptr<battle::unit::player_unit_t> player = party_of(system).current_player_unit();
    std::vector<battle::unit::rect_t> areas;
    areas.reserve(units_of(system).size());
    for (const auto& [id, unit] : units_of(system))
        if (unit) areas.push_back(unit->cell_area());
    return collect_free_cells_on(*map, player ? &player->cell_area() : nullptr, areas, generators_of(system).placement,
                                 radius, exclude_player_room, passages_only, rooms_only, forbidden);
}

// Treats sorted cell lists as sets: the base cells, less the cleared ones, less a square round the
// player, are then split by unit cover and shuffled in two parts. Each return of an empty list
// comes before the placement generator is touched, so a failed collection leaves it where it was.
std::vector<int32_t> collect_free_cells_on(const implement_t& floor, const battle::unit::rect_t* area,
                                           std::span<const battle::unit::rect_t> unit_areas,
                                           battle::generator_t& placement, int32_t radius, bool exclude_player_room,
                                           bool passages_only, bool rooms_only, const h_rect_t<int>* forbidden) {
    const implement_t* map = &floor;

    cells_t base;
    base.reserve(map->cell_count());
    // Cell numbers use floor_width as the row stride, so the whole-map scan runs only on a map of
    // exactly these dimensions; otherwise base stays empty and so does the result.
    const bool fits = map->width() == floor_width && map->height() == floor_height &&
                      map->cell_count() == uint64_t{floor_width} * floor_height;
    // Room rectangles go in whole, without a look at walkable; the picker's can_place turns
    // unwalkable cells down later.
    if (rooms_only) {
        for (uint32_t r = 0; r < map->room_count(); ++r) {
            const h_rect_t<int> rect = map->room_rect(r);
            append_rect(base, rect.x0, rect.y0, rect.x1, rect.y1);
        }
    } else if (fits) {
        for (uint32_t n = 0; n < map->cell_count(); ++n) {
            const auto& cell = map->cell(static_cast<grid_no>(n));
            if (!cell.walkable) continue;
            // The room number stored in a cell counts from 1, unlike the index that room_of_cell
            // returns; a value below 1 means the cell belongs to no room.
            if (passages_only && (cell.kind == ROGUE::CRogueMap::kCellWall || cell.room >= 1)) continue;
            base.push_back(static_cast<int32_t>(n));
        }
    }
    sort_unique(base);

    cells_t cleared;
    if (forbidden) append_rect(cleared, forbidden->x0, forbidden->y0, forbidden->x1, forbidden->y1);
    // With a single room nothing is excluded, since that would take away the only room. Without a
    // player, or with one standing outside the rooms, room 0 is cleared instead.
    if (exclude_player_room && map->room_count() >= 2) {
        int room = area ? map->room_of_cell(to_grid_no({area->x0, area->z0})) : -1;
        if (room < 0) room = 0;
        const h_rect_t<int> rect = map->room_rect(static_cast<uint32_t>(room));
        append_rect(cleared, rect.x0, rect.y0, rect.x1, rect.y1);
    }
    for (uint32_t r = 0; r < map->room_count(); ++r) {
        for (const grid_no exit : map->room_exits(r)) {
            const horizontal_t<int> p = from_grid_no(exit);
            // The end bounds are exclusive: an exit at (5, 7) clears x 4 to 6 and y 6 to 8, nine
            // cells.
            append_rect(cleared, int64_t{p.x} - 1, int64_t{p.y} - 1, int64_t{p.x} + 2, int64_t{p.y} + 2);
        }
    }
    sort_unique(cleared);

    const cells_t remainder = difference(base, cleared);
    if (remainder.size() < kFewest) return {};

    cells_t list;
    if (radius != 0 && area) {
        // Starts with the widest square and shrinks it until enough cells are left; at d = 0 only
        // the player's own cells go. With radius 1, a one-cell player and 15 remaining cells that
        // include the whole 3 x 3 block, d = 1 leaves 6, too few, and d = 0 leaves 14. A negative
        // radius makes no pass and yields an empty list.
        for (int64_t d = radius; d >= 0; --d) {
            cells_t around;
            append_rect(around, area->x0 - d, area->z0 - d, area->x1 + d, area->z1 + d);
            sort_unique(around);
            list = difference(remainder, around);
            if (list.size() >= kFewest) break;
        }
        if (list.size() < kFewest) return {};
    } else {
        list = remainder;
    }

    // Covered cells first; the picker walks from the back, so free ones are tried first.
    cells_t covered;
    for (const battle::unit::rect_t& r : unit_areas) append_rect(covered, r.x0, r.z0, r.x1, r.z1);
    sort_unique(covered);
    const auto is_covered = [&](int32_t c) { return std::binary_search(covered.begin(), covered.end(), c); };
    auto front = list.begin(), back = list.end();
    // Partitions in place from both ends: front stops at a free cell, back at a covered one, and
    // the two are swapped. For free, covered, free, covered the first and last change places and
    // front stops at index 2, which is the number of covered cells and the border between the two
    // shuffles.
    while (true) {
        while (front != back && is_covered(*front)) ++front;
        if (front == back) break;
        do --back;
        while (front != back && !is_covered(*back));
        if (front == back) break;
        std::iter_swap(front, back);
        ++front;
    }

    // The shuffles take a varying number of draws from the copy, while the real generator moves
    // one step, so later placements do not depend on how long this list was.
    battle::generator_t copy = placement;
    placement.next();
    // Shuffling the parts separately keeps covered cells in front of the border. Both use the same
    // copy in turn, so the draws for the free part depend on the size of the covered part.
    battle::logic::shuffle(copy, list.data(), list.data() + (front - list.begin()));
    battle::logic::shuffle(copy, list.data() + (front - list.begin()), list.data() + list.size());
    return list;
}

}  // namespace dunvel::stratum

namespace dunvel::battle::logic {

void shuffle(generator_t& generator, int32_t* first, int32_t* last) {
    const ptrdiff_t count = last - first;
    for (ptrdiff_t i = 1; i < count; ++i) {
        const uint32_t n = static_cast<uint32_t>(i) + 1;
        uint32_t x;
        do x = generator.next();
        while (!(x / n < 0xFFFFFFFFu / n || 0xFFFFFFFFu % n == static_cast<uint32_t>(i)));
        const uint32_t j = x % n;
        if (j != static_cast<uint32_t>(i)) std::swap(first[i], first[j]);
    }
}

namespace {

// The end bounds are exclusive, so areas that merely share an edge do not overlap.
bool overlaps(const unit::rect_t& a, const unit::rect_t& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.z0 < b.z1 && b.z0 < a.z1;
}

// The bounds come first because an off-map x would otherwise number a cell of another row: x = -1,
// y = 1 would give the last cell of row 0.
bool walkable_cell(const stratum::implement_t& map, int64_t x, int64_t y) {
    if (x < 0 || y < 0 || x >= map.width() || y >= map.height()) return false;
    return map.cell(static_cast<stratum::grid_no>(x + y * int64_t{map.width()})).walkable != 0;
}

// Off the map answers -1, the same as outside the rooms, so the neighbour check in can_place needs
// no special case at the border.
int room_at(const stratum::implement_t& map, int64_t x, int64_t y) {
    if (x < 0 || y < 0 || x >= map.width() || y >= map.height()) return -1;
    return map.room_of_cell(static_cast<stratum::grid_no>(x + y * int64_t{map.width()}));
}

}  // namespace

// Terrain is tested first, then whatever blocks this kind, then the exits; the first failure ends
// the test. The whole square counts for terrain and blockers, but the exit rule looks at `point`
// alone.
bool can_place(system_t* system, horizontal_t<int> point, int32_t mover_id, int32_t size, int32_t kind,
               bool away_from_exits, uint32_t exclude_id) {
    const stratum::implement_t* map = system && floor_map_of(*system) ? floor_map_of(*system)->map.get() : nullptr;
    if (!map) return false;
    const unit::rect_t rect = unit::cell_square(point.x, point.y, size);
    for (int64_t y = rect.z0; y < rect.z1; ++y)
        for (int64_t x = rect.x0; x < rect.x1; ++x)
            if (!walkable_cell(*map, x, y)) return false;

    if (kind == 1) {
        int pass_through = -1;  // looked up at the first unit that might let the mover by
        for (const auto& [id, other] : units_of(*system)) {
            if (!other || !overlaps(other->cell_area(), rect)) continue;
            if (unit::has_side_override_flag(other->info())) {
                if (pass_through < 0) pass_through = unit::has_pass_through_flag(info::find_unitinf(mover_id)) ? 1 : 0;
                if (pass_through == 1) continue;
            }
            return false;
        }
    } else if (kind >= 3 && kind <= 12) {
        // Any object blocks, except the item that is being placed itself.
        const logic::placement_blocker blocks{exclude_id};
        const bool object_in_way = lowers_of(*system).any_in_rect(
            rect, [&blocks, exclude_id](unit::lower_t& object) { return exclude_id == 0 || blocks(object); });
        if (object_in_way) return false;
        for (const auto& [id, other] : units_of(*system))
            if (other && unit::has_side_override_flag(other->info()) && overlaps(other->cell_area(), rect))
                return false;
    }

    if (away_from_exits) {
        const int room = room_at(*map, point.x, point.y);
        if (room < 0) {
            for (int d = 0; d < 8; ++d) {
                const horizontal_t<int> step = stratum::dir_offset(d);
                if (room_at(*map, int64_t{point.x} + step.x, int64_t{point.y} + step.y) >= 0) return false;
            }
        } else {
            for (const stratum::grid_no exit : map->room_exits(static_cast<uint32_t>(room))) {
                const horizontal_t<int> e = stratum::from_grid_no(exit);
                // The distance is the sum of both axes: for an exit at (5, 5) the cell (5, 6) is
                // refused, while the diagonal (6, 6), at distance 2, passes.
                if (std::abs(int64_t{e.x} - point.x) + std::abs(int64_t{e.y} - point.y) <= 1) return false;
            }
        }
    }
    return true;
}

}  // namespace dunvel::battle::logic

namespace dunvel::battle {

namespace {

dunvel::hook_slot<place_floor_item_fn> g_place_floor_item{"battle/floor/placement.place_floor_item", &put_floor_item};

// One unset coordinate makes the whole point unset, and a successful pick then overwrites both.
bool is_set(horizontal_t<int> p) { return p.x != stratum::no_cell_coord && p.y != stratum::no_cell_coord; }

// Directions are 0 to 7; anything else, negative values included, is unset.
bool dir_unset(int32_t dir) { return static_cast<uint32_t>(dir) >= 8; }

bool passes(system_t& system, const info::unitinf_t& request, horizontal_t<int> point) {
    const int32_t kind = request.type();
    // Kinds 3, 4, 5 and 12 follow the exit rule regardless of flags; the others do so only when
    // bit 0x02 is set.
    const bool room_aware = (request.flags_c() & 0x02) != 0 || kind == 3 || kind == 4 || kind == 5 || kind == 12;
    return logic::can_place(&system, point, request.id(), unit::info_size(request), kind, room_aware);
}

}  // namespace

place_floor_item_fn set_place_floor_item(place_floor_item_fn fn) { return g_place_floor_item.set(fn); }

// Makes up to two passes over the candidates: first, if the roll succeeds, only cells in the least
// occupied rooms, then all of them. `point` is written only on success, but `dir` is filled in
// even when the pick fails. A point that is already set is accepted without a test.
bool floor_t::pick_placement_cell(const info::unitinf_t& request, horizontal_t<int>& point, int32_t& dir,
                                  const std::vector<int32_t>& candidates, double room_balance_chance) {
    if (dir_unset(dir)) dir = data::uniform_index(generators_of(system_).placement, 0, 7);
    if (is_set(point)) return true;
    const stratum::implement_t* map = floor_map_of(system_) ? floor_map_of(system_)->map.get() : nullptr;
    if (!map) return false;

    // The room count is checked first, so a floor with fewer than three rooms takes no roll from
    // the relocation generator.
    if (map->room_count() >= 3 && data::roll_chance64(generators_of(system_).relocation, room_balance_chance)) {
        std::vector<int32_t> counts(map->room_count(), 0);
        const auto count_room = [&counts](size_t room) {
            if (room >= counts.size()) counts.resize(room + 1, 0);
            ++counts[room];
        };
        const int32_t kind = request.type();
        if (kind == 1) {
            for (const auto& [id, unit] : units_of(system_)) {
                if (!unit) continue;
                const int room = map->room_of_cell(stratum::to_grid_no({unit->cell_area().x0, unit->cell_area().z0}));
                if (room >= 0) count_room(static_cast<size_t>(room));
            }
        } else if (kind >= 3 && kind <= 12) {
            lowers_of(system_).refresh();
            for (const auto& entry : lowers_of(system_).entries()) {
                // The key serves as a cell number just below, so entries outside the grid have to
                // be skipped first.
                if (entry.key == lower_index_t::kOutside) continue;
                const int32_t number = map->cell(static_cast<stratum::grid_no>(entry.key)).room;
                if (number >= 1) count_room(static_cast<size_t>(number - 1));
            }
        }
        // Empty rooms count too: with counts 2, 0, 1 the least is 0 and only cells of room number
        // 2 are tried. For a kind that counts nothing all rooms tie, and this pass merely prefers
        // rooms to passages.
        const int32_t least = *std::min_element(counts.begin(), counts.end());
        for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
            const int32_t number = map->cell(*it).room;
            if (number < 1) continue;
            if (static_cast<size_t>(number - 1) < counts.size() && counts[static_cast<size_t>(number - 1)] > least)
                continue;
            const horizontal_t<int> p = stratum::from_grid_no(*it);
            if (passes(system_, request, p)) {
                point = p;
                return true;
            }
        }
    }
    // Reached when no balancing took place or no cell of the least occupied rooms passed; here
    // passages and fuller rooms are accepted as well.
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
        const horizontal_t<int> p = stratum::from_grid_no(*it);
        if (passes(system_, request, p)) {
            point = p;
            return true;
        }
    }
    return false;
}

bool floor_t::select_item_cell(const info::unitinf_t& request, horizontal_t<int>& point, int32_t& dir, int32_t radius,
                               bool exclude_player_room, double room_balance_chance) {
    if (dir_unset(dir)) {
        if (request && (request.flags_e() & 0x01)) {
            generators_of(system_).placement.next();
            // The low bit of the advanced state chooses between two directions: 0 gives 3 and 1
            // gives 5.
            dir = 3 + 2 * static_cast<int32_t>(generators_of(system_).placement.state() & 1u);
        } else {
            dir = data::uniform_index(generators_of(system_).placement, 0, 7);
        }
    }
    if (is_set(point)) return true;
    const std::vector<int32_t> candidates =
        stratum::collect_free_cells(system_, radius, exclude_player_room, false, true, nullptr);
    // `dir` is set by now, so the pick draws no second direction.
    return pick_placement_cell(request, point, dir, candidates, room_balance_chance);
}

bool add_select_item(system_t* system, int32_t x, int32_t y) {
    if (!system) return false;
    const data::item_t* item = data::selected_item();
    if (!item || !item->info) return false;
    const auto script_coord = [](int32_t v) {
        // Adding as unsigned lets a huge script value wrap instead of overflowing a signed
        // integer; script coordinate 5 becomes 7. The unset marker must pass unchanged or is_set
        // would no longer recognise it.
        return v == stratum::no_cell_coord ? v : static_cast<int32_t>(static_cast<uint32_t>(v) + 2u);
    };
    horizontal_t<int> point{script_coord(x), script_coord(y)};
    // A direction given in advance keeps select_item_cell from drawing one.
    int32_t dir = 4;
    if (!played_floor_of(*system).select_item_cell(item->info, point, dir, 1, false, 0.0)) return false;
    return g_place_floor_item.call_or(false, *system, *item, point, dir, 2);
}

}  // namespace dunvel::battle
