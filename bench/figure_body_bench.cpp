// Figure bodies on the null device. 200 frame sprite bodies a frame:
// advanced, placed and drawn in the passes 1, 3, 5 and 6, against the same
// 200 ISprites driven directly (one update, the placement fields, the same
// seven layer draws without the render-state bookkeeping). 50 idle mesh
// bodies a frame (advanced, placed at the same spot, drawn) against 50
// CModel::Update calls on the same meshes. The ratios are the bodies' own
// cost over the objects they drive. The null device keeps a copy of its
// state for every draw after a state change, so the bodies' state changes
// are part of their cost here.
#include "../tests/platform/xfile_fixture.h"
#include "../tools/sprite_text.h"
#include "bench_device.h"
#include "device/sprite.h"
#include "device/sprite_data.h"
#include "engine/graphic.h"
#include "field/model.h"
#include "puppet/model_body.h"
#include "puppet/sprite_body.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace dunvel;
using namespace dunvel::puppet;

constexpr int kSprites = 200;
constexpr int kModels = 50;
constexpr double kFrame = 1.0 / 60;

// The text goes through sprite_text::build and parse_sprite_file in the scene's constructor. The
// animation names matter: the bodies ask for "RUN" and the direct run looks up "RUN_1", so
// renaming one means changing both cases.
constexpr char kFigure[] = R"(magic SPA4
texture a.png 0
texture b.png 1
texture c.png 2
cell 0 1 0 0 32 32 -16 -32
cell 1 1 0 0 32 32 -16 -32
cell 2 1 0 0 32 32 -16 -32
cell 0 2 0 0 32 32 -16 -32
cell 0 3 0 0 32 32 -16 -32
animation RUN_1 s80p1-3
animation RUN_3 s80p1-3
)";

// Opens the null device, sets the camera and registers the sprite data under "bench_runner", the
// name both sprite cases pass to ISprite::Create. It therefore has to be the first local in a
// case: the sprites find their data by that name, and locals declared after it are destroyed
// before the data and the device go.
struct sprite_scene_t {
    sprite_scene_t() {
        bench::open_null_app_device();
        IDirect3DDevice9Ex* d = D3DApp::instance()->device;
        D3DXMATRIX view, projection;
        const D3DXVECTOR3 eye(0.0f, 2.0f, -12.0f), at(0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
        // From z = -12 the view is about 10.4 units wide to each side at the nearest row, so the
        // anchor points of the whole grid, x from -10 to 9, fall inside it.
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&projection, 0.9f, 16.0f / 9.0f, 1.0f, 100.0f);
        d->SetTransform(D3DTS_VIEW, &view);
        d->SetTransform(D3DTS_PROJECTION, &projection);
        data = SpriteData::Create("bench_runner");
        device::sprite_loader_t loader;
        // The callback reports success without opening anything, so a.png, b.png and c.png need
        // not exist on disk.
        loader.texture = [](const std::string&, int) { return true; };
        // A parse failure ends the program, since timing sprites without their cells would give a
        // figure that means nothing.
        if (!device::parse_sprite_file(sprite_text::build(kFigure), "runner.spr", *data, loader)) std::abort();
    }
    // The scene's reference on the data is given back while the app and its device still exist.
    ~sprite_scene_t() {
        data->Release();
        D3DApp::Destroy();
    }
    // The null device logs every draw: emptied each frame so that memory
    // stays flat on both sides.
    void forget_draws() const {
        // The cast gives null for any other backend, and then nothing is cleared.
        if (auto* log = dynamic_cast<platform::d3d9::null_backend_t*>(
                &platform::d3d9::backend_of(D3DApp::instance()->device)))
            log->log.clear();
    }
    // Figures stand in rows of twenty along x, one row per unit of z. Figure 45 gets x = 45 % 20 -
    // 10 = -5 and z = 45 / 20 = 2, by integer division; 200 figures fill rows 0 to 9.
    float x(int i) const { return static_cast<float>(i % 20) - 10.0f; }
    float z(int i) const { return static_cast<float>(i / 20); }
    SpriteData* data;
};

void BM_SpriteBodies(benchmark::State& state) {
    sprite_scene_t scene;
    std::vector<std::unique_ptr<sprite_t>> bodies;
    for (int i = 0; i < kSprites; ++i) {
        auto* sprite = ISprite::Create("bench_runner", 3);
        bodies.push_back(std::make_unique<sprite_t>(sprite, 0));
        // Facings run from 0 to 19.9 in steps of 0.1, so the bodies do not all share one
        // direction.
        bodies.back()->facing = static_cast<float>(i) * 0.1f;
        bodies.back()->play(string_t("RUN"), true);
    }
    struct : render_param_t {
        bool has_second() const override { return false; }
        void second(D3DXVECTOR3*, float*, float*) const override {}
    } param;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float scale[2] = {1.0f, 1.0f};
    for (auto _ : state) {
        // Clearing the log is inside the timed loop here and in BM_SpritesDirect, so its cost
        // falls on both sides of the ratio.
        scene.forget_draws();
        for (int i = 0; i < kSprites; ++i) {
            sprite_t& body = *bodies[static_cast<size_t>(i)];
            body.advance(kFrame);
            const float position[3] = {scene.x(i), 0.0f, scene.z(i)};
            body.update(nullptr, position, scale, 0, 0, nan, 0xFFFFFFFFu);
            for (int pass : {1, 3, 5, 6}) body.draw(render::pass_info_t{nullptr, pass, 1, false, false}, 255, param);
        }
    }
    // A plain count, not a rate: the reported time divided by 200 is the cost of one figure per
    // frame.
    state.counters["figures"] = kSprites;
}
BENCHMARK(BM_SpriteBodies)->Unit(benchmark::kMicrosecond);

