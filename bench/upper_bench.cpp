// Ten rising columns at once, run through at 15 frames a second until they
// and all their pieces are gone (60 streaks and six shells each), against
// the anchor of as many bare billboards (TrackNoChange on every track, the
// anchor of skill_tracks_bench) living the same frames, in the same run, on
// the null device. Compare the two times; "pieces" is what each made.
#include "effect/effect_step.h"
#include "effect/skills/upper.h"
#include "effect/vertex_mgr.h"
#include "engine/xorshift.h"

#include "bench_effect_frames.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kColumns = 10;
constexpr int kFrames = 10;  // 0.67 s: the columns' 0.3 s and their pieces' 0.3 s
constexpr double kStep = 1.0 / 15.0;
constexpr int kPiecesPerColumn = 66;

template <class Make> void run_frames(benchmark::State& state, Make&& make) {
    dunvel::bench::run_effect_frames(state, kFrames, kStep, double{kColumns} * kPiecesPerColumn, make);
}

void BM_TenColumns(benchmark::State& state) {
    run_frames(state, [] {
        for (int i = 0; i < kColumns; ++i)
            new efEffect::CUpper(D3DXVECTOR3(static_cast<float>(i), 0.0f, 0.0f), 0xC8C85032u, 1.0f, false, 5,
                                 1.0f);  // left to the table
    });
}
BENCHMARK(BM_TenColumns)->Unit(benchmark::kMicrosecond);

void BM_AsManyBareBillboards(benchmark::State& state) {
    run_frames(state, [] {
        const float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        for (int i = 0; i < kColumns * kPiecesPerColumn; ++i) {
            BillboardParam p;
            SetBillboardParam(&p, D3DXVECTOR3(static_cast<float>(i % 10), 0.0f, 0.0f), D3DXVECTOR2(0.5f, 0.5f),
                              0xC8C85032u, uv, 0.0f);
            static_cast<void>(AddBillboard(new CBillboard(0.3, p, 5)));  // the batcher owns it
        }
    });
}
BENCHMARK(BM_AsManyBareBillboards)->Unit(benchmark::kMicrosecond);

}  // namespace
