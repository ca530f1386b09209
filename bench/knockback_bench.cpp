// A knock-back of 4 cells into a line of 6 units on a 64 x 64 floor (the
// push, the chained units and their steps, then every unit put back), against
// one sweep of the free-area test over the same cells, in the same run: the
// difference is what the step list and the chaining cost.
#include "bench_battle.h"
#include "bench_tables.h"
#include "bench_units.h"
#include "battle/system/battle_system.h"
#include "battle/floor/enemy_unit.h"
#include "battle/rules/cell_rules.h"
#include "battle/rules/push_rules.h"
#include "engine/pre_shared.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace dunvel;
using namespace dunvel::battle;

constexpr int32_t kEnemy = 402;

struct fixture_t : bench::battle_surroundings_t {
    fixture_t() {
        const auto root = std::filesystem::temp_directory_path() / "dv_knockback_bench";
        std::filesystem::create_directories(root / "data");
        bench::write_unit_tables(root / "data", bench::unit_row(kEnemy, 1));
        bench::open_bench_game_data(root, true);
        system = pre_shared::make_self<system_t>(uint8_t{1}, uint8_t{0});
        bench::open_64_floor(*system);
        user = bench::place_unit<unit::enemy_unit_t>(*system, kEnemy, 10, 30, 2, 0x100);
        for (int32_t i = 0; i < 6; ++i)
            line.push_back(bench::place_unit<unit::enemy_unit_t>(*system, kEnemy, 11 + i, 30, 6, 0x100));
        const int32_t kind = 21, distance = 4;
        std::memcpy(bytes.data() + 28, &kind, 4);
        std::memcpy(bytes.data() + 36, &distance, 4);
    }
    std::shared_ptr<system_t> system;
    std::shared_ptr<unit::unit_t> user;
    std::vector<std::shared_ptr<unit::unit_t>> line;
    std::array<uint8_t, info::skillinf_t::size> bytes{};
};

fixture_t& fixture() {
    static fixture_t* f = new fixture_t();
    return *f;
}

void BM_KnockbackIntoALine(benchmark::State& state) {
    fixture_t& f = fixture();
    const info::skillinf_t record(f.bytes.data());
    for (auto _ : state) {
        logic::push_outcome_t out;
        benchmark::DoNotOptimize(logic::knockback_simulate(*f.line.front(), *f.user, record, nullptr, out));
        for (const auto& [unit, area] : out.backup) unit->restore_area(area);
    }
}
BENCHMARK(BM_KnockbackIntoALine);

void BM_FreeAreaSweep(benchmark::State& state) {
    fixture_t& f = fixture();
    for (auto _ : state) {
        int32_t free = 0;
        for (const auto& unit : f.line)
            for (int32_t step = 1; step <= 4; ++step)
                free += logic::area_free_at(3, *unit, {unit->cell_area().x0 + step, unit->cell_area().z0}) ? 1 : 0;
        benchmark::DoNotOptimize(free);
    }
}
BENCHMARK(BM_FreeAreaSweep);

}  // namespace
