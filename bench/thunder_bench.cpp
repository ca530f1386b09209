// The thunder storm under load: a storm's 35 strikes (each finding a free
// cell of its grid in up to 10,000 draws, three bolts and a thunder ball a
// strike) updated with every pass it draws in (2, 5 and 6) over one second
// at 60 frames a second, against the anchor of the burst benchmark (200
// SpawnHitSparkBurst calls a frame, updated) in the same run, on the null
// device. "peak_quads" is the most quads alive in one frame.
#include "effect/effect_step.h"
#include "effect/skills/spawners.h"
#include "effect/skills/thunder.h"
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

void BM_ThunderStorm(benchmark::State& state) {
    dunvel::bench::open_null_app_device();
    dunvel::xor128_global() = {1u, 362436069u, 521288629u, 88675123u};
    int peak = 0;
    for (auto _ : state) {
        new efEffect::CThunder(D3DXVECTOR3(0.0f, 0.0f, 0.0f), 40.0f, 1.0f, 1.0f);  // left to the table
        for (int frame = 0; frame < kFrames; ++frame) {
            UpdateAllEffects(frame == 0 ? 0.0 : 1.0 / 60.0);
            for (int32_t pass : {2, 5, 6}) DrawEffectPass(pass, 0xFFFFFFFFu);
            peak = std::max(peak, quads_alive());
        }
        state.PauseTiming();
        ReleaseAllEffects();
        state.ResumeTiming();
    }
    state.counters["peak_quads"] = peak;
}
BENCHMARK(BM_ThunderStorm)->Unit(benchmark::kMillisecond);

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
