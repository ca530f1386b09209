/*
 * Chooses one step for a computer-controlled unit: it builds a candidate for the directions round
 * the unit, gives each its sort keys, shuffles them with the controller's rng, sorts them stably
 * and tries them in that order until one moves. The shuffle must come before the stable sort,
 * since that is what makes equal candidates come out at random. The functions that head for an
 * exit or a point end in the step toward a rectangle, which clears the controller's remembered
 * goal, so a caller that wants a goal kept writes it back afterwards. The last part moves a unit
 * to a reserved position and ties its way home to the lifetime of a guard object.
 */
#include "battle/exec/npc_moves.h"

#include "battle/system/system_floor.h"
#include "battle/system/system_units.h"
#include "battle/rules/cell_rules.h"
#include "battle/rules/rule_helpers.h"
#include "battle/floor/player_unit.h"
#include "battle/rules/reach_tests.h"
#include "battle/floor/rule_utils.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/floor/stratum_map.h"
#include "battle/floor/unit.h"
#include "battle/floor/unit_controllers.h"
#include "data/reserve.h"
#include "data/run_records.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dunvel::battle::logic {

namespace {

// Id that npc_approach looks up on other units: a unit with a non-zero enemy byte that has it is
// left out of the exposure count.
constexpr uint32_t kAsleep = 0x24000019;

// Null when the unit has no system, the system has no floor map, or that holds no map. The pointer
// is borrowed from the system, so use it within the call and do not store it.
const stratum::implement_t* floor_map(const unit::unit_t& unit) {
    system_t* system = unit.system();
    return system && floor_map_of(*system) ? floor_map_of(*system)->map.get() : nullptr;
}

// Row-major cell number, or -1 for a null map or a cell outside it. On a map 10 wide, cell (3, 2)
// is 3 + 2 * 10 = 23. Without the range test, x = 10 in row 2 would pass for cell (0, 3).
int32_t grid_of(const stratum::implement_t* map, int32_t x, int32_t y) {
    if (!map || x < 0 || y < 0 || x >= static_cast<int32_t>(map->width()) || y >= static_cast<int32_t>(map->height()))
        return -1;
    return x + y * static_cast<int32_t>(map->width());
}

// A null map also gives n = -1, so this one test keeps the map from being dereferenced when there
// is none.
int32_t room_at(const unit::unit_t& unit, int32_t x, int32_t y) {
    const stratum::implement_t* map = floor_map(unit);
    const int32_t n = grid_of(map, x, y);
    return n < 0 ? -1 : map->room_of_cell(static_cast<stratum::grid_no>(n));
}

// Only the low corner of the area decides: a unit larger than one cell counts as in a room, or in
// none, by that corner alone.
int32_t anchor_room(const unit::unit_t& unit) { return room_at(unit, unit.cell_area().x0, unit.cell_area().z0); }

// Moves both corners by the same step, so the size is kept. The y of a cell is the z of a
// rectangle.
unit::rect_t shifted(const unit::rect_t& r, int32_t direction) {
    const cell_t s = direction_step(direction);
    return {r.x0 + s.x, r.z0 + s.y, r.x1 + s.x, r.z1 + s.y};
}

horizontal_t<float> centre(const unit::rect_t& r) { return h_rect_center(h_rect_t<int>{r.x0, r.z0, r.x1, r.z1}); }

int32_t step_mode(int32_t phase) { return phase == 2 ? 3 : 0; }

// True when at least one cell of the half-open area is among the floor's exit cells. The binary
// search relies on that list being sorted in ascending order. Cells outside the floor have number
// -1 and are skipped, so an area hanging over the edge can be passed in.
bool touches_ward(system_t& system, const unit::rect_t& area) {
    const std::vector<int32_t>& cells = played_floor_of(system).exit_cells();
    const stratum::implement_t* map = floor_map_of(system) ? floor_map_of(system)->map.get() : nullptr;
    if (cells.empty() || !map) return false;
    for (int32_t z = area.z0; z < area.z1; ++z)
        for (int32_t x = area.x0; x < area.x1; ++x)
            if (const int32_t n = grid_of(map, x, z); n >= 0 && std::binary_search(cells.begin(), cells.end(), n))
                return true;
    return false;
}

bool has_ward_cells(system_t* system) { return system && !played_floor_of(*system).exit_cells().empty(); }

// Tries one ranked direction: passes can_step and moves.
bool try_move(order_list_t& orders, unit::unit_t& unit, int32_t phase, int32_t step_kind, int32_t direction) {
    return can_step(unit, direction, step_mode(phase)) && move_step(orders, unit, phase, step_kind, direction, false);
}

// Sort keys of one candidate of npc_step_toward_rect, compared in the order ward, far, near,
// straight, smaller first. Direction -1 stands for holding still.
struct toward_t {
    float straight = 0.0f;
    int32_t near = 0, far = 0, ward = 0, direction = -1;
};

// Sort keys of one candidate of npc_approach. The exposure counts the units that could attack this
// one there; x and y are the low corner the unit would have, from which its area is rebuilt for
// that count.
struct approach_t {
    int32_t exposure = 0, near = 0, far = 0, x = 0, y = 0, direction = -1;
};

}  // namespace

