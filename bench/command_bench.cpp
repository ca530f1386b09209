// A player's attack command on a 64 x 64 open floor with 30 enemies: the
// whole command (entry point, executor, action factory, attack rules,
// presentation records) against the target collection it starts with, in
// the same run. The attack reaches every cell but the actor's and takes the
// nearest enemy; the enemy's hit points are restored after each command.
#include "bench_battle.h"
#include "bench_tables.h"
#include "battle/system/battle_system.h"
#include "battle/exec/command_entry.h"
#include "battle/floor/enemy_unit.h"
#include "battle/floor/player_unit.h"
#include "battle/exec/rule_executor.h"
#include "battle/rules/target_collector.h"
#include "engine/pre_shared.h"

#include "bench_units.h"

#include <benchmark/benchmark.h>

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
constexpr int32_t kSwing = 0x22000420;

struct fixture_t : bench::battle_surroundings_t {
    fixture_t() {
        const auto root = std::filesystem::temp_directory_path() / "dv_command_bench";
        std::filesystem::create_directories(root / "data");
        bench::write_unit_tables(root / "data", bench::unit_row(kHero, 0) + bench::unit_row(kEnemy, 1));
        bench::write_swing_table(root / "data", kSwing);
        dunvel::bench::open_bench_game_data(root, true);

        system = pre_shared::make_self<system_t>(uint8_t{1}, uint8_t{0});
        bench::open_64_floor(*system);
        actor = bench::place_unit<player_unit_t>(*system, kHero, 32, 32, 0, 0x01);
        enemies = bench::scatter_enemies(*system, kEnemy, 30);
        record = info::find_skillinf(kSwing);
        if (!record) throw std::logic_error("the attack record is missing");
    }
    void restore() {
        for (const auto& e : enemies) (void)e->set_hp(e->max_hp(), false);
    }
    std::shared_ptr<system_t> system;
    std::shared_ptr<player_unit_t> actor;
    std::vector<std::shared_ptr<enemy_unit_t>> enemies;
    info::skillinf_t record;
};

fixture_t& fixture() {
    static fixture_t* f = new fixture_t();
    return *f;
}

void BM_AttackCommand(benchmark::State& state) {
    fixture_t& f = fixture();
    size_t subjects = 0;
    for (auto _ : state) {
        logic::orders_t orders;
        logic::use_t use(f.record, 0, 0, {}, false);
        const int32_t result = logic::execute_command(orders, *f.actor, use, nullptr, nullptr, false);
        if (result != 1 || orders.size() != 1) state.SkipWithError("the command did not go ahead");
        subjects = orders.empty() ? 0 : orders.front()->subjects.size();
        benchmark::DoNotOptimize(orders.data());
        state.PauseTiming();
        f.restore();
        state.ResumeTiming();
    }
    state.counters["subjects"] = static_cast<double>(subjects);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AttackCommand)->Unit(benchmark::kMicrosecond);

// Anchor: the target collection the command starts with.
void BM_AttackTargetsOnly(benchmark::State& state) {
    fixture_t& f = fixture();
    size_t entries = 0;
    for (auto _ : state) {
        const logic::rng_holder_t rng(0u, *f.actor);
        const logic::targets_t t =
            logic::collect_targets(f.record, {}, false, *f.actor, f.actor->dir(), true, false, false, rng);
        entries = t.reaches.size();
        benchmark::DoNotOptimize(t.reaches.data());
    }
    state.counters["entries"] = static_cast<double>(entries);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AttackTargetsOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
