// Frames of 2,000 image boxes at 1280 x 720: through the draw tree (prepare
// walk, then the sorted draw walk, each box scaling its colour, placing its
// corners and drawing its fan under the texture and vertex-format guards)
// against the same quads drawn the way the sprite benchmark draws sprites
// (one pre-transformed fan of four vertices from memory a quad, switching
// between four textures), both on a device whose backend discards every
// call, so the figures are the widget layer's cost over the device's own
// bookkeeping. "ratio" on the widget run is its time over the direct run's.
#include "engine/draw_tree.h"
#include "engine/graphic.h"
#include "engine/graphic_services.h"
#include "platform/d3d9.h"
#include "platform/d3d9/d3d9_backend.h"
#include "ui/image_table.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace dunvel;

constexpr int kBoxes = 2000;

class discarding_backend final : public platform::d3d9::backend_t {
public:
    void clear(const platform::d3d9::device_state_t&, const platform::d3d9::clear_call_t&) override {}
    void draw(const platform::d3d9::device_state_t&, const platform::d3d9::draw_call_t&) override {}
};

struct quad_t {
    float x, y, size;
    D3DCOLOR colour;
    int texture;
};

struct scene_t {
    scene_t() {
        device = platform::d3d9::create_device(1280, 720, std::make_unique<discarding_backend>());
        graphic_services::d3d().device = device;
        for (auto& holder : textures) {
            holder = std::make_shared<graphic::file_texture_t>(string_t("bench"));
            IDirect3DTexture9* t = nullptr;
            device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
            holder->texture.reset(t, graphic::texture_releaser_t());
        }
        std::mt19937 rng(1234);
        for (int i = 0; i < kBoxes; ++i) {
            quad_t q{float(rng() % 1216), float(rng() % 656), float(16 + rng() % 48), D3DCOLOR(0x80000000u | (rng() & 0xFFFFFF)),
                     int(rng() % 4)};
            quads.push_back(q);
            auto box = widget::make_image_box_at(textures[size_t(q.texture)], {0.0f, 0.0f, q.size, q.size},
                                                 {q.x, q.y});
            box->set_color(q.colour);
            boxes.push_back(tree.push(box));
        }
        root.transform = graphic::default_matrix();
    }
    ~scene_t() {
        boxes.clear();
        for (auto& holder : textures) holder.reset();
        graphic_services::d3d().device = nullptr;
        device->Release();
    }

    IDirect3DDevice9* device;
    std::shared_ptr<graphic::file_texture_t> textures[4];
    std::vector<quad_t> quads;
    draw::container_t tree;
    std::vector<std::shared_ptr<widget::image_box_t>> boxes;
    draw::draw_context root;
};

double& direct_seconds_per_frame() {
    static double seconds = 0.0;
    return seconds;
}

void quads_drawn_directly(benchmark::State& state) {
    scene_t scene;
    struct vertex_t {
        float x, y, z, rhw;
        D3DCOLOR colour;
        float u, v;
    };
    std::vector<vertex_t> fans;
    for (const quad_t& q : scene.quads) {
        const float l = q.x - 0.5f, t = q.y - 0.5f, r = l + q.size, b = t + q.size, e = q.size / 64.0f;
        fans.insert(fans.end(), {{l, t, 0, 1, q.colour, 0, 0},
                                 {r, t, 0, 1, q.colour, e, 0},
                                 {r, b, 0, 1, q.colour, e, e},
                                 {l, b, 0, 1, q.colour, 0, e}});
    }
    scene.device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (size_t i = 0; i < scene.quads.size(); ++i) {
            scene.device->SetTexture(0, scene.textures[size_t(scene.quads[i].texture)]->texture.get());
            scene.device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, &fans[i * 4], sizeof(vertex_t));
        }
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    direct_seconds_per_frame() = spent.count() / double(state.iterations());
    scene.device->SetTexture(0, nullptr);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(quads_drawn_directly)->Unit(benchmark::kMicrosecond);

void image_boxes_through_the_draw_tree(benchmark::State& state) {
    scene_t scene;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        scene.tree.prepare_all(scene.root);
        scene.tree.draw_all(scene.root);
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    if (direct_seconds_per_frame() > 0.0)
        state.counters["ratio"] = spent.count() / double(state.iterations()) / direct_seconds_per_frame();
}
BENCHMARK(image_boxes_through_the_draw_tree)->Unit(benchmark::kMicrosecond);

}  // namespace
