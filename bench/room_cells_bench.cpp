// The room cells of a 64 x 64 floor (one 62 x 62 room inside its walls) with
// the shuffle the room traps draw, against walking the rooms alone, in the
// same run.
#include "bench_battle.h"
#include "battle/floor/stratum_map.h"
#include "battle/rules/trap_layers.h"
#include "battle/system/battle_system.h"
#include "engine/pre_shared.h"
#include "support/ascii_map.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace dunvel;
using namespace dunvel::battle;

// A 64 x 64 map: 62 rows of '#', 62 zeros and '#', between a first and a last row of 64 '#'. That
// leaves 62 * 62 = 3844 open cells, the number both benchmarks report as items per pass.
struct fixture_t : bench::battle_surroundings_t {
    fixture_t() {
        system = pre_shared::make_self<system_t>(uint8_t{1}, uint8_t{0});
        std::vector<std::string> rows(64, "#" + std::string(62, '0') + "#");
        rows.front() = rows.back() = std::string(64, '#');
        system->floor_map = std::make_unique<floor_map_holder_t>();
        system->floor_map->map =
            std::make_unique<stratum::implement_t>(nullptr, nullptr, testsupport::ascii_generator(rows));
    }
    std::shared_ptr<system_t> system;
};

// Built on the first call and shared by both benchmarks. The object is never deleted, so no
// destructor of the system or its map runs at exit.
fixture_t& fixture() {
    static fixture_t* f = new fixture_t();
    return *f;
}

void BM_RoomCellsShuffled(benchmark::State& state) {
    fixture_t& f = fixture();
    // Seeded once, outside the loop. The extra next() in each pass moves the generator on, so
    // passes do not all start from the seed's state.
    logic::rng64_t generator{0x139408DCBBF7A44ull};
    for (auto _ : state) {
        logic::room_cells_t cells = logic::collect_room_cells(*f.system, generator, true);
        (void)generator.next();
        benchmark::DoNotOptimize(cells.cells.data());
    }
    state.SetItemsProcessed(state.iterations() * 62 * 62);
}
BENCHMARK(BM_RoomCellsShuffled);

void BM_RoomCellsWalkOnly(benchmark::State& state) {
    fixture_t& f = fixture();
    for (auto _ : state) {
        // The same flag as in the shuffled run but no generator, so the difference between the two
        // times is the cost of the shuffle.
        logic::room_cells_t cells = logic::walk_room_cells(*f.system, true);
        benchmark::DoNotOptimize(cells.cells.data());
    }
    state.SetItemsProcessed(state.iterations() * 62 * 62);
}
BENCHMARK(BM_RoomCellsWalkOnly);

}  // namespace
