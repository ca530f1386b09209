/*
 * Decides which cells a unit's action covers and which units there it may hit. A reach entry is
 * looked up by action and unit size, its offsets are placed on the floor around the unit, and a
 * target counts when a covered cell lies in its area and, where asked, the line rule holds. Who
 * may be hit is settled apart from this, by a side test and, for blocking units, by the treatment
 * of the current meddling pair. That pair is shared state: the newest one still kept alive by a
 * holder applies to all calls. Cell lists must be in (y, x) order before they are searched, so the
 * searches sort a copy once and reuse it for each unit.
 */
#include "battle/rules/reach_tests.h"

#include "battle/system/system_floor.h"
#include "battle/system/system_units.h"
#include "data/bt_config.h"
#include "battle/rules/rule_helpers.h"
#include "battle/floor/rule_record.h"
#include "battle/floor/stratum_map.h"
#include "battle/floor/unit.h"
#include "battle/floor/unit_hug.h"
#include "data/skill_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace dunvel::battle::logic {

namespace {

// Rows first, then columns. The binary searches below rely on this order, so it has to agree with
// the one sort_cells produces.
bool yx_less(const cell_t& a, const cell_t& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; }

// Null when the unit has no system or the system has no floor map. The map keeps ownership, so the
// pointer is for use within a call and not for storing.
const stratum::implement_t* floor_of(const unit::unit_t& unit) {
    system_t* system = unit.system();
    return system && floor_map_of(*system) ? floor_map_of(*system)->map.get() : nullptr;
}

bool open_cell(const stratum::implement_t* floor, int32_t x, int32_t y) {
    return floor && cell_is_open(*floor, x, y);
}

// Takes 64-bit coordinates so that line_rule can step from a corner without overflow. The bounds
// are tested before the cell number is made, as a negative x would otherwise name a cell of
// another row.
bool walkable(const stratum::implement_t* floor, int64_t x, int64_t y) {
    if (!floor || x < 0 || y < 0 || x >= floor->width() || y >= floor->height()) return false;
    return floor->cell(static_cast<stratum::grid_no>(x + y * int64_t{floor->width()})).walkable != 0;
}

// The areas are half-open, so the centre may fall between cells, hence the float result.
horizontal_t<float> centre(const unit::rect_t& r) { return h_rect_center(h_rect_t<int>{r.x0, r.z0, r.x1, r.z1}); }

// The corridor line rule from `from` towards `to`.
bool line_rule(const stratum::implement_t* floor, const unit::rect_t& from, const unit::rect_t& to) {
    // Passes at once when `to` spans the whole width or depth of `from`, or touches it. The test
    // is one-sided: `from` at x 4..5 passes against `to` at 3..6, but with the two exchanged it
    // does not, so the order of the arguments matters.
    if ((to.x0 <= from.x0 && from.x1 <= to.x1) || (to.z0 <= from.z0 && from.z1 <= to.z1) || is_adjacent(from, to))
        return true;
    // Distances run between the first corners, not the centres. Past the test above only an exact
    // diagonal can pass: 3 by 3 goes on, 3 by 2 is refused.
    const int64_t dx = std::abs(int64_t{to.x0} - from.x0), dy = std::abs(int64_t{to.z0} - from.z0);
    if (dx != dy) return false;
    // Diagonal neighbours have no cell between them to test.
    if (dx <= 1) return true;
    const horizontal_t<float> a = centre(from), b = centre(to);
    const cell_t s = direction_step(direction_of(b.x - a.x, b.y - a.y));
    // Tests only the cells strictly between the corners. From (2, 2) to (5, 5) with a step of (1,
    // 1) these are (3, 3) and (4, 4); one unwalkable cell breaks the line.
    for (int64_t k = 1; k < dx; ++k)
        if (!walkable(floor, from.x0 + k * s.x, from.z0 + k * s.y)) return false;
    return true;
}

// Grows the unit by the range on each side and tests for overlap; a negative range counts as 0.
// For a unit at x 5..6 and range 2, a one-cell unit at x 7 is in and one at x 8 is out, since the
// ends are exclusive. The 64-bit range keeps the sums from overflowing.
bool grown_overlap(const unit::rect_t& unit, const unit::rect_t& other, int32_t range) {
    const int64_t r = std::max(range, 0);
    return unit.x0 - r < other.x1 && other.x0 < unit.x1 + r && unit.z0 - r < other.z1 && other.z0 < unit.z1 + r;
}

// Used as a stack: the last live entry is the current pair. The entries are weak, so a pair ends
// when its holders let go of it, and an older live one below then applies again. There is no lock
// around it.
std::vector<std::weak_ptr<meddling_pair_t>>& meddling_cache() {
    static std::vector<std::weak_ptr<meddling_pair_t>> cache;
    return cache;
}

// Removes from the back only. An expired entry under a live one stays until it becomes the last,
// which does no harm because only the back is read.
void drop_expired_back() {
    auto& cache = meddling_cache();
    while (!cache.empty() && cache.back().expired()) cache.pop_back();
}

// The unsigned casts turn negative coordinates into huge ones, so one comparison refuses both
// ends. The answer -1 is the value in_view takes as no room.
int32_t room_of(const stratum::implement_t* floor, int32_t x, int32_t y) {
    if (!floor || static_cast<uint32_t>(x) >= floor->width() || static_cast<uint32_t>(y) >= floor->height()) return -1;
    return floor->room_of_cell(static_cast<stratum::grid_no>(static_cast<uint32_t>(x) + static_cast<uint32_t>(y) * floor->width()));
}

}  // namespace

