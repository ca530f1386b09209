// The player's step on a 64 x 64 open floor with 60 units (the player and
// 59 enemies), notice and all, against can_step alone in the same run. The
// player walks back and forth along a row that passes next to enemies, so
// the notice finds one on some steps and walks the unit map on others.
#include "../tests/support/fake_battle_services.h"
#include "../tests/support/fake_core_services.h"
#include "../tests/support/fake_input.h"
#include "bench_tables.h"
#include "battle/act_orders.h"
#include "battle/battle_system.h"
#include "battle/cell_rules.h"
#include "battle/enemy_unit.h"
#include "battle/move_step.h"
#include "battle/player_unit.h"
#include "battle/stratum_floor.h"
#include "battle/stratum_map.h"
#include "engine/graphic.h"
#include "engine/graphic_services.h"
#include "engine/pre_shared.h"
#include "platform/d3d9/d3d9_backend.h"

#include "bench_units.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

struct fixture_t {
    fixture_t() {
        const auto root = std::filesystem::temp_directory_path() / "dv_move_step_bench";
        std::filesystem::create_directories(root / "data");
        std::string units = bench::unit_columns;
        units += std::to_string(kHero) + " 0 0 1 0 1 0 0 0 0 40 10 5 5 0 0 0 0 0 0 0 0\n";
        units += std::to_string(kEnemy) + " 0 1 1 0 1 0 0 0 0 40 10 5 5 0 0 0 0 0 0 0 0\n";
        bench::write_table(root / "data", "btUnit", units);
        bench::write_table(root / "data", "btPassive", std::string(bench::passive_columns) + "\n");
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
        player = std::make_shared<player_unit_t>(
            make_unit_init(system.get(), counter, info::find_unitinf(kHero), 4, 10, 0, 0x01, seeds));
        system->units[static_cast<int32_t>(player->id())] = player;
        for (int i = 0; i < 59; ++i) {
            const int32_t x = 2 + (i % 10) * 6, y = 2 + (i / 10) * 9;
            auto enemy = std::make_shared<enemy_unit_t>(
                make_unit_init(system.get(), counter, info::find_unitinf(kEnemy), x, y, 4, 0x100, seeds));
            system->units[static_cast<int32_t>(enemy->id())] = enemy;
        }
    }
    // East along row 10 (next to the enemies of row 11) and back.
    int32_t next_direction() {
        const int32_t x = player->cell_area().x0;
        if (x >= 58) east = false;
        if (x <= 4) east = true;
        return east ? 2 : 6;
    }
    IDirect3DDevice9* device = nullptr;
    platform::d3d9::null_backend_t* backend = nullptr;
    testing::fake_input_devices devices;
    testing::fake_shell input_shell;
    testing::fake_core_shell shell;
    testing::fake_sound sound;
    testing::fake_battle_services services;
    std::shared_ptr<system_t> system;
    std::shared_ptr<player_unit_t> player;
    bool east = true;
};

fixture_t& fixture() {
    static fixture_t* f = new fixture_t();
    return *f;
}

void BM_PlayerMoveStep(benchmark::State& state) {
    fixture_t& f = fixture();
    act::order_list_t orders;
    int64_t noticed = 0;
    for (auto _ : state) {
        const int32_t d = f.next_direction();
        if (!logic::can_step(*f.player, d, 0)) {
            state.SkipWithError("the row is blocked");
            break;
        }
        orders.clear();
        logic::move_step(orders, *f.player, 0, 0, d, false);
        noticed += static_cast<const act::move_t&>(*orders.back()).flag ? 1 : 0;
        benchmark::DoNotOptimize(orders.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["noticed_share"] =
        static_cast<double>(noticed) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
}
BENCHMARK(BM_PlayerMoveStep);

// Baseline: the step test alone, over the same walk (the player moved
// directly, without orders or notice).
void BM_CanStepAlone(benchmark::State& state) {
    fixture_t& f = fixture();
    for (auto _ : state) {
        const int32_t d = f.next_direction();
        const bool ok = logic::can_step(*f.player, d, 0);
        benchmark::DoNotOptimize(ok);
        const unit::rect_t a = f.player->cell_area();
        f.player->move_to(a.x0 + (d == 2 ? 1 : -1), a.z0);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CanStepAlone);

}  // namespace
