/*
 * Carries out one step of one unit. The chosen direction passes through at most one of the bending
 * helpers, which try neighbouring cells while the unit still stands on its old one. The result is
 * then written to the unit as facing and anchor, and a move order is appended. For the player the
 * surroundings are searched after the move, because that search reads the new area. Random draws
 * come from the dungeon record's walk streams or from the unit's own controller, so adding,
 * dropping or reordering a draw changes later results. The enemy found last is remembered between
 * steps through a weak pointer.
 */
#include "battle/step/move_step.h"

#include "battle/orders/act_orders.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_run.h"
#include "battle/system/system_units.h"
#include "battle/floor/lower_index.h"
#include "data/bt_config.h"
#include "battle/rules/cell_rules.h"
#include "battle/floor/npc_unit.h"
#include "battle/rules/reach_tests.h"
#include "battle/rules/rule_helpers.h"
#include "battle/floor/rule_utils.h"
#include "battle/floor/stratum_map.h"
#include "battle/system/system_services.h"
#include "battle/floor/unit.h"
#include "battle/exec/exec_callbacks.h"
#include "battle/floor/unit_controllers.h"
#include "battle/floor/player_unit.h"
#include "data/dungeon_body.h"
#include "data/run_records.h"
#include "data/unit_params.h"

#include <algorithm>
#include <cstdlib>

