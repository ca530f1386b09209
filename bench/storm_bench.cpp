// The snow storms and the fire barrage under load, each frame updated and
// its billboard passes drawn: CreateBlizzardQuad (four storms of 500 quads
// a second each) for its 3 s, and an inward vortex with a fire barrage for
// the barrage's 3.2 s, at 60 frames a second, against the spawners' anchor
// of 200 bare CreateBillboard calls a frame over the same frames, in the
// same run, on the null device. Compare the times; "pieces" is the quads
// made per iteration (the storms' and the anchor's are counted, the
// barrage's vary with its draws).
#include "effect/effect_step.h"
#include "effect/skills/fire_barrage.h"
#include "effect/skills/makers.h"
#include "effect/skills/snowstorm.h"
#include "engine/xorshift.h"

#include "bench_device.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kFrames = 195;  // 3.25 s
constexpr double kStep = 1.0 / 60.0;

template <class Spawn> void run_frames(benchmark::State& state, Spawn&& spawn, double pieces) {
    dunvel::bench::open_null_app_device();
    dunvel::xor128_global() = {1u, 362436069u, 521288629u, 88675123u};
    IDirect3DDevice9* device = D3DApp::instance()->device;
    for (auto _ : state) {
        for (int frame = 0; frame < kFrames; ++frame) {
            spawn(frame);
            UpdateAllEffects(kStep);
            device->BeginScene();
            for (const int32_t pass : {2, 5, 6}) DrawEffectPass(pass, 0xFFFFFFFFu);
            device->EndScene();
        }
        state.PauseTiming();
        ReleaseAllEffects();
        state.ResumeTiming();
    }
    state.counters["pieces"] = benchmark::Counter(static_cast<double>(state.iterations()) * pieces);
}

void BM_BlizzardQuad(benchmark::State& state) {
    run_frames(
        state,
        [](int frame) {
            if (frame == 0) efEffect::CreateBlizzardQuad(D3DXVECTOR3(0.0f, 0.0f, 0.0f), 1.0f);
        },
        4.0 * 500.0 * 3.0);
}
BENCHMARK(BM_BlizzardQuad)->Unit(benchmark::kMillisecond);

void BM_VortexAndSpecialFire(benchmark::State& state) {
    run_frames(
        state,
        [](int frame) {
            if (frame != 0) return;
            efEffect::SpawnInwardVortex(D3DXVECTOR3(0.0f, 0.0f, 0.0f), 1.0f);
            new efEffect::CSpecialFire(D3DXVECTOR3(0.0f, 0.0f, 0.0f), 1.0f, -0.4712389f);  // left to the table
        },
        300.0 + 25.0);
}
BENCHMARK(BM_VortexAndSpecialFire)->Unit(benchmark::kMillisecond);

void BM_SpawnerAnchor(benchmark::State& state) {
    run_frames(
        state,
        [](int) {
            for (int i = 0; i < 200; ++i)
                static_cast<void>(efEffect::CreateBillboard("ball_02", D3DXVECTOR3(static_cast<float>(i % 10), 0, 0),
                                                            0.3, 1.0f, 0xA06464C8u, 5));  // the batcher owns it
        },
        200.0 * kFrames);
}
BENCHMARK(BM_SpawnerAnchor)->Unit(benchmark::kMillisecond);

}  // namespace
