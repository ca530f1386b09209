// Ten upper hits at once, run at 15 frames a second until they, their
// twinkle bursts and all their pieces are gone (a glow, 24 sparks, the smoke,
// six bursts of two quads and up to sixty sparkles, and the rays: about 300
// pieces each), against the anchor of as many bare billboards (TrackNoChange
// on every track) living the same frames, in the same run, on the null
// device. Compare the two times; "pieces" is what each made.
#include "effect/effect_step.h"
#include "effect/skills/launch_hits.h"
#include "effect/vertex_mgr.h"
#include "engine/xorshift.h"

#include "bench_effect_frames.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kHits = 10;
constexpr int kFrames = 20;  // 1.33 s: the hits' 0.3 s, their bursts' 0.36 s and their sparks' 1.2 s
constexpr double kStep = 1.0 / 15.0;
constexpr int kPiecesPerHit = 300;

template <class Make> void run_frames(benchmark::State& state, Make&& make) {
    dunvel::bench::run_effect_frames(state, kFrames, kStep, double{kHits} * kPiecesPerHit, make);
}

void BM_TenUpperHits(benchmark::State& state) {
    run_frames(state, [] {
        for (int i = 0; i < kHits; ++i)
            new efEffect::CUpperHitEx(D3DXVECTOR3(static_cast<float>(i), 0.0f, 0.0f), 0, 1, 1, 1.0f,
                                      2.0f);  // left to the table
    });
}
BENCHMARK(BM_TenUpperHits)->Unit(benchmark::kMicrosecond);

void BM_AsManyBareBillboards(benchmark::State& state) {
    run_frames(state, [] {
        const float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        for (int i = 0; i < kHits * kPiecesPerHit; ++i) {
            BillboardParam p;
            SetBillboardParam(&p, D3DXVECTOR3(static_cast<float>(i % 10), 0.0f, 0.0f), D3DXVECTOR2(0.5f, 0.5f),
                              0xC8C85032u, uv, 0.0f);
            static_cast<void>(AddBillboard(new CBillboard(0.3, p, 5)));  // the batcher owns it
        }
    });
}
BENCHMARK(BM_AsManyBareBillboards)->Unit(benchmark::kMicrosecond);

}  // namespace
