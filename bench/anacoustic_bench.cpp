// The silence's start over 100 units (the player and 99 enemies, each
// holding a few passive rows): the state's record, its show order and the
// whole floor's condition refresh, against a plain walk of the same unit
// map that only reads each unit's id, in the same run.
#include "bench_battle.h"
#include "bench_tables.h"
#include "battle/system/battle_system.h"
#include "battle/floor/enemy_unit.h"
#include "battle/floor/player_unit.h"
#include "battle/orders/act_records.h"
#include "battle/rules/floor_state_rules.h"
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

constexpr int32_t kHero = 400, kEnemy = 402;

struct fixture_t : bench::battle_surroundings_t {
    fixture_t() {
        std::string passives = std::to_string(kEnemy) + " 0 0 119 0 0 0 1.5 0.5 0\n";
        passives += std::to_string(kEnemy) + " 0 0 32 0x24000002 0x24000003 0 0 0 0\n";
        bench::open_hero_enemy_data("dv_anacoustic_bench", kHero, kEnemy, false, passives);

        system = pre_shared::make_self<system_t>(uint8_t{1}, uint8_t{0});
        player = bench::place_unit<player_unit_t>(*system, kHero, 1, 1, 0, 0x01);
        for (int i = 0; i < 99; ++i)
            bench::place_unit<enemy_unit_t>(*system, kEnemy, 2 + i % 30, 3 + i / 30, 4, 0x100);
        const int32_t kind = 81, turns = 3;
        std::memcpy(record.data() + 28, &kind, 4);
        std::memcpy(record.data() + 32, &turns, 4);
        const int32_t none = INT32_MIN;
        std::memcpy(record.data() + 40, &none, 4);
    }
    std::shared_ptr<system_t> system;
    std::shared_ptr<player_unit_t> player;
    std::array<uint8_t, info::skillinf_t::size> record{};
};

fixture_t& fixture() {
    static fixture_t* f = new fixture_t();
    return *f;
}

void BM_AnacousticStart(benchmark::State& state) {
    fixture_t& f = fixture();
    logic::actor_state_t actor(f.player);
    logic::use_t use(info::skillinf_t{}, 0, 0, {}, false);
    logic::shared_ids_t ids;
    size_t suborders = 0;
    for (auto _ : state) {
        f.system->field_state.silence.reset();
        act::action_t act(f.system.get());
        logic::anacoustic_t action(&act, &actor, &ids, &use, info::skillinf_t(f.record.data()), {});
        logic::exec_locals_t locals;
        benchmark::DoNotOptimize(action.before_compute(locals));
        suborders = act.suborders.size();
    }
    state.counters["units"] = static_cast<double>(f.system->units.size());
    state.counters["suborders"] = static_cast<double>(suborders);
}
BENCHMARK(BM_AnacousticStart)->Unit(benchmark::kMicrosecond);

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
