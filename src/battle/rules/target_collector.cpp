/*
 * Works out which cells a skill reaches and which units it hits there, starting from a skill
 * record, an acting unit and a direction. Collection runs in two phases: the reach phase fills the
 * cell list and may fix an aim, then the area phase turns those cells into entries pairing an
 * aimed rectangle or cell with units. The phases communicate through the cell list, the aim, its
 * exactness and three flag bytes in the result, so their order can't be swapped. The area key and
 * the random state travel together in an rng_holder_t, and the free functions at the end prepare
 * that holder and start a fresh collector for one run.
 */
#include "battle/rules/target_collector.h"
#include "battle/floor/reach_callbacks.h"
#include "battle/rules/reach_tests.h"

#include "battle/system/system_floor.h"
#include "battle/system/system_units.h"
#include "battle/floor/lower_index.h"
#include "battle/rules/cell_rules.h"
#include "battle/floor/player_unit.h"
#include "battle/rules/rule_helpers.h"
#include "battle/floor/rule_record.h"
#include "battle/floor/stratum_map.h"
#include "battle/floor/unit.h"
#include "battle/floor/unit_controllers.h"
#include "data/dungeon_body.h"
#include "data/item_list.h"
#include "engine/rules_random.h"
#include "data/run_records.h"
#include "data/unit_params.h"
#include "engine/xorshift.h"
#include "platform/d3dx9.h"

#include <algorithm>
#include <functional>
#include <cmath>
#include <limits>
#include <set>

namespace dunvel::battle::logic {

namespace {

// Several of these values serve two roles: reach_phase switches on them as reach ids, while
// area_phase compares them with the area key in rng_.key.
constexpr uint32_t kEveryCell = 0x220000F0u;
constexpr uint32_t kPerUnit = 0x220000F1u;
constexpr uint32_t kFocused = 0x220000F2u;
constexpr uint32_t kWithoutSelf = 0x220000F5u;
constexpr uint32_t kOneCell = 0x220000F6u;
constexpr uint32_t kOneEnemyCell = 0x220000F7u;
constexpr uint32_t kUnitAnchors = 0x220000F8u;
constexpr uint32_t kAroundUnits = 0x220000F9u;
constexpr uint32_t kPlayerAndUnits = 0x220000FAu;
constexpr uint32_t kMarkedCells = 0x220000FBu;
constexpr uint32_t kLivingUnits = 0x220000FCu;
constexpr uint32_t kObjects = 0x220000FDu;
constexpr uint32_t kPlainAttack = 0x22FFFFFFu;

// Stands for a position that lies nowhere. has_coordinates rejects a cell if either coordinate is
// INT32_MIN, so such cells get no distance and can't be picked as nearest or farthest.
constexpr cell_t kNoCell{INT32_MIN, INT32_MIN};

// Offsets handed to the rec_ readers for the skill record; they have to match the record's layout.
constexpr size_t kSkillId = 0, kReachId = 12, kSideFlags = 72, kObjectFlags = 78, kReachMode = 80, kTargetByte = 84;
// Passive record words.
constexpr size_t kP10 = 16, kP14 = 20, kP18 = 24, kP1C = 28;

bool has_coordinates(const cell_t& c) { return c.x != INT32_MIN && c.y != INT32_MIN; }

unit::rect_t one_cell(const cell_t& c) { return {c.x, c.y, unit::cell_end(c.x, 1), unit::cell_end(c.y, 1)}; }

// The far edges are outside: with x0 = 2 and x1 = 4, columns 2 and 3 are held and 4 is not. A
// cell's y is compared with the rectangle's z.
bool rect_holds(const unit::rect_t& r, const cell_t& c) { return r.x0 <= c.x && c.x < r.x1 && r.z0 <= c.y && c.y < r.z1; }

horizontal_t<float> centre_of(const unit::rect_t& r) { return h_rect_center(h_rect_t<int>{r.x0, r.z0, r.x1, r.z1}); }

// Squared distance from a point; NaN for the no-cell point.
float distance2(const cell_t& c, horizontal_t<float> from) {
    // NaN makes every ordered comparison false, so callers test for it explicitly before ranking
    // cells.
    if (!has_coordinates(c)) return std::numeric_limits<float>::quiet_NaN();
    const float dx = static_cast<float>(c.x) - from.x, dy = static_cast<float>(c.y) - from.y;
    return dx * dx + dy * dy;
}

// Index of the nearest (or farthest) cell, the first among equals; npos when none has a distance.
size_t extreme_cell(const cells_t& cells, horizontal_t<float> from, bool farthest) {
    // The list size doubles as "nothing found yet" and is what comes back in that case, so callers
    // check the index against cells.size() before using it.
    size_t best = cells.size();
    float best_d = 0.0f;
    for (size_t i = 0; i < cells.size(); ++i) {
        const float d = distance2(cells[i], from);
        if (std::isnan(d)) continue;
        if (best == cells.size() || (farthest ? d > best_d : d < best_d)) {
            best = i;
            best_d = d;
        }
    }
    return best;
}

// Draws evenly from 0 to n - 1 by rejecting the values that would favour small remainders. For n =
// 6, 0xFFFFFFFF % 6 is 3, so the limit is 4294967292 and the top four values are drawn again. For
// n of 0 or 1 the generator isn't advanced.
uint32_t below64(Xorshift::xorshift_t<64>& g, uint32_t n) {
    if (n <= 1) return 0;
    const uint32_t limit = 0xFFFFFFFFu - 0xFFFFFFFFu % n;
    for (;;) {
        const uint32_t r = g.next();
        // When n divides 2^32 evenly nothing needs rejecting, which the second test detects: for n
        // = 4 the remainder is 3, equal to n - 1, so any draw is accepted.
        if (r < limit || 0xFFFFFFFFu % n == n - 1) return r % n;
    }
}

int32_t p_word(const info::passiveinf_t& row, size_t offset) { return rec_i32(row, offset); }

// Working state for a single collection. The record and the actor are held by reference and must
// outlive the run, and run moves the result out, so a collector can't be reused.
class collector_t {
public:
    // floor_ is derived from system_, which relies on system_ being declared first. Without a
    // system or a floor map it stays null, and the steps below test for that. The aim starts as
    // the actor's own area, the fallback when no better aim is found.
    collector_t(const info::skillinf_t& record, bool line_check, const unit::unit_t& actor, int32_t direction,
                bool forced, bool passive132, bool from_command, rng_holder_t rng)
        : record_(record), line_check_(line_check), actor_(actor), direction_(direction), forced_(forced),
          passive132_(passive132), from_command_(from_command), rng_(rng), system_(actor.system()),
          floor_(system_ && floor_map_of(*system_) ? floor_map_of(*system_)->map.get() : nullptr),
          aim_(actor.cell_area()), c_(centre_of(actor.cell_area())) {}

