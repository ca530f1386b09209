// play_orders of 500 orders over 60 units against 50 orders in the same run.
// Every wait joins the ends of the chains its container holds, read from the
// container's index; the per-order figure of the two sizes shows whether the
// cost stays near linear as the list grows. The anchor: the same orders'
// bodies pushing the same commands straight onto the main driver, without
// the runner's lanes, chains and waits.
//
// One step's list of 200 mixed stand-alone orders (moves, logs, HP changes,
// markers, discards, falls) played through the runner, against 200 plain
// callbacks pushed into the main container in the same run: the ratio is
// what the runner's lanes and the orders' bodies cost over bare pushes.
#include "battle/orders/act_orders.h"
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
    push_target_t body(const screen_faces_t&, const push_target_t& target) override {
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

constexpr int kStepOrders = 200;

order_list_t make_step(std::mt19937& rng) {
    order_list_t list;
    for (int i = 0; i < kStepOrders; ++i) {
        const uint32_t unit = 1 + static_cast<uint32_t>(rng() % 12);
        switch (i % 6) {
        case 0: {
            auto move = std::make_shared<move_t>();
            move->unit_id = unit;
            move->dir = static_cast<int32_t>(rng() % 8);
            move->lead = unit == 1;
            list.push_back(std::move(move));
            break;
        }
        case 1: {
            auto log = std::make_shared<log_t>();
            set_unit_form(*log, unit);
            log->text = string_t("line");
            list.push_back(std::move(log));
            break;
        }
        case 2: {
            auto hp = std::make_shared<change_hp_t>();
            set_unit_form(*hp, unit);
            hp->target = unit;
            hp->change.before = 20.0;
            hp->change.after = 14.0;
            hp->change.third = 20.0;
            hp->change.amount = -6.0;
            hp->popup = true;
            list.push_back(std::move(hp));
            break;
        }
        case 3: {
            auto marker = std::make_shared<upd_marker_t>();
            set_free_form(*marker);
            marker->set_mode = true;
            list.push_back(std::move(marker));
            break;
        }
        case 4: {
            auto discard = std::make_shared<discard_t>();
            set_own_form(*discard, unit);
            discard->objects.push_back(nullptr);
            list.push_back(std::move(discard));
            break;
        }
        default: {
            auto fall = std::make_shared<dead_to_hide_like_t>();
            set_unit_form(*fall, unit);
            fall->target = unit;
            list.push_back(std::move(fall));
            break;
        }
        }
    }
    list.push_back(std::make_shared<turnend_t>(false, true));
    return list;
}

void BM_step_of_mixed_orders(benchmark::State& state) {
    std::mt19937 rng(11);
    for (auto _ : state) {
        state.PauseTiming();
        auto screen = std::make_unique<recording_screen>();
        const order_list_t list = make_step(rng);
        state.ResumeTiming();
        play_orders(*screen, list);
        benchmark::DoNotOptimize(screen->records.data());
        state.PauseTiming();
        screen.reset();
        state.ResumeTiming();
    }
    state.counters["per_order"] = benchmark::Counter(
        kStepOrders, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_step_of_mixed_orders)->Unit(benchmark::kMicrosecond);

// The baseline: as many plain callbacks pushed straight into the main container.
void BM_step_of_plain_callbacks(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto screen = std::make_unique<recording_screen>();
        state.ResumeTiming();
        for (int i = 0; i < kStepOrders; ++i) (void)screen->main_driver()->push(screen->callback(nullptr));
        benchmark::DoNotOptimize(screen->records.data());
        state.PauseTiming();
        screen.reset();
        state.ResumeTiming();
    }
    state.counters["per_order"] = benchmark::Counter(
        kStepOrders, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_step_of_plain_callbacks)->Unit(benchmark::kMicrosecond);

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
