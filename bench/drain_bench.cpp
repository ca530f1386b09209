// Ten volleys of three drain heads crossing twelve units, each with its
// beam, glow and falling motes, run at 60 frames a second until the heads
// have all arrived, against the anchor of as many bare billboards
// (TrackNoChange on every track, the anchor of skill_tracks_bench) living
// the same frames, in the same run, on the null device. Compare the two
// times; "pieces" is what each made.
#include "effect/effect_step.h"
#include "effect/skills/drain.h"
#include "effect/vertex_mgr.h"
#include "engine/xorshift.h"

#include "bench_effect_frames.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kVolleys = 10;
constexpr int kFrames = 60;  // 1 s: the last head starts 0.2 s late and crosses in well under 0.8 s
constexpr double kStep = 1.0 / 60.0;
// A head: its beam, its glow and some 30 motes in its flight.
constexpr int kPiecesPerVolley = 3 * (2 + 30);

template <class Make> void run_frames(benchmark::State& state, Make&& make) {
    dunvel::bench::run_effect_frames(state, kFrames, kStep, double{kVolleys} * kPiecesPerVolley, make);
}

void BM_TenDrainVolleys(benchmark::State& state) {
    run_frames(state, [] {
        for (int i = 0; i < kVolleys; ++i) {
            const auto z = static_cast<float>(i);
            efEffect::SpawnDrainBlue(D3DXVECTOR3(-6.0f, 0.0f, z), D3DXVECTOR3(6.0f, 0.0f, z), 1.0f);
        }
    });
}
BENCHMARK(BM_TenDrainVolleys)->Unit(benchmark::kMicrosecond);

void BM_AsManyBareBillboards(benchmark::State& state) {
    run_frames(state, [] {
        const float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        for (int i = 0; i < kVolleys * kPiecesPerVolley; ++i) {
            BillboardParam p;
            SetBillboardParam(&p, D3DXVECTOR3(static_cast<float>(i % 10), 0.0f, 0.0f), D3DXVECTOR2(0.5f, 0.5f),
                              0xA05050B4u, uv, 0.0f);
            static_cast<void>(AddBillboard(new CBillboard(0.5, p, 5)));  // the batcher owns it
        }
    });
}
BENCHMARK(BM_AsManyBareBillboards)->Unit(benchmark::kMicrosecond);

}  // namespace
