// The reach table: the reach shapes of the data file "btRange", keyed by a
// reach id and the side length (volume) of the acting unit's square area,
// and the turning of those shapes into the floor cells a unit reaches.
//
// Directions are 0 to 7 clockwise from north with the steps (0,-1), (1,-1),
// (1,0), (1,1), (0,1), (-1,1), (-1,0), (-1,-1); x grows east, y south. A
// shape is given for the facings north and north-east (or for no facing at
// all) relative to the anchor, the top-left cell of the unit's area; the
// other facings are turned (or, with flag 0x20000, mirrored) on first use
// and kept. Sorted cell lists are ordered by (y, x) without duplicates.
//
// The file: a map from reach id (decimal text) to a map from volume
// (decimal text) to either a shape record [flags, cells] or
// [flags, north cells, north-east cells] (cells a flat list x0, y0, x1, y1,
// ...), or an alias {"id", "volume", "option"} naming another entry. Option
// bit 0 drops the cells of the target's own area, bit 1 sets flag 0x2; the
// option's low byte names the variant, and aliases of one target and one
// variant share a shape (variant 0 the target's own). Aliases resolve in
// passes, so chains resolve in any order; aliases whose target never
// appears (a missing entry, a cycle) are dropped without a word.
//
// Promises:
//   - The table is read once, on the first look-up, and never rebuilt; only
//     the caches inside its shapes grow. A missing or unreadable file gives
//     an empty table, so every look-up answers null.
//   - The point (-32768, -32768) marks a list that was computed and came out
//     empty inside a shape; no operation here hands it out as a cell.
//   - Direction look-ups are range-checked: a grouped shape answers nothing
//     for a direction outside 0 to 7.
//
// Main thread only (the table and its caches are not locked).
#pragma once

#include "battle/floor/stratum_geometry.h"
#include "battle/floor/unit_object.h"
#include "data/passives.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace dunvel::stratum {
class implement_t;
}
namespace dunvel::battle::unit {
class unit_t;
}
namespace dunvel::info {
struct skillinf_t;
}

namespace dunvel::battle::logic {

using cell_t = horizontal_t<int32_t>;
using cells_t = std::vector<cell_t>;

// The inner marker of a list that came out empty.
inline constexpr cell_t kEmptyReachMarker{-32768, -32768};

// The cell step of a direction 0 to 7; (0, 0) for any other.
cell_t direction_step(int32_t direction);
// Sorts by (y, x) and drops duplicates.
void sort_cells(cells_t& cells);

// Reach flag bits.
enum reach_flag : uint32_t {
    kReachEveryUnit = 0x2,
    kReachConnected = 0x100,
    kReachWalkable = 0x200,
    kReachRoom = 0x400,
    kReachLineWalk = 0x800,
    kReachBonus = 0x1000,
    kReachFarthest = 0x2000,
    kReachRunLine = 0x4000,
    kReachKeepAdjacentWalls = 0x8000,
    kReachValetCount = 0x10000,
    kReachMirrored = 0x20000,
};

// What a reach look-up asks for: the reach id, the kind-86 passives the
// unit holds (each row's value times its count steps the id on under flag
// 0x1000), and the target collector's switch.
struct reach_request_t {
    int32_t id = 0;
    data::passive_counts_t bonus;
    bool flag = false;
};

struct rangeinf_t {
    // A shape. Without a group: lists[0] the offsets, lists[1] their copy.
    // With one: group[d] the offsets of facing d (0 and 1 from the file, the
    // others turned on demand), lists[0] and lists[1] the unions over all
    // facings of the full and straight shape, filled on demand.
    // The smallest rectangle of a list's offsets (max inclusive), markers
    // left out; `any` false where the list holds none.
    struct offset_bounds_t {
        bool any = false;
        int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };
    struct offsets_t {
        std::unique_ptr<std::array<cells_t, 8>> group;
        std::array<cells_t, 2> lists;
        // The bounds of lists[0] and lists[1], made with them on first use
        // (a list, once filled, never changes).
        std::array<std::optional<offset_bounds_t>, 2> bounds;