// A negative direction gives the unit's own anchor cell. For an anchor at (3, 2) on a map 10 wide,
// a step of (1, 0) gives cell (4, 2) and grid 24.
step_record make_step_record(const unit::unit_t& unit, int32_t direction) {
    const unit::rect_t a = unit.cell_area();
    step_record r;
    r.direction = direction;
    const cell_t s = direction >= 0 ? direction_step(direction) : cell_t{0, 0};
    r.x = a.x0 + s.x;
    r.y = a.z0 + s.y;
    r.grid = grid_of(floor_map(unit), r.x, r.y);
    return r;
}

// Steps off the floor stay in the list with grid -1; nothing is filtered here, and can_step
// decides when the list is tried.
std::vector<step_record> step_candidates(unit::unit_t& unit) {
    std::vector<step_record> records;
    records.reserve(8);
    for (int32_t d = 0; d < 8; ++d) records.push_back(make_step_record(unit, d));
    controller_shuffle(unit.ai().rng, records);
    return records;
}

// The order of the records is the order of preference. A record with direction -1 ends the search,
// so what ranks below holding is not tried. When can_step accepts but move_step fails, the next
// record gets its turn; the first success returns, which keeps it to one move.
int32_t try_step_candidates(order_list_t& orders, unit::unit_t& unit, int32_t phase, int32_t step_kind,
                            const std::vector<step_record>& records, int32_t mode) {
    for (const step_record& r : records) {
        if (r.direction == -1) return -1;
        if (can_step(unit, r.direction, mode) && move_step(orders, unit, phase, step_kind, r.direction, false))
            return 1;
    }
    return 0;
}

// Folds 1 and -1 into true, so a caller cannot tell a move from a hold.
bool try_step_candidates_auto(order_list_t& orders, unit::unit_t& unit, int32_t phase, int32_t step_kind,
                              const std::vector<step_record>& records) {
    return try_step_candidates(orders, unit, phase, step_kind, records, step_mode(phase)) != 0;
}

// An empty trail gives 0 and leaves the goal alone; with a trail, failure is -1, so the caller can
// tell the two apart.
int32_t corridor_walk(order_list_t& orders, unit::unit_t& unit, int32_t phase) {
    const std::deque<int32_t>& trail = unit.log().trail;
    if (trail.empty()) return 0;
    unit.ai().goal = -1;
    std::vector<step_record> records = step_candidates(unit);
    // A cell missing from the trail gets the trail's length, the highest position, and so sorts
    // first. With trail 40, 41, 60 the neighbours 41, 60 and 22 get 1, 2 and 3 and are tried as
    // 22, 60, 41. This needs the newest cell at the front of the trail.
    auto position = [&](const step_record& r) {
        const auto it = std::find(trail.begin(), trail.end(), r.grid);
        return static_cast<int32_t>(it - trail.begin());
    };
    std::stable_sort(records.begin(), records.end(),
                     [&](const step_record& a, const step_record& b) { return position(a) > position(b); });
    return try_step_candidates(orders, unit, phase, 0, records, step_mode(phase)) != 0 ? 1 : -1;
}

