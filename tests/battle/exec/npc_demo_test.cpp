// The NPC turns on the demo content as the build packed it, on the second
// demo floor: the enemies that see a waiting player close in on it, and the
// companion keeps up with a walking player.
#include "demo_floor_fixture.h"

#include "battle/orders/act_orders.h"
#include "battle/orders/act_records.h"
#include "battle/main/battle_main.h"
#include "battle/rules/cell_rules.h"
#include "battle/step/command_step.h"
#include "battle/floor/enemy_spawn.h"
#include "battle/floor/enemy_unit.h"
#include "battle/floor/floor_setup.h"
#include "battle/step/move_step.h"
#include "battle/floor/party_setup.h"
#include "battle/floor/player_unit.h"
#include "battle/rules/reach_tests.h"
#include "battle/floor/stratum_map.h"
#include "battle/step/turn_ends.h"
#include "battle/floor/unit_controllers.h"
#include "battle/floor/valet_unit.h"
#include "data/sections.h"
#include "engine/hook_slot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace {

using namespace dunvel;
using namespace dunvel::battle;

using NpcDemo = battletest::demo_floor_fixture;

constexpr int32_t kCompanion = 50;  // a valet of the demo's tables

// The player's command that does nothing: a wait.
bool wait_command(act::order_list_t&, std::shared_ptr<act::action_t>&, logic::FLICK_WEAPON&) { return true; }

int32_t distance_to(const unit::unit_t& a, int32_t x, int32_t z) {
    return std::max(std::abs(a.cell_area().x0 - x), std::abs(a.cell_area().z0 - z));
}
int32_t distance(const unit::unit_t& a, const unit::unit_t& b) {
    return distance_to(a, b.cell_area().x0, b.cell_area().z0);
}

TEST_F(NpcDemo, EnemiesThatSeeAWaitingPlayerCloseIn) {
    system_t* opened = open_second_floor(true);
    ASSERT_TRUE(opened);
    system_t& system = *opened;
    const auto player = system.party.current_player_unit();
    ASSERT_TRUE(player);
    data::latest_result().value.latest = -1;

    // The initial enemies wait in the player's room, in the cells farthest
    // from it, so that they see it from the first turn on; the later spawns
    // come where the floor puts them.
    const stratum::implement_t& map = *system.floor_map->map;
    const int32_t width = static_cast<int32_t>(map.width());
    const int32_t room = map.room_of_cell(player->cell_area().x0 + player->cell_area().z0 * width);
    ASSERT_GE(room, 0);
    const h_rect_t<int> rect = map.room_rect(static_cast<uint32_t>(room));
    std::vector<std::pair<int32_t, int32_t>> cells;
    for (int32_t z = rect.y0; z < rect.y1; ++z)
        for (int32_t x = rect.x0; x < rect.x1; ++x)
            if (map.cell(x + z * width).walkable && distance_to(*player, x, z) >= 2) cells.emplace_back(x, z);
    std::stable_sort(cells.begin(), cells.end(), [&](const auto& a, const auto& b) {
        return distance_to(*player, a.first, a.second) > distance_to(*player, b.first, b.second);
    });
    size_t next = 0;
    for (const auto& [id, unit] : system.units)
        if (unit->enemy_byte() != 0 && next < cells.size()) {
            unit->move_to(cells[next].first, cells[next].second);
            ++next;
        }
    ASSERT_GT(next, 0u);

    constexpr int kTurns = 50, kCloseIn = 20;  // an enemy that saw it this many turns before the end must be there
    std::map<uint32_t, int> first_seen;
    std::set<uint32_t> attacked;
    for (int turn = 0; turn < kTurns; ++turn) {
        const act::order_list_t orders = logic::step_command(*player, &wait_command, false, false);
        ASSERT_FALSE(orders.empty());
        for (const auto& order : orders)
            if (const auto* action = dynamic_cast<const act::action_t*>(order.get()))
                if (action->user.unit_id != player->id()) attacked.insert(action->user.unit_id);
        for (const auto& [id, unit] : system.units)
            if (unit && unit->enemy_byte() != 0 && unit->alive() && unit->ai().awareness == 2)
                first_seen.emplace(unit->id(), turn);
        (void)player->set_hp(player->max_hp(), false);  // the wait goes on whatever the hits
        (void)logic::player_turn_start(system);
        ASSERT_EQ(data::latest_result().value.latest, -1) << "turn " << turn;
    }
    int closed_in = 0;
    for (const auto& [id, seen] : first_seen) {
        const auto it = system.units.find(static_cast<int32_t>(id));
        if (it == system.units.end() || !it->second->alive() || seen > kTurns - kCloseIn) continue;
        const bool adjacent = logic::is_adjacent(it->second->cell_area(), player->cell_area());
        EXPECT_TRUE(adjacent || attacked.count(id))
            << "enemy " << id << " saw the player at turn " << seen << " and ended "
            << distance(*it->second, *player) << " cells away without an attack";
        ++closed_in;
    }
    EXPECT_GT(closed_in, 0) << "no enemy saw the waiting player in time";
}

// No spawns: the companion's walk alone.
struct no_spawns_t : logic::step_hooks_i {
    std::vector<std::shared_ptr<unit::unit_t>> spawn_random_enemies(system_t&) override { return {}; }
};

TEST_F(NpcDemo, CompanionStaysWithinTwoCellsOfAWalkingPlayer) {
    auto& active = data::int_set_cache_get(data::int_set_section::avalet);
    active.value = {kCompanion};
    active.blob_valid = 0;
    system_t* opened = open_second_floor(false);
    ASSERT_TRUE(opened);
    system_t& system = *opened;
    const auto player = system.party.current_player_unit();
    ASSERT_TRUE(player);
    std::shared_ptr<unit::unit_t> companion;
    for (const auto& [id, unit] : system.units)
        if (dynamic_cast<unit::valet_unit_t*>(unit.get())) companion = unit;
    ASSERT_TRUE(companion) << "the active valet comes with the player";
    ASSERT_LE(distance(*companion, *player), 2);
    data::latest_result().value.latest = -1;

    no_spawns_t hooks;
    const dunvel::scoped_hook step_hooks_hook(&logic::set_step_hooks, &hooks);
    int32_t dir = 0, moved = 0;
    for (int step = 0; step < 30; ++step) {
        for (int turn = 0; turn < 8 && !logic::can_step(*player, dir, 0); ++turn) dir = (dir + 3) % 8;
        const auto walk = [&](act::order_list_t& orders, std::shared_ptr<act::action_t>&, logic::FLICK_WEAPON&) {
            if (!logic::can_step(*player, dir, 0)) return true;  // hemmed in: a wait
            ++moved;
            return logic::move_step(orders, *player, 0, 0, dir, true);
        };
        (void)logic::step_command(*player, walk, false, false);
        (void)logic::player_turn_start(system);
        EXPECT_LE(distance(*companion, *player), 2) << "step " << step;
    }
    EXPECT_GT(moved, 20);
}

}  // namespace
