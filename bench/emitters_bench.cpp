// Owner-held emitters under load: 50 live emitters of mixed kinds (circle
// traps, trap glows with and without domes and sparkles, barriers,
// encounters, square traps, flower lights, ground fires and yin-yang
// circles) advanced for 600 frames at 60 frames a second, against the
// anchor of 50 live billboards left on TrackNoChange advanced for the same
// frames in the same run, on the null device. Compare the two times;
// "pieces" is what the emitters made.
#include "effect/effect_step.h"
#include "effect/skills/emitters.h"
#include "effect/skills/ground_marks.h"
#include "effect/skills/makers.h"
#include "effect/vertex_mgr.h"
#include "engine/xorshift.h"

#include "bench_device.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kFrames = 600;
constexpr int kEmitters = 50;

CEffect* make_emitter(int i) {
    using namespace efEffect;
    const D3DXVECTOR3 at(static_cast<float>(i % 10), 0.0f, static_cast<float>(i / 10));
    EffectParam record;
    record.position = at;
    record.scale = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
    switch (i % 10) {
        case 0: return new CCircleTrap(at, 1.0f);
        case 1: return new CTrap(at, 1.0f, 0xF02828FFu, true, false);
        case 2: return new CTrap(at, 1.0f, 0x64FFFFFFu, false, true);
        case 3: return new CMagicBarrier(record);
        case 4: return new CEncount(record);
        case 5: return new CSquareTrap(at, 1.0f, 0xC832C832u);
        case 6: return new CFlowerLight(record);
        case 7: return new CGroundFire(at, 1.0f, 4.0f, 0xA0C85032u, true);
        case 8: return new CYinyang(record);
        default: return new CTrap(at, 1.0f, 0x78000000u, false, false);
    }
}

int live_pieces() {
    int n = 0;
    for (int32_t pass = 0; pass < kBillboardPassCount; ++pass)
        if (const CVertexMgr* batcher = GetBillboardBatcher(pass))
            for (const CBillboard* b : batcher->billboards) n += b != nullptr;
    return n;
}

void BM_HeldEmitters(benchmark::State& state) {
    dunvel::bench::open_null_app_device();
    dunvel::xor128_global() = {1u, 362436069u, 521288629u, 88675123u};
    double pieces = 0;
    for (auto _ : state) {
        for (int i = 0; i < kEmitters; ++i) {
            CEffect* e = make_emitter(i);
            if (!(e->flags & CEffect::flag_registered)) e->Register(1);
            e->flags |= CEffect::flag_keep;
        }
        for (int frame = 0; frame < kFrames; ++frame) UpdateAllEffects(1.0 / 60.0);
        state.PauseTiming();
        pieces += live_pieces();
        ReleaseAllEffects();
        state.ResumeTiming();
    }
    state.counters["pieces"] = benchmark::Counter(pieces);
}
BENCHMARK(BM_HeldEmitters)->Unit(benchmark::kMillisecond);

void BM_NoChangeBillboards(benchmark::State& state) {
    dunvel::bench::open_null_app_device();
    for (auto _ : state) {
        for (int i = 0; i < kEmitters; ++i) {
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
}
BENCHMARK(BM_NoChangeBillboards)->Unit(benchmark::kMillisecond);

}  // namespace
