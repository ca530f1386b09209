// A whole field frame (RenderField) of 50 copies of the material demo field,
// each with about 10 materials, on a device whose backend keeps only a
// count of its calls: every feature on (reflection with its sky, the view
// below the water, shadows, glare) against the same frame with reflection,
// glare and shadows off, in the same run. The draw calls of one frame are
// reported as a counter.
#include "device/d3d_app.h"
#include "device/d3d_helpers.h"
#include "device/texture.h"
#include "engine/archive.h"
#include "engine/graphic_services.h"
#include "engine/path.h"
#include "field/field_map.h"
#include "field/field_render.h"
#include "field/field_scene.h"
#include "field/field_settings.h"
#include "field/material_extension.h"
#include "platform/d3d9/d3d9_backend.h"
#include "platform/testing.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace dunvel;

constexpr int kModels = 50;
constexpr char kField[] = "mesh\\map\\field02\\field02.x";

bool make_device() {
    platform::testing::use_null_d3d9(true);
    graphic_services::reset();
    if (!D3DApp::Create(false)) return false;
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 1280;
    pp.BackBufferHeight = 720;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    return SUCCEEDED(D3DApp::instance()->SetDevice(&pp, D3DDEVTYPE_HAL));
}

// Argument: 1 every feature on, 0 reflection, glare and shadows off.
void BM_RenderField(benchmark::State& state) {
    const bool all = state.range(0) != 0;
    if (!make_device()) {
        state.SkipWithError("no device");
        return;
    }
    RegisterPathTables(u"Maker\\trelvash");
    ResetArchives();
    const std::string pak = std::string(DV_BINARY_DIR) + "/demo/data.pak";
    std::vector<field::CFieldMap*> maps;
    bool loaded = MountArchive(std::u16string(pak.begin(), pak.end()).c_str(), nullptr);
    auto& options = graphic_services::settings();
    options.shader_enable = 1;
    options.bump_enable = 1;
    options.reflect_level = all ? 1 : 0;
    options.glare_enable = all ? 1 : 0;
    options.shadow_enable = all ? 1 : 0;
    for (int i = 0; i < kModels && loaded; ++i) {
        auto* map = new field::CFieldMap();
        maps.push_back(map);
        std::unique_ptr<field::CXFileExtend> x = field::OpenMaterialExtension(kField);
        loaded = x && map->Load(kField, x.get(), 0, nullptr, false, D3DXMESH_MANAGED);
    }
    FieldViewSettings settings;
    loaded = loaded && field::LoadFieldSettings(&settings, "mesh\\map\\field02\\field02_env.txt");
    if (!loaded) state.SkipWithError("the demo field did not load");
    settings.glareRays = all ? 6 : 0;
    settings.glareSteps = all ? 3 : 0;
    settings.glareIntensity = 0.3f;
    settings.glareLength = 0.06f;
    settings.shadowMapDensity = all ? 0.6f : 0.0f;
    D3D_SetViewLookAt(D3DXVECTOR3(0, 13, -17), D3DXVECTOR3(0, 0, -1.5f), D3DXVECTOR3(0, 1, 0));
    D3D_SetPerspective(0.9f, 16.0f / 9.0f, 1.0f, 100.0f);
    ApplyFieldLights(settings);
    ApplyAmbient(settings);
    if (all && loaded) {
        field::SetupFieldTargets(settings, maps.front());
        D3DTexture*& sky = field::FieldState().targets[field::kSkyImage];
        if (!sky && SUCCEEDED(D3DTexture::CreateEmpty(64, 64, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &sky)))
            field::FieldState().featureFlags |= field::kFeatureSky;
    }
    IDirect3DDevice9* d = D3DApp::instance()->device;
    auto& backend = static_cast<platform::d3d9::null_backend_t&>(platform::d3d9::backend_of(d));
    size_t draws = 0;
    for (auto _ : state) {
        if (!loaded) break;
        backend.log.clear();
        (void)field::RenderField(nullptr, &settings, nullptr, maps.front());
        draws = 0;
        for (const auto& r : backend.log) draws += r.kind == platform::d3d9::draw_record_t::kind_t::draw;
    }
    backend.log.clear();
    state.counters["draws"] = static_cast<double>(draws);
    while (!field::FieldMapList().empty()) field::FieldMapList().front()->Release();
    field::ResetModels();
    ResetArchives();
    ResetPathTables();
    D3DApp::Destroy();
    platform::testing::use_null_d3d9(false);
    graphic_services::reset();
}
BENCHMARK(BM_RenderField)->ArgName("all_features")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