// ---- Records -------------------------------------------------------------------------

reach_t::reach_t(const unit::rect_t& rect, const cell_t* first, const cell_t* last,
                 std::vector<std::shared_ptr<unit::unit_t>>&& moved_units)
    : area(rect), cells(first, last), units(std::move(moved_units)) {}

// Covers the whole rectangle; rect_cells lists it row by row, so the cells are already in (y, x)
// order.
reach_t::reach_t(const unit::rect_t& rect, std::vector<std::shared_ptr<unit::unit_t>>&& moved_units)
    : area(rect), cells(rect_cells(rect)), units(std::move(moved_units)) {}

// The area is the point's single cell, while the cells may be a list of any shape; the two need
// not agree.
reach_t::reach_t(cell_t point, cells_t&& moved_cells, std::vector<std::shared_ptr<unit::unit_t>>&& moved_units)
    : area{point.x, point.y, unit::cell_end(point.x, 1), unit::cell_end(point.y, 1)},
      cells(std::move(moved_cells)),
      units(std::move(moved_units)) {}

void targets_t::clear() {
    reaches.clear();
    points.clear();
    flags[0] = flags[1] = flags[2] = 0;
}

// ---- Sides and meddling ----------------------------------------------------------------

bool side_override(const unit::unit_t& unit) {
    return unit::has_side_override_flag(unit.info()) || unit.has_still_condition();
}

// Tells whether x, the unit being tested, stands in the relation `type` to y. Both bytes of a unit
// are looked at, so a pair with neither byte set is neither same nor opposing, and a unit with
// both set can be both at once. The override widens types 2 and 4, shuts out 1, 5 and 6, and is
// itself the condition of 7.
bool side_test(const unit::unit_t& x, const unit::unit_t& y, int32_t type, bool override_on) {
    const bool xp = x.side_byte() != 0, xe = x.enemy_byte() != 0;
    const bool yp = y.side_byte() != 0, ye = y.enemy_byte() != 0;
    const bool same = (xp && yp) || (xe && ye);
    const bool opposing = (yp && xe) || (ye && xp);
    switch (type) {
    // The still condition is asked here on its own because is_meddling_unit passes only the flag
    // as the override.
    case 1: return same && !override_on && !x.has_still_condition();
    case 2: return opposing || override_on;
    case 3: return true;
    case 4: return same || override_on;
    case 5: return opposing && !override_on;
    case 6: return !override_on;
    case 7: return override_on;
    // Ignores `override_on` and asks the unit itself, so unlike type 5 it also turns away units
    // with the still condition, and a treatment of 2 does not change its answer.
    case 8: return opposing && !side_override(x);
    // Type 0 and unknown types match no unit.
    default: return false;
    }
}

// Reuses the current pair when it already has treatment 3, else puts a new one on top. The caller
// must keep the result: once the last holder drops it, the treatment ends.
std::shared_ptr<meddling_pair_t> make_meddling_pair() {
    auto& cache = meddling_cache();
    while (!cache.empty()) {
        if (auto live = cache.back().lock()) {
            if (live->treatment == 3) return live;
            // A live pair of another treatment stays below the new one and becomes current again
            // when the new one is gone.
            break;
        }
        cache.pop_back();
    }
    auto pair = std::make_shared<meddling_pair_t>();
    pair->treatment = 3;
    cache.push_back(pair);
    return pair;
}

