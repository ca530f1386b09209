// The developer console's per-frame keyword scan: with the console key up
// (what every sub-step of the battle pays: the key test only) and held over
// 79 typed characters that end in no keyword (every keyword tested, none
// matching); against the anchor measured in the same run, the battle main
// object's whole update of that sub-step on a floor of 200 units without the
// key (its empty frame). The key-up scan should stay under 1 % of the frame.
#include "bench_battle.h"
#include "bench_tables.h"
#include "battle/main/battle_main.h"
#include "battle/floor/enemy_unit.h"
#include "battle/floor/player_unit.h"
#include "engine/core_services.h"
#include "engine/pre_shared.h"

#include "bench_units.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace {

using namespace dunvel;
using namespace dunvel::battle;
using namespace dunvel::battle::unit;

constexpr int kUnits = 200;
constexpr int32_t kHero = 400, kEnemy = 402;

struct fixture_t : bench::battle_surroundings_t {
    fixture_t() {
        bench::open_hero_enemy_data("dv_debug_console_bench", kHero, kEnemy, false);
        system = pre_shared::make_self<system_t>(uint8_t{1}, uint8_t{0});
        (void)system->floor.load_sized_stratum(40, 40, "plain", 0, false);
        bench::place_unit<player_unit_t>(*system, kHero, 20, 20, 4, 0x01);
        for (int i = 1; i < kUnits; ++i) bench::place_unit<enemy_unit_t>(*system, kEnemy, i % 40, i / 40 * 3, 4, 0x100);
        system->main_state.saved_turns = {static_cast<int32_t>(system->turn.player),
                                          static_cast<int32_t>(system->turn.enemy)};
        drive_main(*system);
    }
    std::shared_ptr<system_t> system;
};

fixture_t& fixture() {
    static fixture_t* f = new fixture_t();
    return *f;
}

// 79 characters that end in no keyword.
void type_filler() {
    char* typed = core_services::shell().typed_command_buffer();
    std::memset(typed, 'q', core_services::typed_command_buffer_size - 1);
    typed[core_services::typed_command_buffer_size - 1] = 0;
}

advance_info record_for(system_t& system) {
    advance_info info;
    info.active = info.running = info.on_top = info.accept_input = 1;
    info.dt = info.game_dt = 1.0 / 60.0;
    info.cursor = &system.cursor();
    return info;
}

void BM_ConsoleKeywordScan(benchmark::State& state) {
    fixture_t& f = fixture();
    const auto main = std::dynamic_pointer_cast<main_t>(f.system->driver.lock());
    main->turn.active_flag = true;
    type_filler();
    f.devices.press(0x5D);
    for (auto _ : state) {
        advance_info info = record_for(*f.system);
        benchmark::DoNotOptimize(main->debug_console(info));
    }
    f.devices.release(0x5D);
}
BENCHMARK(BM_ConsoleKeywordScan);

// What every frame pays while the console key is up: the key test only.
void BM_ConsoleKeyUp(benchmark::State& state) {
    fixture_t& f = fixture();
    const auto main = std::dynamic_pointer_cast<main_t>(f.system->driver.lock());
    main->turn.active_flag = true;
    type_filler();
    for (auto _ : state) {
        advance_info info = record_for(*f.system);
        benchmark::DoNotOptimize(main->debug_console(info));
    }
}
BENCHMARK(BM_ConsoleKeyUp);

// Anchor: the main object's update of one sub-step without the console key.
void BM_MainUpdateEmptyFrame(benchmark::State& state) {
    fixture_t& f = fixture();
    const auto main = std::dynamic_pointer_cast<main_t>(f.system->driver.lock());
    advance_info info = record_for(*f.system);
    type_filler();
    for (auto _ : state) {
        main->update(info);
        benchmark::DoNotOptimize(main->turn.active_flag);
    }
}
BENCHMARK(BM_MainUpdateEmptyFrame);

}  // namespace
