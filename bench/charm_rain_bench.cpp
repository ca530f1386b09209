// The heart charms (480 hearts and 80 shine flashes on a double spiral,
// three charms) run at 60 frames a second until the last heart is gone,
// and the curse rain (700 drops of fifteen pieces each) at 15 frames a
// second until its last splashes fade, each against the anchor of as many
// bare billboards (TrackNoChange on every track, the anchor of
// skill_tracks_bench) living the same frames, in the same run, on the null
// device. Compare each pair's times; "pieces" is what each made.
#include "effect/effect_step.h"
#include "effect/skills/curse_rain.h"
#include "effect/skills/vorin.h"
#include "effect/vertex_mgr.h"
#include "engine/xorshift.h"

#include "bench_effect_frames.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kHeartFrames = 138;  // 2.3 s at 60 a second: the last hearts start at 1.88 s
constexpr double kHeartStep = 1.0 / 60.0;
constexpr int kHeartPieces = 560;
constexpr int kRainFrames = 51;  // 3.4 s at 15 a second
constexpr double kRainStep = 1.0 / 15.0;
constexpr int kRainPieces = 700 * 15;

void bare_billboards(int count) {
    const float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    for (int i = 0; i < count; ++i) {
        BillboardParam p;
        SetBillboardParam(&p, D3DXVECTOR3(static_cast<float>(i % 10), 0.0f, 0.0f), D3DXVECTOR2(0.5f, 0.5f),
                          0xA05050B4u, uv, 0.0f);
        static_cast<void>(AddBillboard(new CBillboard(0.5, p, 5)));  // the batcher owns it
    }
}

void BM_HeartCharms(benchmark::State& state) {
    dunvel::bench::run_effect_frames(state, kHeartFrames, kHeartStep, kHeartPieces,
                                     [] { efEffect::SpawnHeartCharms(D3DXVECTOR3(0.0f, 0.0f, 0.0f), 4.0f); });
}
BENCHMARK(BM_HeartCharms)->Unit(benchmark::kMicrosecond);

void BM_AsManyBareBillboardsAsHearts(benchmark::State& state) {
    dunvel::bench::run_effect_frames(state, kHeartFrames, kHeartStep, kHeartPieces, [] { bare_billboards(kHeartPieces); });
}
BENCHMARK(BM_AsManyBareBillboardsAsHearts)->Unit(benchmark::kMicrosecond);

void BM_CurseRainAt15(benchmark::State& state) {
    dunvel::bench::run_effect_frames(state, kRainFrames, kRainStep, kRainPieces,
                                     [] { efEffect::CreateCurseRain(D3DXVECTOR3(0.0f, 0.0f, 0.0f), 0.3f); });
}
BENCHMARK(BM_CurseRainAt15)->Unit(benchmark::kMicrosecond);

void BM_AsManyBareBillboardsAsDrops(benchmark::State& state) {
    dunvel::bench::run_effect_frames(state, kRainFrames, kRainStep, kRainPieces, [] { bare_billboards(kRainPieces); });
}
BENCHMARK(BM_AsManyBareBillboardsAsDrops)->Unit(benchmark::kMicrosecond);

}  // namespace
