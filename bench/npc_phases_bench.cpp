// The NPC phases inside a world-only step, on a 64 x 64 open floor: the
// player at the centre with three valets beside it and 40 enemies (half
// within three cells of the player, half on a line far off), against the
// project's goal of 1,000 headless turns a second and, in the same run, the
// same step with the phases hooked out. Each measurement starts from a
// fresh system; the enemies walk and crowd round the party as the turns go
// by, so the rate is that of a floor in play. Between two measured steps,
// untimed, hit points are restored and the next turn starts (every NPC may
// act again); the floor has no floor record, so nothing spawns.
#include "bench_battle.h"
#include "bench_units.h"

#include "battle/orders/act_orders.h"
#include "battle/system/battle_system.h"
#include "battle/step/command_step.h"
#include "battle/floor/enemy_unit.h"
#include "battle/floor/player_unit.h"
#include "battle/step/turn_ends.h"
#include "battle/floor/valet_unit.h"
#include "engine/pre_shared.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

namespace {

using namespace dunvel;
using namespace dunvel::battle;
using namespace dunvel::battle::unit;

constexpr int32_t kHero = 400, kValet = 401, kEnemy = 402;

// The tables and the surroundings, made once for every measurement.
bench::battle_surroundings_t& surroundings() {
    static bench::battle_surroundings_t* s = [] {
        auto* made = new bench::battle_surroundings_t();
        const auto root = std::filesystem::temp_directory_path() / "dv_npc_phases_bench";
        std::filesystem::create_directories(root / "data");
        bench::write_unit_tables(root / "data", bench::unit_row(kHero, 0) + bench::unit_row(kValet, 1) +
                                                    bench::unit_row(kEnemy, 1));
        bench::open_bench_game_data(root, true);
        return made;
    }();
    return *s;
}

struct floor_t {
    floor_t() {
        (void)surroundings();
        system = pre_shared::make_self<system_t>(uint8_t{1}, uint8_t{0});
        bench::open_64_floor(*system);
        enemies = bench::scatter_enemies(*system, kEnemy, 40);
        // The party on the free cells nearest (32, 32), row by row.
        std::vector<std::pair<int32_t, int32_t>> cells;
        for (int32_t z = 31; z <= 35 && cells.size() < 4; ++z)
            for (int32_t x = 30; x <= 34 && cells.size() < 4; ++x) {
                bool taken = false;
                for (const auto& e : enemies) taken = taken || (e->cell_area().x0 == x && e->cell_area().z0 == z);
                if (!taken) cells.emplace_back(x, z);
            }
        player = bench::place_unit<player_unit_t>(*system, kHero, cells[0].first, cells[0].second, 0, 0x01);
        system->party.current_player = player;
        for (int i = 0; i < 3; ++i) {
            unit_init_t init = bench::unit_init_at(*system, kValet, cells[i + 1].first, cells[i + 1].second, 0, 0x02);
            init.party_key = static_cast<uint32_t>(i + 1);
            auto valet = bench::add_unit(*system, std::make_shared<valet_unit_t>(init));
            (void)system->party.register_unit(valet, {static_cast<uint32_t>(i + 1), 0}, 0);
        }
    }
    void restore() {
        for (const auto& [id, unit] : system->units)
            if (unit) (void)unit->set_hp(unit->max_hp(), false);
    }
    std::shared_ptr<system_t> system;
    std::shared_ptr<player_unit_t> player;
    std::vector<std::shared_ptr<enemy_unit_t>> enemies;
};

// The step's hooks with the phases left out; everything else as by default.
struct no_phases_t : logic::step_hooks_i {
    void run_phases(logic::step_context_t&, logic::phase_set_t) override {}
};

// turns_per_s: steps a second; goal_multiple: that rate over the goal of
// 1,000 turns a second (the counter prints it with a rate suffix).
void report(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations());
    state.counters["turns_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["goal_multiple"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 1000.0, benchmark::Counter::kIsRate);
}

// orders_per_step: the orders a step answered, on average (1 is the turn end
// alone); the NPCs' moves make up the rest.
void run_steps(benchmark::State& state) {
    floor_t f;
    size_t orders = 0;
    for (auto _ : state) {
        const act::order_list_t list = logic::step_command(*f.player, {}, false, true);
        benchmark::DoNotOptimize(list.data());
        state.PauseTiming();
        if (list.empty()) state.SkipWithError("a step answers at least its turn end");
        orders += list.size();
        f.restore();
        (void)logic::player_turn_start(*f.system);
        state.ResumeTiming();
    }
    report(state);
    state.counters["orders_per_step"] =
        benchmark::Counter(static_cast<double>(orders), benchmark::Counter::kAvgIterations);
}

void BM_WorldStepWithNpcPhases(benchmark::State& state) { run_steps(state); }
BENCHMARK(BM_WorldStepWithNpcPhases)->Unit(benchmark::kMicrosecond);

// Baseline: the same step, the phases hooked out.
void BM_WorldStepPhasesHookedOut(benchmark::State& state) {
    no_phases_t hooks;
    logic::step_hooks_i* previous = logic::set_step_hooks(&hooks);
    run_steps(state);
    (void)logic::set_step_hooks(previous);
}
BENCHMARK(BM_WorldStepPhasesHookedOut)->Unit(benchmark::kMicrosecond);

}  // namespace