    // The points are copied after the area phase because that phase can still narrow or replace
    // cells_, for instance down to one drawn cell.
    targets_t run(const reach_request_t& request) {
        make_request(request);
        confused_ = passive132_ && forced_ && actor_.has_passive(info::passive{26});
        reach_phase();
        area_phase();
        out_.points = cells_;
        return std::move(out_);
    }

private:
    uint32_t skill_id() const { return rec_u32(record_, kSkillId); }
    // Bits 4 and 5 of the target byte, giving 0 to 3: a byte of 0x25 yields 2.
    int32_t relation() const { return (rec_u8(record_, kTargetByte) >> 4) & 3; }
    uint32_t reach_id() const { return static_cast<uint32_t>(request_.id); }

    // ---- Step 1: the request -------------------------------------------------------------
    void make_request(const reach_request_t& given) {
        // An id of 0 means the caller chose no reach, so it is taken from the record; any other
        // request is used unchanged.
        if (given.id != 0) {
            request_ = given;
            return;
        }
        // A plain attack gets its whole request from the actor, bypassing the passives 106 and 86
        // consulted below.
        if (rec_u32(record_, kReachId) == kPlainAttack) {
            request_ = attack_request(actor_);
            return;
        }
        // Id and flag are set before the passive 106 visit because the matcher is handed both.
        request_.id = rec_i32(record_, kReachId);
        request_.flag = false;
        (void)actor_.visit_passives(info::passive{106},
                                    passive_id_match_b{static_cast<int32_t>(skill_id()), request_.id, request_.flag});
        request_.bonus = actor_.passives_of_kind(info::passive{86});
    }

    // ---- Step 3: the reach cells -----------------------------------------------------------
    void reach_phase() {
        switch (reach_id()) {
        case kEveryCell:
        case kWithoutSelf:
            every_walkable_cell(reach_id() == kWithoutSelf);
            fixed() = 1;
            return;
        case kMarkedCells:
            marked_cells();
            fixed() = 1;
            return;
        case kUnitAnchors:
        case kPlayerAndUnits:
            // Both reaches list the unit anchors; this one adds the current player's anchor as
            // well. Sorting afterwards makes the order in which they were gathered irrelevant.
            if (reach_id() == kPlayerAndUnits && system_)
                if (const auto player = party_of(*system_).current_player_unit())
                    cells_.push_back({player->cell_area().x0, player->cell_area().z0});
            if (system_)
                for (const cell_t& c : unit_anchor_cells(units_of(*system_))) cells_.push_back(c);
            sort_cells(cells_);
            fixed() = 1;
            return;
        case kLivingUnits:
            // A unit covering several cells contributes just its x0, z0 corner.
            if (system_)
                for (const auto& u : reachable_units(units_of(*system_))) cells_.push_back({u->cell_area().x0, u->cell_area().z0});
            sort_cells(cells_);
            fixed() = 1;
            return;
        case kObjects:
            object_cell();
            return;
        default: shape_cells(); return;
        }
    }

    void every_walkable_cell(bool without_self) {
        if (!floor_) return;
        const unit::rect_t own = actor_.cell_area();
        // Scanning row by row yields the (y, x) order that later searches need, without a sort.
        for (uint32_t y = 0; y < floor_->height(); ++y)
            for (uint32_t x = 0; x < floor_->width(); ++x) {
                // Cells are numbered along rows: on a floor 10 wide, cell (3, 2) has number 23.
                if (!floor_->cell(static_cast<stratum::grid_no>(x + y * floor_->width())).walkable) continue;
                const cell_t c{static_cast<int32_t>(x), static_cast<int32_t>(y)};
                // The actor's whole area is left out, not merely its anchor cell.
                if (without_self && rect_holds(own, c)) continue;
                cells_.push_back(c);
            }
    }

    void marked_cells() {
        data::dungeon_body_t* body = data::dungeon_data().parsed();
        if (!body) return;
        const uint64_t w = floor_ ? floor_->width() : 0, h = floor_ ? floor_->height() : 0;
        for (const int32_t g : body->marked_cells) {
            // Negative numbers lie nowhere, like numbers past the floor.
            const uint64_t n = static_cast<uint32_t>(g);
            // Reverses the row numbering: with width 10, number 23 becomes (3, 2). A missing floor
            // gives w = 0, which the first test catches before the division. Numbers off the floor
            // remain in the list as kNoCell.
            cells_.push_back(w != 0 && n < w * h ? cell_t{static_cast<int32_t>(n % w), static_cast<int32_t>(n / w)}
                                                 : kNoCell);
        }
        sort_cells(cells_);
    }

    // Reduces all matching objects to one cell: the one containing the centre of a sphere around
    // their midpoints. Objects at (2, 4) and (6, 4) give points (2.5, 4.5) and (6.5, 4.5), so the
    // centre falls in cell (4, 4).
    void object_cell() {
        std::vector<D3DXVECTOR3> points;
        const auto add_points = [&](const info::passiveinf_t& row, uint32_t key) {
            // A row counts if its first word equals the key and its third is 1; the second word
            // then names the object's info id.
            if (static_cast<uint32_t>(p_word(row, kP10)) != key || p_word(row, kP18) != 1 || !system_) return;
            lowers_of(*system_).refresh();
            for (const lower_index_t::entry_t& e : lowers_of(*system_).entries())
                if (e.object && e.object->info_id() == p_word(row, kP14))
                    points.emplace_back(static_cast<float>(e.object->x) + 0.5f, 0.0f,
                                        static_cast<float>(e.object->z) + 0.5f);
        };
        // With this bit the rows come from the skill's own id and are matched against key 0.
        // Otherwise they come from the actor's passive 164, with the key supplied by the visitor.
        if (rec_u8(record_, kObjectFlags) & 0x08) {
            for (const info::passiveinf_t row : info::passiveinf_equal_range(static_cast<int32_t>(skill_id())))
                add_points(row, 0);
        } else {
            const passive_note_fn note = [&](const info::passiveinf_t& row, int32_t key) {
                add_points(row, static_cast<uint32_t>(key));
            };
            (void)actor_.visit_passives(info::passive{164}, target_passive_note{note, static_cast<int32_t>(skill_id())});
        }
        D3DXVECTOR3 centre;
        FLOAT radius = 0.0f;
        // Without a centre the reach stays empty, fixed() stays unset and the aim remains on the
        // actor.
        if (points.empty() || D3DXComputeBoundingSphere(points.data(), static_cast<DWORD>(points.size()),
                                                        sizeof(D3DXVECTOR3), &centre, &radius) != S_OK)
            return;
        const double x = std::trunc(centre.x), z = std::trunc(centre.z);
        // Converting an out-of-range float to an integer is undefined. Writing the test as a
        // negated range also rejects NaN.
        if (!(x >= INT32_MIN && x <= INT32_MAX && z >= INT32_MIN && z <= INT32_MAX)) return;
        const cell_t c{static_cast<int32_t>(x), static_cast<int32_t>(z)};
        cells_.push_back(c);
        aim_ = one_cell(c);
        fixed() = 1;
    }

    void shape_cells() {
        // The lookup takes the actor's width along x as well as the request. No entry means an
        // empty reach.
        rangeinf_t* entry = rangeinf_t::find(request_, actor_.cell_area().x1 - actor_.cell_area().x0);
        if (!entry) return;
        if (entry->shape && !entry->shape->group) fixed() = 1;
        const int32_t index = request_.flag ? 0 : straight_reach_only(actor_, record_);
        const cells_t offsets = rangeinf_t::sorted_offsets(entry, index, direction_);
        cells_ = place_reach_cells(offsets, entry, floor_, &actor_, actor_.cell_area(), is_holding(actor_), from_command_);
        // The flags are tried in this order and one aim is applied: an entry carrying both 0x4000
        // and 0x2000 runs the line instead of aiming at the farthest cell.
        if (entry->flags & 0x100)
            aim_at_unit(*entry);
        else if ((entry->flags & 0x4000) && !cells_.empty())
            run_the_line();
        else if ((entry->flags & 0x2000) && !cells_.empty()) {
            if (const size_t i = extreme_cell(cells_, c_, true); i < cells_.size()) aim_ = one_cell(cells_[i]);
            // From here on the area is placed round the aim alone, not tried on each reach cell.
            exact_ = true;
        }
    }

