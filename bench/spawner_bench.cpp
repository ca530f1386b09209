// The particle spawners under load: two seconds at 60 frames a second, each
// frame 200 SpawnHitSparkBurst calls (twelve stretched sparks each) and the
// update of everything alive, against the anchor of the same frames with 200
// bare CreateBillboard calls (one quad each) in the same run, on the null
// device. Compare the two times; "pieces" is the sparks or quads made.
#include "effect/effect_step.h"
#include "effect/skills/makers.h"
#include "effect/skills/spawners.h"
#include "engine/xorshift.h"

#include "bench_device.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kFrames = 120;
constexpr int kCalls = 200;

template <class Spawn> void run_seconds(benchmark::State& state, Spawn&& spawn, int pieces_per_call) {
    dunvel::bench::open_null_app_device();
    dunvel::xor128_global() = {1u, 362436069u, 521288629u, 88675123u};
    for (auto _ : state) {
        for (int frame = 0; frame < kFrames; ++frame) {
            for (int i = 0; i < kCalls; ++i) spawn(i);
            UpdateAllEffects(1.0 / 60.0);
        }
        state.PauseTiming();
        ReleaseAllEffects();
        state.ResumeTiming();
    }
    state.counters["pieces"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFrames * kCalls * pieces_per_call);
}

void BM_HitSparkBursts(benchmark::State& state) {
    run_seconds(
        state,
        [](int i) {
            efEffect::SpawnHitSparkBurst(D3DXVECTOR3(static_cast<float>(i % 20), 0.0f, 0.0f), 0xC8C86432u, 0.1f,
                                         1.0f, 1.0, 0.0);
        },
        12);
}
BENCHMARK(BM_HitSparkBursts)->Unit(benchmark::kMillisecond);

void BM_BareBillboards(benchmark::State& state) {
    run_seconds(
        state,
        [](int i) {
            static_cast<void>(efEffect::CreateBillboard("hit2", D3DXVECTOR3(static_cast<float>(i % 20), 0.0f, 0.0f),
                                                        0.35, 1.0f, 0xC8C86432u, 5));  // the batcher owns it
        },
        1);
}
BENCHMARK(BM_BareBillboards)->Unit(benchmark::kMillisecond);

}  // namespace
