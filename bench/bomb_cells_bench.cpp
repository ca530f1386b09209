// The bomb throw's distance buckets on a 64 x 64 floor with 40 units (the
// free room cells, each filed by its distance from the thrower, the units'
// cells taken out and their widened areas blocked), against collecting the
// free room cells alone, in the same run: the difference is what the
// buckets and the blocked list cost.
#include "bench_battle.h"
#include "bench_tables.h"
#include "bench_units.h"
#include "battle/system/battle_system.h"
#include "battle/floor/enemy_unit.h"
#include "battle/floor/placement.h"
#include "battle/rules/item_change_rules.h"
#include "engine/pre_shared.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace dunvel;
using namespace dunvel::battle;

constexpr int32_t kEnemy = 402;

struct fixture_t : bench::battle_surroundings_t {
    fixture_t() {
        const auto root = std::filesystem::temp_directory_path() / "dv_bomb_cells_bench";
        std::filesystem::create_directories(root / "data");
        bench::write_unit_tables(root / "data", bench::unit_row(kEnemy, 1));
        bench::open_bench_game_data(root, true);
        system = pre_shared::make_self<system_t>(uint8_t{1}, uint8_t{0});
        bench::open_64_floor(*system);
        const auto enemies = bench::scatter_enemies(*system, kEnemy, 40);
        thrower = enemies.front();
    }
    std::shared_ptr<system_t> system;
    std::shared_ptr<unit::unit_t> thrower;
};

fixture_t& fixture() {
    static fixture_t* f = new fixture_t();
    return *f;
}

void BM_BombBuckets(benchmark::State& state) {
    fixture_t& f = fixture();
    for (auto _ : state) {
        const logic::bomb_cells_t cells = logic::bomb_cells(*f.system, f.thrower->cell_area(), 2);
        benchmark::DoNotOptimize(cells.buckets.size());
    }
}
BENCHMARK(BM_BombBuckets);

void BM_FreeCellsAlone(benchmark::State& state) {
    fixture_t& f = fixture();
    for (auto _ : state) {
        const std::vector<int32_t> cells = stratum::collect_free_cells(*f.system, 0, false, false, true, nullptr);
        benchmark::DoNotOptimize(cells.size());
    }
}
BENCHMARK(BM_FreeCellsAlone);

}  // namespace
