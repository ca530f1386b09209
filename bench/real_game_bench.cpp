// The real game's speed: the seeded runs' scripted player
// (tests/program/seeded_run.h) on the demo's first floor through the
// program's composition, headless, with the floor topped up to 1, 10 and 50
// enemies as the player first may act. Rendering off (the null display
// device, and nobody watching: the presentation finishes at once while the
// rules run as they would): turns a second, against the project's goal of
// 1,000 with 10 enemies. Rendering on (the headless OpenGL device, skipped
// where no context can be made, the presentation at its own pace): frames
// a second. Each iteration is a fresh run of
// 40 turns; only the turns are timed, not the start-up and the story's
// pages before the floor. A run that fails (or never gets to a turn on the
// floor) ends the benchmark with an error.
//
// The anchor, in the same run: the NPC-phase benchmark's set-up (a 64 x 64
// open floor, the player, three valets and 40 enemies over the rules alone)
// with the same player's walk: each step one cell toward the nearest enemy,
// or staying beside it, through the move and stay commands of the main
// object's runners.
#include "bench_battle.h"
#include "bench_units.h"

#include "seeded_run.h"

#include "app/start/startup.h"
#include "battle/floor/enemy_spawn.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/valet_unit.h"
#include "battle/main/battle_main.h"
#include "battle/step/command_step.h"
#include "battle/step/turn_ends.h"
#include "engine/pre_shared.h"
#include "platform/testing.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace dunvel;
using clock_type = std::chrono::steady_clock;

constexpr uint32_t kTurns = 40;

void real_game(benchmark::State& state, bool render) {
    const auto enemies = static_cast<size_t>(state.range(0));
    if (render) {
        std::string why;
        if (!platform::testing::d3d9_pixels_available(&why)) {
            state.SkipWithError(("no headless OpenGL: " + why).c_str());
            return;
        }
    }
    double turns = 0.0, frames = 0.0, on_floor = 0.0;
    uint32_t seed = 1;
    for (auto _ : state) {
        clock_type::time_point started{};
        uint64_t first_frame = 0, last_frame = 0;
        uint32_t first_turn = 0, last_turn = 0;
        double seconds = 0.0;
        const seeded_run::figures_t f = seeded_run::run(
            seed++, kTurns,
            [&](const seeded_run::figures_t& now) {
                if (started == clock_type::time_point{}) {
                    const size_t here = seeded_run::enemies().size();
                    if (here < enemies) (void)battle::add_initial_enemy_script(0, static_cast<int32_t>(enemies - here));
                    on_floor += static_cast<double>(seeded_run::enemies().size());
                    first_turn = now.turns;
                    first_frame = startup::AppState().frames_run;
                    started = clock_type::now();
                    return;
                }
                last_turn = now.turns;
                last_frame = startup::AppState().frames_run;
                seconds = std::chrono::duration<double>(clock_type::now() - started).count();
            },
            render, !render);
        benchmark::DoNotOptimize(f.hash.data());
        // A run that failed, never reached the floor or timed no turn has no
        // figure to give: an error, not a rate of nothing.
        std::string failed = f.error;
        if (failed.empty() && started == clock_type::time_point{}) failed = "the floor never waited for the player";
        if (failed.empty() && (last_turn <= first_turn || seconds <= 0.0)) failed = "no turn was played on the floor";
        if (!failed.empty()) {
            state.SkipWithError(("seed " + std::to_string(seed - 1) + ": " + failed).c_str());
            break;
        }
        turns += last_turn - first_turn;
        frames += static_cast<double>(last_frame - first_frame);
        state.SetIterationTime(seconds);
    }
    if (state.error_occurred()) return;
    state.counters["turns_per_s"] = benchmark::Counter(turns, benchmark::Counter::kIsRate);
    state.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["frames_per_turn"] = benchmark::Counter(frames / std::max(turns, 1.0));
    state.counters["enemies_on_floor"] = benchmark::Counter(on_floor, benchmark::Counter::kAvgIterations);
    if (enemies == 10 && !render)
        state.counters["goal_multiple"] = benchmark::Counter(turns / 1000.0, benchmark::Counter::kIsRate);
}