    // Aims at the nearest unit in reach, or at the farthest reach cell when there is none. The
    // unit-aim flag is set even for an empty reach, and it later rules out confused_entries and
    // turns pick_focus_rect to the farthest cell.
    void aim_at_unit(const rangeinf_t& entry) {
        unit_aim() = 1;
        if (cells_.empty()) return;
        exact_ = forced_;
        std::vector<std::shared_ptr<unit::unit_t>> units = units_in_cells(cells_, (entry.flags & 0x2) != 0);
        if (units.empty()) {
            if (const size_t i = extreme_cell(cells_, c_, true); i < cells_.size()) aim_ = one_cell(cells_[i]);
            return;
        }
        sort_units_by_distance(units, 1, c_);
        const std::shared_ptr<unit::unit_t> nearest = units.front();
        aim_ = nearest->cell_area();
        // Flag 0x2 can widen the search beyond the skill's own relation. If the nearest unit then
        // fails the test under that relation, the aim stays on its whole area instead of being cut
        // to one cell.
        if ((entry.flags & 0x2) && !passive132_ && !meddling_in_reach(actor_, *nearest, relation(), line_check_, cells_)) {
            exact_ = true;
            return;
        }
        const bool focused = rng_.key == kFocused;
        // A one-cell-wide actor looks along its direction, its own cell included, for 20
        // positions. From (5, 5) stepping (1, 0) towards an area with x 8 to 10 and z 4 to 6, the
        // first position inside is (8, 5). The 64-bit coordinates let the steps pass the int32
        // limits without overflow.
        if (actor_.cell_area().x1 - actor_.cell_area().x0 == 1) {
            const horizontal_t<int> step = stratum::dir_offset(direction_);
            int64_t x = actor_.cell_area().x0, y = actor_.cell_area().z0;
            for (int i = 0; i < 20; ++i, x += step.x, y += step.y) {
                if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) break;
                const cell_t p{static_cast<int32_t>(x), static_cast<int32_t>(y)};
                if (rect_holds(aim_, p)) {
                    aim_ = one_cell(p);
                    // A focused area makes the aim exact even when the call isn't forced.
                    exact_ = exact_ || focused;
                    return;
                }
            }
        }
        // Reached by wider actors, or when the straight walk misses the target: the cell of its
        // area nearest the actor's centre is taken, the first in row order on a tie.
        const unit::rect_t area = aim_;
        bool found = false;
        cell_t best_cell{};
        float best_d = 0.0f;
        for (int64_t y = area.z0; y < area.z1; ++y)
            for (int64_t x = area.x0; x < area.x1; ++x) {
                const cell_t p{static_cast<int32_t>(x), static_cast<int32_t>(y)};
                const float d = distance2(p, c_);
                if (!found || d < best_d) {
                    found = true;
                    best_cell = p;
                    best_d = d;
                }
            }
        if (found) aim_ = one_cell(best_cell);
        exact_ = exact_ || focused;
    }

    // Follows the reach outwards from the actor to the last cell before an obstacle and leaves
    // just that cell in the list.
    void run_the_line() {
        line_aim() = 1;
        std::stable_sort(cells_.begin(), cells_.end(), [&](const cell_t& a, const cell_t& b) {
            const float da = distance2(a, c_), db = distance2(b, c_);
            // Puts cells without a distance last. Comparing NaN with < alone would break the
            // strict ordering that the sort requires.
            if (std::isnan(db)) return !std::isnan(da);
            return da < db;
        });
        const auto open = [&](const cell_t& p) { return walkable(p); };
        // Cuts the list at the first blocked cell, including everything behind it. If the third of
        // four cells is blocked, the second becomes the end; if the first is blocked, nothing
        // remains and the aim isn't marked exact.
        cells_.erase(std::find_if_not(cells_.begin(), cells_.end(), open), cells_.end());
        if (cells_.empty()) return;
        const cell_t last = cells_.back();
        cells_ = {last};
        aim_ = one_cell(last);
        exact_ = true;
    }

    bool walkable(const cell_t& p) const {
        // Negative coordinates are ruled out before the casts, which would turn them into large
        // unsigned numbers. Without a floor nothing is walkable.
        if (!floor_ || p.x < 0 || p.y < 0 || static_cast<uint32_t>(p.x) >= floor_->width() ||
            static_cast<uint32_t>(p.y) >= floor_->height())
            return false;
        return floor_->cell(static_cast<stratum::grid_no>(static_cast<uint32_t>(p.x) +
                                                          static_cast<uint32_t>(p.y) * floor_->width()))
                   .walkable != 0;
    }

    // ---- Steps 4 to 9: the area phase ------------------------------------------------------
    void area_phase() {
        int32_t area_key = 0;
        bool first_area = false;
        if (actor_.visit_passives(info::passive{104},
                                  passive_id_match{static_cast<int32_t>(skill_id()), area_key, first_area})) {
            // Passive 104 replaces the area key but not the random state, which stays as it was
            // prepared for the original key.
            rng_.key = static_cast<uint32_t>(area_key);
            area_index_ = first_area ? 1 : 0;
        }
        const uint32_t area = rng_.key;
        if (area == kEveryCell || area == kObjects) {
            whole_reach_entry(area == kObjects);
            return;
        }
        if (area == kAroundUnits) {
            around_units_entry();
            return;
        }
        if (area == kOneCell || area == kOneEnemyCell) {
            one_cell_entry(area == kOneEnemyCell);
            return;
        }
        // Must run before entries are built: normal_entries branches on whether extra_ is empty,
        // and the area cells include it.
        extra_offsets(area);
        if (confused_ && !unit_aim() && !line_aim())
            confused_entries(area);
        else
            normal_entries(area);
        // Gives a forced call at least one entry, without units. The branches that returned
        // earlier add their own entry even when nobody is hit.
        if (out_.reaches.empty() && forced_) out_.reaches.emplace_back(aim_, std::vector<std::shared_ptr<unit::unit_t>>{});
    }

