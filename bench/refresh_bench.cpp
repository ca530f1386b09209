// The floor-wide refresh (kind 5 with both side flags) over 100 units that
// each hold the removed condition, against the walk of the unit map alone
// (the same units, the same hold test), in the same run: the sweep's cost
// over the walk is what taking the states, removing the condition and
// reporting it costs per unit.
#include "bench_battle.h"
#include "bench_tables.h"
#include "battle/system/battle_system.h"
#include "battle/floor/player_unit.h"
#include "battle/rules/condition_actions.h"
#include "engine/pre_shared.h"

#include "bench_units.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace dunvel;
using namespace dunvel::battle;
using namespace dunvel::battle::logic;

constexpr int32_t kHero = 400, kEnemy = 402;
// The same id goes into the unit tables, the condition table and the skill record, and it is what
// hold_all applies and the walk tests for. All of them must agree, or the sweep finds nothing to
// remove.
constexpr uint32_t kGloom = 0x24000002;

struct fixture_t : bench::battle_surroundings_t {
    fixture_t() {
        const auto root = std::filesystem::temp_directory_path() / "dv_refresh_bench";
        std::filesystem::create_directories(root / "data");
        bench::write_unit_tables(root / "data", bench::unit_row(kHero, 0) + bench::unit_row(kEnemy, 1),
                                 std::to_string(kGloom) + " 1 0 200 0 0 0 0 0 1\n");
        bench::write_table(root / "data", "btCondition",
                           "id:i32 rm1:i32 rm2:i32 rm3:i32 rf1:i32 rf2:i32 a0:i16 b0:i16 a1:i16 b1:i16 a2:i16 "
                           "b2:i16 c0:i16 d0:i16 c1:i16 d1:i16 c2:i16 d2:i16 same:i8 other:i8 f50:u8 f51:u8 f52:u8 "
                           ":pad[1]\n" +
                               std::to_string(kGloom) + " 0 0 0 0 0  3 3 3 3 3 3  3 3 3 3 3 3  0 0 0 0 0\n");
        dunvel::bench::open_bench_game_data(root, true);

        system = pre_shared::make_self<system_t>(uint8_t{1}, uint8_t{0});
        bench::open_64_floor(*system);
        actor = bench::place_unit<unit::player_unit_t>(*system, kHero, 32, 32, 0, 0x01);
        // The 99 enemies fill two rows, at 4 and 12: i = 49 is at (53, 4), i = 50 at (4, 12) and i
        // = 98 at (52, 12). The player makes the hundredth unit.
        for (int i = 0; i < 99; ++i)
            (void)bench::place_unit<unit::enemy_unit_t>(*system, kEnemy, 4 + i % 50, 4 + (i / 50) * 8, 4, 0x100);
        const int32_t kind = 5, both = 1;
        // Four 4-byte fields lie next to each other from offset 28: the kind, the condition to
        // remove and the two side flags.
        std::memcpy(record_bytes.data() + 28, &kind, 4);
        std::memcpy(record_bytes.data() + 32, &kGloom, 4);
        std::memcpy(record_bytes.data() + 36, &both, 4);
        std::memcpy(record_bytes.data() + 40, &both, 4);
        actor_state = std::make_unique<actor_state_t>(actor);
        // The use is built from record(), so the bytes must be filled in before this point.
        use = std::make_unique<use_t>(record(), 0, 0, std::weak_ptr<unit::unit_t>{}, false);
        // The condition is applied last, once all the units stand on the floor, so the first timed
        // sweep already finds it on them.
        hold_all();
    }
    info::skillinf_t record() const { return info::skillinf_t(record_bytes.data()); }
    // Despite its name, the query is called here for its effect: it puts the condition on each
    // unit, and its result is dropped. It covers the whole unit map, the player included.
    void hold_all() {
        for (const auto& [id, unit] : system->units) (void)unit->table_passive_query(kGloom, 5.0);
    }
    std::shared_ptr<system_t> system;
    std::shared_ptr<unit::unit_t> actor;
    std::array<uint8_t, 88> record_bytes{};
    std::unique_ptr<actor_state_t> actor_state;
    std::unique_ptr<use_t> use;
    shared_ids_t ids;
};

// One fixture serves both benchmarks and is never deleted. They share the units' conditions, so
// whichever runs must leave the condition in place for the other.
fixture_t& fixture() {
    static fixture_t* f = new fixture_t();
    return *f;
}

void BM_RefreshFloorWide(benchmark::State& state) {
    fixture_t& f = fixture();
    int64_t cured = 0;
    for (auto _ : state) {
        act::action_t act(f.system.get());
        refresh_t action(&act, f.actor_state.get(), &f.ids, f.use.get(), f.record(), info::skillinf_t{});
        // Fresh locals on each pass start with an empty target list, so the size added below
        // counts this sweep alone.
        exec_locals_t locals;
        action.after_compute(locals, 2);
        cured += static_cast<int64_t>(locals.targets.size());
        // The sweep has just removed the condition, so it is applied again with the clock stopped.
        // Without this, every pass after the first would time a floor with nothing to remove.
        state.PauseTiming();
        f.hold_all();
        state.ResumeTiming();
    }
    // This is the mean number of targets per sweep. It shows whether the sweeps kept finding the
    // units, which the time alone would not.
    state.counters["cured_per_run"] = benchmark::Counter(static_cast<double>(cured) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_RefreshFloorWide);

// Anchor: the walk of the unit map with the same tests, removing nothing.
void BM_UnitMapWalkAlone(benchmark::State& state) {
    fixture_t& f = fixture();
    for (auto _ : state) {
        int64_t holding = 0;
        // The tests run from left to right and stop at the first failure, so an empty entry is
        // never dereferenced and a unit below 1 hp skips the id lookup.
        for (const auto& [id, unit] : f.system->units)
            holding += unit && unit->hp() >= 1.0 && unit->kind_has_id(kGloom) ? 1 : 0;
        // The count is used nowhere else, so without this the compiler could drop the loop being
        // measured.
        benchmark::DoNotOptimize(holding);
    }
}
BENCHMARK(BM_UnitMapWalkAlone);

}  // namespace
