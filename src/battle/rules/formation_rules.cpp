/*
 * Plans new cells for the valets by trying them out on the real units, then undoes the trial and
 * hands over just the plan. reposition_valets takes a snapshot of each living valet, lifts those
 * that may move off the grid, and settles them one after another, so that each settled valet
 * blocks its cells for the next. The results are copied into the placement map before the old
 * areas and facings are put back. before_compute must therefore run ahead of apply, which looks
 * its target up in that map, while after_compute stamps the turn and the dungeon body.
 */
#include "battle/rules/formation_rules.h"

#include "battle/floor/unit_controllers.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_turn.h"
#include "battle/system/system_units.h"
#include "battle/floor/npc_unit.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/stratum_map.h"
#include "battle/floor/unit.h"
#include "battle/floor/unit_hug.h"
#include "battle/orders/act_records.h"
#include "battle/rules/cell_rules.h"
#include "battle/rules/rule_helpers.h"
#include "battle/floor/rule_record.h"
#include "battle/floor/rule_utils.h"
#include "battle/rules/reach_tests.h"
#include "data/dungeon_body.h"
#include "data/run_records.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace dunvel::battle::logic {

namespace formation_rules_detail {

constexpr int32_t kRememberedSetUp = 0x220000FB;
// The index is a direction, with the even ones straight and the odd ones diagonal. Adding 4 modulo
// 8 gives the opposite step: 1 is {1, -1} and 5 is {-1, 1}.
constexpr std::array<cell_t, 8> kOffsets{cell_t{0, -1}, cell_t{1, -1}, cell_t{1, 0},  cell_t{1, 1},
                                         cell_t{0, 1},  cell_t{-1, 1}, cell_t{-1, 0}, cell_t{-1, -1}};
// An empty rectangle: with x0 equal to x1 the half-open test in holds_unit matches no cell, so a
// lifted unit blocks nothing.
const unit::rect_t kLifted{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};

// The remainder keeps the sign of v, hence the second step: -3 % 8 is -3, plus 8 is 5. The result
// is in 0 to 7 for negative input too.
int32_t mod8(int32_t v) { return ((v % 8) + 8) % 8; }
cell_t offset_of(int32_t d) { return d >= 0 && d < 8 ? kOffsets[static_cast<size_t>(d)] : cell_t{0, 0}; }
// The corner with the lowest x and z. For a unit wider than one cell it is the same anchor that
// free_for tests from and settle places from; the y of a cell_t holds z.
cell_t first_cell_of(const unit::unit_t& unit) { return {unit.cell_area().x0, unit.cell_area().z0}; }

// Holds what is needed to undo the trial (facing, cell, area) beside its progress. flagged means
// lifted and still waiting for a place, placed means settle has given it one. A grabbed valet is
// never flagged, so it keeps its area throughout.
struct formation_valet_t {
    std::shared_ptr<unit::unit_t> unit;
    int32_t facing = 0;
    cell_t cell{};
    unit::rect_t area{};
    bool grabbed = false;
    bool flagged = false;
    bool placed = false;
    cell_t formation{};  // its formation cell while it takes part
};

// The floor's test of one place for a unit: every cell of its area in the
// grid, walkable and free of units.
class formation_floor_t {
public:
    explicit formation_floor_t(system_t& system)
        : system_(system), floor_(floor_map_of(system) ? floor_map_of(system)->map.get() : nullptr) {}

