// A story scene frame of 30 picture layers and three demo characters on a
// headless OpenGL device: the scene's update and draw (sorting, command-list
// walk, lip sync, the layers, the models, the release queue and the curtain)
// against, in the same run, the bare work it stands on: the same planes
// through D3DPlane::Draw and the same models through the registry's update
// and their own draw. The ratio of the two is the scene's overhead.
#include "bench_morph_stage.h"
#include "morph2d/app/mapp_host.h"
#include "morph2d/app/mapp_model.h"
#include "platform/d3d9.h"
#include "platform/testing.h"
#include "platform/win32/crt.h"
#include "script/scene/scene_objects.h"
#include "script/scene/scene_update.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1280, kHeight = 720, kLayers = 30, kModels = 3;

// The stage, layers and models that both benchmarks build in the same way. start() can give up
// halfway with a reason in why; the destructor still runs then and clears whatever was set up.
struct scene_t {
    bool start(std::string* why) {
        if (!dunvel::bench::open_morph_stage(kWidth, kHeight, why)) return false;
        folder = dunvel::bench::demo_folder("scene_frame_bench_");
        // A fixed seed, so whatever draws from this generator behaves the same in both benchmarks.
        platform::crt_srand(1);
        for (int i = 0; i < kLayers; ++i) {
            const std::string name = "layer" + std::to_string(i);
            // The alpha stays 0x80 for every layer: the largest colour term, 29 * 0x050709 =
            // 0x91CC05, does not reach the top byte. i % 7 cycles through 0 to 6, so creation
            // order is not sorted order.
            if (CreateLayer(name.c_str(), 0x80000000u | static_cast<D3DCOLOR>(i * 0x050709), i % 7, 400, 300) != S_OK)
                return *why = "no layer", false;
            CLayer* layer = FindSceneLayer(name.c_str());
            layer->x = static_cast<float>((i * 37) % 900);
            layer->y = static_cast<float>((i * 53) % 420);
            // x and y were assigned directly, so the plane is told by hand that its position
            // changed.
            layer->flags |= D3DPlane::flag_position_dirty;
            planes.push_back(layer);
        }
        for (int i = 0; i < kModels; ++i) {
            // Until it is inserted in the scene the model belongs to this function, hence the
            // delete when loading fails.
            auto* model = new CM2DModel;
            if (!model->LoadAssets((folder / "hina.morph.json").string().c_str(), 3)) {
                delete model;
                return *why = "the demo model does not load", false;
            }
            // Centres at x = 320, 640 and 960, evenly spread over the 1280 wide target.
            model->SetPosition(320.0f + 320.0f * static_cast<float>(i), 360.0f);
            model->SetScale(0.6f, 0.6f);
            (void)model->PlayMotionByName("Idle", 2);
            model->name = "m" + std::to_string(i);
            SceneObject record;
            record.kind = kSceneModel;
            record.priority = 10;
            record.name = model->name;
            record.model = model;
            // The record hands the scene the same pointer that is kept in models. This struct
            // never deletes it.
            InsertSceneObject(record);
            models.push_back(model);
        }
        return true;
    }
    // Commands and scene objects go first, while the device they were made on is still open;
    // closing the stage comes last.
    ~scene_t() {
        CmdClear(nullptr);
        ResetSceneState();
        dunvel::bench::close_morph_stage(folder);
    }
    // Both benchmarks end a frame here, so the cost of reading the target back is the same on
    // either side. The read makes the frame's drawing finish inside the measured time.
    static void finish(IDirect3DDevice9Ex* device) {
        device->EndScene();
        (void)platform::testing::d3d9_read_render_target(device);
    }
    // Borrowed pointers in creation order, used by the baseline only. They are valid until the
    // scene is reset.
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
        // Steps the scene by a fixed 1/60 s, however long the frame really took, so the animation
        // advances equally in each pass.
        ScriptSceneUpdate(1.0 / 60.0);
        device->BeginScene();
        ScriptSceneDraw(1.0f);
        scene_t::finish(device);
    }
    // kIsRate divides the count by the elapsed time, which UseRealTime makes wall time: 120 frames
    // in 2 s show as 60.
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
        // Updates the models through the registry, in place of the scene's update.
        MAppMorph2DManager::GetInstance()->OnUpdate(1.0 / 60.0);
        // The scene's draw is not called here, so the loop clears the target itself.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff000000u, 1.0f, 0);
        device->BeginScene();
        // Planes in creation order, then models: no sorting and no command list, which is the work
        // the scene adds.
        for (CLayer* plane : scene.planes) (void)plane->Draw(true);
        for (CM2DModel* model : scene.models) model->Draw();
        // Emptied every frame, so that released objects do not pile up over the run.
        MAppMorph2DManager::GetInstance()->DrainReleaseQueue();
        scene_t::finish(device);
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlanesAndModelsAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