// Makes a new pair on each call, even for equal cells, and makes it current for as long as the
// result is held. The cells are copied, so later changes to the caller's list have no effect.
std::shared_ptr<meddling_pair_t> meddling_cache_take(const std::deque<int32_t>& cells) {
    drop_expired_back();
    auto pair = std::make_shared<meddling_pair_t>();
    pair->treatment = 1;
    pair->cells = cells;
    meddling_cache().push_back(pair);
    return pair;
}

// The result is not null: with no live pair the fallback stands in, and its treatment 0 makes
// is_meddling_unit refuse all blocking units.
std::shared_ptr<meddling_pair_t> current_meddling_pair() {
    drop_expired_back();
    if (!meddling_cache().empty())
        if (auto live = meddling_cache().back().lock()) return live;
    static const std::shared_ptr<meddling_pair_t> fallback = std::make_shared<meddling_pair_t>();
    // The fallback is one shared object that a caller may have altered, so it is reset each time
    // it is handed out.
    fallback->treatment = 0;
    fallback->cells.clear();
    return fallback;
}

// Empties the pair into the result but leaves its treatment. A pair of treatment 1 therefore
// matches no blocking unit from then on, until cells are put back.
std::pair<int32_t, std::deque<int32_t>> meddling_pair_prepare(meddling_pair_t& pair) {
    std::pair<int32_t, std::deque<int32_t>> taken{pair.treatment, std::move(pair.cells)};
    // A moved-from deque has no promised content; the clear makes it surely empty.
    pair.cells.clear();
    return taken;
}

// Units that do not block need only the side test. For blocking ones the current pair also
// decides: 0 refuses, 1 accepts those standing on one of the pair's cells, 2 runs the side test
// with the override on, 3 takes the side test as it is. Note the order of the arguments: `other`
// is the unit whose side and override are tested.
bool is_meddling_unit(const unit::unit_t& actor, const unit::unit_t& other, int32_t type) {
    const bool override_on = unit::has_side_override_flag(other.info());
    if (!unit_blocks(other)) return side_test(other, actor, type, override_on);
    const std::shared_ptr<meddling_pair_t> pair = current_meddling_pair();
    const int32_t t = pair->treatment;
    if (t == 0) return false;
    if (!side_test(other, actor, type, override_on || t == 2)) return false;
    if (t == 2 || t == 3) return true;
    if (t != 1) return false;
    const stratum::implement_t* floor = floor_of(other);
    if (!floor || floor->width() == 0) return false;
    // Cells are numbered row by row: on a floor 40 wide, 85 is x 5, y 2. The 64-bit width keeps
    // the product from overflowing, and a width of 0 has been refused above because it divides
    // below.
    const uint64_t w = floor->width(), count = w * floor->height();
    const unit::rect_t& a = other.cell_area();
    for (const int32_t n : pair->cells) {
        // Negative numbers and numbers past the floor lie nowhere.
        if (n < 0 || static_cast<uint64_t>(n) >= count) continue;
        const int64_t x = static_cast<int64_t>(static_cast<uint64_t>(n) % w);
        const int64_t y = static_cast<int64_t>(static_cast<uint64_t>(n) / w);
        if (x >= a.x0 && x < a.x1 && y >= a.z0 && y < a.z1) return true;
    }
    return false;
}

// ---- Area tests ------------------------------------------------------------------------

bool area_in_reach(const unit::unit_t& actor, const unit::rect_t& area, bool line_check, const cells_t& cells) {
    // Lists after a line walk, and shapes without facings, are not in (y, x) order.
    cells_t sorted = cells;
    sort_cells(sorted);
    return area_in_sorted_reach(actor, area, line_check, sorted);
}

// `sorted` must be in (y, x) order, or the search misses cells without notice.
bool area_in_sorted_reach(const unit::unit_t& actor, const unit::rect_t& area, bool line_check,
                          const cells_t& sorted) {
    const stratum::implement_t* floor = floor_of(actor);
    const unit::rect_t& own = actor.cell_area();
    // Only the first corner of each area says whether it counts as open. Without a floor neither
    // does, and a covered cell is then enough.
    const bool a_open = open_cell(floor, own.x0, own.z0);
    for (int32_t y = area.z0; y < area.z1; ++y)
        for (int32_t x = area.x0; x < area.x1; ++x) {
            if (!std::binary_search(sorted.begin(), sorted.end(), cell_t{x, y}, yx_less)) continue;
            if (!line_check) return true;
            const bool t_open = open_cell(floor, area.x0, area.z0);
            // The line rule depends on the two areas and not on the cell found, so the first
            // covered cell settles the answer and the loop need not go on.
            if (a_open) return line_rule(floor, own, area);
            if (!t_open) return true;
            // Only the target is on an open cell, so the line is drawn from the target to the
            // actor. The exchange matters because the line rule is one-sided.
            return line_rule(floor, area, own);
        }
    return false;
}

