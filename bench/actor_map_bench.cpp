// The actor map's lookup over 200 actors, 10^6 lookups per iteration, each
// against std::map::find on a map of the same actors in the same process:
// - alternating pairs: two units looked up in turn, a new pair every 1,000
//   lookups (what the commands of an action do), served by the recent slots;
// - random units: every lookup misses the slots and searches the map.
#include "battle/system/system_services.h"
#include "engine/core.h"
#include "engine/pre_shared.h"
#include "interface/implement.h"

#include "bench_core.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace dunvel;

using dunvel::bench::battle_core;

constexpr int kActors = 200;
constexpr int kLookups = 1000000;

// Both maps hold the same shared actors under the same ids, so the two lookups differ in the
// container and not in the data.
struct bench_actors {
    // The order of these members matters: ui is built from pointers to core and requests, so both
    // must be declared before it, and they are then destroyed after it.
    std::shared_ptr<battle_core> core = pre_shared::make_self<battle_core>();
    battle::script_requests_t requests;
    std::unique_ptr<Interface::interface_t> ui =
        std::make_unique<Interface::interface_t>(core.get(), core.get(), &requests, nullptr);
    std::map<uint32_t, std::shared_ptr<Interface::actor_t>> plain;
    std::vector<uint32_t> pairs, random;
    uint8_t record[96] = {};

    bench_actors() {
        Interface::actor_context_t context;
        context.owner = ui->implement.get();
        context.record = Interface::actorinf_t(record);
        for (int i = 0; i < kActors; ++i) {
            battle::unit_actor_init_t init;
            // Ids run from 1000 in steps of 7, so the 200 actors end at 1000 + 199 * 7 = 2393. The
            // id lambda below repeats this formula and must change with it, or lookups would miss.
            init.unit_id = 1000 + i * 7;
            const auto actor = Interface::make_actor(init, context);
            ui->implement->actors[static_cast<uint32_t>(init.unit_id)] = actor;
            plain[static_cast<uint32_t>(init.unit_id)] = actor;
        }
        // The fixed seed gives the same ids on each run. Pairs are drawn before the random list,
        // so changing the number of blocks also changes the random list.
        std::mt19937 generator(20261212);
        std::uniform_int_distribution<int> pick(0, kActors - 1);
        const auto id = [](int n) { return static_cast<uint32_t>(1000 + n * 7); };
        // 1,000,000 / 1000 gives 1,000 blocks; in each, a sits at even places and b at odd ones.
        // The two draws are independent, so a block may hold a single id twice over.
        for (int block = 0; block < kLookups / 1000; ++block) {
            const uint32_t a = id(pick(generator)), b = id(pick(generator));
            for (int i = 0; i < 1000; ++i) pairs.push_back(i % 2 ? b : a);
        }
        for (int i = 0; i < kLookups; ++i) random.push_back(id(pick(generator)));
    }
};

// Built on the first call and shared by the four benchmarks. They call it before their timed loop
// begins, so the setup is not measured.
bench_actors& actors() {
    static bench_actors made;
    return made;
}

void run_find_actor(benchmark::State& state, const std::vector<uint32_t>& ids) {
    Interface::implement_t& screen = *actors().ui->implement;
    for (auto _ : state) {
        size_t found = 0;
        // Counting the hits gives each lookup a result that is used, so the compiler cannot drop
        // the loop.
        for (const uint32_t id : ids) found += screen.find_actor(id) != nullptr;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ids.size()));
}

void run_map_find(benchmark::State& state, const std::vector<uint32_t>& ids) {
    const auto& map = actors().plain;
    for (auto _ : state) {
        size_t found = 0;
        for (const uint32_t id : ids) {
            const auto it = map.find(id);
            // The hit is copied into a shared_ptr of its own, so raising and dropping the
            // reference count is part of the measured cost.
            std::shared_ptr<Interface::actor_t> actor = it == map.end() ? nullptr : it->second;
            found += actor != nullptr;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ids.size()));
}

void BM_FindActorPairs(benchmark::State& state) { run_find_actor(state, actors().pairs); }
void BM_MapFindPairs(benchmark::State& state) { run_map_find(state, actors().pairs); }
void BM_FindActorRandom(benchmark::State& state) { run_find_actor(state, actors().random); }
void BM_MapFindRandom(benchmark::State& state) { run_map_find(state, actors().random); }

BENCHMARK(BM_FindActorPairs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapFindPairs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindActorRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapFindRandom)->Unit(benchmark::kMillisecond);

}  // namespace
