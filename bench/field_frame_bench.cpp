// A whole field frame (RenderField) of 50 copies of the material demo field,
// each with about 10 materials, on a device whose backend keeps only a
// count of its calls: every feature on (reflection with its sky, the view
// below the water, shadows, glare) against the same frame with reflection,
// glare and shadows off, in the same run. The draw calls of one frame are
// reported as a counter. The same frames of one copy of the field are also
// drawn for real on the headless OpenGL device (a software renderer on a
// machine without a graphics card), where the pixels, not the calls, cost.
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

bool make_device(bool pixels) {
    platform::testing::use_null_d3d9(!pixels);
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

// Arguments: 1 every feature on, 0 reflection, glare and shadows off, 2 every
// feature but glare; then
// 0 the counting backend with 50 copies of the field, 1 the OpenGL device
// with one, each frame finished before the next starts.
void BM_RenderField(benchmark::State& state) {
    const bool all = state.range(0) != 0;
    const bool glare = state.range(0) == 1;
    const bool pixels = state.range(1) != 0;
    std::string why;
    if (pixels && !platform::testing::d3d9_pixels_available(&why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    const int models = pixels ? 1 : kModels;
    if (!make_device(pixels)) {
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
    options.glare_enable = glare ? 1 : 0;
    options.shadow_enable = all ? 1 : 0;
    for (int i = 0; i < models && loaded; ++i) {
        auto* map = new field::CFieldMap();
        maps.push_back(map);
        std::unique_ptr<field::CXFileExtend> x = field::OpenMaterialExtension(kField);
        loaded = x && map->Load(kField, x.get(), 0, nullptr, false, D3DXMESH_MANAGED);
    }
    FieldViewSettings settings;
    loaded = loaded && field::LoadFieldSettings(&settings, "mesh\\map\\field02\\field02_env.txt");
    if (!loaded) state.SkipWithError("the demo field did not load");
    settings.glareRays = glare ? 6 : 0;
    settings.glareSteps = glare ? 3 : 0;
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
    auto* backend = pixels ? nullptr : &static_cast<platform::d3d9::null_backend_t&>(platform::d3d9::backend_of(d));
    size_t draws = 0;
    // The first frame makes the targets and compiles the shaders.
    if (pixels && loaded) {
        (void)field::RenderField(nullptr, &settings, nullptr, maps.front());
        (void)platform::testing::d3d9_read_render_target(d);
    }
    for (auto _ : state) {
        if (!loaded) break;
        if (backend) backend->log.clear();
        (void)field::RenderField(nullptr, &settings, nullptr, maps.front());
        if (pixels) {
            // Reading the frame back waits for its drawing to end (the same cost in
            // both frames).
            (void)platform::testing::d3d9_read_render_target(d);
            continue;
        }
        draws = 0;
        for (const auto& r : backend->log) draws += r.kind == platform::d3d9::draw_record_t::kind_t::draw;
    }
    if (backend) {
        backend->log.clear();
        state.counters["draws"] = static_cast<double>(draws);
    }
    while (!field::FieldMapList().empty()) field::FieldMapList().front()->Release();
    field::ResetModels();
    ResetArchives();
    ResetPathTables();
    D3DApp::Destroy();
    platform::testing::use_null_d3d9(false);
    graphic_services::reset();
}
BENCHMARK(BM_RenderField)
    ->ArgNames({"all_features", "opengl"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({0, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