bool object_in_range(const unit::unit_t& unit, const unit::rect_t& object, int32_t range) {
    return grown_overlap(unit.cell_area(), object, range);
}

// The same reach as grown_overlap for a single cell: a unit at x 5..6 with range 1 takes x 4, 5
// and 6.
bool point_in_range(const unit::unit_t& unit, cell_t p, int32_t range) {
    const int64_t r = std::max(range, 0);
    const unit::rect_t& a = unit.cell_area();
    return a.x0 - r <= p.x && p.x < a.x1 + r && a.z0 - r <= p.y && p.y < a.z1 + r;
}

// With `via_holder` the place of a live hug partner stands in for the unit's own; without such a
// partner the unit's own area is used.
bool unit_sees_unit(const unit::unit_t& unit, const unit::unit_t& other, int32_t range, bool via_holder) {
    unit::rect_t tested = other.cell_area();
    if (via_holder)
        if (const auto holder = unit::hug_partner_unit(other); holder && holder->alive()) tested = holder->cell_area();
    return grown_overlap(unit.cell_area(), tested, range);
}

bool in_view(const unit::unit_t& unit, const unit::unit_t& other, int32_t room, const view_range_t& view) {
    // An unlimited view covers a known room at any distance, judged by the other unit's first
    // corner. A unit that misses this can still be seen by range.
    if (!view.limited && room != -1) {
        const unit::rect_t& o = other.cell_area();
        if (room_of(floor_of(other), o.x0, o.z0) == room) return true;
    }
    return grown_overlap(unit.cell_area(), other.cell_area(), view.range);
}

bool any_unit_has_passive131(const unit_map_t& units, bool player_only) {
    for (const auto& [id, u] : units)
        if (u && u->has_passive(info::passive{131}) && (!player_only || (u->side_byte() & 0x02))) return true;
    return false;
}

// ---- Reach of a unit -------------------------------------------------------------------

bool is_holding(const unit::unit_t& unit) { return unit.own_hug() && unit.held_by().expired(); }

// The passive rows are moved out of a local record, so nothing is taken from the unit.
reach_request_t attack_request(const unit::unit_t& unit) {
    unit::basic_action_info_t info = unit.basic_action_record();
    return {info.action_id, std::move(info.passives86), false};
}

namespace {

// Picks which shape of the reach entry is used; without a record it is shape 0.
int32_t attack_index(const unit::unit_t& unit) {
    const info::skillinf_t& record = unit.basic_action().row;
    return record ? straight_reach_only(unit, record) : 0;
}

}  // namespace

// Cells for one facing. The entry depends on the unit's width as well as on the action, so a
// request answered for one unit must not be reused for another of a different size.
cells_t unit_reach_cells(const reach_request_t& request, const unit::unit_t& unit, int32_t index, int32_t direction,
                         bool add_partner) {
    const unit::rect_t& area = unit.cell_area();
    rangeinf_t* entry = rangeinf_t::find(request, area.x1 - area.x0);
    return place_reach_cells(rangeinf_t::sorted_offsets(entry, index, direction), entry, floor_of(unit), &unit, area,
                             is_holding(unit), add_partner);
}

cells_t attack_reach_cells_dir(const unit::unit_t& unit, int32_t direction) {
    return unit_reach_cells(attack_request(unit), unit, attack_index(unit), direction, true);
}

// Covers all directions, whichever way the unit faces; attack_reach_cells_dir is the one for a
// single facing.
cells_t attack_reach_cells(const unit::unit_t& unit) { return attack_reach_cells(unit, attack_reach_entry(unit)); }

rangeinf_t* attack_reach_entry(const unit::unit_t& unit) {
    const unit::rect_t& area = unit.cell_area();
    // Most entries take no passive-86 bonus: the rows are gathered only for
    // one that does.
    if (const auto plain = unit.plain_basic_action())
        return rangeinf_t::find(plain->action_id, area.x1 - area.x0,
                                [&unit] { return unit.passives_of_kind(info::passive{86}); });
    // Without a plain basic action the complete record is made, and its passive rows go along in
    // the request.
    return rangeinf_t::find(attack_request(unit), area.x1 - area.x0);
}