    [[nodiscard]] bool in_grid(cell_t c) const {
        return floor_ && c.x >= 0 && c.y >= 0 && c.x < static_cast<int64_t>(floor_->width()) &&
               c.y < static_cast<int64_t>(floor_->height());
    }
    [[nodiscard]] bool walkable(cell_t c) const {
        // in_grid has to come first, since it also guards the null floor. Cells are numbered row
        // by row, and the product is widened to 64 bits before it is added.
        return in_grid(c) && floor_->cell(static_cast<stratum::grid_no>(c.x + c.y * int64_t{floor_->width()})).walkable != 0;
    }
    // Reads the live areas on each call, so lifting or settling a unit shows at once. Areas are
    // half-open: x0 = 3 and x1 = 5 cover columns 3 and 4. Hit points are not looked at here.
    [[nodiscard]] bool holds_unit(cell_t c) const {
        for (const auto& [id, unit] : units_of(system_)) {
            if (!unit) continue;
            const unit::rect_t& a = unit->cell_area();
            if (c.x >= a.x0 && c.x < a.x1 && c.y >= a.z0 && c.y < a.z1) return true;
        }
        return false;
    }
    [[nodiscard]] bool free_for(const unit::unit_t& unit, cell_t c) const {
        // Without the floor of 1, a size of 0 would skip both loops and report any cell as free.
        const int32_t size = std::max(1, unit.size());
        for (int32_t dz = 0; dz < size; ++dz)
            for (int32_t dx = 0; dx < size; ++dx) {
                const cell_t at{c.x + dx, c.y + dz};
                if (!walkable(at) || holds_unit(at)) return false;
            }
        return true;
    }
    [[nodiscard]] int32_t width() const { return floor_ ? static_cast<int32_t>(floor_->width()) : 0; }

private:
    system_t& system_;
    const stratum::implement_t* floor_;
};

// Writes the planned area onto the unit itself, which is what makes later free_for calls see the
// place as taken. Clearing flagged keeps the fallback passes from moving the valet again.
void settle(formation_valet_t& v, cell_t cell, int32_t facing) {
    v.unit->restore_area(unit::cell_square(cell.x, cell.y, std::max(1, v.unit->size())));
    v.unit->set_dir(facing);
    v.flagged = false;
    v.placed = true;
}

// The first of the spiral cells 1 to 99 round `centre` that is free.
std::optional<cell_t> spiral_free(const formation_floor_t& view, const unit::unit_t& unit, cell_t centre, int32_t facing) {
    for (int32_t i = 1; i < 100; ++i) {
        const cell_t c = spiral_cell(centre, i, facing);
        if (c == kNoSpiralCell) return std::nullopt;
        if (view.free_for(unit, c)) return c;
    }
    return std::nullopt;
}

// The square rings of radius 1 to 7 round `centre`: in the first ring with
// a free cell, the one nearest `measure` (Manhattan; rows upward, then
// columns upward, on ties).
std::optional<cell_t> ring_search(const formation_floor_t& view, const unit::unit_t& unit, cell_t centre, cell_t measure) {
    for (int32_t r = 1; r <= 7; ++r) {
        std::optional<cell_t> best;
        int64_t best_d = 0;
        for (int32_t z = centre.y - r; z <= centre.y + r; ++z)
            for (int32_t x = centre.x - r; x <= centre.x + r; ++x) {
                // Skips the inside of the square, which the smaller radii have covered: radius 2
                // keeps 16 of its 25 cells.
                if (std::max(std::abs(x - centre.x), std::abs(z - centre.y)) != r) continue;
                const cell_t c{x, z};
                if (!view.free_for(unit, c)) continue;
                const int64_t d = std::llabs(int64_t{x} - measure.x) + std::llabs(int64_t{z} - measure.y);
                if (!best || d < best_d) {
                    best = c;
                    best_d = d;
                }
            }
        // A nearer ring wins outright, even if a wider one has a cell closer to `measure`.
        if (best) return best;
    }
    return std::nullopt;
}

// The first sort of the side order: by the axis the facing runs along.
void sort_by_facing(std::vector<cell_t>& cells, int32_t f) {
    const auto by = [&cells](auto less) { std::stable_sort(cells.begin(), cells.end(), less); };
    switch (f) {
    case 0: by([](cell_t a, cell_t b) { return a.x < b.x; }); break;
    case 1: by([](cell_t a, cell_t b) { return a.x != b.x ? a.x < b.x : a.y < b.y; }); break;
    case 2: by([](cell_t a, cell_t b) { return a.y < b.y; }); break;
    case 3: by([](cell_t a, cell_t b) { return a.y != b.y ? a.y < b.y : a.x > b.x; }); break;
    case 4: by([](cell_t a, cell_t b) { return a.x > b.x; }); break;
    case 5: by([](cell_t a, cell_t b) { return a.x != b.x ? a.x > b.x : a.y > b.y; }); break;
    case 6: by([](cell_t a, cell_t b) { return a.y > b.y; }); break;
    case 7: by([](cell_t a, cell_t b) { return a.y != b.y ? a.y > b.y : a.x < b.x; }); break;
    default: break;
    }
}

// The smaller way round between two directions, 0 to 4. For 7 and 1 the difference is 6, and the
// other way round is 2, so the answer is 2.
int32_t turn_between(int32_t a, int32_t b) {
    const int32_t d = mod8(a - b);
    return std::min(d, 8 - d);
}

int32_t cell_direction(cell_t from, cell_t to) {
    if (from == to) return -1;
    return direction_of(static_cast<float>(to.x - from.x), static_cast<float>(to.y - from.y));
}

}  // namespace formation_rules_detail

