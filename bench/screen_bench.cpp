// The battle screen's command nodes on a battle core, each against a plain
// loop over the same callbacks in the same process:
// - one core sub-step with 500 running watches and 20 new time waits that
//   register, run out and leave in that step;
// - a wait on three units pushed into a main container running 1,000 unit
//   commands over 100 units, against testing every running node with the
//   same unit filter.
#include "engine/core.h"
#include "engine/pre_shared.h"
#include "interface/implement.h"

#include "bench_core.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace dunvel;

using dunvel::bench::battle_core;

struct bench_screen {
    std::shared_ptr<battle_core> core = pre_shared::make_self<battle_core>();
    battle::script_requests_t requests;
    std::unique_ptr<Interface::interface_t> ui =
        std::make_unique<Interface::interface_t>(core.get(), core.get(), &requests, nullptr);
    advance_info info;
    bench_screen() {
        info.dt = info.game_dt = 1.0 / 60.0;
        info.active = info.on_top = info.enabled = info.running = 1;
    }
};

void BM_sub_step_500_commands_20_new(benchmark::State& state) {
    bench_screen s;
    auto token = std::make_shared<int>(0);
    for (int i = 0; i < 500; ++i) s.ui->main_driver()->push(s.ui->wait_watch(token));
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i) s.ui->main_driver()->push(s.ui->wait_time(0.0));
        s.core->advancers().advance_all(s.info);
    }
    benchmark::DoNotOptimize(s.ui->main_raw->is_idle());
}

// The same work as plain callbacks: 500 watches tested, 20 counters made,
// counted down and dropped.
void BM_plain_loop_500_commands_20_new(benchmark::State& state) {
    auto token = std::make_shared<int>(0);
    std::vector<std::weak_ptr<const void>> watched(500, token);
    std::vector<std::function<bool(double)>> calls;
    for (auto& w : watched) calls.emplace_back([&w](double) { return w.expired(); });
    int finished = 0;
    for (auto _ : state) {
        std::vector<std::function<bool(double)>> fresh;
        for (int i = 0; i < 20; ++i) fresh.emplace_back([left = 0.0](double dt) mutable { return (left -= dt) <= 0.0; });
        for (auto& call : calls) finished += call(1.0 / 60.0) ? 1 : 0;
        for (auto& call : fresh) finished += call(1.0 / 60.0) ? 1 : 0;
        benchmark::DoNotOptimize(fresh.data());
    }
    benchmark::DoNotOptimize(finished);
}

// 1,000 running unit commands over 100 units (watches of a live token keyed
// by their unit).
void fill_units(bench_screen& s, const std::shared_ptr<int>& token) {
    for (uint32_t i = 0; i < 1000; ++i)
        s.ui->main_driver()->push(
            std::make_shared<Interface::basic_wait_watch_t<Interface::has_actor_t>>(s.ui->implement_raw, token, 1 + i % 100));
}

void BM_wait_actors_over_1000_nodes(benchmark::State& state) {
    auto token = std::make_shared<int>(0);
    std::unique_ptr<bench_screen> s;
    for (auto _ : state) {
        state.PauseTiming();
        s = std::make_unique<bench_screen>();
        fill_units(*s, token);
        state.ResumeTiming();
        benchmark::DoNotOptimize(s->ui->wait_actors({7, 42, 99}));
        state.PauseTiming();
        s.reset();
        state.ResumeTiming();
    }
}

void BM_plain_filter_over_1000_nodes(benchmark::State& state) {
    auto token = std::make_shared<int>(0);
    bench_screen s;
    fill_units(s, token);
    std::vector<std::shared_ptr<driver::node_t>> running;
    s.ui->main_raw->inner().nodes.walk([&](driver::node_t& node) { running.push_back(node.shared_from_this()); });
    const Interface::is_actors_t filter({7, 42, 99});
    for (auto _ : state) {
        std::vector<driver::node_t*> hits;
        for (const auto& node : running)
            if (filter(*node)) hits.push_back(node.get());
        benchmark::DoNotOptimize(hits.data());
    }
}

}  // namespace

BENCHMARK(BM_sub_step_500_commands_20_new);
BENCHMARK(BM_plain_loop_500_commands_20_new);
BENCHMARK(BM_wait_actors_over_1000_nodes);
BENCHMARK(BM_plain_filter_over_1000_nodes);