    void whole_reach_entry(bool objects) {
        // For a command with the line check on, cells survive only if they also pass the test
        // against the actor's plain attack reach.
        if (from_command_ && line_check_) {
            cells_t plain = attack_reach_cells_dir(actor_, direction_);
            sort_cells(plain);
            std::erase_if(cells_,
                          [&](const cell_t& k) { return !area_in_sorted_reach(actor_, one_cell(k), line_check_, plain); });
        }
        if (objects) {
            // Each matching row filters what the previous one left, so rows for info ids 7 and 9
            // together keep just the cells holding both objects. If no row matches, the cells stay
            // as they were.
            const auto keep = [&](const info::passiveinf_t& row, uint32_t key) {
                if (static_cast<uint32_t>(p_word(row, kP10)) != key || p_word(row, kP18) != 1 || !system_) return;
                const int32_t info_id = p_word(row, kP14);
                std::erase_if(cells_, [&](const cell_t& k) {
                    // Dropped here so that a position lying nowhere isn't turned into an index
                    // key.
                    if (!has_coordinates(k)) return true;
                    for (const lower_index_t::entry_t& e :
                         lowers_of(*system_).equal_range(lower_index_t::key_of(k.x, k.y)))
                        if (e.object && e.object->info_id() == info_id) return false;
                    return true;
                });
            };
            // Same choice of source as in object_cell, but governed by bit 0x04 and passive 163.
            if (rec_u8(record_, kObjectFlags) & 0x04) {
                for (const info::passiveinf_t row : info::passiveinf_equal_range(static_cast<int32_t>(skill_id())))
                    keep(row, 0);
            } else {
                const passive_note_fn apply = [&](const info::passiveinf_t& row, int32_t key) {
                    keep(row, static_cast<uint32_t>(key));
                };
                (void)actor_.visit_passives(info::passive{163},
                                            target_passive_apply{apply, static_cast<int32_t>(skill_id())});
            }
        }
        add_entry(aim_, cells_, units_in_cells(cells_, false));
    }

    void around_units_entry() {
        std::set<std::pair<int32_t, int32_t>> anchors;
        if (system_)
            for (const cell_t& a : unit_anchor_cells(units_of(*system_))) anchors.insert({a.x, a.y});
        // Keeps the reach cells that are some unit's anchor; a large unit's other cells don't
        // count.
        std::erase_if(cells_, [&](const cell_t& k) { return !anchors.count({k.x, k.y}); });
        // Each remaining anchor grows into a 3 by 3 block: (4, 4) covers x 3 to 5 and y 3 to 5.
        // Counting in 64 bits keeps the one-cell margin from overflowing at the int32 limits.
        cells_t blocks;
        for (const cell_t& k : cells_)
            for (int64_t y = int64_t{k.y} - 1; y <= int64_t{k.y} + 1; ++y)
                for (int64_t x = int64_t{k.x} - 1; x <= int64_t{k.x} + 1; ++x)
                    if (x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN && y <= INT32_MAX)
                        blocks.push_back({static_cast<int32_t>(x), static_cast<int32_t>(y)});
        sort_cells(blocks);
        cells_ = std::move(blocks);
        std::vector<std::shared_ptr<unit::unit_t>> units = units_in_cells(cells_, true);
        // remove_player_units returns how many units to keep, and the resize cuts off the rest.
        if (rec_u8(record_, kSideFlags) & 0x02) units.resize(remove_player_units(units));
        add_entry(aim_, cells_, std::move(units));
    }

    void one_cell_entry(bool prefer_enemies) {
        // The binary search in gather needs this order.
        sort_cells(cells_);
        if (prefer_enemies && cells_.size() >= 2) {
            const std::vector<std::shared_ptr<unit::unit_t>> units = units_in_cells(cells_, false);
            // Collects the reach cells that lie under units. The first pass skips units with bit
            // 0x02 in flags_c; they are considered only if that leaves no cell. If both passes
            // come up empty, the full reach stays in play.
            const auto gather = [&](bool only_counted) {
                cells_t q;
                for (const auto& u : units) {
                    if (only_counted && (u->info().flags_c() & 0x02)) continue;
                    const unit::rect_t& r = u->cell_area();
                    for (int64_t y = r.z0; y < r.z1; ++y)
                        for (int64_t x = r.x0; x < r.x1; ++x) {
                            const cell_t p{static_cast<int32_t>(x), static_cast<int32_t>(y)};
                            if (std::binary_search(cells_.begin(), cells_.end(), p, yx_less)) q.push_back(p);
                        }
                }
                return q;
            };
            cells_t q = gather(true);
            if (q.empty()) q = gather(false);
            if (!q.empty()) {
                sort_cells(q);
                cells_ = std::move(q);
            }
        }
        if (cells_.size() >= 2) {
            // The generator is local and seeded from the holder's state, so the same state and the
            // same cells give the same choice.
            Xorshift::xorshift_t<64> g(rng_.state);
            g.discard(4);
            const uint32_t r = below64(g, static_cast<uint32_t>(std::min<size_t>(cells_.size(), UINT32_MAX)));
            cells_ = {cells_[r]};
        }
        if (!cells_.empty()) aim_ = one_cell(cells_.front());
        add_entry(aim_, cells_, units_in_cells(cells_, false));
    }

    // Rows first, then columns: (9, 1) comes before (0, 2). It must agree with the order
    // sort_cells produces, since sorted lists are searched with it.
    static bool yx_less(const cell_t& a, const cell_t& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; }

