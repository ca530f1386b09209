// The reach preview of an area skill on a 64 x 64 open floor with 60 units
// (the leader's command targets, the cell sets sorted and made unique, the
// view limit and the hidden-unit guard) against the target collection alone
// for the same skill record, in the same run.
#include "bench_battle.h"
#include "bench_tables.h"
#include "battle/system/battle_system.h"
#include "battle/floor/enemy_unit.h"
#include "battle/floor/player_unit.h"
#include "battle/main/reach_preview.h"
#include "battle/floor/reach_table.h"
#include "battle/rules/target_collector.h"
#include "engine/pre_shared.h"

#include "bench_units.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace dunvel;
using namespace dunvel::battle;
using namespace dunvel::battle::unit;

constexpr int32_t kHero = 400, kEnemy = 402;
// This id ties the range table to the skill record: the constructor writes the square under it,
// and area_skill_bytes stores it as the record's reach. Changing one use alone would leave the
// reach pointing at no written shape.
constexpr uint32_t kSquare = 0x22000900u;

// The record starts as 88 zero bytes, and only the fields set here differ from zero. The 4-byte
// values go in by memcpy in the machine's own byte order, at offsets 0, 12 and 16.
std::array<uint8_t, 88> area_skill_bytes() {
    std::array<uint8_t, 88> b{};
    const uint32_t id = 0x22000902u, reach = kSquare, area = 0x220000F0u;
    std::memcpy(b.data(), &id, 4);
    std::memcpy(b.data() + 12, &reach, 4);
    std::memcpy(b.data() + 16, &area, 4);
    b[84] = 0x30;
    return b;
}

// The base class is constructed before this body runs, so the battle surroundings exist before the
// system and its units. The tables must be on disk before the game data is opened on that folder.
struct fixture_t : bench::battle_surroundings_t {
    fixture_t() {
        const auto root = std::filesystem::temp_directory_path() / "dv_reach_preview_bench";
        std::filesystem::create_directories(root / "data");
        bench::write_unit_tables(root / "data", bench::unit_row(kHero, 0) + bench::unit_row(kEnemy, 1));
        bench::write_square_range(root / "data", kSquare);
        dunvel::bench::open_bench_game_data(root, false);
        logic::rangeinf_t::unload_table();

        system = pre_shared::make_self<system_t>(uint8_t{1}, uint8_t{0});
        bench::open_64_floor(*system);
        leader = bench::place_unit<player_unit_t>(*system, kHero, 32, 32, 0, 0x01);
        bench::scatter_enemies(*system, kEnemy, 51);
        // These stand on row 58 at x = 10, 13 and so on up to 31. With the leader and the 51
        // scattered enemies they make the 60 units.
        for (int32_t i = 0; i < 8; ++i) (void)bench::place_unit<enemy_unit_t>(*system, kEnemy, 10 + 3 * i, 58, 4, 0x100);
        bytes = area_skill_bytes();
        skill = info::skillinf_t::parse(bytes);
    }
    std::shared_ptr<system_t> system;
    std::shared_ptr<unit_t> leader;
    // Declared before skill, the buffer lives at least as long as the record parsed from it.
    std::array<uint8_t, 88> bytes{};
    info::skillinf_t skill;
};

// The object is made on the first call and never deleted, so both benchmarks share one battle and
// no teardown runs at exit.
fixture_t& fixture() {
    static fixture_t* f = new fixture_t();
    return *f;
}

void BM_BuildReachPreview(benchmark::State& state) {
    fixture_t& f = fixture();
    size_t cells = 0, targets = 0;
    for (auto _ : state) {
        // The result is made and destroyed inside the loop, so freeing its lists is part of the
        // timed cost.
        const preview_result_t r = reach_preview(*f.system, f.skill);
        // This is a sum of two list sizes, so a cell present in both focus and reach counts twice.
        cells = r.focus.size() + r.reach.size();
        targets = r.targets.size();
        benchmark::DoNotOptimize(r.focus.data());
    }
    state.counters["cells"] = static_cast<double>(cells);
    state.counters["target_cells"] = static_cast<double>(targets);
}
BENCHMARK(BM_BuildReachPreview)->Unit(benchmark::kMicrosecond);

// Anchor: the command-target collection of the same record alone.
void BM_CollectCommandTargets(benchmark::State& state) {
    fixture_t& f = fixture();
    size_t entries = 0;
    for (auto _ : state) {
        // The skill and the leader are those the preview uses, which lets the two times be
        // compared directly.
        const logic::targets_t t = logic::collect_command_targets(f.skill, *f.leader, f.leader->dir());
        entries = t.reaches.size();
        benchmark::DoNotOptimize(t.reaches.data());
    }
    state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_CollectCommandTargets)->Unit(benchmark::kMicrosecond);

}  // namespace
