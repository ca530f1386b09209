// The healing spiral (200 wind rings and 1,500 crosses, with two cure
// sparkles) at 15 frames a second until its last crosses fade, against the
// anchor of as many bare billboards (TrackNoChange on every track, the
// anchor of skill_tracks_bench) living the same frames, in the same run, on
// the null device. Compare the two times; "pieces" is what each made.
#include "effect/effect_step.h"
#include "effect/skills/spell_circles.h"
#include "effect/vertex_mgr.h"

#include "bench_effect_frames.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kFrames = 51;  // 3.4 s at 15 a second: the last crosses start at 1.79 s
constexpr double kStep = 1.0 / 15.0;
constexpr int kPieces = 1700;

void bare_billboards(int count) {
    const float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    for (int i = 0; i < count; ++i) {
        BillboardParam p;
        SetBillboardParam(&p, D3DXVECTOR3(static_cast<float>(i % 10), 0.0f, 0.0f), D3DXVECTOR2(0.5f, 0.5f),
                          0xC86464C8u, uv, 0.0f);
        static_cast<void>(AddBillboard(new CBillboard(1.3, p, 5)));  // the batcher owns it
    }
}

void BM_HealingSpiralAt15(benchmark::State& state) {
    dunvel::bench::run_effect_frames(state, kFrames, kStep, kPieces,
                                     [] { efEffect::SpawnHealingSpiral(D3DXVECTOR3(0.0f, 0.0f, 0.0f), 1.0f); });
}
BENCHMARK(BM_HealingSpiralAt15)->Unit(benchmark::kMicrosecond);

void BM_AsManyBareBillboardsAsSpiralPieces(benchmark::State& state) {
    dunvel::bench::run_effect_frames(state, kFrames, kStep, kPieces, [] { bare_billboards(kPieces); });
}
BENCHMARK(BM_AsManyBareBillboardsAsSpiralPieces)->Unit(benchmark::kMicrosecond);

}  // namespace