rangeinf_t* attack_reach_entry(const unit::unit_t& unit, int32_t& index) {
    const unit::rect_t& area = unit.cell_area();
    if (const auto plain = unit.plain_basic_action()) {
        // The shape index from the same basic action: asking it again would
        // find the same, as the entry's look-up changes nothing of the unit.
        const info::skillinf_t& record = plain->action->row;
        // Has to follow the same rule as attack_index, or the two ways of getting the index would
        // give different shapes.
        index = record ? straight_reach_only(unit, record) : 0;
        return rangeinf_t::find(plain->action_id, area.x1 - area.x0,
                                [&unit] { return unit.passives_of_kind(info::passive{86}); });
    }
    rangeinf_t* entry = rangeinf_t::find(attack_request(unit), area.x1 - area.x0);
    index = attack_index(unit);
    return entry;
}

cells_t attack_reach_cells(const unit::unit_t& unit, rangeinf_t* entry) {
    return attack_reach_cells(unit, entry, attack_index(unit));
}

int32_t attack_reach_index(const unit::unit_t& unit) { return attack_index(unit); }

// The entry and index must belong to this unit. The cells are placed at its present area, so a
// list kept from before a move is out of date.
cells_t attack_reach_cells(const unit::unit_t& unit, rangeinf_t* entry, int32_t index) {
    return place_reach_cells(rangeinf_t::all_direction_offsets(entry, index), entry, floor_of(unit), &unit,
                             unit.cell_area(), is_holding(unit), true);
}

std::optional<unit::rect_t> attack_reach_box(const unit::unit_t& unit, rangeinf_t* entry) {
    if (is_holding(unit)) return std::nullopt;
    return attack_reach_box(unit, entry, attack_index(unit));
}

// Gives a box around the cells without placing them. No value means that no box can be given and
// the cells themselves must be tested; an empty rectangle means that there are no cells.
std::optional<unit::rect_t> attack_reach_box(const unit::unit_t& unit, rangeinf_t* entry, int32_t index) {
    if (is_holding(unit)) return std::nullopt;
    const unit::rect_t& area = unit.cell_area();
    const unit::rect_t none{area.x0, area.z0, area.x0, area.z0};
    const rangeinf_t::offset_bounds_t* bounds = rangeinf_t::all_direction_bounds(entry, index);
    if (!bounds || !bounds->any) return none;
    // Bounds are inclusive and the box ends exclusive, hence the 1 added below. A corner at x 10
    // with bounds -1 to 1 gives 9..12.
    const int64_t x0 = int64_t{area.x0} + bounds->x0, z0 = int64_t{area.z0} + bounds->y0;
    const int64_t x1 = int64_t{area.x0} + bounds->x1 + 1, z1 = int64_t{area.z0} + bounds->y1 + 1;
    // Past the 32-bit range the placed cells wrap round and lie anywhere.
    if (x0 < INT32_MIN || z0 < INT32_MIN || x1 > INT32_MAX || z1 > INT32_MAX) return std::nullopt;
    return unit::rect_t{static_cast<int32_t>(x0), static_cast<int32_t>(z0), static_cast<int32_t>(x1),
                        static_cast<int32_t>(z1)};
}

// ---- Combined tests and searches -------------------------------------------------------

bool meddling_in_reach(const unit::unit_t& actor, const unit::unit_t& other, int32_t relation, bool check,
                       const cells_t& cells) {
    return is_meddling_unit(actor, other, relation) && area_in_reach(actor, other.cell_area(), check, cells);
}

// Uses the actor's present facing and the index given by the caller. The cells are placed anew on
// each call, so the side test goes first.
bool meddling_in_shape_reach(const unit::unit_t& actor, const unit::unit_t& other, int32_t relation, bool check,
                             int32_t index, rangeinf_t* entry) {
    if (!is_meddling_unit(actor, other, relation)) return false;
    const cells_t cells = place_reach_cells(rangeinf_t::sorted_offsets(entry, index, actor.dir()), entry,
                                            floor_of(actor), &actor, actor.cell_area(), is_holding(actor), true);
    return area_in_reach(actor, other.cell_area(), check, cells);
}

namespace {

// Bits 4 and 5 give the relation, bit 6 the line check: 0x60 is relation 2 with the check. Only 0
// to 3 can come from a record, and 0 matches no unit.
int32_t relation_of(const info::skillinf_t& record) { return (rec_u8(record, 84) >> 4) & 3; }
bool line_check_of(const info::skillinf_t& record) { return (rec_u8(record, 84) & 0x40) != 0; }

}  // namespace

