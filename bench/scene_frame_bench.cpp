// A story scene frame of 30 picture layers and three demo characters on a
// headless OpenGL device: the scene's update and draw (sorting, command-list
// walk, lip sync, the layers, the models, the release queue and the curtain)
// against, in the same run, the bare work it stands on: the same planes
// through D3DPlane::Draw and the same models through the registry's update
// and their own draw. The ratio of the two is the scene's overhead.
#include "app/settings.h"
#include "app/startup.h"
#include "device/d3d_app.h"
#include "engine/graphic_services.h"
#include "mdl3write/mdl3_writer.h"
#include "morph2d/app/mapp_host.h"
#include "morph2d/app/mapp_model.h"
#include "morph2d/framework/morph_renderer.h"
#include "platform/d3d9.h"
#include "platform/testing.h"
#include "platform/win32/crt.h"
#include "script/scene_objects.h"
#include "script/scene_update.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 1280, kHeight = 720, kLayers = 30, kModels = 3;

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::filesystem::path demo_folder() {
    const std::string source = std::string(DV_SOURCE_DIR) + "/content/demo/model/";
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("scene_frame_bench_" + std::to_string(::getpid()));
    for (const char* file : {"hina/texture_00.png", "hina/hina.physics3.json", "hina/hina.pose3.json",
                             "hina/hina.userdata3.json", "hina/expressions/smile.exp3.json",
                             "hina/motions/idle_00.motion.json", "hina/motions/idle_01.motion.json",
                             "hina/motions/touch_00.motion.json", "hina.morph.json"}) {
        std::filesystem::create_directories((folder / file).parent_path());
        std::ofstream(folder / file, std::ios::binary) << read_text(source + file);
    }
    mdl3w::model m;
    int version = 4;
    std::string error;
    if (mdl3w::parse_description(read_text(source + "hina/hina.mdl3.txt"), m, version, error)) {
        const auto image = mdl3w::write(m, version, false);
        std::ofstream(folder / "hina/hina.mdl3", std::ios::binary)
            .write(reinterpret_cast<const char*>(image.bytes.data()), std::streamsize(image.bytes.size()));
    }
    return folder;
}

class malloc_allocator : public IMorphAllocator {
public:
    void* Allocate(uint32_t size) override { return std::malloc(size ? size : 1); }
    void Deallocate(void* memory) override { std::free(memory); }
    void* AllocateAligned(uint32_t size, uint32_t alignment) override {
        return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    }
    void DeallocateAligned(void* memory) override { std::free(memory); }
};

void start_framework_once() {
    static malloc_allocator allocator;
    static MorphFramework::Options options;
    if (!MorphFramework::IsStarted()) MorphFramework::StartUp(&allocator, &options);
}

struct scene_t {
    bool start(std::string* why) {
        start_framework_once();
        if (!platform::testing::d3d9_pixels_available(why)) return false;
        platform::testing::use_null_d3d9(false);
        dunvel::graphic_services::reset();
        if (!D3DApp::Create(false)) return *why = "no device manager", false;
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = kWidth;
        pp.BackBufferHeight = kHeight;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.Windowed = TRUE;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        if (D3DApp::instance()->SetDevice(&pp, D3DDEVTYPE_HAL) != S_OK) return *why = "no device", false;
        dunvel::settings::Settings().ScreenWidth = kWidth;
        dunvel::settings::Settings().ScreenHeight = kHeight;
        auto& state = dunvel::startup::AppState();
        dunvel::startup::ComputeContentRect(kWidth, kHeight, state.content_scale, state.content_rect,
                                            state.content_aspect);
        Morph2DStartUp(D3DApp::instance()->device);
        folder = demo_folder();
        platform::crt_srand(1);
        for (int i = 0; i < kLayers; ++i) {
            const std::string name = "layer" + std::to_string(i);
            if (CreateLayer(name.c_str(), 0x80000000u | static_cast<D3DCOLOR>(i * 0x050709), i % 7, 400, 300) != S_OK)
                return *why = "no layer", false;
            CLayer* layer = FindSceneLayer(name.c_str());
            layer->x = static_cast<float>((i * 37) % 900);
            layer->y = static_cast<float>((i * 53) % 420);
            layer->flags |= D3DPlane::flag_position_dirty;
            planes.push_back(layer);
        }
        for (int i = 0; i < kModels; ++i) {
            auto* model = new CM2DModel;
            if (!model->LoadAssets((folder / "hina.morph.json").string().c_str(), 3)) {
                delete model;
                return *why = "the demo model does not load", false;
            }
            model->SetPosition(320.0f + 320.0f * static_cast<float>(i), 360.0f);
            model->SetScale(0.6f, 0.6f);
            (void)model->PlayMotionByName("Idle", 2);
            model->name = "m" + std::to_string(i);
            SceneObject record;
            record.kind = kSceneModel;
            record.priority = 10;
            record.name = model->name;
            record.model = model;
            InsertSceneObject(record);
            models.push_back(model);
        }
        return true;
    }
    ~scene_t() {
        CmdClear(nullptr);
        ResetSceneState();
        Morph2DShutdown();
        MorphRenderer_D3D9::SetConstantSettings(0, nullptr);
        D3DApp::Destroy();
        std::error_code ec;
        if (!folder.empty()) std::filesystem::remove_all(folder, ec);
    }
    static void finish(IDirect3DDevice9Ex* device) {
        device->EndScene();
        (void)platform::testing::d3d9_read_render_target(device);
    }
    std::vector<CLayer*> planes;
    std::vector<CM2DModel*> models;
    std::filesystem::path folder;
};

void BM_SceneFrame(benchmark::State& state) {
    scene_t scene;
    std::string why;
    if (!scene.start(&why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    IDirect3DDevice9Ex* device = D3DApp::instance()->device;
    for (auto _ : state) {
        ScriptSceneUpdate(1.0 / 60.0);
        device->BeginScene();
        ScriptSceneDraw(1.0f);
        scene_t::finish(device);
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SceneFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlanesAndModelsAlone(benchmark::State& state) {
    scene_t scene;
    std::string why;
    if (!scene.start(&why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    IDirect3DDevice9Ex* device = D3DApp::instance()->device;
    for (auto _ : state) {
        MAppMorph2DManager::GetInstance()->OnUpdate(1.0 / 60.0);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff000000u, 1.0f, 0);
        device->BeginScene();
        for (CLayer* plane : scene.planes) (void)plane->Draw(true);
        for (CM2DModel* model : scene.models) model->Draw();
        MAppMorph2DManager::GetInstance()->DrainReleaseQueue();
        scene_t::finish(device);
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlanesAndModelsAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
