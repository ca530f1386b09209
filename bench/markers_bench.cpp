// One player move's cell bookkeeping and marker update (on_unit_moved) on a
// 64 x 64 open floor with 60 units (the player and 59 enemies) and 100
// floor objects, the player stepping back and forth between two cells so
// that objects keep leaving and entering its view; against, in the same
// run, a plain walk of the same unit map and object list that only reads
// each one's area.
#include "bench_battle.h"
#include "bench_tables.h"
#include "battle/events/order_builders.h"
#include "battle/system/battle_system.h"
#include "battle/floor/enemy_unit.h"
#include "battle/floor/lower.h"
#include "battle/floor/player_unit.h"
#include "battle/step/markers.h"
#include "engine/pre_shared.h"

#include "bench_units.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace {

using namespace dunvel;
using namespace dunvel::battle;
using namespace dunvel::battle::unit;

constexpr int32_t kHero = 400, kEnemy = 402;

struct fixture_t : bench::battle_surroundings_t {
    fixture_t() {
        const auto root = std::filesystem::temp_directory_path() / "dv_markers_bench";
        std::filesystem::create_directories(root / "data");
        bench::write_unit_tables(root / "data", bench::unit_row(kHero, 0) + bench::unit_row(kEnemy, 1));
        dunvel::bench::open_bench_game_data(root, true);

        system = pre_shared::make_self<system_t>(uint8_t{1}, uint8_t{0});
        bench::open_64_floor(*system);
        player = bench::place_unit<player_unit_t>(*system, kHero, 32, 32, 0, 0x01);
        for (int i = 0; i < 59; ++i)
            (void)bench::place_unit<enemy_unit_t>(*system, kEnemy, 2 + (i % 10) * 6, 2 + (i / 10) * 9, 4, 0x100);
        uint32_t counter = 5000;
        for (int i = 0; i < 100; ++i) {
            lower_init_t init;
            fill_lower_init(init, system.get(), counter, info::find_unitinf(kEnemy), 3 + (i % 20) * 3, 5 + (i / 20) * 11);
            (void)system->lowers.insert(std::make_shared<lower_t>(init));
        }
        (void)logic::set_floor_object_test(&logic::object_contact_test);
    }
    std::shared_ptr<system_t> system;
    std::shared_ptr<player_unit_t> player;
};

fixture_t& fixture() {
    static fixture_t* f = new fixture_t();
    return *f;
}

int32_t cell_of(int32_t x, int32_t z) { return x + z * 64; }

void BM_OnUnitMoved(benchmark::State& state) {
    fixture_t& f = fixture();
    bool right = false;
    for (auto _ : state) {
        const int32_t from = right ? 33 : 26, to = right ? 26 : 33;
        f.player->move_to(to, 32);
        act::order_list_t orders;
        logic::on_unit_moved(orders, *f.player, cell_of(to, 32), cell_of(from, 32), 0, true);
        benchmark::DoNotOptimize(orders.data());
        right = !right;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OnUnitMoved);

// The baseline: every unit and every floor object visited once, its area read.
void BM_PlainWalkOfUnitsAndObjects(benchmark::State& state) {
    fixture_t& f = fixture();
    for (auto _ : state) {
        int64_t sum = 0;
        for (const auto& [id, u] : f.system->units) sum += u->cell_area().x0;
        for (const auto& entry : f.system->lowers.entries()) sum += entry.object->area().x0;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainWalkOfUnitsAndObjects);

}  // namespace