    // Step 6: the passive-59 offsets round the actor's anchor.
    void extra_offsets(uint32_t area) {
        if (!(actor_.side_byte() & 0x01)) return;
        if (!((rec_u8(record_, kTargetByte) & 0x80) || (rec_u8(record_, kReachMode) & 0x40))) return;
        if (area == kFocused || !actor_.has_passive(info::passive{59})) return;
        const info::unitinf_t own = actor_.origin_info();
        const std::array<int32_t, 3> equipped = data::equipped_ids(data::items().value, own ? own.id() : 0);
        const std::function<bool(const info::passiveinf_t&)> check = [&](const info::passiveinf_t& row) {
            // The row applies only if its three words match the equipped ids; a row whose shape
            // has no offsets is passed over too, so extra_ is replaced by non-empty lists alone.
            if (!data::flags_match(equipped, {p_word(row, kP10), p_word(row, kP14), p_word(row, kP18)})) return false;
            cells_t offsets = shape_offsets_for_id(p_word(row, kP1C), 0, direction_);
            if (offsets.empty()) return false;
            extra_ = std::move(offsets);
            return true;
        };
        (void)actor_.visit_passives(info::passive{59}, passive_check_b{check});
    }

    // Key 0 borrows the kPerUnit shape. normal_entries gets here with 0 when extra_ holds offsets
    // and a cell area is therefore needed.
    int32_t area_shape(uint32_t area) const { return static_cast<int32_t>(area == 0 ? kPerUnit : area); }

    // Step 7.
    void confused_entries(uint32_t area) {
        cells_t k = cells_;
        const uint32_t r = reach_id();
        // For the other reaches the choice is narrowed to the first n cells reported by
        // directions_to; a result of 0 keeps them all.
        if (r != kEveryCell && r != kWithoutSelf && r != kUnitAnchors && r != kAroundUnits && r != kPlayerAndUnits &&
            r != kLivingUnits) {
            const size_t n = directions_to(cells_, c_, actor_);
            k = n == 0 ? cells_ : cells_t(cells_.begin(), cells_.begin() + static_cast<std::ptrdiff_t>(n));
        }
        if (area == 0 || area == kPerUnit || area == kFocused) {
            const std::vector<std::shared_ptr<unit::unit_t>> units = units_in_cells(cells_, false);
            // Entries are made per cell, not per unit: a unit covering two of these cells gets two
            // entries.
            for (const cell_t& p : k)
                for (const auto& u : units)
                    if (rect_holds(u->cell_area(), p)) {
                        out_.reaches.emplace_back(u->cell_area(), std::vector<std::shared_ptr<unit::unit_t>>{u});
                        break;
                    }
            return;
        }
        offsets_ = shape_offsets_for_id(area_shape(area), area_index_, direction_);
        if (offsets_.empty()) return;
        for (const cell_t& p : k) {
            cells_t a = area_cells(p);
            std::vector<std::shared_ptr<unit::unit_t>> units = units_in_cells(a, false);
            // Kept even when no unit is hit, unlike in add_cell_area_entry. The units are looked
            // up beforehand because the cells are moved away here.
            out_.reaches.emplace_back(p, std::move(a), std::move(units));
        }
    }

    // Step 8.
    void normal_entries(uint32_t area) {
        if (area == kFocused) {
            std::vector<std::shared_ptr<unit::unit_t>> units = units_in_cells(cells_, false);
            aim_ = pick_focus_rect();
            // The returned count cuts the list down to the units overlapping the chosen rectangle.
            units.resize(units_overlapping_rect(units, aim_));
            add_unit_entries(std::move(units));
            return;
        }
        // With neither a shape nor extra offsets to place, each unit in reach is its own target.
        if ((area == 0 || area == kPerUnit) && extra_.empty()) {
            add_unit_entries(units_in_cells(cells_, false));
            return;
        }
        offsets_ = shape_offsets_for_id(area_shape(area), area_index_, direction_);
        if (offsets_.empty()) {
            if (forced_) {
                const unit::rect_t r = pick_focus_rect();
                out_.reaches.emplace_back(r, std::vector<std::shared_ptr<unit::unit_t>>{});
            }
            return;
        }
        // An exact aim limits the attempts to the aimed rectangle; otherwise each reach cell is
        // tried as a centre.
        const cells_t aimed = exact_ ? rect_cells(aim_) : cells_;
        for (const cell_t& k : aimed) add_cell_area_entry(k);
        // A forced call that hit nobody still reports the cells it would cover: the chosen
        // rectangle, the shape round its corner and the extra offsets round the actor.
        if (out_.reaches.empty() && forced_) {
            const unit::rect_t r = pick_focus_rect();
            cells_t a = rect_cells(r);
            for (const cell_t& o : offsets_) a.push_back(moved(cell_t{r.x0, r.z0}, o));
            for (const cell_t& x : extra_) a.push_back(moved(anchor(), x));
            sort_cells(a);
            out_.reaches.emplace_back(r, a.data(), a.data() + a.size(), std::vector<std::shared_ptr<unit::unit_t>>{});
        }
    }

