// 60 actors moving for one second of 1/60 s sub-steps: each with a running
// step (out on an arc and back) or a hop move with an arc, against each
// with a plain run to a cell (the baseline), in the same process. Actors
// without figures, so the figure of a move is not measured.
#include "battle/floor/stratum_geometry.h"
#include "battle/system/system_services.h"
#include "engine/core.h"
#include "engine/pre_shared.h"
#include "interface/actors/figure_moves.h"
#include "interface/implement.h"

#include "bench_core.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

namespace {

using namespace dunvel;

using dunvel::bench::battle_core;

constexpr int kActors = 60;
constexpr int kSteps = 60;

struct bench_floor {
    std::shared_ptr<battle_core> core = pre_shared::make_self<battle_core>();
    battle::script_requests_t requests;
    std::unique_ptr<Interface::interface_t> ui =
        std::make_unique<Interface::interface_t>(core.get(), core.get(), &requests, nullptr);
    uint8_t record[96] = {};

    bench_floor() {
        stratum::set_floor_size(64, 64);
        Interface::actor_context_t context;
        context.owner = ui->implement.get();
        context.record = Interface::actorinf_t(record);
        for (int i = 0; i < kActors; ++i) {
            battle::unit_actor_init_t init;
            init.unit_id = 100 + i;
            ui->implement->actors[static_cast<uint32_t>(init.unit_id)] = Interface::make_actor(init, context);
        }
    }
};

using maker_t = std::function<std::shared_ptr<driver::node_t>(Interface::implement_t*, uint32_t, horizontal_t<int>)>;

void run_second(benchmark::State& state, const maker_t& make) {
    bench_floor floor;
    advance_info info;
    info.dt = info.game_dt = 1.0 / 60.0;
    info.active = info.on_top = info.enabled = info.running = 1;
    for (auto _ : state) {
        for (int i = 0; i < kActors; ++i) {
            const horizontal_t<int> cell{i % 60, i / 60 + 1};
            floor.ui->implement->actors[static_cast<uint32_t>(100 + i)]->set_position(
                stratum::int_point_to_world({i % 60, i / 60}));
            floor.ui->sub_driver()->push(make(floor.ui->implement.get(), static_cast<uint32_t>(100 + i), cell));
        }
        for (int s = 0; s < kSteps; ++s) floor.core->advancers().advance_all(info);
    }
    state.SetItemsProcessed(state.iterations() * kActors * kSteps);
}

void BM_Steps(benchmark::State& state) {
    run_second(state, [](Interface::implement_t* implement, uint32_t unit, horizontal_t<int> cell) {
        return Interface::make_plain_step_command(implement, unit, cell, 4, {1.0f, 0.5f}, {0.3, 0.3}, 0.5f,
                                                  std::nullopt, 0.5);
    });
}
BENCHMARK(BM_Steps);

void BM_HopMoves(benchmark::State& state) {
    run_second(state, [](Interface::implement_t* implement, uint32_t unit, horizontal_t<int> cell) {
        return Interface::make_move2_command(implement, unit, cell, 4, 0.9, false, 1.0f);
    });
}
BENCHMARK(BM_HopMoves);

// The baseline: the same actors running one cell in the same second.
void BM_Runs(benchmark::State& state) {
    run_second(state, [](Interface::implement_t* implement, uint32_t unit, horizontal_t<int> cell) {
        return Interface::make_run_command(implement, unit, cell, 0.9);
    });
}
BENCHMARK(BM_Runs);

}  // namespace
