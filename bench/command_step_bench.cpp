// The one-command step on a 64 x 64 open floor with 60 units (the player and
// 59 enemies): an empty world-only step and a step that runs the player's
// attack, against the project's goal of 1,000 headless turns a second and,
// in the same run, the attack command alone. The phases and the other
// collaborators of the step are its default hooks; the floor has no floor
// record, so nothing spawns. Hit points are restored after each step.
#include "../tests/support/fake_battle_services.h"
#include "../tests/support/fake_core_services.h"
#include "../tests/support/fake_input.h"
#include "bench_tables.h"
#include "battle/battle_system.h"
#include "battle/act_orders.h"
#include "battle/command_entry.h"
#include "battle/command_step.h"
#include "battle/enemy_unit.h"
#include "battle/player_unit.h"
#include "battle/rule_executor.h"
#include "battle/stratum_floor.h"
#include "battle/stratum_map.h"
#include "battle/target_collector.h"
#include "engine/graphic.h"
#include "engine/graphic_services.h"
#include "engine/pre_shared.h"
#include "platform/d3d9/d3d9_backend.h"

#include "bench_units.h"

#include <benchmark/benchmark.h>

#include <array>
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

struct fixture_t {
    fixture_t() {
        const auto root = std::filesystem::temp_directory_path() / "dv_command_step_bench";
        std::filesystem::create_directories(root / "data");
        std::string units = bench::unit_columns;
        units += std::to_string(kHero) + " 0 0 1 0 1 0 0 0 0 40 10 5 5 0 0 0 0 0 0 0 0\n";
        units += std::to_string(kEnemy) + " 0 1 1 0 1 0 0 0 0 40 10 5 5 0 0 0 0 0 0 0 0\n";
        bench::write_table(root / "data", "btUnit", units);
        bench::write_table(root / "data", "btPassive", std::string(bench::passive_columns) + "\n");
        // A basic use of kind 2: fixed 1 damage, sure, one entry per unit over every cell but the actor's.
        std::string skills =
            "id:i32 :pad[8] reach:u32 area:u32 :pad[8] kind:i32 c32:u8 c33:u8 c34:u8 c35:u8 race:u32 crit:i8 miss:i8 "
            "leth:i8 :pad[9] f52:f32 f56:f32 f60:f32 :pad[4] elem:i32 :pad[8] b80:u8 b81:u8 :pad[2] b84:u8 b85:u8 "
            ":pad[2]\n";
        skills += std::to_string(kSwing) + " 0x220000f5 0 2 0x91 0 0 0 0 0 0 0 1 1 1 -1 0 0 0xa0 0\n";
        bench::write_table(root / "data", "btSkill", skills);
        dunvel::bench::open_bench_game_data(root, true);

        graphic_services::reset();
        graphic::reset_defaults();
        device = platform::d3d9::create_null_device(1280, 720, &backend);
        graphic_services::d3d().device = device;

        system = pre_shared::make_self<system_t>(uint8_t{1}, uint8_t{0});
        system->floor_map->map = std::make_unique<stratum::implement_t>(
            nullptr, nullptr, [](ROGUE::CRogueMap& m) { stratum::build_open_floor(m, 60, 59); });
        if (system->floor_map->map->width() != 64 || system->floor_map->map->height() != 64)
            throw std::logic_error("the floor is not 64 x 64");
        uint32_t& counter = *system->unit_id_counter;
        const std::array<uint32_t, 4> seeds{1, 2, 3, 4};
        actor = std::make_shared<player_unit_t>(
            make_unit_init(system.get(), counter, info::find_unitinf(kHero), 32, 32, 0, 0x01, seeds));
        system->units[static_cast<int32_t>(actor->id())] = actor;
        for (int i = 0; i < 59; ++i) {
            const int32_t x = 2 + (i % 10) * 6, y = 2 + (i / 10) * 9;
            auto enemy = std::make_shared<enemy_unit_t>(
                make_unit_init(system.get(), counter, info::find_unitinf(kEnemy), x, y, 4, 0x100, seeds));
            system->units[static_cast<int32_t>(enemy->id())] = enemy;
            enemies.push_back(enemy);
        }
        record = info::find_skillinf(kSwing);
        if (!record) throw std::logic_error("the attack record is missing");
    }
    void restore() {
        for (const auto& e : enemies) (void)e->set_hp(e->max_hp(), false);
    }
    IDirect3DDevice9* device = nullptr;
    platform::d3d9::null_backend_t* backend = nullptr;
    testing::fake_input_devices devices;
    testing::fake_shell input_shell;
    testing::fake_core_shell shell;
    testing::fake_sound sound;
    testing::fake_battle_services services;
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
