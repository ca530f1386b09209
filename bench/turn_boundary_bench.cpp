// One turn boundary on a 64 x 64 open floor with 33 units (the player and
// 32 enemies): the player's turn start with its upkeep, then the turn end of
// every enemy, against the controller resets alone in the same run.
#include "bench_battle.h"
#include "bench_tables.h"
#include "battle/orders/act_orders.h"
#include "battle/system/battle_system.h"
#include "battle/floor/enemy_unit.h"
#include "battle/floor/player_unit.h"
#include "battle/step/turn_ends.h"
#include "battle/floor/unit_controllers.h"
#include "data/sections.h"
#include "engine/pre_shared.h"

#include "bench_units.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace dunvel;
using namespace dunvel::battle;
using namespace dunvel::battle::unit;

// Times one round of turn bookkeeping on a floor that is built once and shared by both benchmarks.
// Each iteration starts the player's turn, which yields an order list, then passes that same list
// through the turn end of each enemy. The units are not rebuilt between iterations, so whatever
// state a turn leaves on them carries into the next one.
constexpr int32_t kHero = 400, kEnemy = 402;

struct fixture_t : bench::battle_surroundings_t {
    fixture_t() {
        bench::open_hero_enemy_data("dv_turn_boundary_bench", kHero, kEnemy, true);

        system = pre_shared::make_self<system_t>(uint8_t{1}, uint8_t{0});
        bench::open_64_floor(*system);
        player = bench::place_unit<player_unit_t>(*system, kHero, 4, 10, 0, 0x01);
        // Lays the enemies out in four rows of eight, 7 cells apart across and 9 down, so no two
        // share a cell. The last, i = 31, stands at 51, 47, still inside the 64 x 64 floor.
        for (int i = 0; i < 32; ++i)
            enemies.push_back(
                bench::place_unit<enemy_unit_t>(*system, kEnemy, 2 + (i % 8) * 7, 20 + (i / 8) * 9, 4, 0x100));
        data::latest_result().value.latest = -1;
        set_player_satiety(1000000);
    }
    std::shared_ptr<system_t> system;
    std::shared_ptr<player_unit_t> player;
    std::vector<std::shared_ptr<enemy_unit_t>> enemies;
};

fixture_t& fixture() {
    // Held by a pointer that is never deleted, so the system and its units are not torn down
    // during static destruction at exit.
    static fixture_t* f = new fixture_t();
    return *f;
}

void BM_TurnBoundary(benchmark::State& state) {
    fixture_t& f = fixture();
    int64_t orders_made = 0;
    for (auto _ : state) {
        act::order_list_t orders = logic::player_turn_start(*f.system);
        for (const auto& enemy : f.enemies) logic::enemy_turn_end(*enemy, orders, nullptr, 2);
        orders_made += static_cast<int64_t>(orders.size());
        benchmark::DoNotOptimize(orders.data());
    }
    state.SetItemsProcessed(state.iterations());
    // The divisor is kept at 1 or more, so a run without iterations gives 0 rather than a division
    // by zero.
    state.counters["orders_per_turn"] =
        static_cast<double>(orders_made) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
}
BENCHMARK(BM_TurnBoundary);

// Baseline: the resets of every unit's controller alone.
void BM_ControllerResetsAlone(benchmark::State& state) {
    fixture_t& f = fixture();
    for (auto _ : state) {
        for (const auto& [id, unit] : f.system->units) unit->log().reset();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ControllerResetsAlone);

}  // namespace
