// Reach between units on the floor: the cells a unit's plain attack or a
// reach shape covers, whether another unit counts for a relation (the
// meddling test, with the meddling pairs that let the command code see
// out-of-play units), whether an area lies in a list of reach cells (with
// the corridor line rule), the combined tests and target searches built
// from them, how far a unit's skills reach, and the small area tests.
//
// Relation types of side_test(x, y, type, override), x the unit tested and
// y the asking unit; same side: both on the party side or both on the enemy
// side; opposing: one on each:
//   1 same side, override off, x not asleep     5 opposing, override off
//   2 opposing, or override on                  6 override off
//   3 always                                    7 override on
//   4 same side, or override on                 8 opposing, x no side override
//   anything else: never.
//
// Meddling pairs: {treatment, cell numbers}, held by the command code while
// it runs; the cache keeps weak references, newest last, and the newest live
// pair decides how out-of-play units count (0 never, 1 when one of its cells
// lies in the unit's area, 2 with the side override forced on, 3 like any
// unit). With no live pair a default pair of treatment 0 answers.
//
// Negative ranges count as 0 in every range test. Cell lists handed to
// area_in_reach may come in any order: a sorted copy is searched.
//
// Main thread only.
#pragma once

#include "battle/floor/reach_table.h"
#include "battle/system/unit_map.h"

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace dunvel::stratum {
class implement_t;
}
namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

// One way a use can land: an area, its cells and the units standing there.
struct reach_t {
    unit::rect_t area{};
    cells_t cells;
    std::vector<std::shared_ptr<unit::unit_t>> units;

    reach_t() = default;
    reach_t(const unit::rect_t& rect, const cell_t* first, const cell_t* last,
            std::vector<std::shared_ptr<unit::unit_t>>&& moved_units);
    // The rectangle's own cells, row by row.
    reach_t(const unit::rect_t& rect, std::vector<std::shared_ptr<unit::unit_t>>&& moved_units);
    // A one-cell area at the point.
    reach_t(cell_t point, cells_t&& moved_cells, std::vector<std::shared_ptr<unit::unit_t>>&& moved_units);
};

// The target collector's answer.
struct targets_t {
    std::vector<reach_t> reaches;
    cells_t points;
    uint8_t flags[3] = {0, 0, 0};
    void clear();
};

struct view_range_t {
    int32_t range = 0;
    bool limited = false;
};

[[nodiscard]] bool side_test(const unit::unit_t& x, const unit::unit_t& y, int32_t type, bool override_on);
// The side-override test: the info record's flag; enemies also while they
// bear their still condition.
[[nodiscard]] bool side_override(const unit::unit_t& unit);

struct meddling_pair_t {
    int32_t treatment = 0;
    std::deque<int32_t> cells;
};
std::shared_ptr<meddling_pair_t> make_meddling_pair();
std::shared_ptr<meddling_pair_t> meddling_cache_take(const std::deque<int32_t>& cells);
std::shared_ptr<meddling_pair_t> current_meddling_pair();
// The (treatment, cells) of a cached meddling pair, the pair's cell list
// left empty for the next walk.
std::pair<int32_t, std::deque<int32_t>> meddling_pair_prepare(meddling_pair_t& pair);

[[nodiscard]] bool is_meddling_unit(const unit::unit_t& actor, const unit::unit_t& other, int32_t type);
[[nodiscard]] bool area_in_reach(const unit::unit_t& actor, const unit::rect_t& area, bool line_check,
                                 const cells_t& cells);
// The same over a list already in (y, x) order (sort_cells): loops that ask
// for many areas against one list sort it once.
[[nodiscard]] bool area_in_sorted_reach(const unit::unit_t& actor, const unit::rect_t& area, bool line_check,
                                        const cells_t& sorted);
