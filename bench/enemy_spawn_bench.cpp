// Enemy spawning, each with an anchor measured in the same run:
//   - 1,000,000 race draws from a distributer of 16 races against as many
//     bare steps of its generator;
//   - a batch of 20 initial enemies on a 70 x 70 floor (race draws, the
//     candidate cells, 20 enemies made with their actors) against 20
//     pick_placement_cell calls over one candidate list.
#include "bench_battle.h"
#include "bench_tables.h"
#include "bench_units.h"
#include "battle/system/battle_system.h"
#include "battle/floor/enemy_spawn.h"
#include "battle/floor/placement.h"
#include "engine/pre_shared.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace dunvel;
using namespace dunvel::battle;
using bench::write_table;

constexpr int kDraws = 1000000;
constexpr int kEnemies = 20;
constexpr int32_t kFloor = 1;

// The game data and one battle system that the benchmarks share. The tables are written to disk
// before the game data is opened from them, and the floor record gets its floor info only after
// that, since the look-up by kFloor needs the opened table.
struct fixture_t : bench::battle_surroundings_t {
    fixture_t() {
        const auto root = std::filesystem::temp_directory_path() / "dv_enemy_spawn_bench";
        std::filesystem::create_directories(root / "data");
        std::string units;
        // The header row and the floor row fill the same sixteen w columns: the header with the
        // unit ids 500 to 515, the floor with a number for each. For k = 6 the header holds 506
        // and the floor 1 + 6 % 5 = 2. Both loops of columns must stay in step, and sixteen
        // entries must match the table's w1 to w16.
        std::string header = "-2147483648 0 0 0 0 0 \"\" 0 0 0 0 ";
        std::string floor = std::to_string(kFloor) + " 10 0 1 0 0 \"F\" 0 0 20 20 ";
        for (int k = 0; k < 16; ++k) {
            const int32_t id = 500 + k;
            units += bench::unit_row(id, 1);
            header += std::to_string(id) + " ";
            floor += std::to_string(1 + k % 5) + " ";
        }
        bench::write_unit_tables(root / "data", units);
        write_table(root / "data", "btFloor",
                    std::string("serial:i32 level:i32 stage:i32 no:u16 kind:u8 names:u8 :pad[4] field:text[72] "
                                "b92:u8 b93:u8 min:i8 max:i8 :pad[4] w1:f32 w2:f32 w3:f32 w4:f32 w5:f32 w6:f32 "
                                "w7:f32 w8:f32 w9:f32 w10:f32 w11:f32 w12:f32 w13:f32 w14:f32 w15:f32 w16:f32 "
                                "wflags:u8 :pad[3]\n") +
                        header + "0\n" + floor + "0\n");
        dunvel::bench::open_bench_game_data(root, true);

        system = pre_shared::make_self<system_t>(uint8_t{1}, uint8_t{0});
        (void)system->floor.load_sized_stratum(66, 66, "plain", 0, false);
        system->floor_record->level = 10;
        system->floor_record->floor_info = floorinf_find(kFloor);
        // Stops the run before any timing if the tables did not give one entry per race written
        // above.
        if (system->spawner.make_race_distributer().entries.size() != 16) throw std::logic_error("16 races expected");
    }
    // Takes away the units of an earlier batch, so that the next one starts from an empty floor.
    void reset_floor() {
        system->units.clear();
        system->party.list.clear();
        bench::clear_screen_record(*this);
    }
    std::shared_ptr<system_t> system;
};

fixture_t& fixture() {
    // Built on the first call and kept until the process ends, so its destructor does not run at
    // exit.
    static fixture_t* f = new fixture_t();
    return *f;
}

void BM_RaceDraws(benchmark::State& state) {
    // Fetched once before the loop, so the timing covers the draws and not the making of the
    // distributer.
    race_distributer_t& races = fixture().system->spawner.make_race_distributer();
    for (auto _ : state) {
        int64_t sum = 0;
        for (int i = 0; i < kDraws; ++i) sum += races.draw(gameid::RACE_ID{});
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_RaceDraws)->Unit(benchmark::kMillisecond);

// Anchor: the generator alone.
void BM_BareGeneratorSteps(benchmark::State& state) {
    // A copy, so these steps leave the distributer's own generator where it was.
    generator_t g = fixture().system->spawner.make_race_distributer().engine;
    for (auto _ : state) {
        uint64_t sum = 0;
        for (int i = 0; i < kDraws; ++i) sum += g.next();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_BareGeneratorSteps)->Unit(benchmark::kMillisecond);

void BM_AddInitialEnemies(benchmark::State& state) {
    fixture_t& f = fixture();
    for (auto _ : state) {
        // Clearing the last batch is kept out of the measured time.
        state.PauseTiming();
        f.reset_floor();
        state.ResumeTiming();
        if (!f.system->spawner.add_initial_enemies(0, kEnemies)) state.SkipWithError("nothing placed");
    }
    // Only the last batch is still on the floor here, so its size alone is checked.
    if (f.system->units.size() != kEnemies) state.SkipWithError("20 enemies expected");
    state.SetItemsProcessed(state.iterations() * kEnemies);
}
BENCHMARK(BM_AddInitialEnemies)->Unit(benchmark::kMicrosecond);

// Anchor: the cell picks alone, over one candidate list.
void BM_PickPlacementCells(benchmark::State& state) {
    fixture_t& f = fixture();
    // The batch left by the enemy benchmark would otherwise still occupy cells.
    f.reset_floor();
    const info::unitinf_t record = info::find_unitinf(500);
    for (auto _ : state) bench::pick_placement_cells(*f.system, record, 6, kEnemies, 0.5);
    state.SetItemsProcessed(state.iterations() * kEnemies);
}
BENCHMARK(BM_PickPlacementCells)->Unit(benchmark::kMicrosecond);

}  // namespace