bool npc_flee_points(order_list_t& orders, unit::unit_t& unit, int32_t phase,
                     const std::vector<std::pair<float, float>>& points) {
    if (points.empty()) return false;
    // Chooses the measure below: the larger of the two axis distances in a room, their sum in a
    // corridor. With the unit's centre at (5.5, 5.5) and a single point at (2.5, 5.5), the steps
    // (1, 0) and (1, 1) both score 4 in a room and tie, while in a corridor they score 4 and 5.
    const bool in_room = anchor_room(unit) != -1;
    const horizontal_t<float> c = centre(unit.cell_area());
    std::vector<std::pair<int32_t, float>> scored;
    for (int32_t d = 0; d < 8; ++d) {
        const cell_t s = direction_step(d);
        const float x = c.x + static_cast<float>(s.x), y = c.y + static_cast<float>(s.y);
        float best = -std::numeric_limits<float>::infinity();
        for (const auto& [px, py] : points) {
            const float dx = std::fabs(px - x), dy = std::fabs(py - y);
            best = std::max(best, in_room ? std::max(dx, dy) : dx + dy);
        }
        scored.emplace_back(d, best);
    }
    controller_shuffle(unit.ai().rng, scored);
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    unit.ai().goal = -1;
    std::vector<step_record> records;
    for (const auto& [d, score] : scored) records.push_back(make_step_record(unit, d));
    return try_step_candidates(orders, unit, phase, 0, records, step_mode(phase)) != 0;
}

// A point listed twice changes no score, because the scoring takes a maximum. With no player and
// an empty chain the list is empty and the result is false.
bool npc_retreat(order_list_t& orders, unit::unit_t& unit, int32_t phase, int32_t, const unit::unit_t* player) {
    std::vector<std::pair<float, float>> points;
    if (player) {
        const horizontal_t<float> c = centre(player->cell_area());
        points.emplace_back(c.x, c.y);
    }
    if (system_t* system = unit.system())
        party_of(*system).visit_party_chain([&](const std::shared_ptr<unit::unit_t>& member) {
            const horizontal_t<float> c = centre(member->cell_area());
            points.emplace_back(c.x, c.y);
            return true;
        });
    return npc_flee_points(orders, unit, phase, points);
}

bool npc_step_toward_rect(order_list_t& orders, unit::unit_t& unit, int32_t phase, int32_t must_move,
                          int32_t step_kind, const unit::rect_t& target) {
    const int32_t room = anchor_room(unit);
    const horizontal_t<float> tc = centre(target);
    // Euclidean distance between the centres, the last key: it separates steps that the two
    // whole-number distances rank equal.
    auto straight = [&](const unit::rect_t& r) {
        const horizontal_t<float> c = centre(r);
        return std::hypot(c.x - tc.x, c.y - tc.y);
    };
    auto far_of = [&](const unit::rect_t& r) {
        return room != -1 ? area_distance(r, target) : area_distance_b(r, target);
    };
    std::vector<toward_t> stay;
    // Holding is a candidate only when must_move is 0. Its ward key is fixed at 0, so a unit
    // already touching an exit cell is not pushed off it by that key.
    if (must_move == 0) {
        const unit::rect_t a = unit.cell_area();
        stay.push_back({straight(a), area_distance_b(a, target), far_of(a), 0, -1});
    }
    system_t* system = unit.system();
    const bool ward_test = room != -1 && step_kind == 1 && has_ward_cells(system);
    std::vector<toward_t> moves;
    for (int32_t d = 0; d < 8; ++d) {
        // In a corridor the odd directions, the diagonals, are left out.
        if (room == -1 && d % 2 != 0) continue;
        const unit::rect_t m = shifted(unit.cell_area(), d);
        moves.push_back({straight(m), area_distance_b(m, target), far_of(m),
                         ward_test && touches_ward(*system, m) ? 1 : 0, d});
    }
    controller_shuffle(unit.ai().rng, moves);
    // The holding entry goes in front after the shuffle and the stable sort keeps it there among
    // equal keys; shuffling the joined list would let a step win such a tie.
    stay.insert(stay.end(), moves.begin(), moves.end());
    // With ward 0 and far 2 on both, a step with near 2 goes before one with near 3; a step with
    // ward 1 comes after both, even with far 1.
    std::stable_sort(stay.begin(), stay.end(), [](const toward_t& a, const toward_t& b) {
        if (a.ward != b.ward) return a.ward < b.ward;
        if (a.far != b.far) return a.far < b.far;
        if (a.near != b.near) return a.near < b.near;
        return a.straight < b.straight;
    });
    unit.ai().goal = -1;
    for (const toward_t& c : stay) {
        // Holding ranked ahead of what is left, so it counts as success without an order.
        if (c.direction == -1) return true;
        if (try_move(orders, unit, phase, step_kind, c.direction)) return true;
    }
    return false;
}

bool npc_try_point(order_list_t& orders, unit::unit_t& unit, int32_t phase, int32_t must_move, int32_t step_kind,
                   cell_t target) {
    // Areas are half-open, so a single cell ends one past its own coordinates.
    return npc_step_toward_rect(orders, unit, phase, must_move, step_kind, {target.x, target.y, target.x + 1, target.y + 1});
}