// The side test comes first in these: it is cheap, and a unit it turns away
// needs no reach made.
bool attack_dir_can_hit_unit(const unit::unit_t& actor, const unit::unit_t& other, const info::skillinf_t& record,
                             int32_t direction) {
    return is_meddling_unit(actor, other, relation_of(record)) &&
           area_in_reach(actor, other.cell_area(), line_check_of(record), attack_reach_cells_dir(actor, direction));
}

bool attack_can_hit_unit(const unit::unit_t& actor, const unit::unit_t& other) {
    // Relation and line check are fixed here and not read from the basic action's record.
    return is_meddling_unit(actor, other, 2) && area_in_reach(actor, other.cell_area(), true, attack_reach_cells(actor));
}

// The record supplies only the relation and the line check; the cells are those of the attacker's
// basic action in all directions.
bool can_attack(const unit::unit_t& attacker, const unit::unit_t& target, const info::skillinf_t& record) {
    return is_meddling_unit(attacker, target, relation_of(record)) &&
           area_in_reach(attacker, target.cell_area(), line_check_of(record), attack_reach_cells(attacker));
}

// Keeps a pointer to the attacker, which must outlive the memo. The cells are made once, so a memo
// is valid only while the attacker's place, size and basic action stay the same.
attack_reach_memo_t::attack_reach_memo_t(const unit::unit_t& attacker, const info::skillinf_t& record)
    : attacker_(&attacker), record_(record) {}

bool attack_reach_memo_t::can_attack(const unit::unit_t& target) {
    // A unit with a hug of its own is worked out afresh for each target and does not use the kept
    // cells.
    if (attacker_->own_hug()) return logic::can_attack(*attacker_, target, record_);
    if (!is_meddling_unit(*attacker_, target, relation_of(record_))) return false;
    // Made only when a first target passes the side test, so a memo whose targets are all turned
    // away costs no reach.
    if (!made_) {
        sorted_ = attack_reach_cells(*attacker_);
        sort_cells(sorted_);
        made_ = true;
    }
    return area_in_sorted_reach(*attacker_, target.cell_area(), line_check_of(record_), sorted_);
}

// A quick refusal that makes no reach. True means can_attack would fail; false leaves it open.
// Blocking units are left to can_attack, as their answer hangs on the current pair.
bool attack_reach_memo_t::turns_away(const unit::unit_t& target) const {
    return !unit_blocks(target) && !is_meddling_unit(*attacker_, target, relation_of(record_));
}

// Answers the first match in the order of the unit map, not the nearest. The view only narrows the
// search when it is given and limited.
std::shared_ptr<unit::unit_t> find_target_unit(const unit::unit_t& actor, int32_t relation, bool check,
                                               const cells_t& cells, const std::optional<view_range_t>& view_range,
                                               bool via_holder) {
    system_t* system = actor.system();
    if (!system) return nullptr;
    cells_t sorted = cells;
    sort_cells(sorted);
    for (const auto& [id, u] : units_of(*system)) {
        if (!u || !is_meddling_unit(actor, *u, relation) || !area_in_sorted_reach(actor, u->cell_area(), check, sorted))
            continue;
        if (view_range && view_range->limited && !unit_sees_unit(actor, *u, view_range->range, via_holder)) continue;
        return u;
    }
    return nullptr;
}

std::shared_ptr<unit::unit_t> find_attack_target(const unit::unit_t& actor) {
    // Relation 5 takes opposing units and leaves out those with the override flag.
    return find_target_unit(actor, 5, true, attack_reach_cells(actor), std::nullopt, false);
}

std::shared_ptr<unit::unit_t> find_attack_target_filtered(const unit::unit_t& actor, const view_range_t& view_range) {
    // Relation 8 also leaves out units with the still condition. An actor that is holding measures
    // the view to a target's live hug partner.
    return find_target_unit(actor, 8, true, attack_reach_cells(actor), view_range, is_holding(actor));
}

std::shared_ptr<unit::unit_t> find_skill_target(const unit::unit_t& actor, int32_t relation, int32_t direction,
                                                const view_range_t& view_range) {
    return find_target_unit(actor, relation, true, attack_reach_cells_dir(actor, direction), view_range,
                            is_holding(actor));
}

