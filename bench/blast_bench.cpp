// The smoke screen (600 puffs) and the line blast (256 glows, its streaks
// and cones) at 15 frames a second: each spawned and run to its end, every
// frame advanced and its pieces drawn on the null device, against the same
// number of billboard updates on TrackNoChange billboards (the anchor of
// skill_tracks_bench) in the same run. Items are billboard updates, so the
// rates compare. No textures are loaded: the pieces draw untextured.
#include "effect/billboard.h"
#include "effect/effect_step.h"
#include "effect/skills/fire_bursts.h"
#include "effect/skills/line_blast.h"
#include "effect/vertex_mgr.h"

#include "bench_device.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr double kStep = 1.0 / 15.0;
constexpr int kFrames = 30;  // 2 s: both are over by then

int64_t live_billboards() {
    int64_t n = 0;
    for (int32_t pass = 0; pass < kBillboardPassCount; ++pass)
        if (const CVertexMgr* batcher = GetBillboardBatcher(pass))
            for (const CBillboard* b : batcher->billboards) n += b != nullptr;
    return n;
}

void open_device() {
    static const bool ready = [] {
        dunvel::bench::open_null_app_device();
        RefreshEffectView();
        return true;
    }();
    static_cast<void>(ready);
}

// One run of the spawner; the billboard updates it made.
int64_t run_frames(void (*spawn)()) {
    spawn();
    int64_t updates = 0;
    for (int i = 0; i < kFrames; ++i) {
        UpdateAllEffects(i == 0 ? 0.0 : kStep);
        updates += live_billboards();
        for (int32_t pass : {2, 5}) DrawEffectPass(pass, 0xFFFFFFFFu);
    }
    ReleaseAllEffects();
    return updates;
}

void smoke_screen() { efEffect::SpawnSmokeScreen(D3DXVECTOR3(0.0f, 0.0f, 0.0f)); }
void line_blast() { efEffect::SpawnLineBlast(D3DXVECTOR3(0.0f, 0.0f, 0.0f), false, 0.0f, 2.0f); }

void BM_Spawner(benchmark::State& state, void (*spawn)()) {
    open_device();
    int64_t updates = 0;
    for (auto _ : state) updates += run_frames(spawn);
    state.SetItemsProcessed(updates);
}
BENCHMARK_CAPTURE(BM_Spawner, SmokeScreen, smoke_screen)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Spawner, LineBlast, line_blast)->Unit(benchmark::kMillisecond);

// As many TrackNoChange billboard updates a frame as the smoke screen's
// frames hold on average.
void BM_NoChangeAnchor(benchmark::State& state) {
    open_device();
    const int64_t live = run_frames(smoke_screen) / kFrames + 1;
    std::vector<std::unique_ptr<CBillboard>> billboards;
    const float uv[4] = {0, 0, 1, 1};
    for (int64_t i = 0; i < live; ++i) {
        BillboardParam p;
        SetBillboardParam(&p, D3DXVECTOR3(static_cast<float>(i % 100), 0, static_cast<float>(i / 100)),
                          D3DXVECTOR2(0.5f, 0.5f), 0xC0FFFFFFu, uv, 0.0f);
        billboards.push_back(std::make_unique<CBillboard>(2.0, p, 5));
    }
    for (auto _ : state) {
        for (int f = 0; f < kFrames; ++f) {
            for (const auto& b : billboards) {
                b->elapsed += kStep;
                if (b->elapsed >= 2.0) b->elapsed -= 2.0;
                benchmark::DoNotOptimize(b->Update(kStep));
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * live * kFrames);
}
BENCHMARK(BM_NoChangeAnchor)->Unit(benchmark::kMillisecond);

}  // namespace
