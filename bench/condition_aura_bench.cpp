// The whole-floor condition and aura refresh over 60 units (the player and
// 59 enemies, each holding a few passive rows), against a plain walk of the
// same unit map that only reads each unit's id, in the same run: what the
// refresh costs per unit over visiting it.
#include "../tests/support/fake_battle_services.h"
#include "../tests/support/fake_core_services.h"
#include "../tests/support/fake_input.h"
#include "bench_tables.h"
#include "battle/act_records.h"
#include "battle/battle_system.h"
#include "battle/enemy_unit.h"
#include "battle/order_builders.h"
#include "battle/player_unit.h"
#include "engine/graphic.h"
#include "engine/graphic_services.h"
#include "engine/pre_shared.h"
#include "platform/d3d9/d3d9_backend.h"

#include "bench_units.h"

#include <benchmark/benchmark.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace dunvel;
using namespace dunvel::battle;
using namespace dunvel::battle::unit;

constexpr int32_t kHero = 400, kEnemy = 402;

struct fixture_t {
    fixture_t() {
        const auto root = std::filesystem::temp_directory_path() / "dv_condition_aura_bench";
        std::filesystem::create_directories(root / "data");
        std::string units = bench::unit_columns;
        units += std::to_string(kHero) + " 0 0 1 0 1 0 0 0 0 40 10 5 5 0 0 0 0 0 0 0 0\n";
        units += std::to_string(kEnemy) + " 0 1 1 0 1 0 0 0 0 40 10 5 5 0 0 0 0 0 0 0 0\n";
        bench::write_table(root / "data", "btUnit", units);
        std::string passives = bench::passive_columns;
        // The enemies' kind holds passive 79 (the object aura) and two rate rows.
        passives += std::to_string(kEnemy) + " 0 0 79 0 0 0 0 0 0\n";
        passives += std::to_string(kEnemy) + " 0 0 119 0 0 0 1.5 0.5 0\n";
        passives += std::to_string(kEnemy) + " 0 0 32 0x24000002 0x24000003 0 0 0 0\n";
        bench::write_table(root / "data", "btPassive", passives);
        dunvel::bench::open_bench_game_data(root, false);

        graphic_services::reset();
        graphic::reset_defaults();
        device = platform::d3d9::create_null_device(1280, 720, &backend);
        graphic_services::d3d().device = device;

        system = pre_shared::make_self<system_t>(uint8_t{1}, uint8_t{0});
        uint32_t& counter = *system->unit_id_counter;
        const std::array<uint32_t, 4> seeds{1, 2, 3, 4};
        auto hero = std::make_shared<player_unit_t>(
            make_unit_init(system.get(), counter, info::find_unitinf(kHero), 1, 1, 0, 0x01, seeds));
        system->units[static_cast<int32_t>(hero->id())] = hero;
        for (int i = 0; i < 59; ++i) {
            auto enemy = std::make_shared<enemy_unit_t>(
                make_unit_init(system.get(), counter, info::find_unitinf(kEnemy), 2 + i % 30, 3 + i / 30, 4, 0x100, seeds));
            system->units[static_cast<int32_t>(enemy->id())] = enemy;
        }
    }
    IDirect3DDevice9* device = nullptr;
    platform::d3d9::null_backend_t* backend = nullptr;
    testing::fake_input_devices devices;
    testing::fake_shell input_shell;
    testing::fake_core_shell shell;
    testing::fake_sound sound;
    testing::fake_battle_services services;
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
