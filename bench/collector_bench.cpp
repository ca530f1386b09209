// The target collector on a 64 x 64 open floor with 30 units: the reach
// over every walkable cell (0x220000F0, one entry of all cells with every
// unit found in them) against a plain shape reach of the same skill record
// (a 7 x 7 square round the actor, one entry per unit), in the same run.
#include "bench_battle.h"
#include "bench_tables.h"
#include "battle/system/battle_system.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/reach_table.h"
#include "battle/rules/target_collector.h"
#include "engine/pre_shared.h"

#include "bench_units.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace dunvel;
using namespace dunvel::battle;
using namespace dunvel::battle::unit;

constexpr int32_t kHero = 400, kEnemy = 402;
constexpr uint32_t kSquare = 0x22000900u;

std::array<uint8_t, 88> skill_bytes(uint32_t reach, uint32_t area) {
    std::array<uint8_t, 88> b{};
    const uint32_t id = 0x22000901u;
    std::memcpy(b.data(), &id, 4);
    std::memcpy(b.data() + 12, &reach, 4);
    std::memcpy(b.data() + 16, &area, 4);
    b[84] = 0x30;  // every unit counts
    return b;
}

struct fixture_t : bench::battle_surroundings_t {
    fixture_t() {
        const auto root = std::filesystem::temp_directory_path() / "dv_collector_bench";
        std::filesystem::create_directories(root / "data");
        bench::write_unit_tables(root / "data", bench::unit_row(kHero, 0) + bench::unit_row(kEnemy, 1));
        bench::write_square_range(root / "data", kSquare);
        dunvel::bench::open_bench_game_data(root, false);
        logic::rangeinf_t::unload_table();

        system = pre_shared::make_self<system_t>(uint8_t{1}, uint8_t{0});
        bench::open_64_floor(*system);
        actor = bench::place_unit<player_unit_t>(*system, kHero, 32, 32, 0, 0x01);
        // Half of them round the actor, within the square.
        bench::scatter_enemies(*system, kEnemy, 29);
        every_bytes = skill_bytes(0x220000F0u, 0x220000F0u);
        shape_bytes = skill_bytes(kSquare, 0);
        every = info::skillinf_t::parse(every_bytes);
        shape = info::skillinf_t::parse(shape_bytes);
    }
    std::shared_ptr<system_t> system;
    std::shared_ptr<unit_t> actor;
    std::array<uint8_t, 88> every_bytes{}, shape_bytes{};
    info::skillinf_t every, shape;
};

fixture_t& fixture() {
    static fixture_t* f = new fixture_t();
    return *f;
}

void run(benchmark::State& state, const info::skillinf_t& record, uint32_t area) {
    fixture_t& f = fixture();
    size_t entries = 0, cells = 0;
    for (auto _ : state) {
        logic::rng_holder_t rng(area != 0);
        rng.key = area;
        const logic::targets_t t = logic::collect_targets(record, {}, false, *f.actor, 0, false, false, false, rng);
        entries = t.reaches.size();
        cells = t.points.size();
        benchmark::DoNotOptimize(t.reaches.data());
    }
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["cells"] = static_cast<double>(cells);
}

void BM_CollectEveryCell(benchmark::State& state) { run(state, fixture().every, 0x220000F0u); }
BENCHMARK(BM_CollectEveryCell)->Unit(benchmark::kMicrosecond);

// Anchor: a plain shape reach, one entry per unit.
void BM_CollectShapeReach(benchmark::State& state) { run(state, fixture().shape, 0); }
BENCHMARK(BM_CollectShapeReach)->Unit(benchmark::kMicrosecond);

}  // namespace
