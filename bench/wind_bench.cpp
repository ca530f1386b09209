// The tornadoes under load: a tornado and a drifting tornado together
// (216 + 120 wind sheets with their swirls), each frame updated and its
// passes 2 and 5 drawn, for the whole tornado's life at 60 frames a second,
// against the anchor of the burst benchmark (200 SpawnHitSparkBurst calls a
// frame, updated) in the same run, on the null device. "peak_quads" is the
// most quads alive in one frame.
#include "effect/effect_step.h"
#include "effect/skills/spawners.h"
#include "effect/skills/wind.h"
#include "effect/vertex_mgr.h"
#include "engine/xorshift.h"

#include "bench_device.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

constexpr int kFrames = 60;

int quads_alive() {
    int n = 0;
    for (int32_t pass = 0; pass < kBillboardPassCount; ++pass)
        if (const CVertexMgr* batcher = GetBillboardBatcher(pass))
            for (const CBillboard* b : batcher->billboards) n += b != nullptr;
    return n;
}

void BM_TornadoPair(benchmark::State& state) {
    dunvel::bench::open_null_app_device();
    dunvel::xor128_global() = {1u, 362436069u, 521288629u, 88675123u};
    int peak = 0;
    for (auto _ : state) {
        new efEffect::CTornado(D3DXVECTOR3(-3.0f, 0.0f, 0.0f), 10.8f, 36.0f);
        new efEffect::CMoveTornado(D3DXVECTOR3(3.0f, 0.0f, 0.0f), 1.0f, 2.25f, 5.0, 0.0);
        for (int frame = 0; frame < kFrames; ++frame) {
            UpdateAllEffects(frame == 0 ? 0.0 : 1.0 / 60.0);
            for (int32_t pass : {2, 5}) DrawEffectPass(pass, 0xFFFFFFFFu);
            peak = std::max(peak, quads_alive());
        }
        state.PauseTiming();
        ReleaseAllEffects();
        state.ResumeTiming();
    }
    state.counters["peak_quads"] = peak;
}
BENCHMARK(BM_TornadoPair)->Unit(benchmark::kMillisecond);

void BM_HitSparkBurstsAnchor(benchmark::State& state) {
    dunvel::bench::open_null_app_device();
    dunvel::xor128_global() = {1u, 362436069u, 521288629u, 88675123u};
    for (auto _ : state) {
        for (int frame = 0; frame < kFrames; ++frame) {
            for (int i = 0; i < 200; ++i)
                efEffect::SpawnHitSparkBurst(D3DXVECTOR3(static_cast<float>(i % 20), 0.0f, 0.0f), 0xC8C86432u, 0.1f,
                                             1.0f, 1.0, 0.0);
            UpdateAllEffects(1.0 / 60.0);
        }
        state.PauseTiming();
        ReleaseAllEffects();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HitSparkBurstsAnchor)->Unit(benchmark::kMillisecond);

}  // namespace