namespace dunvel::battle::logic {

namespace {

constexpr info::passive kConfusedWalk{26};
constexpr info::passive kSidling{43};
constexpr info::passive kWaryWalk{166};

// Stands in when the dungeon record has no parsed body, so the callers get a usable stream without
// a null test. Draws from it leave the record's saved copy valid.
Xorshift::xorshift_t<32>& spare_stream() {
    static Xorshift::xorshift_t<32> g;
    return g;
}

// The dungeon record's walk streams (0 the first, 1 the second); every use
// draws, so the saved copy goes stale.
Xorshift::xorshift_t<32>& walk_stream(int32_t which) {
    data::dungeon_data_t& record = data::dungeon_data();
    data::dungeon_body_t* body = record.parsed();
    if (!body) return spare_stream();
    record.blob_valid = 0;
    return body->condition[which];
}

unit::rect_t shifted(const unit::rect_t& r, int32_t direction) {
    const cell_t s = direction_step(direction);
    return {r.x0 + s.x, r.z0 + s.y, r.x1 + s.x, r.z1 + s.y};
}

// Room of the unit's low corner, or -1 without a system or map or when that corner lies off the
// map. Cells are numbered row by row: on a map 50 wide, anchor (3, 2) is 3 + 2 * 50 = 103. The
// bounds are tested first, since x = 50 would otherwise read as the first cell of the next row.
int32_t anchor_room(const unit::unit_t& unit) {
    system_t* system = unit.system();
    if (!system || !floor_map_of(*system) || !floor_map_of(*system)->map) return -1;
    const auto& map = *floor_map_of(*system)->map;
    const unit::rect_t a = unit.cell_area();
    if (a.x0 < 0 || a.z0 < 0 || a.x0 >= static_cast<int32_t>(map.width()) ||
        a.z0 >= static_cast<int32_t>(map.height()))
        return -1;
    return map.room_of_cell(static_cast<stratum::grid_no>(a.x0 + a.z0 * static_cast<int32_t>(map.width())));
}

// The far edges are exclusive, so this is the single anchor cell. A unit covering several cells is
// measured from that corner, not from its nearest edge.
unit::rect_t anchor_rect(const unit::unit_t& unit) {
    const unit::rect_t a = unit.cell_area();
    return {a.x0, a.z0, a.x0 + 1, a.z0 + 1};
}

// Whether the moved area touches a ward cell (exit objects of the floor).
bool touches_ward(system_t& system, const unit::rect_t& area) {
    // The binary search below needs these cell numbers in ascending order.
    const std::vector<int32_t>& cells = played_floor_of(system).exit_cells();
    if (cells.empty() || !floor_map_of(system) || !floor_map_of(system)->map) return false;
    const int32_t w = static_cast<int32_t>(floor_map_of(system)->map->width());
    for (int32_t z = area.z0; z < area.z1; ++z)
        for (int32_t x = area.x0; x < area.x1; ++x)
            if (x >= 0 && z >= 0 && x < w && std::binary_search(cells.begin(), cells.end(), x + z * w)) return true;
    return false;
}

bool has_basic_record(const unit::unit_t& unit) { return static_cast<bool>(unit.basic_action().row); }

int32_t bend_confused(unit::unit_t& unit, int32_t d, bool& lost) {
    if (!data::roll_chance(walk_stream(0), btConfig::get_double(32, 0.5))) return d;
    if (data::roll_chance(walk_stream(1), btConfig::get_double(33, 0.5))) {
        lost = true;
        return d;
    }
    const int32_t r = random_int({0, 7}, walk_stream(1));
    // One draw serves all eight tries: r = 6 tests 6, 7, 0, 1 and so on up to 5. The facing
    // skipped is the one from before this step, as set_dir has not run yet. If nothing can be
    // stepped, the direction asked for is kept.
    for (int32_t i = 0; i < 8; ++i) {
        const int32_t c = (r + i) % 8;
        if (c == unit.dir()) continue;
        if (can_step(unit, c, 0)) return c;
    }
    return d;
}

int32_t bend_sidling(unit::unit_t& unit, int32_t phase, int32_t step_kind, int32_t d) {
    // In phase 1 the short circuit skips the roll, so the first stream does not advance.
    if (phase != 1 && !data::roll_chance(walk_stream(0), 0.5)) return d;
    const int32_t s = data::roll_chance(walk_stream(1), 0.5) ? -1 : 1;
    system_t* system = unit.system();
    std::shared_ptr<unit::unit_t> player;
    if (system && (unit.side_byte() & 0x02) != 0) player = party_of(*system).current_player_unit();
    // Adding 8 before the second remainder keeps the result in 0..7, since C++ gives a negative
    // remainder for a negative value. With d = 0 and s = -1 the candidates are 7, then 1.
    for (const int32_t c : {((d + s) % 8 + 8) % 8, ((d - s) % 8 + 8) % 8}) {
        if (!can_step(unit, c, 0)) continue;
        const unit::rect_t moved = shifted(unit.cell_area(), c);
        if (player && !is_adjacent(moved, player->cell_area())) continue;
        if (step_kind == 1 && system && touches_ward(*system, moved)) continue;
        return c;
    }
    return d;
}

int32_t bend_wary(unit::unit_t& unit, int32_t d, int32_t room) {
    system_t* system = unit.system();
    if (!system) return d;
    const unit::rect_t target = shifted(unit.cell_area(), d);
    const std::shared_ptr<unit::unit_t> player = party_of(*system).current_player_unit();
    const int32_t player_room = player ? anchor_room(*player) : -1;
    const std::vector<watcher_t> watchers = collect_watchers(party_of(*system), target, player.get(), player_room, room);
    // The reach test asks about the whole list at once, so the entry itself matters only as the
    // reference cell when there is no player. If no way round is found for one reference, the next
    // entry is tried.
    for (const watcher_t& entry : watchers) {
        if (!in_watcher_reach(unit, watchers, target)) continue;
        const unit::rect_t reference = anchor_rect(player ? *player : *entry.unit);
        const int32_t dist0 = logic::area_distance(target, reference);
        // The 45-degree pair is tried before the 90-degree pair: d = 1 tests 2 and 0, then 3 and
        // 7.
        for (int32_t k = 1; k <= 2; ++k) {
            std::vector<int32_t> found;
            for (const int32_t c : {(d + k) % 8, (d - k + 8) % 8}) {
                const unit::rect_t moved = shifted(unit.cell_area(), c);
                if (logic::area_distance(moved, reference) > dist0) continue;
                if (!can_occupy(moved, unit, c, 1)) continue;
                if (in_watcher_reach(unit, watchers, moved)) continue;
                found.push_back(c);
            }
            if (found.empty()) continue;
            // Two equally good turns are decided by the unit's own controller stream. A single
            // candidate draws nothing.
            controller_shuffle(unit.ai().rng, found);
            return found.front();
        }
    }
    return d;
}

bool notice(unit::unit_t& unit) {
    if (services_i* s = services(); s && s->always_skip()) return false;
    system_t* system = unit.system();
    if (!system) return false;
    const unit::rect_t a = unit.cell_area();
    const unit::rect_t grown{a.x0 - 1, a.z0 - 1, a.x1 + 1, a.z1 + 1};
    const cell_t anchor{a.x0, a.z0};
    // An adjacent object settles the answer before any enemy is looked at, and the remembered
    // enemy stays as it was.
    const bool object = lowers_of(*system).any_in_rect_distinct(grown, adjacent_object{anchor});
    if (object) return true;
    const unit::rect_t at = anchor_rect(unit);
    std::weak_ptr<unit::unit_t>& cached = last_noticed_enemy();
    const std::shared_ptr<unit::unit_t> last = cached.lock();
    // The enemy remembered from before is tested first, so it is not replaced by another while it
    // stays near. The loop below can then skip it.
    if (last && enemy_near(grown, at, *last)) return true;
    for (const auto& [id, other] : units_of(*system)) {
        if (!other || other == last || other->enemy_byte() == 0) continue;
        if (enemy_near(grown, at, *other)) {
            cached = other;
            return true;
        }
    }
    // Nobody is near, so the next step starts its search without a favourite.
    cached.reset();
    return false;
}

}  // namespace

uint32_t controller_index(Xorshift::xorshift_t<64>& rng, uint32_t i) {
    const uint32_t n = i + 1;
    uint32_t v;
    // Rejects the incomplete last block of the 32-bit range. For n = 3 only 0xFFFFFFFF is redrawn;
    // for n = 2 the range divides evenly, the second test holds and no value is refused.
    do v = static_cast<uint32_t>(rng.next());
    while (!(v / n < 0xFFFFFFFFu / n || 0xFFFFFFFFu % n == i));
    return v % n;
}

std::weak_ptr<unit::unit_t>& last_noticed_enemy() {
    static std::weak_ptr<unit::unit_t> enemy;
    return enemy;
}

bool watcher_test(const unit::unit_t& candidate, const unit::rect_t& target, int32_t compared_room, int32_t unit_room) {
    return logic::area_distance(anchor_rect(candidate), target) < 5 && compared_room == unit_room &&
           has_basic_record(candidate);
}

std::vector<watcher_t> collect_watchers(party_t& party, const unit::rect_t& target, const unit::unit_t* player,
                                        int32_t player_room, int32_t unit_room) {
    std::vector<watcher_t> out;
    // With a player, party members are judged by the player's room and not by their own. Without
    // one the walker's room is compared with itself, so the room test passes.
    const int32_t compared = player ? player_room : unit_room;
    auto consider = [&](const unit::unit_t& candidate) {
        if (watcher_test(candidate, target, compared, unit_room))
            out.push_back({std::const_pointer_cast<unit::unit_t>(
                std::static_pointer_cast<const unit::unit_t>(candidate.shared_from_this()))});
    };
    if (player) consider(*player);
    party.visit_party_chain([&](const std::shared_ptr<unit::unit_t>& member) {
        consider(*member);
        return true;
    });
    return out;
}

bool in_watcher_reach(unit::unit_t& unit, const std::vector<watcher_t>& watchers, const unit::rect_t& area) {
    const unit::rect_t saved = unit.cell_area();
    // The unit is placed on the tested area for can_attack and must be put back on every path,
    // which is why the loop breaks instead of returning.
    unit.restore_area(area);
    bool reached = false;
    for (const watcher_t& w : watchers) {
        if (!w.unit) continue;
        if (can_attack(*w.unit, unit, w.unit->basic_action().row)) {
            reached = true;
            break;
        }
    }
    unit.restore_area(saved);
    return reached;
}

bool enemy_near(const unit::rect_t& grown, const unit::rect_t& anchor, const unit::unit_t& candidate) {
    return candidate.hp() >= 1.0 && rect_overlaps(candidate.cell_area(), grown) && !unit_blocks(candidate) &&
           logic::area_distance(anchor, candidate.cell_area()) <= 1;
}

bool move_step(order_list_t& orders, unit::unit_t& unit, int32_t phase, int32_t step_kind, int32_t direction,
               bool no_confusion) {
    // The code below reads d and not the argument, so 9 or -1 reaches set_dir as 8.
    int32_t d = direction >= 0 && direction <= 8 ? direction : 8;
    system_t* system = unit.system();
    const bool main_flag = system && battle::main_flag(*system);
    const bool is_player_unit = (unit.side_byte() & 0x01) != 0;
    // A unit with passive 26 stays in this branch even when the main flag lets the player walk
    // straight, so its other walking passives are not consulted. With no_confusion set, the later
    // branches get their chance.
    if (unit.has_passive(kConfusedWalk) && !no_confusion) {
        if (!(is_player_unit && main_flag)) {
            bool lost = false;
            d = bend_confused(unit, d, lost);
            // Leaves before the facing, the anchor and the orders are touched, though the random
            // draws are spent.
            if (lost) return true;
        }
    } else if (unit.has_passive(kSidling) && phase != 2) {
        d = bend_sidling(unit, phase, step_kind, d);
    } else if (unit.enemy_byte() != 0 && step_kind == 0 && unit.has_passive(kWaryWalk) &&
               dynamic_cast<unit::npc_unit_t*>(&unit)) {
        if (const int32_t room = anchor_room(unit); room != -1) d = bend_wary(unit, d, room);
    }
    unit.set_dir(d);
    const cell_t s = direction_step(d);
    const unit::rect_t a = unit.cell_area();
    unit.move_to(a.x0 + s.x, a.z0 + s.y);

    bool noticed = false;
    // Units other than the player record 0 in phase 0 and 1 in phases 1 and 2. The player's value
    // is replaced below: 2 under the main flag, else 0.
    int32_t kind = phase != 0 ? 1 : 0;
    if (is_player_unit) {
        // The notice runs even under the main flag, which only overrides its
        // answer: the enemy it finds is remembered all the same.
        noticed = notice(unit);
        if (main_flag) noticed = false;
        kind = main_flag ? 2 : 0;
    }
    orders.push_back(std::make_shared<act::move_t>(unit, noticed, kind,
                                                   is_player_unit ? static_cast<int32_t>(unit.id()) : 0));
    return true;
}

}  // namespace dunvel::battle::logic
