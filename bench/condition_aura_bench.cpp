// The whole-floor condition and aura refresh over 60 units (the player and
// 59 enemies, each holding a few passive rows), against a plain walk of the
// same unit map that only reads each unit's id, in the same run: what the
// refresh costs per unit over visiting it.
#include "bench_battle.h"
#include "bench_tables.h"
#include "battle/orders/act_records.h"
#include "battle/system/battle_system.h"
#include "battle/floor/enemy_unit.h"
#include "battle/events/order_builders.h"
#include "battle/floor/player_unit.h"
#include "engine/pre_shared.h"

#include "bench_units.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace dunvel;
using namespace dunvel::battle;
using namespace dunvel::battle::unit;

constexpr int32_t kHero = 400, kEnemy = 402;

struct fixture_t : bench::battle_surroundings_t {
    fixture_t() {
        // The enemies' kind holds passive 79 (the object aura) and two rate rows.
        std::string passives = std::to_string(kEnemy) + " 0 0 79 0 0 0 0 0 0\n";
        passives += std::to_string(kEnemy) + " 0 0 119 0 0 0 1.5 0.5 0\n";
        passives += std::to_string(kEnemy) + " 0 0 32 0x24000002 0x24000003 0 0 0 0\n";
        bench::open_hero_enemy_data("dv_condition_aura_bench", kHero, kEnemy, false, passives);

        system = pre_shared::make_self<system_t>(uint8_t{1}, uint8_t{0});
        bench::place_unit<player_unit_t>(*system, kHero, 1, 1, 0, 0x01);
        for (int i = 0; i < 59; ++i)
            bench::place_unit<enemy_unit_t>(*system, kEnemy, 2 + i % 30, 3 + i / 30, 4, 0x100);
    }
    std::shared_ptr<system_t> system;
};

fixture_t& fixture() {
    static fixture_t* f = new fixture_t();
    return *f;
}

void BM_ConditionAuraRefresh(benchmark::State& state) {
    fixture_t& f = fixture();
    size_t suborders = 0;
    for (auto _ : state) {
        act::action_t act(f.system.get());
        logic::condition_aura_refresh(*f.system, act);
        suborders = act.suborders.size();
        benchmark::DoNotOptimize(act.suborders.data());
    }
    state.counters["units"] = static_cast<double>(f.system->units.size());
    state.counters["suborders"] = static_cast<double>(suborders);
}
BENCHMARK(BM_ConditionAuraRefresh)->Unit(benchmark::kMicrosecond);

// Anchor: the same unit map walked, each unit's id read.
void BM_PlainUnitWalk(benchmark::State& state) {
    fixture_t& f = fixture();
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const auto& [id, u] : f.system->units) sum += u->id();
        benchmark::DoNotOptimize(sum);
    }
    state.counters["units"] = static_cast<double>(f.system->units.size());
}
BENCHMARK(BM_PlainUnitWalk)->Unit(benchmark::kMicrosecond);

}  // namespace
