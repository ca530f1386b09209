// The summons round a 3 x 3 user: one y_summon_t call of 30 enemies on an
// open 64 x 64 floor (the ring keyed and queued, a free cell searched and an
// enemy made for each), against the anchor of the ring map alone (the
// sixteen ring cells keyed by their angle to the user's facing), in the same
// run. The summoned enemies are taken off the floor between iterations,
// untimed.
#include "bench_battle.h"
#include "bench_tables.h"
#include "battle/system/battle_system.h"
#include "battle/floor/enemy_unit.h"
#include "battle/orders/act_records.h"
#include "battle/rules/summon_actions.h"
#include "engine/pre_shared.h"

#include "bench_units.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace dunvel;
using namespace dunvel::battle;
using namespace dunvel::battle::unit;

constexpr int32_t kHero = 400, kCalled = 402, kCaller = 403;
constexpr int32_t kCount = 30;

struct fixture_t : bench::battle_surroundings_t {
    fixture_t() {
        const auto root = std::filesystem::temp_directory_path() / "dv_summon_ring_bench";
        std::filesystem::create_directories(root / "data");
        bench::write_unit_tables(root / "data", bench::unit_row(kHero, 0) + bench::unit_row(kCalled, 1) +
                                                    std::to_string(kCaller) +
                                                    " 0 1 3 0 1 0 0 0 0 40 10 5 5 0 0 0 0 0 0 0 0\n");
        bench::open_bench_game_data(root, false);

        system = pre_shared::make_self<system_t>(uint8_t{1}, uint8_t{0});
        bench::open_64_floor(*system);
        caller = bench::place_unit<enemy_unit_t>(*system, kCaller, 30, 30, 2, 0x100);
        race_distributer_t& races = system->spawner.ensure_race_distributer();
        races.add(1.0f, static_cast<gameid::RACE_ID>(kCalled));
        races.refresh();
        const int32_t kind = 73;
        std::memcpy(record.data() + 28, &kind, 4);
        std::memcpy(record.data() + 32, &kCount, 4);
        const int32_t none = INT32_MIN;
        std::memcpy(record.data() + 44, &none, 4);
        std::memcpy(record.data() + 48, &none, 4);
    }
    // Takes the summoned enemies off the floor.
    void clear_called() {
        std::erase_if(system->units, [this](const auto& entry) { return entry.second != caller; });
    }
    std::shared_ptr<system_t> system;
    std::shared_ptr<enemy_unit_t> caller;
    std::array<uint8_t, info::skillinf_t::size> record{};
};

fixture_t& fixture() {
    static fixture_t* f = new fixture_t();
    return *f;
}

void BM_SummonRoundAThreeByThreeUser(benchmark::State& state) {
    fixture_t& f = fixture();
    logic::actor_state_t actor(f.caller);
    logic::use_t use(info::skillinf_t{}, 0, 0, {}, false);
    logic::shared_ids_t ids;
    size_t called = 0;
    for (auto _ : state) {
        act::action_t act(f.system.get());
        act::subject_t subject(*f.caller);
        subject.level = 2;
        logic::actor_state_t target(f.caller);
        logic::y_summon_t action(&act, &actor, &ids, &use, info::skillinf_t(f.record.data()), {});
        benchmark::DoNotOptimize(action.apply(subject, target));
        state.PauseTiming();
        called = f.system->units.size() - 1;
        f.clear_called();
        state.ResumeTiming();
    }
    state.counters["called"] = static_cast<double>(called);
}
BENCHMARK(BM_SummonRoundAThreeByThreeUser)->Unit(benchmark::kMicrosecond);

// Anchor: the ring map of the same user alone.
void BM_RingMapAlone(benchmark::State& state) {
    fixture_t& f = fixture();
    size_t cells = 0;
    for (auto _ : state) {
        const std::vector<logic::ring_cell_t> ring = logic::ring_cells(f.caller->cell_area(), f.caller->dir());
        cells = ring.size();
        benchmark::DoNotOptimize(ring.data());
    }
    state.counters["cells"] = static_cast<double>(cells);
}
BENCHMARK(BM_RingMapAlone)->Unit(benchmark::kMicrosecond);

}  // namespace