// Works in up to three stages: the ranked steps of reach mode, a route out of the room, and the
// plain step toward the target unless no_fallback is set. Reach mode reports a hold as -1; the
// later stages go through a bool helper, so with must_move 0 a hold chosen there comes back as 1.
int32_t npc_approach(order_list_t& orders, unit::unit_t& unit, int32_t phase, int32_t must_move, int32_t,
                     int32_t no_fallback, bool reach_mode, int32_t room, const unit::rect_t& target, bool& out_flag) {
    out_flag = false;
    system_t* system = unit.system();
    const int32_t mode = step_mode(phase);
    if (reach_mode) {
        std::vector<approach_t> stay, moves;
        const unit::rect_t a = unit.cell_area();
        // Every candidate step lies inside the union of the eight steps.
        unit::rect_t around = a;
        for (int32_t d = 0; d < 8; ++d) {
            const unit::rect_t m = shifted(a, d);
            around = {std::min(around.x0, m.x0), std::min(around.z0, m.z0), std::max(around.x1, m.x1),
                      std::max(around.z1, m.z1)};
        }
        // The floor's other units in id order, walked once for the three
        // uses below: none of them adds or removes a unit.
        std::vector<const unit::unit_t*> others, neighbours;
        if (system) {
            others.reserve(units_of(*system).size());
            for (const auto& [id, other] : units_of(*system))
                if (other && other.get() != &unit) others.push_back(other.get());
        }
        // A unit outside the union cannot overlap a candidate step, so the area tests below need
        // only these few.
        for (const unit::unit_t* other : others)
            if (rect_overlaps(other->cell_area(), around)) neighbours.push_back(other);
        if (must_move == 0) {
            const int32_t near = area_distance_b(a, target);
            stay.push_back({0, near, room != -1 ? area_distance(a, target) : near, a.x0, a.z0, -1});
        }
        if (room != -1) {
            for (int32_t d = 0; d < 8; ++d) {
                const unit::rect_t m = shifted(a, d);
                if (area_free_among(mode, unit, m, neighbours))
                    moves.push_back({0, area_distance_b(m, target), area_distance(m, target), m.x0, m.z0, d});
            }
        } else {
            // Applies only to a unit in a corridor that must move, allows no fallback and has a
            // basic action to strike with.
            const bool look_through = must_move == 1 && no_fallback == 1 && static_cast<bool>(unit.basic_action().row);
            bool flagged = false;
            for (int32_t d = 0; d < 8; d += 2) {
                const unit::rect_t m = shifted(a, d);
                if (area_free_among(mode, unit, m, neighbours)) {
                    const int32_t distance = area_distance_b(m, target);
                    moves.push_back({0, distance, distance, m.x0, m.z0, d});
                } else if (look_through && system && area_free(2, unit, m)) {
                    // The first unit in the list whose area covers the low corner of the step
                    // decides alone, whether or not it can be hit; the break ends the search
                    // there.
                    for (const unit::unit_t* other : others) {
                        const unit::rect_t oa = other->cell_area();
                        if (m.x0 < oa.x0 || m.x0 >= oa.x1 || m.z0 < oa.z0 || m.z0 >= oa.z1) continue;
                        if (attack_dir_can_hit_unit(unit, *other, unit.basic_action().row, d)) flagged = true;
                        break;
                    }
                }
            }
            // Something in the way can be hit, so only steps that bring the unit closer are kept:
            // with a present distance of 3, a step at 3 or 4 goes and one at 2 stays. If none is
            // left or none works, the function returns 0 with out_flag set, as no_fallback is 1
            // here.
            if (flagged) {
                const int32_t present = area_distance_b(a, target);
                std::erase_if(stay, [&](const approach_t& c) { return c.far >= present; });
                std::erase_if(moves, [&](const approach_t& c) { return c.far >= present; });
                out_flag = true;
            }
        }
        // Exposure only orders candidates among themselves, so a single one needs no count.
        if (stay.size() + moves.size() >= 2 && system) {
            for (const unit::unit_t* other : others) {
                if (other->enemy_byte() != 0 && other->kind_has_id(kAsleep)) continue;
                const info::skillinf_t row = other->basic_action().row;
                if (!row) continue;
                // Only this unit moves while the candidates are tried: the
                // other's reach stays the same.
                attack_reach_memo_t reach(*other, row);
                if (reach.turns_away(unit)) continue;
                for (auto* list : {&stay, &moves})
                    for (approach_t& c : *list) {
                        const unit::rect_t at{c.x, c.y, c.x + (a.x1 - a.x0), c.y + (a.z1 - a.z0)};
                        // The reach test reads the unit's own area, so the unit is put on the
                        // candidate cell for the question and back at once. Leaving it there would
                        // falsify the next candidates and the real move.
                        const unit::rect_t saved = unit.cell_area();
                        unit.restore_area(at);
                        if (reach.can_attack(unit)) ++c.exposure;
                        unit.restore_area(saved);
                    }
            }
        }
        controller_shuffle(unit.ai().rng, moves);
        stay.insert(stay.end(), moves.begin(), moves.end());
        const bool party = unit.side_byte() != 0;
        // With far equal, compare near 2, exposure 1 with near 3, exposure 0: a unit with a
        // non-zero side byte takes the first, another the second. In a corridor near equals far,
        // so exposure decides for both.
        std::stable_sort(stay.begin(), stay.end(), [party](const approach_t& x, const approach_t& y) {
            if (x.far != y.far) return x.far < y.far;
            if (party) return x.near != y.near ? x.near < y.near : x.exposure < y.exposure;
            return x.exposure != y.exposure ? x.exposure < y.exposure : x.near < y.near;
        });
        unit.ai().goal = -1;
        for (const approach_t& c : stay) {
            if (c.direction == -1) return -1;
            if (try_move(orders, unit, phase, 0, c.direction)) return 1;
        }
    }
    const stratum::implement_t* map = floor_map(unit);
    // Reached when reach mode is off or none of its candidates worked. A target off the floor also
    // differs from the room, but its grid number is -1 and the test below drops it.
    if (room != -1 && map && room_at(unit, target.x0, target.z0) != room) {
        const int32_t from = grid_of(map, unit.cell_area().x0, unit.cell_area().z0);
        const int32_t to = grid_of(map, target.x0, target.z0);
        if (from >= 0 && to >= 0 && system) {
            const std::vector<int32_t>& ward = played_floor_of(*system).exit_cells();
            // The floor's exit cells are handed to the route search as blocked cells.
            std::vector<stratum::grid_no> blocked(ward.begin(), ward.end());
            const stratum::route_t route = map->find_route(static_cast<stratum::grid_no>(from),
                                                           static_cast<stratum::grid_no>(to), blocked);
            for (const stratum::grid_no n : route) {
                // Skips the start, cells of kind 1 and cells inside a room, so the aim is the
                // first route cell that lies in no room. Only that one is tried, because of the
                // break below.
                if (static_cast<int32_t>(n) == from || map->cell(n).kind == 1 || map->room_of_cell(n) != -1) continue;
                const int32_t w = static_cast<int32_t>(map->width());
                // Inverse of grid_of: on a map 20 wide, 47 becomes (7, 2).
                const cell_t aim{static_cast<int32_t>(n) % w, static_cast<int32_t>(n) / w};
                if (npc_try_point(orders, unit, phase, must_move, 0, aim)) return 1;
                break;
            }
        }
    }
    if (no_fallback != 0) return 0;
    return npc_step_toward_rect(orders, unit, phase, must_move, 0, target) ? 1 : 0;
}

