// The track functions of skill effects: one frame of 20,000 live billboards,
// each with three tracks (a double hop for the position, a pulsing size and
// a fade in and out of the alpha), against the same frame of the same
// billboards left on TrackNoChange. The billboards are made before timing
// and wrap their elapsed time within the lifetime, so the timed loop
// allocates nothing. Compare the two times.
#include "effect/billboard.h"
#include "effect/tracks.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kBillboards = 20000;
constexpr double kStep = 1.0 / 60.0;
constexpr double kLifetime = 2.0;

std::vector<std::unique_ptr<CBillboard>> make_billboards(bool tracked) {
    std::vector<std::unique_ptr<CBillboard>> out;
    out.reserve(kBillboards);
    const float uv[4] = {0, 0, 1, 1};
    for (int i = 0; i < kBillboards; ++i) {
        BillboardParam p;
        SetBillboardParam(&p, D3DXVECTOR3(static_cast<float>(i % 100), 0, static_cast<float>(i / 100)),
                          D3DXVECTOR2(0.5f, 0.5f), 0xC0FFFFFFu, uv, 0.0f);
        auto b = std::make_unique<CBillboard>(kLifetime, p, 5);
        b->elapsed = kLifetime * (i % 97) / 97.0;
        if (tracked) {
            BillboardTrack& hop = b->tracks[kTrackPosition];
            hop = {TrackDoubleHop3, EaseLinear, {3, 2, 1, 0}, {}};
            BillboardTrack& size = b->tracks[kTrackHalfSize];
            size = {TrackThrowPulse2B, nullptr, {1.5f, 1.5f, 0, 0}, {0.0f, 3.1415927f, 0, 0}};
            BillboardTrack& alpha = b->tracks[kTrackAlpha];
            alpha = {TrackFadeInOut, EaseLinear, {0.2f, 0, 0, 0}, {0.7f, 0, 0, 0}};
        }
        out.push_back(std::move(b));
    }
    return out;
}

void run_frames(benchmark::State& state, bool tracked) {
    const std::vector<std::unique_ptr<CBillboard>> billboards = make_billboards(tracked);
    for (auto _ : state) {
        for (const auto& b : billboards) {
            b->elapsed += kStep;
            if (b->elapsed >= kLifetime) b->elapsed -= kLifetime;
            benchmark::DoNotOptimize(b->Update(kStep));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBillboards);
}

void BM_ThreeTracks(benchmark::State& state) { run_frames(state, true); }
BENCHMARK(BM_ThreeTracks);

void BM_NoChangeTracks(benchmark::State& state) { run_frames(state, false); }
BENCHMARK(BM_NoChangeTracks);

}  // namespace
