// The HUD requests: 10^4 requests made and run through the screen's main
// lane (MP, DP, player level, log line, caption, darkness) against the same
// cockpit calls made directly, in one process. The allocations of the
// makers are counted: each request is one block.
#include "engine/core.h"
#include "engine/pre_shared.h"
#include "interface/hud/hud_panels.h"
#include "interface/hud/hud_requests.h"
#include "interface/implement.h"

#include "bench_device.h"
#include "bench_hud.h"

#include "bench_core.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

namespace {

// Constant-initialised, so allocations made by other static objects before main already find a
// live counter. Frees are not subtracted: it is a running total, to be read as a difference
// between two loads.
std::atomic<size_t> g_allocations{0};

}  // namespace

// The process's allocation functions, counting; GCC takes the free of the
// replaced pair for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    // Relaxed order is enough, because the total guards no other memory.
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure here, so a request for no bytes
    // asks for one.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace dunvel;

// Shared out by i % 6: kinds 0 to 3 come up 1,667 times in a pass, kinds 4 and 5 come up 1,666
// times.
constexpr int kRequests = 10000;

using dunvel::bench::battle_core;

// The interface is handed plain pointers to core and requests, so both are declared before ui and
// are destroyed after it.
struct bench_screen {
    std::shared_ptr<battle_core> core = pre_shared::make_self<battle_core>();
    battle::script_requests_t requests;
    std::unique_ptr<Interface::interface_t> ui;
    std::shared_ptr<int> companion = std::make_shared<int>(0);
    const string_t line{"The slime takes 3 damage."};

    bench_screen() {
        static const bool device = [] {
            bench::open_null_app_device();
            return true;
        }();
        (void)device;
        ui = std::make_unique<Interface::interface_t>(core.get(), core.get(), &requests, nullptr);
        benchhud::use_dp_maximum(90);
        cockpit().set_up_drawers({80.0, 120.0, 12, 0}, 3, 30, 87, 100, 2);
    }
    Interface::cockpit_t& cockpit() { return *ui->implement->cockpit; }
    // Keeps the log history from growing without end.
    void trim() {
        cockpit().log_history.clear();
        cockpit().caption_drawers[1]->queue.clear();
    }
};

// Must stay in step with call_one: the same i has to give the same kind with the same values, or
// the two benchmarks stop measuring the same work.
Interface::request_ptr make_one(bench_screen& s, int i) {
    const Interface::interface_t& ui = *s.ui;
    switch (i % 6) {
    case 0: return Interface::make_mp_callback(ui, i % 31, 30, false);
    // i % 91 runs from 0 to 90, up to the maximum set in the constructor and not beyond it.
    case 1: return Interface::make_dp_callback(ui, i % 91, false);
    case 2: return Interface::make_player_level_callback(ui, i % 99);
    case 3: return Interface::make_log_callback(ui, i, 1, s.line);
    case 4: return Interface::make_caption_callback(ui, s.line, string_t(), s.companion);
    default: return Interface::make_dark_callback(ui, (i % 2) ? 0.5f : 0.0f, 3);
    }
}

void call_one(bench_screen& s, int i) {
    Interface::cockpit_t& cockpit = s.cockpit();
    switch (i % 6) {
    case 0: cockpit.set_mp(i % 31, 30, false); break;
    case 1: cockpit.set_dp(i % 91, false); break;
    case 2: cockpit.set_player_level(i % 99); break;
    // The key packs 1 in the high word and i in the low one, from the same two numbers
    // make_log_callback takes: i = 9 gives 0x100000009.
    case 3: cockpit.append_log((uint64_t(1) << 32) | uint32_t(i), s.line, {}); break;
    case 4: cockpit.show_caption(s.line, string_t(), s.companion, true); break;
    default: cockpit.set_dark(3, (i % 2) ? 0.5f : 0.0f); break;
    }
}

void BM_requests_made_and_run(benchmark::State& state) {
    bench_screen s;
    size_t made = 0, allocations = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i) {
            // The two loads enclose make_one alone, so whatever push and the running request
            // allocate stays out of the figure.
            const size_t before = g_allocations.load(std::memory_order_relaxed);
            Interface::request_ptr node = make_one(s, i);
            allocations += g_allocations.load(std::memory_order_relaxed) - before;
            ++made;
            s.ui->main_driver()->push(std::move(node));
        }
        // Trimming happens with the clock stopped, once a pass, so each pass starts from an
        // emptied history and the clearing costs nothing in the result.
        state.PauseTiming();
        s.trim();
        state.ResumeTiming();
    }
    // made grows by kRequests a pass, so this is the mean over all kinds, not the figure of one
    // kind.
    state.counters["allocations_per_request"] = static_cast<double>(allocations) / static_cast<double>(made);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRequests);
}
BENCHMARK(BM_requests_made_and_run)->Unit(benchmark::kMillisecond);

void BM_direct_cockpit_calls(benchmark::State& state) {
    bench_screen s;
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i) call_one(s, i);
        state.PauseTiming();
        s.trim();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRequests);
}
BENCHMARK(BM_direct_cockpit_calls)->Unit(benchmark::kMillisecond);

}  // namespace
