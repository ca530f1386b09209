// The player's step on a 64 x 64 open floor with 60 units (the player and
// 59 enemies), notice and all, against can_step alone in the same run. The
// player walks back and forth along a row that passes next to enemies, so
// the notice finds one on some steps and walks the unit map on others.
#include "bench_battle.h"
#include "bench_tables.h"
#include "battle/orders/act_orders.h"
#include "battle/system/battle_system.h"
#include "battle/rules/cell_rules.h"
#include "battle/floor/enemy_unit.h"
#include "battle/step/move_step.h"
#include "battle/floor/player_unit.h"
#include "engine/pre_shared.h"

#include "bench_units.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace dunvel;
using namespace dunvel::battle;
using namespace dunvel::battle::unit;

constexpr int32_t kHero = 400, kEnemy = 402;

struct fixture_t : bench::battle_surroundings_t {
    fixture_t() {
        bench::open_hero_enemy_data("dv_move_step_bench", kHero, kEnemy, true);

        system = pre_shared::make_self<system_t>(uint8_t{1}, uint8_t{0});
        bench::open_64_floor(*system);
        player = bench::place_unit<player_unit_t>(*system, kHero, 4, 10, 0, 0x01);
        for (int i = 0; i < 59; ++i)
            bench::place_unit<enemy_unit_t>(*system, kEnemy, 2 + (i % 10) * 6, 2 + (i / 10) * 9, 4, 0x100);
    }
    // East along row 10 (next to the enemies of row 11) and back.
    int32_t next_direction() {
        const int32_t x = player->cell_area().x0;
        if (x >= 58) east = false;
        if (x <= 4) east = true;
        return east ? 2 : 6;
    }
    std::shared_ptr<system_t> system;
    std::shared_ptr<player_unit_t> player;
    bool east = true;
};

fixture_t& fixture() {
    static fixture_t* f = new fixture_t();
    return *f;
}

void BM_PlayerMoveStep(benchmark::State& state) {
    fixture_t& f = fixture();
    act::order_list_t orders;
    int64_t noticed = 0;
    for (auto _ : state) {
        const int32_t d = f.next_direction();
        if (!logic::can_step(*f.player, d, 0)) {
            state.SkipWithError("the row is blocked");
            break;
        }
        orders.clear();
        logic::move_step(orders, *f.player, 0, 0, d, false);
        noticed += static_cast<const act::move_t&>(*orders.back()).notice ? 1 : 0;
        benchmark::DoNotOptimize(orders.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["noticed_share"] =
        static_cast<double>(noticed) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
}
BENCHMARK(BM_PlayerMoveStep);

// Baseline: the step test alone, over the same walk (the player moved
// directly, without orders or notice).
void BM_CanStepAlone(benchmark::State& state) {
    fixture_t& f = fixture();
    for (auto _ : state) {
        const int32_t d = f.next_direction();
        const bool ok = logic::can_step(*f.player, d, 0);
        benchmark::DoNotOptimize(ok);
        const unit::rect_t a = f.player->cell_area();
        f.player->move_to(a.x0 + (d == 2 ? 1 : -1), a.z0);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CanStepAlone);

}  // namespace