void BM_RealGameTurnsRenderingOff(benchmark::State& state) { real_game(state, false); }
BENCHMARK(BM_RealGameTurnsRenderingOff)->Arg(1)->Arg(10)->Arg(50)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RealGameFramesRenderingOn(benchmark::State& state) { real_game(state, true); }
BENCHMARK(BM_RealGameFramesRenderingOn)->Arg(1)->Arg(10)->Arg(50)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- the anchor: the rules alone ----

constexpr int32_t kHero = 400, kValet = 401, kEnemy = 402;

bench::battle_surroundings_t& surroundings() {
    static bench::battle_surroundings_t* s = [] {
        auto* made = new bench::battle_surroundings_t();
        const auto root = std::filesystem::temp_directory_path() / "dv_real_game_bench";
        std::filesystem::create_directories(root / "data");
        bench::write_unit_tables(root / "data", bench::unit_row(kHero, 0) + bench::unit_row(kValet, 1) +
                                                    bench::unit_row(kEnemy, 1));
        bench::open_bench_game_data(root, true);
        return made;
    }();
    return *s;
}

void BM_RulesAloneWalkTowardTheNearestEnemy(benchmark::State& state) {
    using namespace dunvel::battle;
    using namespace dunvel::battle::unit;
    (void)surroundings();
    auto system = pre_shared::make_self<system_t>(uint8_t{1}, uint8_t{0});
    bench::open_64_floor(*system);
    const auto foes = bench::scatter_enemies(*system, kEnemy, 40);
    auto player = bench::place_unit<player_unit_t>(*system, kHero, 32, 36, 0, 0x01);
    system->party.current_player = player;
    for (int i = 0; i < 3; ++i) {
        unit_init_t init = bench::unit_init_at(*system, kValet, 31 + i, 37, 0, 0x02);
        init.party_key = static_cast<uint32_t>(i + 1);
        auto valet = bench::add_unit(*system, std::make_shared<valet_unit_t>(init));
        (void)system->party.register_unit(valet, {static_cast<uint32_t>(i + 1), 0}, 0);
    }
    // The directions 0..7 clockwise from north, as the arrows step.
    constexpr int32_t kStep[8][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};
    int32_t direction = 0;
    for (auto _ : state) {
        const auto& at = player->cell_area();
        const enemy_unit_t* nearest = nullptr;
        int32_t best = INT32_MAX;
        for (const auto& e : foes) {
            const int32_t d = std::max(std::abs(e->cell_area().x0 - at.x0), std::abs(e->cell_area().z0 - at.z0));
            if (e->alive() && d < best) best = d, nearest = e.get();
        }
        direction = -1;
        if (nearest && best > 1) {
            const int32_t dx = (nearest->cell_area().x0 > at.x0) - (nearest->cell_area().x0 < at.x0);
            const int32_t dz = (nearest->cell_area().z0 > at.z0) - (nearest->cell_area().z0 < at.z0);
            for (int32_t d = 0; d < 8; ++d)
                if (kStep[d][0] == dx && kStep[d][1] == dz) direction = d;
        }
        const act::order_list_t list =
            direction >= 0 ? logic::step_command(*player, move_step_command(*player, direction), false, true)
                           : logic::step_command(*player, stay_step_command(*player, direction), false, true);
        benchmark::DoNotOptimize(list.data());
        state.PauseTiming();
        for (const auto& [id, unit] : system->units)
            if (unit) (void)unit->set_hp(unit->max_hp(), false);
        (void)logic::player_turn_start(*system);
        state.ResumeTiming();
    }
    state.counters["turns_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RulesAloneWalkTowardTheNearestEnemy)->Unit(benchmark::kMicrosecond);

}  // namespace