void BM_SpritesDirect(benchmark::State& state) {
    sprite_scene_t scene;
    std::vector<std::unique_ptr<ISprite>> sprites;
    for (int i = 0; i < kSprites; ++i) {
        sprites.emplace_back(ISprite::Create("bench_runner", 3));
        // The record is picked by name once, before timing, so choosing an animation is no part of
        // the direct cost.
        sprites.back()->StartAnimation(sprites.back()->GetAnimationRecord("RUN_1", -1), 0x418);
    }
    for (auto _ : state) {
        scene.forget_draws();
        for (int i = 0; i < kSprites; ++i) {
            ISprite& s = *sprites[static_cast<size_t>(i)];
            s.Update(kFrame);
            s.x = scene.x(i);
            s.y = 0.0f;
            s.z = scene.z(i);
            s.colour = 0xFFFFFFFFu;
            // Layers 0 and 1 come twice, which makes seven draws from five layers. The list has to
            // stay in step with what the bodies draw over their four passes, or the two cases time
            // different work.
            for (int layer : {0, 1, 0, 1, 3, 2, 4}) s.Draw3D(layer);
        }
    }
    state.counters["figures"] = kSprites;
}
BENCHMARK(BM_SpritesDirect)->Unit(benchmark::kMicrosecond);

// Writes the two-bone model to a temporary file and loads it once per model, so each of the 50 is
// a CModel of its own. The scene keeps one reference on each and gives it back in the destructor.
// Unlike the sprite scene, it opens no device itself.
struct model_scene_t {
    model_scene_t() {
        field::ResetModels();
        field::SetSubsetSetup(nullptr);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the first Load reads it.
        std::ofstream(path, std::ios::binary) << kTwoBoneModel;
        for (int i = 0; i < kModels; ++i) {
            auto* m = new field::CModel();
            if (FAILED(m->Load(path.c_str(), nullptr, nullptr, false, D3DXMESH_SYSTEMMEM))) std::abort();
            // Clears whatever Load left in flags, kAnimating included, so the models move only
            // when a case advances them itself.
            m->flags = 0;
            models.push_back(m);
        }
    }
    ~model_scene_t() {
        for (field::CModel* m : models) m->Release();
        field::ResetModels();
        std::remove(path.c_str());
    }
    std::string path = "/tmp/figure_body_bench_two_bones.x";
    std::vector<field::CModel*> models;
};

void BM_IdleModelBodies(benchmark::State& state) {
    model_scene_t scene;
    std::vector<std::unique_ptr<model_t>> bodies;
    for (field::CModel* m : scene.models) {
        // The extra reference is for the body, because the scene's destructor releases one per
        // model on its own account.
        m->AddRef();
        bodies.push_back(std::make_unique<model_t>(m, 0, 5.0f));
        bodies.back()->play(string_t("Idle"), false);
    }
    struct : render_param_t {
        bool has_second() const override { return false; }
        void second(D3DXVECTOR3*, float*, float*) const override {}
    } param;
    // One fixed position outside the loop: every frame after the first places the bodies where
    // they already stand.
    const float position[3] = {0.0f, 0.0f, 0.0f};
    const float scale[2] = {1.0f, 1.0f};
    for (auto _ : state) {
        for (auto& body : bodies) {
            body->advance(kFrame);
            body->update(nullptr, position, scale, 0, 0, std::numeric_limits<float>::quiet_NaN(), 0xFFFFFFFFu);
            body->draw(render::pass_info_t{nullptr, 1, 1, false, false}, 255, param);
        }
    }
    // The bodies go first, while the scene still holds its models.
    bodies.clear();
    state.counters["figures"] = kModels;
}
BENCHMARK(BM_IdleModelBodies)->Unit(benchmark::kMicrosecond);

void BM_ModelUpdates(benchmark::State& state) {
    model_scene_t scene;
    // Chosen by index before timing, where the bodies start theirs by the name "Idle".
    for (field::CModel* m : scene.models) (void)m->SetAnimation(1);
    for (auto _ : state) {
        // Update is called directly, so the cleared flags do not keep a model from being advanced.
        for (field::CModel* m : scene.models) m->Update(kFrame, nullptr);
    }
    state.counters["figures"] = kModels;
}
BENCHMARK(BM_ModelUpdates)->Unit(benchmark::kMicrosecond);

}  // namespace