bool npc_walk_to_exit(order_list_t& orders, unit::unit_t& unit, int32_t phase, int32_t room) {
    const stratum::implement_t* map = floor_map(unit);
    if (!map || room < 0) return false;
    const std::vector<stratum::grid_no>& exits = map->room_exits(static_cast<uint32_t>(room));
    if (exits.empty()) return false;
    logic::ai_t& ai = unit.ai();
    // A goal left from another room is not among these exits and is dropped, so that a new one is
    // chosen.
    if (std::find(exits.begin(), exits.end(), static_cast<stratum::grid_no>(ai.goal)) == exits.end()) ai.goal = -1;
    if (ai.goal == -1) {
        if (ai.exit_memory.empty()) {
            // The return on an empty list above keeps size() - 1 from wrapping round.
            const uint32_t i = controller_index(ai.rng, static_cast<uint32_t>(exits.size() - 1));
            ai.goal = static_cast<int32_t>(exits[i]);
        } else {
            std::vector<int32_t> copy(exits.begin(), exits.end());
            controller_shuffle(ai.rng, copy);
            auto rank = [&](int32_t e) {
                const auto it = std::find(ai.exit_memory.begin(), ai.exit_memory.end(), e);
                return static_cast<size_t>(it - ai.exit_memory.begin());
            };
            std::stable_sort(copy.begin(), copy.end(), [&](int32_t a, int32_t b) { return rank(a) < rank(b); });
            ai.goal = copy.front();
        }
    }
    const int32_t w = static_cast<int32_t>(map->width());
    // npc_try_point clears the goal, so it is saved here and written back below; otherwise the
    // unit would choose an exit anew at each step.
    const int32_t goal = ai.goal;
    // Step kind 1 turns on the ward key, and must_move 0 lets the unit hold, which also gives
    // true.
    const bool result = npc_try_point(orders, unit, phase, 0, 1, {goal % w, goal / w});
    ai.goal = goal;
    return result;
}

