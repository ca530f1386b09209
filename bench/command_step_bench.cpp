// The one-command step on a 64 x 64 open floor with 60 units (the player and
// 59 enemies): an empty world-only step and a step that runs the player's
// attack, against the project's goal of 1,000 headless turns a second and,
// in the same run, the attack command alone. The phases and the other
// collaborators of the step are its default hooks; the floor has no floor
// record, so nothing spawns. Hit points are restored after each step.
#include "bench_battle.h"
#include "bench_tables.h"
#include "battle/system/battle_system.h"
#include "battle/orders/act_orders.h"
#include "battle/exec/command_entry.h"
#include "battle/step/command_step.h"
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
        const auto root = std::filesystem::temp_directory_path() / "dv_command_step_bench";
        std::filesystem::create_directories(root / "data");
        bench::write_unit_tables(root / "data", bench::unit_row(kHero, 0) + bench::unit_row(kEnemy, 1));
        bench::write_swing_table(root / "data", kSwing);
        dunvel::bench::open_bench_game_data(root, true);

        system = pre_shared::make_self<system_t>(uint8_t{1}, uint8_t{0});
        bench::open_64_floor(*system);
        actor = bench::place_unit<player_unit_t>(*system, kHero, 32, 32, 0, 0x01);
        for (int i = 0; i < 59; ++i)
            enemies.push_back(bench::place_unit<enemy_unit_t>(*system, kEnemy, 2 + (i % 10) * 6, 2 + (i / 10) * 9, 4,
                                                              0x100));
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

// The attack as a step's command: the executor's act action goes into the
// step's orders and is handed back as the command's act action.
logic::command_fn_t attack_command(fixture_t& f) {
    return [&f](act::order_list_t& orders, std::shared_ptr<act::action_t>& act, logic::FLICK_WEAPON& flick) {
        logic::orders_t actions;
        logic::use_t use(f.record, 0, 0, {}, false);
        int32_t extra = 0;
        const uint8_t mode = 3;
        const int32_t result = logic::execute_actions(actions, act, *f.actor, false, use, nullptr, 1, 0, &extra, &mode,
                                                      nullptr, nullptr, nullptr, 0, 0);
        flick = extra == 1 ? logic::FLICK_USE : logic::FLICK_NONE;
        for (auto& a : actions) orders.push_back(std::move(a));
        return result != 0;
    };
}

// turns_per_s: steps a second; goal_multiple: that rate over the goal of
// 1,000 turns a second (the counter prints it with a rate suffix).
void report(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations());
    state.counters["turns_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["goal_multiple"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 1000.0, benchmark::Counter::kIsRate);
}

void BM_StepWorldOnly(benchmark::State& state) {
    fixture_t& f = fixture();
    size_t orders = 0;
    for (auto _ : state) {
        const act::order_list_t list = logic::step_command(*f.actor, {}, false, true);
        orders = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    if (orders != 1) state.SkipWithError("an empty world-only step answers one turn end");
    report(state);
}
BENCHMARK(BM_StepWorldOnly)->Unit(benchmark::kMicrosecond);

void BM_StepPlayerAttack(benchmark::State& state) {
    fixture_t& f = fixture();
    const logic::command_fn_t command = attack_command(f);
    size_t orders = 0;
    for (auto _ : state) {
        const act::order_list_t list = logic::step_command(*f.actor, command, false, false);
        orders = list.size();
        benchmark::DoNotOptimize(list.data());
        state.PauseTiming();
        f.restore();
        state.ResumeTiming();
    }
    if (orders != 2) state.SkipWithError("the attack's act action and the turn end");
    report(state);
}
BENCHMARK(BM_StepPlayerAttack)->Unit(benchmark::kMicrosecond);

// Baseline: the attack command alone, through the command entry point.
void BM_AttackCommandAlone(benchmark::State& state) {
    fixture_t& f = fixture();
    for (auto _ : state) {
        logic::orders_t orders;
        logic::use_t use(f.record, 0, 0, {}, false);
        const int32_t result = logic::execute_command(orders, *f.actor, use, nullptr, nullptr, false);
        if (result != 1) state.SkipWithError("the command did not go ahead");
        benchmark::DoNotOptimize(orders.data());
        state.PauseTiming();
        f.restore();
        state.ResumeTiming();
    }
    report(state);
}
BENCHMARK(BM_AttackCommandAlone)->Unit(benchmark::kMicrosecond);

}  // namespace