using namespace formation_rules_detail;

// At equal turns the lower direction comes first, which decides ties in place_in_a_file. For f = 1
// the order is 1, 0, 2, 7, 3, 6, 4, 5.
std::array<int32_t, 8> facing_order(int32_t f) {
    return {mod8(f), mod8(f - 1), mod8(f + 1), mod8(f - 2), mod8(f + 2), mod8(f - 3), mod8(f + 3), mod8(f + 4)};
}

// The integer division gives both directions of an equal turn the same weight: k = 1 and 2 yield
// 0.25625, 3 and 4 yield 1.025, 5 and 6 yield 2.30625, and k = 7 yields 4.1.
double angle_steps(int32_t k) {
    const double q = static_cast<double>((k + 1) / 2) / 4.0;
    return 4.1 * q * q;
}

// Key 0 is the direction opposite the facing, so cells behind the player sort first. With facing
// 2, direction 6 gives 0, direction 7 gives 1, direction 2 gives 4 and direction 5 gives 7.
int32_t cell_direction_key(cell_t from, cell_t cell, int32_t facing) {
    return mod8(cell_direction(from, cell) - facing - 4);
}

// Returns false for cells equal in both distance and turn, as a sort predicate must; the stable
// sort then keeps their incoming order.
bool cell_nearer(cell_t centre, int32_t facing, cell_t a, cell_t b) {
    const int32_t da = chebyshev_distance(centre, a), db = chebyshev_distance(centre, b);
    if (da != db) return da < db;
    const int32_t ta = turn_between(cell_direction(centre, a), facing);
    const int32_t tb = turn_between(cell_direction(centre, b), facing);
    return ta < tb;
}