// Inline: the turn order asks it at most comparisons.
[[nodiscard]] inline bool is_adjacent(const unit::rect_t& a, const unit::rect_t& b) {
    const bool a1 = a.x1 - a.x0 == 1 && a.z1 - a.z0 == 1, b1 = b.x1 - b.x0 == 1 && b.z1 - b.z0 == 1;
    if (a1 && b1) return std::abs(int64_t{a.x0} - b.x0) <= 1 && std::abs(int64_t{a.z0} - b.z0) <= 1;
    if (a1 || b1) {
        const unit::rect_t& c = a1 ? a : b;
        const unit::rect_t& r = a1 ? b : a;
        return int64_t{r.x0} - 1 <= c.x0 && c.x0 < int64_t{r.x1} + 1 && int64_t{r.z0} - 1 <= c.z0 &&
               c.z0 < int64_t{r.z1} + 1;
    }
    return int64_t{a.x0} - 1 < b.x1 && b.x0 < int64_t{a.x1} + 1 && int64_t{a.z0} - 1 < b.z1 && b.z0 < int64_t{a.z1} + 1;
}

// The unit holds a partner and is not held itself.
[[nodiscard]] bool is_holding(const unit::unit_t& unit);
// The plain attack's reach request: its record's reach, the kind-86 passives.
reach_request_t attack_request(const unit::unit_t& unit);

cells_t unit_reach_cells(const reach_request_t& request, const unit::unit_t& unit, int32_t index, int32_t direction,
                         bool add_partner);
cells_t attack_reach_cells_dir(const unit::unit_t& unit, int32_t direction);
cells_t attack_reach_cells(const unit::unit_t& unit);
// The reach-table entry of the unit's plain attack, and its reach placed
// from that entry: attack_reach_cells(unit) for a caller that has the entry.
[[nodiscard]] rangeinf_t* attack_reach_entry(const unit::unit_t& unit);
cells_t attack_reach_cells(const unit::unit_t& unit, rangeinf_t* entry);
// A rectangle holding every cell attack_reach_cells answers for the unit and
// its entry, made from the offsets alone (no floor look-ups); nullopt where
// none is known cheaply: a holder's reach takes its partner's cell wherever
// it is.
[[nodiscard]] std::optional<unit::rect_t> attack_reach_box(const unit::unit_t& unit, rangeinf_t* entry);
// The two above with the shape index (full or straight) the unit's plain
// attack takes, for a caller asking both: each would look it up again. The
// entry and the index together: attack_reach_entry, then
// attack_reach_index, in one look at the basic action.
[[nodiscard]] int32_t attack_reach_index(const unit::unit_t& unit);
[[nodiscard]] rangeinf_t* attack_reach_entry(const unit::unit_t& unit, int32_t& index);
cells_t attack_reach_cells(const unit::unit_t& unit, rangeinf_t* entry, int32_t index);
[[nodiscard]] std::optional<unit::rect_t> attack_reach_box(const unit::unit_t& unit, rangeinf_t* entry, int32_t index);

[[nodiscard]] bool meddling_in_reach(const unit::unit_t& actor, const unit::unit_t& other, int32_t relation,
                                     bool check, const cells_t& cells);
[[nodiscard]] bool meddling_in_shape_reach(const unit::unit_t& actor, const unit::unit_t& other, int32_t relation,
                                           bool check, int32_t index, rangeinf_t* entry);
[[nodiscard]] bool attack_dir_can_hit_unit(const unit::unit_t& actor, const unit::unit_t& other,
                                           const info::skillinf_t& record, int32_t direction);
[[nodiscard]] bool attack_can_hit_unit(const unit::unit_t& actor, const unit::unit_t& other);
[[nodiscard]] bool can_attack(const unit::unit_t& attacker, const unit::unit_t& target, const info::skillinf_t& record);

// can_attack for one attacker and record asked many times while only the
// targets move: the attacker's reach is made on the first question that gets
// past the side test, then kept sorted. An attacker holding a partner has the
// partner's cell in its reach, so its reach is made afresh for each question.
class attack_reach_memo_t {
public:
    attack_reach_memo_t(const unit::unit_t& attacker, const info::skillinf_t& record);
    [[nodiscard]] bool can_attack(const unit::unit_t& target);
    // Whether the side test turns the target away wherever it stands: an
    // unblocked target's test does not look at its cells, so a caller that
    // moves the target about may skip every position.
    [[nodiscard]] bool turns_away(const unit::unit_t& target) const;

private:
    const unit::unit_t* attacker_;
    info::skillinf_t record_;
    bool made_ = false;
    cells_t sorted_;
};