    // ---- The collector's steps -------------------------------------------------------------
    std::vector<std::shared_ptr<unit::unit_t>> units_in_cells(const cells_t& cells, bool all) const {
        std::vector<std::shared_ptr<unit::unit_t>> out;
        if (!system_) return out;
        int32_t t = relation();
        // Widens relations 1 and 2 to 3, while 0 keeps its own meaning.
        if ((all || passive132_) && t != 0) t = 3;
        // Tests the record's relation, not t, because t may just have been changed to 3.
        const bool skip_self = passive132_ && relation() == 2;
        // Most lists come sorted; only the others are copied to be sorted.
        cells_t copy;
        const cells_t* sorted = &cells;
        if (!std::is_sorted(cells.begin(), cells.end(), yx_less)) {
            copy = cells;
            sort_cells(copy);
            sorted = &copy;
        }
        if (sorted->empty()) return out;
        // The list's bounds: most units lie outside them.
        int32_t min_x = sorted->front().x, max_x = min_x;
        for (const cell_t& c : *sorted) {
            min_x = std::min(min_x, c.x);
            max_x = std::max(max_x, c.x);
        }
        // The list is sorted by y first, so its ends give the y bounds; x needed the scan above.
        const int32_t min_y = sorted->front().y, max_y = sorted->back().y;
        for (const auto& [id, u] : units_of(*system_)) {
            if (!u) continue;
            // A unit with no cell among the list is out whatever its side or
            // hit points: the cheap look at the cells comes first.
            const unit::rect_t& a = u->cell_area();
            // Far edges are exclusive: a unit with x1 = 4 covers columns up to 3 and is out when
            // min_x is 4.
            if (a.x0 > max_x || a.x1 <= min_x || a.z0 > max_y || a.z1 <= min_y) continue;
            if (!area_touches(a, *sorted)) continue;
            // A fraction isn't enough to count: a unit with 0.5 hit points is left out.
            if (u->hp() < 1.0) continue;
            if (skip_self && u.get() == &actor_) continue;
            if (!is_meddling_unit(actor_, *u, t) || !area_in_sorted_reach(actor_, u->cell_area(), line_check_, *sorted))
                continue;
            out.push_back(u);
        }
        return out;
    }

    // Whether some cell of the area is in the (y, x)-sorted list.
    static bool area_touches(const unit::rect_t& area, const cells_t& sorted) {
        if (sorted.empty()) return false;
        if (area.z1 <= sorted.front().y || area.z0 > sorted.back().y) return false;
        // Searches once per cell of the area, so a long list costs little. The list must be in
        // yx_less order.
        for (int32_t y = area.z0; y < area.z1; ++y)
            for (int32_t x = area.x0; x < area.x1; ++x)
                if (std::binary_search(sorted.begin(), sorted.end(), cell_t{x, y}, yx_less)) return true;
        return false;
    }

    // Picks where to aim: the exact aim if there is one, then a sole reach cell, then the nearest
    // cell, or the farthest for unit and line aims. If no cell has a distance, the current aim
    // stands.
    unit::rect_t pick_focus_rect() const {
        if (exact_) return aim_;
        if (cells_.size() == 1) return one_cell(cells_.front());
        const bool farthest = unit_aim() || line_aim();
        std::vector<size_t> ties;
        float best = 0.0f;
        for (size_t i = 0; i < cells_.size(); ++i) {
            const float d = distance2(cells_[i], c_);
            if (std::isnan(d)) continue;
            // A better distance restarts the tie list. Nearest among 4, 1, 1, 9 ends with indices
            // 1 and 2.
            if (ties.empty() || (farthest ? d > best : d < best)) {
                ties.assign(1, i);
                best = d;
            } else if (d == best) {
                ties.push_back(i);
            }
        }
        if (ties.empty()) return aim_;
        if (ties.size() == 1) return one_cell(cells_[ties.front()]);
        // A random number is drawn only for a real tie, so calls with a clear winner leave the
        // generator untouched.
        return one_cell(cells_[ties[xor128_rules().next() % ties.size()]]);
    }

    void add_unit_entries(std::vector<std::shared_ptr<unit::unit_t>> units) {
        if (units.empty()) {
            if (forced_) out_.reaches.emplace_back(pick_focus_rect(), std::vector<std::shared_ptr<unit::unit_t>>{});
            return;
        }
        // A held unit inside its holder's area shares the holder's entry.
        for (bool paired = true; paired;) {
            // Each pass removes at most one pair and then starts over, because erasing shifts the
            // indices; a pass without a pair ends the loop.
            paired = false;
            for (size_t hi = 0; hi < units.size() && !paired; ++hi) {
                const auto& h = units[hi];
                if (h->held_by().expired()) continue;
                const cell_t anchor_h{h->cell_area().x0, h->cell_area().z0};
                for (size_t gi = 0; gi < units.size(); ++gi) {
                    const auto& g = units[gi];
                    // The holder must have a hug of its own, not be held itself, and cover the
                    // held unit's anchor.
                    if (gi == hi || !g->own_hug() || !g->held_by().expired() || !rect_holds(g->cell_area(), anchor_h))
                        continue;
                    // Copied first because h and g refer to slots in units, which the erasures
                    // below overwrite.
                    std::shared_ptr<unit::unit_t> held = h, holder = g;
                    out_.reaches.emplace_back(holder->cell_area(), std::vector<std::shared_ptr<unit::unit_t>>{held, holder});
                    std::erase(units, held);
                    std::erase(units, holder);
                    paired = true;
                    break;
                }
            }
        }
        for (const auto& u : units) out_.reaches.emplace_back(u->cell_area(), std::vector<std::shared_ptr<unit::unit_t>>{u});
    }

    void add_cell_area_entry(const cell_t& k) {
        cells_t a = area_cells(k);
        std::vector<std::shared_ptr<unit::unit_t>> units = units_in_cells(a, false);
        if (units.empty()) return;
        const bool on_cell =
            std::any_of(units.begin(), units.end(), [&](const auto& u) { return rect_holds(u->cell_area(), k); });
        // An unforced call needs a unit on the centre cell itself, unless the reach is kPerUnit.
        // An area that merely catches a neighbour of an empty cell gives no entry.
        if (forced_ || reach_id() == kPerUnit || on_cell) out_.reaches.emplace_back(k, std::move(a), std::move(units));
    }