namespace {

// Each valet on its formation cell; where that is taken, on the free cell
// beside it nearest the player, the sides taken in turn; the rest near the
// valet before it.
void place_on_formation_cells(const formation_floor_t& view, std::vector<formation_valet_t*>& part, cell_t p,
                              int32_t f) {
    int32_t s = 1;
    // Multiplying by s mirrors the sides. With f = 0, s = 1 tries 0, 6, 2, 5, 3, 7, 1, 4 and s =
    // -1 tries 0, 2, 6, 3, 5, 1, 7, 4. Because a later cell must be strictly nearer to win, this
    // order settles ties.
    static constexpr std::array<int32_t, 8> kSides{0, 6, 2, 5, 3, 7, 1, 4};
    for (formation_valet_t* v : part) {
        if (!v->flagged) continue;
        if (view.free_for(*v->unit, v->formation)) {
            settle(*v, v->formation, f);
            continue;
        }
        std::optional<cell_t> best;
        int32_t best_d = 0;
        for (const int32_t m : kSides) {
            const cell_t o = offset_of(mod8(s * m + f));
            const cell_t c{v->formation.x + o.x, v->formation.y + o.y};
            if (!view.free_for(*v->unit, c)) continue;
            const int32_t d = chebyshev_distance(c, p);
            if (!best || d < best_d) {
                best = c;
                best_d = d;
            }
        }
        if (best) {
            settle(*v, *best, f);
            // The sides are swapped only once a side cell is really taken, so a valet that finds
            // none does not use up a turn.
            s = -s;
        }
    }
    // A second pass, so that valets with no room beside their own cell choose after the others
    // have settled.
    for (size_t k = 0; k < part.size(); ++k) {
        formation_valet_t& v = *part[k];
        if (!v.flagged) continue;
        cell_t before = p;
        if (k > 0) {
            const formation_valet_t& prior = *part[k - 1];
            // A prior valet that found no place is still lifted and its corner is INT32_MIN, so
            // its formation cell stands in for it.
            before = prior.placed || prior.grabbed ? first_cell_of(*prior.unit) : prior.formation;
        }
        std::optional<cell_t> c = ring_search(view, *v.unit, before, p);
        if (!c) c = ring_search(view, *v.unit, v.formation, p);
        // The last search centres on the player, so within a ring it prefers the cell nearest the
        // valet's own formation cell.
        if (!c) c = ring_search(view, *v.unit, p, v.formation);
        if (c) settle(v, *c, f);
    }
}

// The valets in a file from the player: each on the free cell next to the one
// before that lies nearest the line the player faces along; the rest on the
// free cell nearest their formation cells.
void place_in_a_file(const formation_floor_t& view, std::vector<formation_valet_t*>& part, cell_t p, int32_t f) {
    cell_t anchor = p;
    const cell_t facing_step = offset_of(f);
    // 1 for a straight facing and about 1.414 for a diagonal one. It is 0 only for a facing
    // outside 0 to 7, which offset_of turns into a zero step.
    const double norm = std::hypot(static_cast<double>(facing_step.x), static_cast<double>(facing_step.y));
    const std::array<int32_t, 8> order = facing_order(f);
    for (formation_valet_t* v : part) {
        bool found = false;
        if (v->flagged) {
            std::optional<cell_t> best;
            double best_score = 0.0;
            for (int32_t k = 0; k < 8; ++k) {
                const cell_t o = offset_of(order[static_cast<size_t>(k)]);
                const cell_t c{anchor.x + o.x, anchor.y + o.y};
                if (!view.free_for(*v->unit, c)) continue;
                // The cross product over the step's length is the distance from the line through
                // the player. With facing 1, p {5, 5} and c {5, 6} it is |1 * 1 - (-1) * 0| /
                // 1.414, about 0.707.
                const double across =
                    norm > 0.0 ? std::abs(static_cast<double>(c.y - p.y) * facing_step.x -
                                          static_cast<double>(facing_step.y) * (c.x - p.x)) /
                                     norm
                               : 0.0;
                // The turn weight tells apart cells equally far from the line. With facing 0 and
                // the anchor at {5, 5}, {5, 4} scores 0 and {5, 6} scores 4.1. If {5, 4} is taken,
                // {4, 4} and {6, 4} both score 1.25625 and the first tried, {4, 4}, wins.
                const double score = across + angle_steps(k);
                if (!best || score < best_score) {
                    best = c;
                    best_score = score;
                }
            }
            if (best) {
                settle(*v, *best, f);
                anchor = *best;
                found = true;
            }
        }
        // A grabbed or unplaced valet can still be a link: if its old cell touches the end of the
        // file, the file goes on from there.
        if (!found && chebyshev_distance(v->cell, anchor) <= 1) anchor = v->cell;
    }
    // Runs after the whole file, so that a fallback place cannot take a cell the file still
    // needed. A valet the spiral cannot house stays unplaced and gets its old area back in the
    // end.
    for (formation_valet_t* v : part)
        if (v->flagged)
            if (const auto c = spiral_free(view, *v->unit, v->formation, f)) settle(*v, *c, f);
}

}  // namespace