std::shared_ptr<unit::unit_t> find_unit_at_point(cell_t point, int32_t mode, const cells_t& cells,
                                                 const std::optional<view_range_t>& view_range, const unit::unit_t& actor) {
    system_t* system = actor.system();
    if (!system) return nullptr;
    cells_t sorted = cells;
    sort_cells(sorted);
    for (const auto& [id, u] : units_of(*system)) {
        if (!u) continue;
        unit::rect_t at = u->cell_area();
        // In mode 1 a held unit is picked by the area of the whole hug. The reach and view tests
        // after it still use the unit's own area.
        if (mode == 1)
            if (const auto link = u->held_by().lock()) at = unit::hug_rect(*link);
        if (!(point.x >= at.x0 && point.x < at.x1 && point.y >= at.z0 && point.y < at.z1)) continue;
        if (!is_meddling_unit(actor, *u, 2) || !area_in_sorted_reach(actor, u->cell_area(), true, sorted)) continue;
        if (view_range && view_range->limited && !grown_overlap(actor.cell_area(), u->cell_area(), view_range->range))
            continue;
        return u;
    }
    return nullptr;
}

// Like find_unit_at_point, but the reach comes from the entry's shape 0 in the actor's facing. It
// is placed anew for each unit under the point, which is why the point is tested first.
std::shared_ptr<unit::unit_t> find_unit_by_visitor(cell_t point, int32_t mode, bool check, rangeinf_t* entry,
                                                   const std::optional<view_range_t>& view_range,
                                                   const unit::unit_t& actor) {
    system_t* system = actor.system();
    if (!system) return nullptr;
    for (const auto& [id, u] : units_of(*system)) {
        if (!u) continue;
        unit::rect_t at = u->cell_area();
        if (mode == 1)
            if (const auto link = u->held_by().lock()) at = unit::hug_rect(*link);
        if (!(point.x >= at.x0 && point.x < at.x1 && point.y >= at.z0 && point.y < at.z1)) continue;
        if (!meddling_in_shape_reach(actor, *u, 2, check, 0, entry)) continue;
        if (view_range && view_range->limited && !grown_overlap(actor.cell_area(), u->cell_area(), view_range->range))
            continue;
        return u;
    }
    return nullptr;
}

// ---- Reach radius ----------------------------------------------------------------------

int32_t skills_reach_radius(const std::vector<int32_t>& skill_ids, const unit::unit_t& unit) {
    // The answer when one of the listed skills has a reach of the special group below; it replaces
    // the radius entirely.
    const int32_t special = btConfig::get_int(177, 10);
    int32_t radius = btConfig::get_int(176, 3);
    std::vector<std::pair<int32_t, int32_t>> noted;
    for (const int32_t id : skill_ids) {
        const info::skillinf_t record = info::find_skillinf(id);
        if (!record) continue;
        // For a unit with the enemy byte set, only records of relation 2 or 3 count, as 0x20 is
        // the upper bit of the relation. This comes before the special group, so a skipped skill
        // cannot trigger it.
        if (unit.enemy_byte() != 0 && !(rec_u8(record, 84) & 0x20)) continue;
        const uint32_t reach = rec_u32(record, 12);
        // Returns at once, whatever the other skills reach, and without the bonus added at the
        // end.
        if (reach == 0x220000f0u || (reach >= 0x220000f5u && reach <= 0x220000fau) || reach == 0x220000fcu ||
            reach == 0x220000fdu)
            return special;
        if (reach == 0x22ffffffu) continue;
        // Noted first and measured later, so no offsets are looked up when a later skill turns out
        // to be special.
        noted.emplace_back(static_cast<int32_t>(reach), straight_reach_only(unit, record));
    }
    const int32_t volume = unit::info_size(unit.info());
    for (const auto& [reach, index] : noted)
        for (const cell_t& c : rangeinf_t::all_direction_offsets(rangeinf_t::find({reach, {}, false}, volume), index)) {
            // The larger of the two axis distances counts: an offset of (-2, 4) is 4 away and
            // lifts a radius of 3 to 4. The configured radius is the lower limit, and 64 bits keep
            // abs from overflowing.
            const int64_t far = std::max(std::abs(int64_t{c.x}), std::abs(int64_t{c.y}));
            radius = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(radius, far), INT32_MAX));
        }
    // Added once, after the maximum: a radius of 4 becomes 6 with the default bonus of 2.
    if (unit::has_reach_bonus_flag(unit.info()))
        radius = static_cast<int32_t>(std::clamp<int64_t>(int64_t{radius} + btConfig::get_int(178, 2), INT32_MIN, INT32_MAX));
    return radius;
}

