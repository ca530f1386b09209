// Lightning and beams.
//
// Frames of 200 bolts (16 segments, re-jagged every 0.03 s, tapered) and 20
// beams (a new point each frame, age-faded, 129 points long) advanced and
// drawn as ribbons, against the same strips drawn from vertices computed
// once beforehand (the cost of the draws alone). Each runs on a device
// whose backend discards every call (the CPU cost of the effects and the
// device's bookkeeping) and, where a headless OpenGL context can be made,
// on OpenGL. "draws" is the draw calls a frame.
//
// The thunder sparks of a spark impact at 15 frames a second: each frame
// one SpawnThunderSparks (thirty short lightning runs) joins the runs still
// alive, all advanced and drawn, on the discarding device; compare with the
// bolts above ("effects" is the table entries a frame: runs and batchers).
#include "effect/easing.h"
#include "effect/effect_step.h"
#include "effect/lightning.h"
#include "effect/skills/impacts.h"
#include "engine/xorshift.h"
#include "engine/graphic_services.h"
#include "platform/d3d9.h"
#include "platform/d3d9/d3d9_backend.h"
#include "platform/testing.h"

#include "bench_device.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr UINT kWidth = 1280, kHeight = 720;
constexpr int kBolts = 200;
constexpr int kBeams = 20;

// Counts the draws; while capturing, keeps a copy of each draw's vertices.
class counting_backend final : public platform::d3d9::backend_t {
public:
    void clear(const platform::d3d9::device_state_t&, const platform::d3d9::clear_call_t&) override {}
    void draw(const platform::d3d9::device_state_t&, const platform::d3d9::draw_call_t& call) override {
        ++draws;
        if (capture) strips.emplace_back(call.vertices.begin(), call.vertices.end());
    }
    size_t draws = 0;
    bool capture = false;
    std::vector<std::vector<uint8_t>> strips;
};

struct scene_t {
    IDirect3D9Ex* d3d = nullptr;
    IDirect3DDevice9Ex* device = nullptr;
    counting_backend* counter = nullptr;
    std::vector<CEffectBeam*> beams;
    int frame = 0;

    bool make(bool opengl, std::string* why) {
        auto backend = std::make_unique<counting_backend>();
        if (!opengl) counter = backend.get();
        device = dunvel::bench::open_effect_bench_device(opengl, kWidth, kHeight, false, std::move(backend), &d3d, why);
        if (!device) return false;
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        return true;
    }

    void add_effects() {
        for (int i = 0; i < kBolts; ++i) {
            const float x = -12.0f + 24.0f * static_cast<float>(i) / kBolts;
            auto* bolt = new CEffectThunder(D3DXVECTOR3(x, -6, 0), D3DXVECTOR3(x + 1.0f, 0, 2), D3DXVECTOR3(x, 6, 0),
                                            0.15f, 0.4f, 0.03f);
            bolt->segments = 16;
            bolt->last = 16;
            bolt->tapered = 1;
            static_cast<void>(bolt->BuildBolt());
        }
        for (int i = 0; i < kBeams; ++i) {
            auto* beam = new CEffectBeam(0xFFFFC060u, true, 1e9, 0.2f, 1.0f);
            beams.push_back(beam);
        }
        for (int k = 0; k < 129; ++k) push_points();
    }

    void push_points() {
        ++frame;
        for (int i = 0; i < kBeams; ++i) {
            const float t = static_cast<float>(frame) * 0.05f + static_cast<float>(i);
            beams[static_cast<size_t>(i)]->PushPoint(
                D3DXVECTOR3(std::cos(t) * 8.0f, std::sin(t * 1.3f) * 4.0f, std::sin(t) * 3.0f));
        }
    }

    ~scene_t() {
        ReleaseAllEffects();
        dunvel::graphic_services::reset();
        if (device) device->Release();
        if (d3d) d3d->Release();
    }
};

// The strips one frame of the effects draws, as their vertex bytes.
std::vector<std::vector<uint8_t>> captured_strips() {
    scene_t scene;
    std::string why;
    scene.make(false, &why);
    scene.add_effects();
    UpdateAllEffects(0.0);
    scene.counter->capture = true;
    DrawEffectPass(5, 0xFFFFFFFFu);
    return std::move(scene.counter->strips);
}

void run_ribbons(benchmark::State& state, bool opengl, bool effects) {
    const std::vector<std::vector<uint8_t>> strips = effects ? std::vector<std::vector<uint8_t>>() : captured_strips();
    scene_t scene;
    std::string why;
    if (!scene.make(opengl, &why)) {
        state.SkipWithError(("no headless OpenGL: " + why).c_str());
        return;
    }
    if (effects) {
        scene.add_effects();
        UpdateAllEffects(0.0);
    }
    const size_t draws_before = scene.counter ? scene.counter->draws : 0;
    int64_t frames = 0;
    for (auto _ : state) {
        scene.device->BeginScene();
        scene.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF202020u, 1.0f, 0);
        if (effects) {
            scene.push_points();
            UpdateAllEffects(1.0 / 60.0);
            DrawEffectPass(5, 0xFFFFFFFFu);
        } else {
            scene.device->SetTexture(0, nullptr);
            scene.device->SetFVF(kBillboardFVF);
            for (const std::vector<uint8_t>& s : strips) {
                const auto vertices = static_cast<UINT>(s.size() / sizeof(BillboardVertex));
                scene.device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, vertices - 2, s.data(), sizeof(BillboardVertex));
            }
        }
        scene.device->EndScene();
        scene.device->PresentEx(nullptr, nullptr, nullptr, nullptr, 0);
        ++frames;
    }
    if (scene.counter && frames > 0)
        state.counters["draws"] = double(scene.counter->draws - draws_before) / double(frames);
    state.SetItemsProcessed(state.iterations() * (kBolts + kBeams));
}

void BM_BoltsAndBeams(benchmark::State& state) { run_ribbons(state, false, true); }
void BM_PrecomputedStrips(benchmark::State& state) { run_ribbons(state, false, false); }
void BM_BoltsAndBeamsOpenGL(benchmark::State& state) { run_ribbons(state, true, true); }
void BM_PrecomputedStripsOpenGL(benchmark::State& state) { run_ribbons(state, true, false); }
BENCHMARK(BM_BoltsAndBeams)->Unit(benchmark::kMicrosecond);

void BM_ThunderSparksAt15(benchmark::State& state) {
    scene_t scene;
    std::string why;
    if (!scene.make(false, &why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    dunvel::xor128_global() = {1u, 362436069u, 521288629u, 88675123u};
    int64_t frames = 0, runs = 0;
    for (auto _ : state) {
        scene.device->BeginScene();
        scene.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF202020u, 1.0f, 0);
        efEffect::SpawnThunderSparks(D3DXVECTOR3(0.0f, 0.0f, 0.0f), 2.0f, 0.1, 0.1);
        UpdateAllEffects(1.0 / 15.0);
        DrawEffectPass(5, 0xFFFFFFFFu);
        scene.device->EndScene();
        scene.device->PresentEx(nullptr, nullptr, nullptr, nullptr, 0);
        ++frames;
        runs += static_cast<int64_t>(GetEffectTable().entries.size());
    }
    if (frames > 0) state.counters["effects"] = double(runs) / double(frames);
    state.SetItemsProcessed(state.iterations() * 30);
}
BENCHMARK(BM_ThunderSparksAt15)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrecomputedStrips)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoltsAndBeamsOpenGL)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PrecomputedStripsOpenGL)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