    // The area offsets round k, finished.
    cells_t area_cells(const cell_t& k) const {
        cells_t list;
        list.reserve(offsets_.size() + extra_.size() + 1);
        for (const cell_t& o : offsets_) list.push_back(moved(k, o));
        finish_area_cells(list);
        return list;
    }

    // Sorting comes last, after both additions, so that units_in_cells can search the list without
    // copying it.
    void finish_area_cells(cells_t& list) const {
        for (const cell_t& x : extra_) list.push_back(moved(anchor(), x));
        add_hug_partner_cell(list, actor_);
        sort_cells(list);
    }

    void add_entry(const unit::rect_t& rect, const cells_t& cells, std::vector<std::shared_ptr<unit::unit_t>> units) {
        out_.reaches.emplace_back(rect, cells.data(), cells.data() + cells.size(), std::move(units));
    }

    cell_t anchor() const { return {actor_.cell_area().x0, actor_.cell_area().z0}; }
    // Adds in unsigned arithmetic, where overflow wraps instead of being undefined; 5 and -2 still
    // give 3.
    static cell_t moved(const cell_t& p, const cell_t& o) {
        return {static_cast<int32_t>(static_cast<uint32_t>(p.x) + static_cast<uint32_t>(o.x)),
                static_cast<int32_t>(static_cast<uint32_t>(p.y) + static_cast<uint32_t>(o.y))};
    }

    // These three bytes are part of the returned result as well as working state: the reach phase
    // sets them and the area phase reads the two aim flags.
    uint8_t& unit_aim() { return out_.flags[0]; }
    uint8_t& line_aim() { return out_.flags[1]; }
    uint8_t& fixed() { return out_.flags[2]; }
    bool unit_aim() const { return out_.flags[0] != 0; }
    bool line_aim() const { return out_.flags[1] != 0; }

    const info::skillinf_t& record_;
    bool line_check_;
    const unit::unit_t& actor_;
    int32_t direction_;
    bool forced_, passive132_, from_command_;
    rng_holder_t rng_;
    system_t* system_;
    const stratum::implement_t* floor_;

    reach_request_t request_;
    // Holds the reach cells at first; some area branches replace them, and what is left is
    // returned as the points.
    cells_t cells_;
    unit::rect_t aim_;
    horizontal_t<float> c_;
    // Set when aim_ is final, so that the area phase uses it instead of choosing among the reach
    // cells.
    bool exact_ = false;
    bool confused_ = false;
    int32_t area_index_ = 0;
    cells_t extra_;
    cells_t offsets_;
    targets_t out_;
};

}  // namespace

// The one-cell keys take their state from the unit's own generator, so building a holder for them
// advances it. Copying the finished holder doesn't.
rng_holder_t::rng_holder_t(uint32_t area_id, unit::unit_t& unit) : key(area_id) {
    if (area_id == 0) {
        state = 0;
    } else if (area_id == kOneCell || area_id == kOneEnemyCell) {
        log_t& controller = unit.log();
        // Created on first use and kept with the unit, so later holders continue the same sequence
        // instead of restarting from the seeds.
        if (!controller.own_rng) {
            auto made = std::make_shared<Xorshift::xorshift_t<64>>(unit.seeds());
            made->discard(4);
            controller.own_rng = std::move(made);
        }
        state = uniform_uint(*controller.own_rng, 0, UINT64_MAX);
    } else {
        state = kFixedCollectorState;
    }
}

// Leaves the area key to the caller, who has to set it before collecting.
rng_holder_t::rng_holder_t(bool flag) : state(flag ? kFixedCollectorState : 0) {}

targets_t collect_targets(const info::skillinf_t& record, const reach_request_t& request, bool line_check,
                          const unit::unit_t& actor, int32_t direction, bool forced, bool passive132,
                          bool from_command, rng_holder_t rng) {
    collector_t collector(record, line_check, actor, direction, forced, passive132, from_command, rng);
    return collector.run(request);
}

targets_t collect_skill_targets(const info::skillinf_t& record, const rng_holder_t& rng, const unit::unit_t& actor,
                                int32_t direction, bool forced, bool passive132) {
    // Bit 0x40 of the target byte turns on the line check. The from_command argument is false, so
    // whole_reach_entry skips its plain attack filter.
    return collect_targets(record, {}, (rec_u8(record, kTargetByte) & 0x40) != 0, actor, direction, forced, passive132,
                           false, rng);
}

targets_t collect_command_targets(const info::skillinf_t& record, const unit::unit_t& unit, int32_t direction) {
    uint32_t area = rec_u32(record, 16);
    // Areas that would draw a single cell or look for objects are widened to the whole reach, so a
    // command lists all candidates rather than one random choice. Passive 104 can still substitute
    // another key later.
    if (area == kOneCell || area == kOneEnemyCell || area == kObjects) area = kEveryCell;
    // Built from a flag rather than the unit, so collecting for a command doesn't advance the
    // unit's generator.
    rng_holder_t rng(area != 0);
    rng.key = area;
    return collect_targets(record, {}, (rec_u8(record, kTargetByte) & 0x40) != 0, unit, direction, true, false, true,
                           rng);
}

}  // namespace dunvel::battle::logic
