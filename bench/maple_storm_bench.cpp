// The maple storm (a hundred leaves thrown on bowed paths with flipping
// sizes and six hundred more from its twenty showers, beside its fire rings) run through at 15 frames a
// second until it and all its pieces are gone, against the anchor of as
// many bare billboards (TrackNoChange on every track, the anchor of
// skill_tracks_bench) living the same frames, in the same run, on the null
// device. Compare the two times; "pieces" is what each made.
#include "effect/effect_step.h"
#include "effect/skills/maple_storm.h"
#include "effect/vertex_mgr.h"
#include "engine/xorshift.h"

#include "bench_effect_frames.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kFrames = 45;  // 3 s: the last shower starts at 1.2 s and its leaves live up to 1.65 s
constexpr double kStep = 1.0 / 15.0;
// The hundred flung leaves and the twenty showers' thirty each; the fire
// rings' pieces are left out of the count.
constexpr int kPieces = 100 + 20 * 30;

template <class Make> void run_frames(benchmark::State& state, Make&& make) {
    dunvel::bench::run_effect_frames(state, kFrames, kStep, double{kPieces}, make);
}

void BM_MapleStorm(benchmark::State& state) {
    run_frames(state, [] { efEffect::SpawnMapleStorm(D3DXVECTOR3(0.0f, 0.0f, 0.0f)); });
}
BENCHMARK(BM_MapleStorm)->Unit(benchmark::kMicrosecond);

void BM_AsManyBareBillboards(benchmark::State& state) {
    run_frames(state, [] {
        const float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        for (int i = 0; i < kPieces; ++i) {
            BillboardParam p;
            SetBillboardParam(&p, D3DXVECTOR3(static_cast<float>(i % 10), 0.0f, 0.0f), D3DXVECTOR2(0.5f, 0.5f),
                              0xC8FFFFFFu, uv, 0.0f);
            static_cast<void>(AddBillboard(new CBillboard(0.7, p, 3)));  // the batcher owns it
        }
    });
}
BENCHMARK(BM_AsManyBareBillboards)->Unit(benchmark::kMicrosecond);

}  // namespace