// The map must come in empty: it is not cleared here, and the return value looks at the whole map
// rather than at what this call added.
bool reposition_valets(unit::unit_t& player, placement_map_t& placements, const info::skillinf_t& record) {
    system_t* system = player.system();
    if (!system) return false;
    const formation_floor_t view(*system);
    const cell_t p = first_cell_of(player);
    const int32_t f = player.dir();

    std::vector<formation_valet_t> valets;
    for (const auto& [id, unit] : units_of(*system)) {
        // A valet with less than 1 hit point is left out of the plan, yet its area still counts as
        // taken in holds_unit.
        if (!unit || !(unit->side_byte() & 0x02) || unit->hp() < 1.0) continue;
        formation_valet_t v;
        v.unit = unit;
        v.facing = unit->dir();
        v.cell = first_cell_of(*unit);
        v.area = unit->cell_area();
        v.grabbed = unit::in_hug(*unit);
        valets.push_back(std::move(v));
    }

    const int32_t reach = rec_i32(record, 32);
    data::dungeon_body_t* body = data::dungeon_data().parsed();
    bool remembers_none = false;
    place_listeners_t::places_t to_remember;
    if (reach == kRememberedSetUp) {
        // All are lifted before the first is placed, so that two valets can trade cells; lifted
        // one by one, the second would still block the first.
        for (formation_valet_t& v : valets)
            if (!v.grabbed) {
                v.unit->restore_area(kLifted);
                v.flagged = true;
            }
        const auto remembered = [&](const formation_valet_t& v) -> std::optional<std::pair<cell_t, int32_t>> {
            if (!body || view.width() <= 0 || !v.unit->info()) return std::nullopt;
            const auto it = body->valet_places.find(v.unit->info().id());
            if (it == body->valet_places.end() || it->second.first < 0) return std::nullopt;
            // The place is stored as one grid number. On a floor 20 cells wide, 47 becomes x = 7
            // and y = 2; the width test above keeps the division from a zero width.
            const int32_t n = it->second.first;
            return std::pair<cell_t, int32_t>{cell_t{n % view.width(), n / view.width()}, it->second.second};
        };
        // Exact places are handed out in a pass of their own. Otherwise a valet pushed off its
        // place could spiral onto a cell that another one remembers.
        for (formation_valet_t& v : valets) {
            if (!v.flagged) continue;
            if (const auto place_at = remembered(v); place_at && view.free_for(*v.unit, place_at->first))
                settle(v, place_at->first, place_at->second);
        }
        for (formation_valet_t& v : valets) {
            if (!v.flagged) continue;
            if (const auto place_at = remembered(v))
                if (const auto c = spiral_free(view, *v.unit, place_at->first, place_at->second))
                    settle(v, *c, place_at->second);
        }
        for (formation_valet_t& v : valets)
            if (v.flagged)
                if (const auto c = spiral_free(view, *v.unit, p, f)) settle(v, *c, f);
    } else {
        // A run that remembers no places yet keeps those the valets had
        // before this formation moved them, for a later return to them.
        remembers_none = body && body->valet_places.empty();
        // Collected while each valet still stands on its own area, so it has to stay ahead of the
        // lifting below.
        if (remembers_none) to_remember = place_listeners_of(*system).collect();
        reach_request_t request;
        request.id = reach;
        std::vector<cell_t> cells = unit_reach_cells(request, player, 0, f, false);
        if (rec_i32(record, 36) == 0) {
            // The later sort rules and this one merely orders cells with equal keys, which works
            // because both are stable. Swapping the two would change the formation.
            sort_by_facing(cells, f);
            std::stable_sort(cells.begin(), cells.end(), [p, f](cell_t a, cell_t b) {
                return cell_direction_key(p, a, f) < cell_direction_key(p, b, f);
            });
        } else {
            std::stable_sort(cells.begin(), cells.end(), [p, f](cell_t a, cell_t b) { return cell_nearer(p, f, a, b); });
        }
        // Valet k gets cell k. With 5 cells and 3 valets two cells are dropped; with 3 cells and 5
        // valets the last two take no part, stay where they are and block their cells.
        const size_t taking = std::min(cells.size(), valets.size());
        cells.resize(taking);
        std::vector<formation_valet_t*> part;
        for (size_t k = 0; k < taking; ++k) {
            formation_valet_t& v = valets[k];
            v.formation = cells[k];
            // A grabbed valet still uses up its formation cell and stays in `part`, where the next
            // valet may measure from it.
            if (!v.grabbed) {
                v.unit->restore_area(kLifted);
                v.flagged = true;
            }
            part.push_back(&v);
        }
        if (rec_i32(record, 36) == 0) place_on_formation_cells(view, part, p, f);
        else place_in_a_file(view, part, p, f);
    }

    // The plan must be read before the rollback, since it lives in the units' own areas and
    // facings. The rollback covers unplaced valets too; without it they would keep the lifted
    // rectangle.
    for (formation_valet_t& v : valets) {
        if (v.placed) placements[v.unit->id()] = {v.unit->dir(), v.unit->cell_area().x0, v.unit->cell_area().z0};
        v.unit->restore_area(v.area);
        v.unit->set_dir(v.facing);
    }
    // An empty collection is not stored, so the next formation finds no places and asks again. The
    // store does not depend on whether a valet was placed.
    if (remembers_none && !to_remember.empty()) {
        data::dungeon_data_t& dungeon = data::dungeon_data();
        dungeon.mark_changed();
        if (data::dungeon_body_t* changed = dungeon.parsed()) changed->valet_places = std::move(to_remember);
    }
    return !placements.empty();
}

