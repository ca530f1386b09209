// play_orders of 500 orders over 60 units against 50 orders in the same run.
// Every wait joins the ends of the chains its container holds, read from the
// container's index; the per-order figure of the two sizes shows whether the
// cost stays near linear as the list grows. The anchor: the same orders'
// bodies pushing the same commands straight onto the main driver, without
// the runner's lanes, chains and waits.
#include "battle/orders/act_runner.h"
#include "support/recording_screen.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

using namespace dunvel;
using namespace dunvel::battle;
using namespace dunvel::battle::act;
using dunvel::testing::recording_screen;

// An order that pushes one half-second command per unit of the order.
class bench_order final : public toppable_t {
public:
    bench_order(recording_screen& screen, uint32_t unit) : toppable_t(unit, 0), screen(screen) {}
    push_target_t body(screen_i&, const push_target_t& target) override {
        command_t last;
        if (actor) last = target->push(screen.actor_command("o", actor, 0.5));
        for (const uint32_t id : targets) last = target->push(screen.actor_command("o", id, 0.5));
        return last ? push_target_t(last) : target;
    }
    recording_screen& screen;
};

order_list_t make_list(recording_screen& screen, int count) {
    std::mt19937 rng(7);
    order_list_t list;
    for (int i = 0; i < count; ++i) {
        auto order = std::make_shared<bench_order>(screen, 1 + static_cast<uint32_t>(rng() % 60));
        order->in_sub = static_cast<uint8_t>(rng() % 2);
        order->use_lanes = static_cast<uint8_t>(rng() % 4 == 0);
        if (rng() % 5 == 0) order->targets = {1 + static_cast<uint32_t>(rng() % 60)};
        list.push_back(std::move(order));
    }
    return list;
}

void BM_play_orders(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto screen = std::make_unique<recording_screen>();
        const order_list_t list = make_list(*screen, count);
        state.ResumeTiming();
        play_orders(*screen, list);
        benchmark::DoNotOptimize(screen->records.data());
        state.PauseTiming();
        screen.reset();
        state.ResumeTiming();
    }
    state.counters["per_order"] =
        benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_play_orders)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_bodies_on_the_main_driver(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto screen = std::make_unique<recording_screen>();
        const order_list_t list = make_list(*screen, count);
        state.ResumeTiming();
        const push_target_t main = screen->main_driver();
        for (const auto& order : list) static_cast<bench_order&>(*order).body(*screen, main);
        benchmark::DoNotOptimize(screen->records.data());
        state.PauseTiming();
        screen.reset();
        state.ResumeTiming();
    }
    state.counters["per_order"] =
        benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_bodies_on_the_main_driver)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace
