// One lime bomb (the size and fuse of the catalogue's: 33 fires, each with
// its puffs and flash, then 33 stones with their ribbon trails, streaks and
// impacts) run through at 15 frames a second until all of it is gone,
// against the anchor of as many bare billboards (TrackNoChange on every
// track, the anchor of skill_tracks_bench) as the bomb keeps alive on
// average, living the same frames, in the same run, on the null device.
// "pieces" counts billboard updates, so the rates compare.
#include "effect/billboard.h"
#include "effect/effect_step.h"
#include "effect/skills/lime_bomb.h"
#include "effect/vertex_mgr.h"
#include "engine/xorshift.h"

#include "bench_device.h"
#include "bench_effect_frames.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

constexpr int kFrames = 105;  // 7 s: the centre stone lands at 4.3 s, its explosion's rings last to about 7 s
constexpr double kStep = 1.0 / 15.0;

int64_t live_billboards() {
    int64_t n = 0;
    for (int32_t pass = 0; pass < kBillboardPassCount; ++pass)
        if (const CVertexMgr* batcher = GetBillboardBatcher(pass))
            for (const CBillboard* b : batcher->billboards) n += b != nullptr;
    return n;
}

void make_bomb() { new efEffect::CLimeBomb(D3DXVECTOR3(0.0f, 0.0f, 0.0f), 17.0f, 3.0); }  // left to the table

// The billboards the bomb keeps alive, on average over its frames.
int64_t average_live() {
    static const int64_t average = [] {
        dunvel::bench::open_null_app_device();
        dunvel::xor128_global() = {1u, 362436069u, 521288629u, 88675123u};
        make_bomb();
        int64_t sum = 0;
        for (int frame = 0; frame < kFrames; ++frame) {
            UpdateAllEffects(kStep);
            sum += live_billboards();
        }
        ReleaseAllEffects();
        return sum / kFrames + 1;
    }();
    return average;
}

void BM_LimeBomb(benchmark::State& state) {
    const int64_t live = average_live();
    dunvel::bench::run_effect_frames(state, kFrames, kStep, static_cast<double>(live * kFrames), make_bomb);
}
BENCHMARK(BM_LimeBomb)->Unit(benchmark::kMillisecond);

void BM_AsManyBareBillboards(benchmark::State& state) {
    const int64_t live = average_live();
    dunvel::bench::run_effect_frames(state, kFrames, kStep, static_cast<double>(live * kFrames), [live] {
        const float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        for (int64_t i = 0; i < live; ++i) {
            BillboardParam p;
            SetBillboardParam(&p, D3DXVECTOR3(static_cast<float>(i % 100), 0.0f, static_cast<float>(i / 100)),
                              D3DXVECTOR2(0.5f, 0.5f), 0xC8C85032u, uv, 0.0f);
            static_cast<void>(AddBillboard(new CBillboard(kFrames * kStep, p, 5)));  // the batcher owns it
        }
    });
}
BENCHMARK(BM_AsManyBareBillboards)->Unit(benchmark::kMillisecond);

}  // namespace