// Clears the plan of an earlier run first, as reposition_valets adds to the map and judges success
// by it.
bool repos_valet_t::before_compute(exec_locals_t&) {
    placements.clear();
    if (!system) return false;
    const std::shared_ptr<unit::player_unit_t> player = party_of(*system).current_player_unit();
    if (!player) return false;
    return reposition_valets(*player, placements, record);
}

bool repos_valet_t::apply(act::subject_t& subject, actor_state_t& target) {
    if (!target.raw) return true;
    const auto it = placements.find(target.raw->id());
    // A target without a planned place is left alone, and that still counts as success.
    if (it == placements.end()) return true;
    unit::unit_t& unit = *target.raw;
    const auto [facing, x, z] = it->second;
    unit.set_dir(facing);
    unit.move_to(x, z);
    // Read after move_to, so that the subject reports the area the unit now has.
    subject.new_area = unit.cell_area();
    subject.facing = facing;
    subject.level = 2;
    return true;
}

void repos_valet_t::after_compute(exec_locals_t&, int32_t) {
    if (!system) return;
    // Neither the plan nor hit points are consulted: a valet that kept its place has its turn
    // stamped as well.
    for (const auto& [id, unit] : units_of(*system))
        if (unit && (unit->side_byte() & 0x02)) {
            logic::log_t& controller = dynamic_cast<unit::npc_unit_t*>(unit.get()) ? unit->ai() : unit->log();
            controller.last_acted_turn = turn_of(*system).player;
        }
    data::dungeon_data_t& dungeon = data::dungeon_data();
    dungeon.mark_changed();
    if (data::dungeon_body_t* body = dungeon.parsed()) body->repositioned = 1;
}

}  // namespace dunvel::battle::logic
