// The story's scene particles against the effect billboards.
//
// Frames of 2,000 live scene particles (flakes that take minutes to fall):
// the scene manager advances them under its own camera and draws them from
// its own index list, 256 quads a draw; beside it 2,000 billboards of one
// pass advanced and drawn by their batcher. Both on a device whose backend
// discards every call, so the figure is the CPU cost of the two paths.
#include "effect/billboard.h"
#include "effect/effect_step.h"
#include "effect/scene_particles.h"
#include "effect/vertex_mgr.h"
#include "engine/graphic_services.h"
#include "engine/xorshift.h"
#include "platform/d3d9.h"
#include "platform/d3d9/d3d9_backend.h"

#include "bench_device.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

namespace {

constexpr UINT kWidth = 1280, kHeight = 720;
constexpr int kParticles = 2000;

class discarding_backend final : public platform::d3d9::backend_t {
public:
    void clear(const platform::d3d9::device_state_t&, const platform::d3d9::clear_call_t&) override {}
    void draw(const platform::d3d9::device_state_t&, const platform::d3d9::draw_call_t&) override {}
};

struct device_t {
    IDirect3D9Ex* d3d = nullptr;
    IDirect3DDevice9Ex* device = nullptr;

    bool make(std::string* why) {
        device = dunvel::bench::open_effect_bench_device(false, kWidth, kHeight, true,
                                                         std::make_unique<discarding_backend>(), &d3d, why);
        return device != nullptr;
    }
    ~device_t() {
        ReleaseAllEffects();
        GetSceneInfo() = SceneInfo{};
        dunvel::graphic_services::reset();
        if (device) device->Release();
        if (d3d) d3d->Release();
    }
};

void BM_SceneParticles(benchmark::State& state) {
    device_t scene;
    std::string why;
    if (!scene.make(&why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    dunvel::xor128_global() = {5u, 362436069u, 521288629u, 88675123u};
    SetSceneInfo(0, 0.01f, 1.0f, 1.0, "");
    ExecScene(false);
    CSceneMgr* mgr = GetSceneMgr();
    for (int i = 0; i < kParticles; ++i) mgr->SpawnSceneParticle();
    GetSceneInfo().rate = 0.0;  // no more spawns: the count stays
    for (auto _ : state) {
        scene.device->BeginScene();
        mgr->elapsed += 1.0 / 60.0;
        mgr->Update(1.0 / 60.0);
        mgr->Draw();
        scene.device->EndScene();
    }
    state.counters["live"] = static_cast<double>(mgr->LiveCount());
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_SceneParticles)->Unit(benchmark::kMicrosecond);

void BM_EffectBillboardsOnePass(benchmark::State& state) {
    device_t scene;
    std::string why;
    if (!scene.make(&why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    dunvel::graphic_services::D3D_SetPerspective(1.0471976f, 16.0f / 9.0f, 1.0f, 2000.0f);
    dunvel::graphic_services::D3D_SetViewLookAt(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 1, 0));
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> spread(-50.0f, 50.0f);
    for (int i = 0; i < kParticles; ++i) {
        BillboardParam p;
        const float uv[4] = {0, 0, 1, 1};
        SetBillboardParam(&p, D3DXVECTOR3(spread(rng), spread(rng), spread(rng)), D3DXVECTOR2(0.15f, 0.15f),
                          0xA0FFFFFFu, uv, 0.0f);
        AddBillboard(new CBillboard(1e9, p, 5));
    }
    UpdateAllEffects(0.0);
    for (auto _ : state) {
        scene.device->BeginScene();
        UpdateAllEffects(1.0 / 60.0);
        RefreshEffectView();
        DrawEffectPass(5, 0xFFFFFFFFu);
        scene.device->EndScene();
    }
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_EffectBillboardsOnePass)->Unit(benchmark::kMicrosecond);

}  // namespace
