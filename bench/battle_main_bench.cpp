// The battle main object's update, once per sub-step, on a floor of 200
// units (the player and 199 enemies) with the player's turn open:
//   - idle: every action store empty, the update's gates and checks only;
//   - full stores: the player queue, the heap and both queues filled, so
//     every gate sees work (the queue stays full, as while a step plays);
// against the anchor measured in the same run: one bare sub-step of an
// engine core with no nodes at all.
#include "bench_battle.h"
#include "bench_tables.h"
#include "battle/main/battle_main.h"
#include "battle/floor/enemy_unit.h"
#include "battle/floor/player_unit.h"
#include "engine/core.h"
#include "engine/pre_shared.h"

#include "bench_units.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace dunvel;
using namespace dunvel::battle;
using namespace dunvel::battle::unit;

constexpr int kUnits = 200;
constexpr int32_t kHero = 400, kEnemy = 402;
const uint8_t skill_bytes[88] = {};

struct fixture_t : bench::battle_surroundings_t {
    fixture_t() {
        bench::open_hero_enemy_data("dv_battle_main_bench", kHero, kEnemy, false);

        for (system_ptr* s : {&idle, &full}) {
            auto& system = *s;
            system = pre_shared::make_self<system_t>(uint8_t{1}, uint8_t{0});
            (void)system->floor.load_sized_stratum(40, 40, "plain", 0, false);
            bench::place_unit<player_unit_t>(*system, kHero, 20, 20, 4, 0x01);
            for (int i = 1; i < kUnits; ++i)
                bench::place_unit<enemy_unit_t>(*system, kEnemy, i % 40, i / 40 * 3, 4, 0x100);
            system->main_state.saved_turns = {static_cast<int32_t>(system->turn.player),
                                   static_cast<int32_t>(system->turn.enemy)};
            drive_main(*system);
        }
        const info::skillinf_t skill(skill_bytes);
        full->queues.player_follow_ups.resize(50);
        for (int i = 0; i < 50; ++i) {
            auto record = std::make_unique<system_t::delayed_skill_t>();
            record->skill = skill;
            record->key = static_cast<uint32_t>(i);
            full->queues.delayed_skills.push_back(std::move(record));
            full->queues.direct_actions.push_back({skill, i, 0});
            full->queues.idle_actions.push_back({skill, i, 0});
        }
        bare = pre_shared::make_self<core::stepping::core_t>(nullptr, nullptr);
    }

    using system_ptr = std::shared_ptr<system_t>;
    system_ptr idle, full;
    std::shared_ptr<core::stepping::core_t> bare;
};

fixture_t& fixture() {
    static fixture_t* f = new fixture_t();
    return *f;
}

advance_info record_for(system_t& system) {
    advance_info info;
    info.active = info.running = info.on_top = info.accept_input = 1;
    info.dt = info.game_dt = 1.0 / 60.0;
    info.cursor = &system.cursor();
    return info;
}

void run_updates(benchmark::State& state, system_t& system) {
    const auto main = std::dynamic_pointer_cast<main_t>(system.driver.lock());
    advance_info info = record_for(system);
    for (auto _ : state) {
        main->update(info);
        benchmark::DoNotOptimize(main->turn.active_flag);
    }
}

void BM_MainUpdateIdleFloor(benchmark::State& state) { run_updates(state, *fixture().idle); }
BENCHMARK(BM_MainUpdateIdleFloor);

void BM_MainUpdateFullStores(benchmark::State& state) { run_updates(state, *fixture().full); }
BENCHMARK(BM_MainUpdateFullStores);

// Anchor: one sub-step of a core that holds no nodes.
void BM_CoreBareSubStep(benchmark::State& state) {
    fixture_t& f = fixture();
    for (auto _ : state) f.bare->advance(nullptr, false, 1.0 / 60.0);
}
BENCHMARK(BM_CoreBareSubStep);

}  // namespace
