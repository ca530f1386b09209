/*
 * Decides at an enemy's turn end whether rain starts or goes on and whether the enemy sleeps, and
 * queues what follows on the caller's order list. Rain skills run as commands through run_skill,
 * and enemies share one rain record in the floor state: c holds the last counter value handled, b
 * the value from which the end skill may run. The record is tested again after commands before it
 * is used, as a skill may have changed it. Sleep is settled by position and condition tests first
 * and a random draw last, and its changes are reported through the turn hooks.
 */
#include "battle/rules/enemy_reactions.h"

#include "battle/exec/command_entry.h"
#include "battle/exec/npc_command.h"
#include "battle/exec/rule_executor.h"
#include "battle/floor/unit_controllers.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_turn.h"
#include "battle/system/system_units.h"
#include "battle/floor/lower_index.h"
#include "battle/floor/cell_room.h"
#include "battle/floor/lower.h"
#include "battle/floor/npc_unit.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/stratum_map.h"
#include "battle/floor/unit.h"
#include "battle/rules/departure_rules.h"
#include "battle/floor/rule_record.h"
#include "battle/rules/rule_state.h"
#include "battle/rules/after_command_callbacks.h"
#include "battle/rules/reach_tests.h"
#include "battle/step/turn_support.h"
#include "data/random_helpers.h"
#include "data/run_records.h"
#include "data/skill_tables.h"

#include <algorithm>
#include <cmath>

