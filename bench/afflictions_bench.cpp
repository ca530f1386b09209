// A crowd of status signs: ten poison clouds, ten stat-down streams, ten
// cures, five revivals and five area healings started together and
// advanced for 150 frames at 60 frames a second (2.5 s: every one of them
// ends), against the anchor of as many pieces made by plain billboards on
// TrackNoChange advanced for the same frames in the same run, on the null
// device. Compare the two times; "pieces" is what the signs made.
#include "effect/effect_step.h"
#include "effect/skills/afflictions.h"
#include "effect/skills/healing.h"
#include "effect/skills/makers.h"
#include "effect/skills/recovery.h"
#include "effect/vertex_mgr.h"
#include "engine/xorshift.h"

#include "bench_device.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kFrames = 150;

int live_pieces() {
    int n = 0;
    for (int32_t pass = 0; pass < kBillboardPassCount; ++pass)
        if (const CVertexMgr* batcher = GetBillboardBatcher(pass))
            for (const CBillboard* b : batcher->billboards) n += b != nullptr;
    return n;
}

void start_signs() {
    using namespace efEffect;
    for (int i = 0; i < 10; ++i) {
        const D3DXVECTOR3 at(static_cast<float>(i), 0.0f, 0.0f);
        SpawnPoisonCloud(at, 3.0f);
        SpawnStatDownRed(at + D3DXVECTOR3(0.0f, 0.0f, 3.0f), 2.0f);
        SpawnCureSparkle(at + D3DXVECTOR3(0.0f, 0.0f, 6.0f), 4.0f);
        if (i % 2 == 0) {
            new CRevival(at + D3DXVECTOR3(0.0f, 0.0f, 9.0f), 1.0f, 2, 1.0f, true);  // left to the table
            static_cast<void>(CreateAreaHealing(at + D3DXVECTOR3(0.0f, 0.0f, 12.0f), 3.0f, 4.0f));
        }
    }
}

void BM_StatusSigns(benchmark::State& state) {
    dunvel::bench::open_null_app_device();
    dunvel::xor128_global() = {1u, 362436069u, 521288629u, 88675123u};
    double pieces = 0;
    int peak = 0;
    for (auto _ : state) {
        start_signs();
        for (int frame = 0; frame < kFrames; ++frame) {
            UpdateAllEffects(1.0 / 60.0);
            if (frame == 30) {
                state.PauseTiming();
                peak = live_pieces();
                state.ResumeTiming();
            }
        }
        state.PauseTiming();
        pieces += peak;
        ReleaseAllEffects();
        state.ResumeTiming();
    }
    state.counters["pieces"] = benchmark::Counter(pieces, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StatusSigns)->Unit(benchmark::kMillisecond);

// The same number of pieces as the signs hold half a second in, each a
// plain billboard that changes nothing.
void BM_NoChangeBillboards(benchmark::State& state) {
    dunvel::bench::open_null_app_device();
    dunvel::xor128_global() = {1u, 362436069u, 521288629u, 88675123u};
    start_signs();
    for (int frame = 0; frame <= 30; ++frame) UpdateAllEffects(1.0 / 60.0);
    const int count = live_pieces();
    ReleaseAllEffects();
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) {
            if (CBillboard* b = efEffect::CreateBillboard("ball_02", D3DXVECTOR3(static_cast<float>(i % 10), 0.0f, 0.0f),
                                                          1.0e9, 1.0f, 0xC8C86432u, 5)) {
                for (BillboardTrack& track : b->tracks) track = BillboardTrack{};
            }
        }
        for (int frame = 0; frame < kFrames; ++frame) UpdateAllEffects(1.0 / 60.0);
        state.PauseTiming();
        ReleaseAllEffects();
        state.ResumeTiming();
    }
    state.counters["pieces"] = count;
}
BENCHMARK(BM_NoChangeBillboards)->Unit(benchmark::kMillisecond);

}  // namespace
