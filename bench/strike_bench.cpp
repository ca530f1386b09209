// Ten shearing hits at once (24 streaks, a spark burst, a cylinder flash and
// the hit's 27 flares and sparks each; the explosion bursts are left to
// their empty slots), run through at 15 frames a second until their pieces
// are gone, against the anchor of as many bare billboards (TrackNoChange on
// every track) living the same frames, in the same run, on the null device.
// Compare the two times; "pieces" is what each made.
#include "effect/effect_step.h"
#include "effect/skills/shear_hit.h"
#include "effect/vertex_mgr.h"
#include "engine/xorshift.h"

#include "bench_effect_frames.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kHits = 10;
constexpr int kFrames = 12;  // 0.8 s: the streaks' 0.2 s stagger and their 0.5 s
constexpr double kStep = 1.0 / 15.0;
constexpr int kPiecesPerHit = 63;

template <class Make> void run_frames(benchmark::State& state, Make&& make) {
    dunvel::bench::run_effect_frames(state, kFrames, kStep, double{kHits} * kPiecesPerHit, make);
}

void BM_TenShearingHits(benchmark::State& state) {
    run_frames(state, [] {
        for (int i = 0; i < kHits; ++i) efEffect::SpawnShearHit(D3DXVECTOR3(static_cast<float>(i), 0.0f, 0.0f), 1.0f);
    });
}
BENCHMARK(BM_TenShearingHits)->Unit(benchmark::kMicrosecond);

void BM_AsManyBareBillboards(benchmark::State& state) {
    run_frames(state, [] {
        const float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        for (int i = 0; i < kHits * kPiecesPerHit; ++i) {
            BillboardParam p;
            SetBillboardParam(&p, D3DXVECTOR3(static_cast<float>(i % 10), 0.0f, 0.0f), D3DXVECTOR2(0.5f, 0.5f),
                              0xC8C85032u, uv, 0.0f);
            static_cast<void>(AddBillboard(new CBillboard(0.5, p, 5)));  // the batcher owns it
        }
    });
}
BENCHMARK(BM_AsManyBareBillboards)->Unit(benchmark::kMicrosecond);

}  // namespace
