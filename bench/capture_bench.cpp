// The capture verdict of one action over 50 enemies of a capturable kind
// (a fresh action each run: every verdict counts an attempt and draws),
// against the answers of an action that has all 50 cached, in the same run:
// the difference is what the candidate, the attempt count and the chance
// cost per target.
#include "bench_battle.h"
#include "bench_tables.h"
#include "bench_units.h"
#include "battle/system/battle_system.h"
#include "battle/floor/enemy_unit.h"
#include "battle/floor/player_unit.h"
#include "battle/rules/capture_rules.h"
#include "engine/pre_shared.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace dunvel;
using namespace dunvel::battle;
using namespace dunvel::battle::logic;

constexpr int32_t kHero = 400, kEnemy = 402, kValet = 403;

struct fixture_t : bench::battle_surroundings_t {
    fixture_t() {
        const auto root = std::filesystem::temp_directory_path() / "dv_capture_bench";
        std::filesystem::create_directories(root / "data");
        bench::write_unit_tables(root / "data",
                                 bench::unit_row(kHero, 0) + bench::unit_row(kEnemy, 1) + bench::unit_row(kValet, 1));
        // Sure only at the last attempt there is: every verdict reaches the draw.
        bench::write_table(root / "data", "btCapture",
                           "id:i32 valet:i32 sure:i32 first:f32 last:f32 full:f32 pinch:f32 rate:f32\n" +
                               std::to_string(kEnemy) + " " + std::to_string(kValet) + " 2147483647 0.3 0.6 0.5 1 0\n");
        bench::open_bench_game_data(root, true);

        system = pre_shared::make_self<system_t>(uint8_t{1}, uint8_t{0});
        bench::open_64_floor(*system);
        actor = bench::place_unit<unit::player_unit_t>(*system, kHero, 32, 32, 0, 0x01);
        for (const auto& enemy : bench::scatter_enemies(*system, kEnemy, 50)) targets.push_back(std::make_unique<actor_state_t>(enemy));
        const int32_t kind = 11;
        std::memcpy(record_bytes.data() + 28, &kind, 4);
        actor_state = std::make_unique<actor_state_t>(actor);
        use = std::make_unique<use_t>(record(), 0, 0, std::weak_ptr<unit::unit_t>{}, false);
        cached = make_action();
        (void)ask_all(*cached);
    }
    info::skillinf_t record() const { return info::skillinf_t(record_bytes.data()); }
    std::unique_ptr<capture_t> make_action() {
        return std::make_unique<capture_t>(&act, actor_state.get(), &ids, use.get(), record(), info::skillinf_t{});
    }
    int64_t ask_all(capture_t& action) {
        int64_t won = 0;
        for (const auto& target : targets) won += action.verdict(*target, capture_candidate(**target)) == 0 ? 1 : 0;
        return won;
    }
    std::shared_ptr<system_t> system;
    std::shared_ptr<unit::unit_t> actor;
    std::vector<std::unique_ptr<actor_state_t>> targets;
    std::array<uint8_t, 88> record_bytes{};
    std::unique_ptr<actor_state_t> actor_state;
    std::unique_ptr<use_t> use;
    shared_ids_t ids;
    act::action_t act{nullptr};
    std::unique_ptr<capture_t> cached;
};

fixture_t& fixture() {
    static fixture_t* f = new fixture_t();
    return *f;
}

void BM_CaptureVerdicts50(benchmark::State& state) {
    fixture_t& f = fixture();
    int64_t won = 0;
    for (auto _ : state) {
        const std::unique_ptr<capture_t> action = f.make_action();
        won += f.ask_all(*action);
    }
    state.counters["won_per_run"] = benchmark::Counter(static_cast<double>(won) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_CaptureVerdicts50);

// Anchor: the same 50 questions answered from the action's cache.
void BM_CachedVerdictsAlone(benchmark::State& state) {
    fixture_t& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(f.ask_all(*f.cached));
}
BENCHMARK(BM_CachedVerdictsAlone);

}  // namespace
