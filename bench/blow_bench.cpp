// Ten knife flurries of sixteen slashes with their sparks, run through at 15
// frames a second until they and all their pieces are gone, against the
// anchor of as many bare billboards (TrackNoChange on every track, the
// anchor of skill_tracks_bench) living the same frames, in the same run, on
// the null device. Compare the two times; "pieces" is what each made.
#include "effect/effect_step.h"
#include "effect/skills/knife_flurry.h"
#include "effect/vertex_mgr.h"
#include "engine/xorshift.h"

#include "bench_effect_frames.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kFlurries = 10;
constexpr int kFrames = 15;  // 1 s: the last slash 0.45 s late and its 0.12 s, the sparks' 0.35 s
constexpr double kStep = 1.0 / 15.0;
// A slash: two flashes, twelve burst sparks, sixteen sparks and three streaks.
constexpr int kPiecesPerFlurry = 16 * (2 + 12 + 16 + 3);

template <class Make> void run_frames(benchmark::State& state, Make&& make) {
    dunvel::bench::run_effect_frames(state, kFrames, kStep, double{kFlurries} * kPiecesPerFlurry, make);
}

void BM_TenKnifeFlurries(benchmark::State& state) {
    run_frames(state, [] {
        for (int i = 0; i < kFlurries; ++i)
            efEffect::SpawnKnifeFlurry(D3DXVECTOR3(static_cast<float>(i), 0.0f, 0.0f), 16, 1.0f, true, 0xA06464C8u,
                                       0.03);
    });
}
BENCHMARK(BM_TenKnifeFlurries)->Unit(benchmark::kMicrosecond);

void BM_AsManyBareBillboards(benchmark::State& state) {
    run_frames(state, [] {
        const float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        for (int i = 0; i < kFlurries * kPiecesPerFlurry; ++i) {
            BillboardParam p;
            SetBillboardParam(&p, D3DXVECTOR3(static_cast<float>(i % 10), 0.0f, 0.0f), D3DXVECTOR2(0.5f, 0.5f),
                              0xA06464C8u, uv, 0.0f);
            static_cast<void>(AddBillboard(new CBillboard(0.3, p, 5)));  // the batcher owns it
        }
    });
}
BENCHMARK(BM_AsManyBareBillboards)->Unit(benchmark::kMicrosecond);

}  // namespace