        offsets_t() = default;
        explicit offsets_t(bool grouped);
        offsets_t(const offsets_t& other);
        offsets_t& operator=(const offsets_t&) = delete;
    };
    using table_t = std::map<uint64_t, rangeinf_t>;

    int32_t id = 0;
    int32_t volume = 0;
    uint32_t flags = 0;
    std::shared_ptr<offsets_t> shape;
    // The straight-line variant, made on the first request for index 1.
    std::shared_ptr<offsets_t> straight;

    static uint64_t key(int32_t id, int32_t volume) {
        return (static_cast<uint64_t>(static_cast<uint32_t>(volume)) << 32) | static_cast<uint32_t>(id);
    }
    // The table, read on the first call.
    static table_t& load_table();
    // Forgets the table, so that the next look-up reads the file again (tests).
    static void unload_table();

    // The entry of (request id, v) for the largest v from `volume` down to
    // 1, then the valet-count redirect (flag 0x10000: with n active valets,
    // n other than 1 and 0 read as 2, the entry of id - 1 + n when there is
    // one) and the bonus redirect (flag 0x1000 and a bonus: the entry of
    // id + k for the largest k from the bonus sum down to 1 that has one).
    static rangeinf_t* find(const reach_request_t& request, int32_t volume);
    // find for a request whose passive-86 rows are asked of `bonus` only
    // where the entry found takes them.
    static rangeinf_t* find(int32_t id, int32_t volume, const std::function<data::passive_counts_t()>& bonus);
    // Appends the offsets of one facing: index 0 the full shape, 1 its
    // straight lines (x = 0, y = 0 or |x| = |y|). Null entry: nothing.
    static void offsets(cells_t& out, rangeinf_t* entry, int32_t index, int32_t direction);
    static cells_t sorted_offsets(rangeinf_t* entry, int32_t index, int32_t direction);
    // The union over all facings, sorted; for a shape without facings the
    // stored list as the file gave it.
    static cells_t all_direction_offsets(rangeinf_t* entry, int32_t index);
    // The stored list all_direction_offsets copies, made on first use: a
    // lone empty-reach marker for a shape without offsets; null where
    // all_direction_offsets answers nothing.
    static const cells_t* all_direction_list(rangeinf_t* entry, int32_t index);
    // The bounds of all_direction_list's offsets, kept beside it; null
    // where it is null.
    static const offset_bounds_t* all_direction_bounds(rangeinf_t* entry, int32_t index);
};

// Builds a table from a read document (the loader's work, without the file).
rangeinf_t::table_t build_range_table(const ::kdl::node_t& root);

// sorted_offsets of find({id}, 1).
cells_t shape_offsets_for_id(int32_t reach_id, int32_t index, int32_t direction);

// The plain attack's shape index from its record's reach-mode byte: 0 with
// 0x04, 1 with 0x08, else 0 for the player or a party-side enemy, else 1.
int32_t straight_reach_only(const unit::unit_t& unit, const info::skillinf_t& record);

// Inserts, in sorted position, the anchor of the partner the unit holds
// when the partner is alive and still held (the list is sorted first).
void add_hug_partner_cell(cells_t& cells, const unit::unit_t& unit);

// Offsets to floor cells: moved to the area's anchor, the held partner's
// cell added (holding and add_partner), then the terrain filters of the
// entry's flags (see reach_table.cpp). Null floor: every cell reads as a
// wall without a room.
cells_t place_reach_cells(cells_t cells, const rangeinf_t* entry, const stratum::implement_t* floor,
                          const unit::unit_t* unit, const unit::rect_t& area, bool holding, bool add_partner);

// Sorted grid numbers x + y * W of the points; -1 for points off the floor.
std::vector<int32_t> cells_to_grid_nos(const cells_t& points, const stratum::implement_t& floor);

}  // namespace dunvel::battle::logic