std::shared_ptr<unit::unit_t> find_target_unit(const unit::unit_t& actor, int32_t relation, bool check,
                                               const cells_t& cells, const std::optional<view_range_t>& view_range,
                                               bool via_holder);
std::shared_ptr<unit::unit_t> find_attack_target(const unit::unit_t& actor);
std::shared_ptr<unit::unit_t> find_attack_target_filtered(const unit::unit_t& actor, const view_range_t& view_range);
std::shared_ptr<unit::unit_t> find_skill_target(const unit::unit_t& actor, int32_t relation, int32_t direction,
                                                const view_range_t& view_range);
std::shared_ptr<unit::unit_t> find_unit_at_point(cell_t point, int32_t mode, const cells_t& cells,
                                                 const std::optional<view_range_t>& view_range, const unit::unit_t& actor);
std::shared_ptr<unit::unit_t> find_unit_by_visitor(cell_t point, int32_t mode, bool check, rangeinf_t* entry,
                                                   const std::optional<view_range_t>& view_range,
                                                   const unit::unit_t& actor);

// How far (Chebyshev) the listed skills of the unit reach: btConfig 176 (default 3) or
// the widest offset of their shapes, btConfig 177 (default 10) at once for a
// reach without a shape (0x220000f0, f5 to fa, fc, fd); the plain attack
// (0x22ffffff) and skills without a record do not count. Units whose record
// has the reach-bonus flag add btConfig 178 (default 2) to a measured radius.
int32_t skills_reach_radius(const std::vector<int32_t>& skill_ids, const unit::unit_t& unit);

[[nodiscard]] bool object_in_range(const unit::unit_t& unit, const unit::rect_t& object, int32_t range);
[[nodiscard]] bool point_in_range(const unit::unit_t& unit, cell_t point, int32_t range);
[[nodiscard]] bool unit_sees_unit(const unit::unit_t& unit, const unit::unit_t& other, int32_t range, bool via_holder);
[[nodiscard]] bool in_view(const unit::unit_t& unit, const unit::unit_t& other, int32_t room, const view_range_t& view);
// Whether a unit of the map (with player_only, one on the valets' side) bears
// passive 131, which keeps the floor's darkness.
[[nodiscard]] bool any_unit_has_passive131(const unit_map_t& units, bool player_only);

// Every live unit of the map, in id order; the visitor may change the map.
void for_each_live_unit(const unit_map_t& units,
                        const std::function<void(const std::shared_ptr<unit::unit_t>&)>& visitor);
// The anchor cells of the live units, in id order.
cells_t unit_anchor_cells(const unit_map_t& units);
// The cell numbers (x + y * W, on the floor only) of the areas of the live
// units; without all_units only of those out of play (unit_blocks). None
// without a floor.
std::set<int32_t> unit_cells(const unit_map_t& units, const stratum::implement_t* floor, bool all_units);

cells_t rect_cells(const unit::rect_t& rect);
[[nodiscard]] bool point_in_sorted_cells(cell_t point, const cells_t& cells);
// The first `middle` units become the nearest to the point by their area
// centres, nearest first; among equals the earlier stays first.
void sort_units_by_distance(std::vector<std::shared_ptr<unit::unit_t>>& units, size_t middle, horizontal_t<float> point);
// Removes the player; null entries stay. Answers the new size.
size_t remove_player_units(std::vector<std::shared_ptr<unit::unit_t>>& units);
// Points in the unit's facing from the origin first, each part in its order;
// answers how many. A point with a missing coordinate has no direction.
size_t directions_to(cells_t& points, horizontal_t<float> origin, const unit::unit_t& unit);

}  // namespace dunvel::battle::logic