// ---- Walks and helpers -----------------------------------------------------------------

void for_each_live_unit(const unit_map_t& units,
                        const std::function<void(const std::shared_ptr<unit::unit_t>&)>& visitor) {
    // A visitor may change the map: walk a copy of the live entries.
    std::vector<std::shared_ptr<unit::unit_t>> live;
    live.reserve(units.size());
    for (const auto& [id, u] : units)
        if (u) live.push_back(u);
    // The copy shares ownership, so a unit the visitor removes from the map stays alive and is
    // still visited; one it adds is not.
    for (const auto& u : live) visitor(u);
}

// One first corner per unit in the map's order, so large units give a single cell and equal
// corners are repeated.
cells_t unit_anchor_cells(const unit_map_t& units) {
    cells_t out;
    for_each_live_unit(units, [&out](const std::shared_ptr<unit::unit_t>& u) {
        out.push_back({u->cell_area().x0, u->cell_area().z0});
    });
    return out;
}

// Answers cell numbers, x + y * width, each once even where units overlap. Without a floor there
// is no width to number by, so the set is empty.
std::set<int32_t> unit_cells(const unit_map_t& units, const stratum::implement_t* floor, bool all_units) {
    std::set<int32_t> out;
    if (!floor) return out;
    const uint32_t w = floor->width(), h = floor->height();
    for_each_live_unit(units, [&](const std::shared_ptr<unit::unit_t>& u) {
        if (!all_units && !unit_blocks(*u)) return;
        const unit::rect_t& a = u->cell_area();
        // Parts of an area outside the floor are left out; the unsigned casts refuse negative
        // coordinates too, which would otherwise give the number of a wrong cell.
        for (int32_t y = a.z0; y < a.z1; ++y)
            for (int32_t x = a.x0; x < a.x1; ++x)
                if (static_cast<uint32_t>(x) < w && static_cast<uint32_t>(y) < h)
                    out.insert(static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(y) * w));
    });
    return out;
}

// The row by row order is the (y, x) order the searches need. An empty or reversed rectangle gives
// no cells.
cells_t rect_cells(const unit::rect_t& rect) {
    cells_t out;
    for (int32_t y = rect.z0; y < rect.z1; ++y)
        for (int32_t x = rect.x0; x < rect.x1; ++x) out.push_back({x, y});
    return out;
}

// The list must already be in (y, x) order; it is not checked.
bool point_in_sorted_cells(cell_t point, const cells_t& cells) {
    return std::binary_search(cells.begin(), cells.end(), point, yx_less);
}

void sort_units_by_distance(std::vector<std::shared_ptr<unit::unit_t>>& units, size_t middle, horizontal_t<float> point) {
    auto d2 = [point](const std::shared_ptr<unit::unit_t>& u) {
        // Null entries count as infinitely far and end up last.
        if (!u) return INFINITY;
        const horizontal_t<float> c = centre(u->cell_area());
        const float dx = c.x - point.x, dy = c.y - point.y;
        return dx * dx + dy * dy;
    };
    // Apart from 0, which leaves the list untouched, the value of `middle` makes no difference:
    // the whole list is sorted.
    if (middle == 0) return;
    // The whole list, stably: the nearest of equals is the earliest.
    std::stable_sort(units.begin(), units.end(), [&](const auto& a, const auto& b) { return d2(a) < d2(b); });
}

// Goes by bit 0x01 of the side byte alone. Null entries are kept and counted in the answer.
size_t remove_player_units(std::vector<std::shared_ptr<unit::unit_t>>& units) {
    std::erase_if(units, [](const std::shared_ptr<unit::unit_t>& u) { return u && (u->side_byte() & 0x01); });
    return units.size();
}

// Moves the points lying in the unit's facing, as seen from `origin`, to the front and answers how
// many there are. Both groups keep their order, so an earlier sort by preference survives.
size_t directions_to(cells_t& points, horizontal_t<float> origin, const unit::unit_t& unit) {
    const auto facing = [&](const cell_t& p) {
        // A coordinate of INT32_MIN marks a point without a direction; it goes to the rear group.
        if (p.x == INT32_MIN || p.y == INT32_MIN) return false;
        return direction_of(static_cast<float>(p.x) - origin.x, static_cast<float>(p.y) - origin.y) == unit.dir();
    };
    return static_cast<size_t>(std::stable_partition(points.begin(), points.end(), facing) - points.begin());
}

}  // namespace dunvel::battle::logic