namespace dunvel::battle::logic {

namespace {

constexpr uint32_t kStartMessage = 280, kAreaMessage = 283;

const stratum::implement_t* floor_map_of(const unit::unit_t& unit) {
    const system_t* system = unit.system();
    return system && floor_map_of(*system) ? floor_map_of(*system)->map.get() : nullptr;
}

// Runs one skill of the unit as a command; answers the command's result.
int32_t run_skill(unit::unit_t& unit, act::order_list_t& orders, use_t& use) {
    // The command fills a list of its own, which is added behind the orders already queued,
    // whatever the result.
    orders_t actions;
    const int32_t result = execute_command(actions, unit, use, nullptr, nullptr, false);
    orders.insert(orders.end(), actions.begin(), actions.end());
    return result;
}

int32_t run_skill(unit::unit_t& unit, act::order_list_t& orders, const info::skillinf_t& skill, uint32_t message) {
    use_t use(skill, 0, 0, std::weak_ptr<unit::unit_t>{}, false);
    use.mode = message;
    return run_skill(unit, orders, use);
}

std::vector<info::passiveinf_t> rain_rows() {
    std::vector<info::passiveinf_t> rows;
    for (const info::passiveinf_t& row : info::passiveinf_equal_range(static_cast<int32_t>(kRainCondition)))
        rows.push_back(row);
    return rows;
}

// The start: a reserve-side enemy low enough on HP calls the rain.
bool start_rain(unit::unit_t& enemy, act::order_list_t& orders, system_t& system) {
    if (!(enemy.enemy_byte() & 0x02) || enemy.hp() < 1.0 || !enemy.has_passive(info::passive{167})) return false;
    const double maximum = enemy.max_hp();
    // The negated form stops a maximum of 0, a negative one and NaN alike before the division.
    if (!(maximum > 0.0)) return false;
    const double ratio = enemy.clamp_to_hp(maximum) / maximum;
    int32_t key = 0;
    (void)enemy.visit_passives(info::passive{167}, x1_threshold_w{ratio, key});
    const info::skillinf_t skill = key != 0 ? info::find_skillinf(key) : info::skillinf_t{};
    if (!skill) return false;
    (void)run_skill(enemy, orders, skill, kStartMessage);
    // Success is judged by the rain record being there after the skill, not by the command's
    // result.
    if (!field_state_of(system).thunderstorm) return false;
    // Set one behind the counter so that enemy_rain_reaction, which returns when c equals the
    // counter, still handles this very turn: with the counter at 12, c is 11 here and becomes 12
    // there.
    field_state_of(system).thunderstorm->c = turn_of(system).enemy - 1;
    return true;
}

// Every pair of a standing unit and a floor object of a listed kind under
// it, kept by unit in the order the units were met.
std::vector<std::pair<std::shared_ptr<unit::unit_t>, std::shared_ptr<unit::lower_t>>> rain_pairs(
    system_t& system, const std::vector<info::passiveinf_t>& rows) {
    std::vector<std::pair<std::shared_ptr<unit::unit_t>, std::shared_ptr<unit::lower_t>>> pairs;
    // Units and pairs are copied out before the area skills run, so commands that change the unit
    // map or the floor objects do not disturb the caller's loop. An object whose kind two rows
    // name is paired twice.
    std::vector<std::shared_ptr<unit::unit_t>> units;
    for (const auto& [id, u] : units_of(system))
        if (u && u->hp() >= 1.0) units.push_back(u);
    for (const std::shared_ptr<unit::unit_t>& u : units)
        for (const info::passiveinf_t& row : rows) {
            const int32_t kind = rec_i32(row, 0x1C);
            for (const auto& object : lowers_of(system).objects_in_rect(u->cell_area()))
                if (object && object->info_id() == kind) pairs.emplace_back(u, object);
        }
    return pairs;
}

void fire_reservations(system_t& system, int32_t key) {
    data::reserve_map_t& slots = data::dungeon2_data().reserves;
    // The erase hands back the next position, so the step forward is made only for a slot that
    // stays.
    for (auto it = slots.begin(); it != slots.end();) {
        data::reserve_t<0>* slot = it->second.get();
        if (!slot) {
            it = slots.erase(it);
            continue;
        }
        if (slot->kind == 2 && slot->key == key) {
            (void)remove_unit_helper(lowers_of(system), static_cast<data::reserve_t<2>*>(slot)->extra1);
            it = slots.erase(it);
            continue;
        }
        ++it;
    }
}

bool keeps_awake(const unit::unit_t& unit) {
    for (const uint32_t id : unit.fold_kind_passives()) {
        const info::conditioninf_t condition = data::conditioninf_find(static_cast<int32_t>(id));
        if (condition && (rec_u8(condition, 51) & 0x04)) return true;
    }
    return false;
}

bool exit_nearby(const unit::unit_t& unit, int32_t room) {
    const stratum::implement_t* map = floor_map_of(unit);
    if (!map || room < 0) return false;
    const int32_t width = static_cast<int32_t>(map->width()), height = static_cast<int32_t>(map->height());
    if (width <= 0) return false;
    const unit::rect_t& a = unit.cell_area();
    for (const int32_t cell : map->room_exits(static_cast<uint32_t>(room))) {
        if (cell < 0 || cell >= width * height) continue;
        // Cells are numbered row by row: with a width of 20, cell 45 is x 5, z 2. For a unit at x
        // 4, z 3 both distances are 1, so the exit counts as near; diagonals are included. Only
        // the x0, z0 corner of the unit's area is measured.
        const int32_t x = cell % width, z = cell / width;
        if (std::abs(x - a.x0) <= 1 && std::abs(z - a.z0) <= 1) return true;
    }
    return false;
}

std::vector<std::shared_ptr<unit::unit_t>> live_party(system_t& system, const unit::unit_t& except) {
    std::vector<std::shared_ptr<unit::unit_t>> out;
    for (const auto& [id, u] : units_of(system))
        if (u && u.get() != &except && u->side_byte() != 0 && u->hp() >= 1.0) out.push_back(u);
    return out;
}

}  // namespace

rain_fold_t rain_rule_fold() {
    rain_fold_t fold;
    for (const info::passiveinf_t& row : rain_rows()) {
        if (fold.start == 0) fold.start = row.target_id();
        if (fold.area == 0) fold.area = row.second_value();
        if (fold.end == 0) fold.end = row.third_value();
        // The 0.1 makes up for a float just under a whole number: 2.95 gives 3, while 2.5 gives 2.
        // The starting value of 1 stands when the rows give less, so a period of 0 cannot arise.
        fold.period = std::max(fold.period, static_cast<int32_t>(std::trunc(row.param_a() + 0.1)));
    }
    return fold;
}

void enemy_rain_reaction(unit::unit_t& enemy, act::order_list_t& orders) {
    if (enemy.side_byte() != 0) return;
    system_t* system = enemy.system();
    if (!system) return;
    // A start is tried only while there is no rain record; past this line the record exists, and
    // the next lines rely on that.
    if (!field_state_of(*system).thunderstorm && !start_rain(enemy, orders, *system)) return;
    const uint32_t counter = turn_of(*system).enemy;
    if (field_state_of(*system).thunderstorm->c == counter) return;
    // Marked before the party test, so later enemies at the same counter value return above even
    // when nobody of the party is alive.
    field_state_of(*system).thunderstorm->c = counter;
    if (!party_of(*system).has_living_party_unit()) return;
    const rain_fold_t fold = rain_rule_fold();
    if (fold.start != 0 || fold.area != 0) {
        // A non-zero result puts b at counter + period - 1: at counter 10 a period of 3 gives 12,
        // while a period of 1 gives 10 and lets the end test below pass in this same call.
        if (const info::skillinf_t start = info::find_skillinf(fold.start))
            if (run_skill(enemy, orders, start, kAreaMessage) != 0 && field_state_of(*system).thunderstorm)
                field_state_of(*system).thunderstorm->b = counter + static_cast<uint32_t>(fold.period) - 1;
        if (const info::skillinf_t area = info::find_skillinf(fold.area)) {
            const std::shared_ptr<unit::unit_t> player = party_of(*system).current_player_unit();
            for (const auto& [who, object] : rain_pairs(*system, rain_rows())) {
                const bool is_player = who == player;
                // The area skill is run by the unit standing on the object, not by the enemy, and
                // only for the current player or an NPC unit.
                if (!is_player && !dynamic_cast<unit::npc_unit_t*>(who.get())) continue;
                if (is_player) reset_command_data(party_of(*system));
                use_t use(area, static_cast<int32_t>(object->id()), object->info_id(), true);
                (void)run_skill(*who, orders, use);
            }
        }
        // This can take the very objects the pairs were built from off the floor, so it comes
        // after the area skills.
        fire_reservations(*system, fold.end);
    }
    if (!field_state_of(*system).thunderstorm) return;
    // An end skill with a non-zero result moves b a full period on: at counter 12 with a period of
    // 3, to 15.
    if (field_state_of(*system).thunderstorm->b <= counter)
        if (const info::skillinf_t end = info::find_skillinf(fold.end))
            if (run_skill(enemy, orders, end, 0) != 0 && field_state_of(*system).thunderstorm)
                field_state_of(*system).thunderstorm->b = counter + static_cast<uint32_t>(fold.period);
}

bool wake_unit(unit::unit_t& unit, act::order_list_t& orders, const unit::unit_t* commander) {
    if (!unit.kind_has_id(kSleepCondition)) return false;
    // Taken before the erase, as the report needs the ids of both states.
    const std::vector<uint32_t> before = unit.fold_kind_passives();
    (void)unit.erase_condition(kSleepCondition);
    turn_hooks().on_conditions_changed(orders, unit, before, unit.fold_kind_passives(), commander);
    return true;
}

bool wake_if_adjacent(unit::unit_t& sleeper, const unit::unit_t& visited, act::order_list_t& orders,
                      const unit::unit_t* commander) {
    return is_adjacent(visited.cell_area(), sleeper.cell_area()) && wake_unit(sleeper, orders, commander);
}

bool enemy_sleep_check(unit::unit_t& enemy, act::order_list_t& orders, const unit::unit_t* commander) {
    system_t* system = enemy.system();
    if (!system) return false;
    const std::shared_ptr<unit::player_unit_t> player = party_of(*system).current_player_unit();
    if (enemy.kind_has_id(kSleepCondition)) {
        // Waking answers false, so the enemy's turn end goes on. The player is tried before the
        // party units, and the first one found next to the sleeper ends the search.
        if (player && is_adjacent(player->cell_area(), enemy.cell_area()) && wake_unit(enemy, orders, commander))
            return false;
        for (const std::shared_ptr<unit::unit_t>& u : live_party(*system, enemy))
            if (wake_if_adjacent(enemy, *u, orders, commander)) return false;
        return true;
    }
    const unit::rect_t& area = enemy.cell_area();
    const int32_t room = stratum::cell_room_index(floor_map_of(enemy), {area.x0, area.z0}).room;
    if (room < 0) return false;
    if (player || turn_hooks().party_visit(*system, 0)) {
        const view_range_t view = npc_view(false);
        if (player && in_view(enemy, *player, room, view)) return false;
        for (const std::shared_ptr<unit::unit_t>& u : live_party(*system, enemy))
            if (in_view(enemy, *u, room, view)) return false;
    }
    if (keeps_awake(enemy)) return false;
    if (lowers_of(*system).any_in_rect2(area)) return false;
    if (exit_nearby(enemy, room)) return false;
    double chance = 0.0;
    (void)enemy.visit_passives(info::passive{84}, [&](const info::passiveinf_t& row) {
        // The largest rate counts, not the sum; without a passive-84 row the chance stays 0.
        chance = std::max(chance, static_cast<double>(row.param_b()));
        return false;
    });
    ai_t& ai = enemy.ai();
    if (!ai.type_pick) ai.type_pick = std::make_unique<unit_type_pick_t>(enemy);
    Xorshift::xorshift_t<64> stream(ai.type_pick->state);
    const bool asleep = data::roll_chance64(stream, chance);
    // Stored before the result is looked at: a failed draw must advance the state too, or the next
    // one would repeat it. Drawing ahead of the tests above would use up numbers on turns that now
    // use none.
    ai.type_pick->state = stream.state();
    if (!asleep) return false;
    if (!data::conditioninf_find(static_cast<int32_t>(kSleepCondition))) return false;
    const std::vector<uint32_t> before = enemy.fold_kind_passives();
    // This turn count means unlimited, so the sleep does not run out by itself. When the table
    // answers that nothing changed, nothing is reported and the enemy counts as awake.
    if (!enemy.table_passive_query(kSleepCondition, 2147483647.0).changed) return false;
    turn_hooks().on_conditions_changed(orders, enemy, before, enemy.fold_kind_passives(), commander);
    return true;
}

}  // namespace dunvel::battle::logic