bool npc_flee_to_exit(order_list_t& orders, unit::unit_t& unit, int32_t phase, int32_t room,
                      const unit::unit_t& player) {
    const stratum::implement_t* map = floor_map(unit);
    if (!map || room < 0) return false;
    const int32_t w = static_cast<int32_t>(map->width());
    const horizontal_t<float> uc = centre(unit.cell_area()), pc = centre(player.cell_area());
    int32_t best = -1;
    float best_distance = 0.0f;
    // Compares squared distances from cell centres, which order like the real ones. With the unit
    // at (5.5, 5.5) and the player at (8.5, 5.5), the exit cell (4, 5) has du 1 and dp 16 and
    // qualifies, while (7, 5) has du 4 and dp 1 and does not. Among equally near exits the earlier
    // one stays.
    for (const stratum::grid_no e : map->room_exits(static_cast<uint32_t>(room))) {
        if (e < 0 || static_cast<uint32_t>(e) >= map->cell_count()) continue;
        const float x = static_cast<float>(static_cast<int32_t>(e) % w) + 0.5f;
        const float y = static_cast<float>(static_cast<int32_t>(e) / w) + 0.5f;
        const float du = (x - uc.x) * (x - uc.x) + (y - uc.y) * (y - uc.y);
        const float dp = (x - pc.x) * (x - pc.x) + (y - pc.y) * (y - pc.y);
        if (du < dp && (best == -1 || du < best_distance)) {
            best = static_cast<int32_t>(e);
            best_distance = du;
        }
    }
    // No exit is nearer to the unit than to the player: the goal is left as it was and the caller
    // must find another way.
    if (best == -1) return false;
    const bool result = npc_try_point(orders, unit, phase, 0, 0, {best % w, best / w});
    // Set after the step, which clears the goal, and whether or not the step worked, so
    // npc_walk_to_exit can carry on to the same exit.
    unit.ai().goal = best;
    return result;
}

relocation_guard_t::~relocation_guard_t() {
    // The guard holds only a weak reference: it does not keep the unit alive, and when the unit is
    // gone there is nothing to put back.
    if (const std::shared_ptr<unit::unit_t> unit = unit_.lock()) unit->move_to(home_.x, home_.y);
}

// Does nothing without bit 0x02 in the enemy byte. When no reserve entry carries the unit's id,
// the holder keeps whatever guard it had; the first matching entry wins.
void reserve_relocation(relocation_holder_t& holder, unit::unit_t& unit) {
    if ((unit.enemy_byte() & 0x02) == 0) return;
    const auto [first, last] = data::dungeon2_data().reserves.equal_range(3);
    for (auto it = first; it != last; ++it) {
        const auto* slot = dynamic_cast<const data::reserve_t<3>*>(it->second.get());
        if (!slot || slot->id != static_cast<int32_t>(unit.id())) continue;
        // The previous guard puts the unit home first, so that the new one
        // remembers the true home and not the reserved position.
        holder.reset();
        const unit::rect_t a = unit.cell_area();
        // Built before the move, because the guard must hold the anchor the unit has now. The unit
        // must be owned by a shared_ptr, or shared_from_this throws.
        auto guard = std::make_unique<relocation_guard_t>(
            std::static_pointer_cast<unit::unit_t>(unit.shared_from_this()), cell_t{a.x0, a.z0});
        unit.move_to(slot->extra1, slot->extra2);
        holder = std::move(guard);
        return;
    }
}

// Destroying the guard moves the unit home at once; an empty holder is left as it is.
void release_reserve_relocation(relocation_holder_t& holder) { holder.reset(); }

}  // namespace dunvel::battle::logic
