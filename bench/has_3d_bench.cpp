// Frames of the 3D layer: 1,000 render nodes walked in each of the 8 render
// passes of a frame without a field (each node draws one triangle from memory
// in its own pass), then the field's shadow stage with 200 round shadows (one
// indexed draw each) and render pass 1 again. Beside it the same draws in a
// plain loop. Both run on a
// device whose backend discards every call, so the figure is what the layer
// adds to the device's own bookkeeping: compare the two times.
#include "engine/graphic_services.h"
#include "engine/has_3d.h"
#include "engine/scene_services.h"
#include "platform/d3d9.h"
#include "platform/d3d9/d3d9_backend.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace dunvel;

constexpr int kNodes = 1000;
constexpr int kShadows = 200;

struct vertex_t {
    float x, y, z;
    D3DCOLOR colour;
};
constexpr DWORD vertex_fvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;

class discard_backend_t final : public platform::d3d9::backend_t {
public:
    void clear(const platform::d3d9::device_state_t&, const platform::d3d9::clear_call_t&) override {}
    void draw(const platform::d3d9::device_state_t&, const platform::d3d9::draw_call_t&) override {}
};

IDirect3DDevice9* make_device() {
    IDirect3DDevice9* d = platform::d3d9::create_device(1280, 720, std::make_unique<discard_backend_t>());
    D3DApplication& app = graphic_services::d3d();
    app.device = d;
    app.back_buffer_width = 1280;
    app.back_buffer_height = 720;
    return d;
}

class triangle_node_t : public render::node_t {
public:
    triangle_node_t(int pass, float x) : pass(pass), vertices{{x, 0, 0, 0xFF808080u}, {x + 1, 0, 0, 0xFF808080u},
                                                               {x, 1, 0, 0xFF808080u}} {}
    void render(const render::pass_info_t& info) override {
        if (info.pass != pass) return;
        graphic_services::d3d().device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, sizeof(vertex_t));
    }
    int pass;
    vertex_t vertices[3];
};

void fill(core::ROUND_SHADOW::shadow_t& shadow, float x) {
    shadow.vertices = {{{x, 0, 0, 0x80FFFFFFu}, 0, 0}, {{x, 0, 1, 0x80FFFFFFu}, 0, 1},
                       {{x + 1, 0, 1, 0x80FFFFFFu}, 1, 1}, {{x + 1, 0, 0, 0x80FFFFFFu}, 1, 0}};
    shadow.indices = {0, 1, 2, 0, 2, 3};
}

void BM_LayerFrame(benchmark::State& state) {
    IDirect3DDevice9* d = make_device();
    {
        core::has_3d_t layer;
        std::vector<std::shared_ptr<triangle_node_t>> nodes;
        for (int i = 0; i < kNodes; ++i)
            nodes.push_back(layer.renders->push(std::make_shared<triangle_node_t>(i % 8, float(i))));
        std::vector<std::shared_ptr<core::ROUND_SHADOW::shadow_t>> shadows;
        for (int i = 0; i < kShadows; ++i) {
            shadows.push_back(std::make_shared<core::ROUND_SHADOW::shadow_t>());
            layer.shadows->push_back(shadows.back());
        }
        const auto background = [] {};
        const auto halves = [](core::has_3d_t::LAYER) {};
        layer.implement->layer_function = halves;
        for (auto _ : state) {
            for (int i = 0; i < kShadows; ++i) fill(*shadows[i], float(i));
            layer.draw(background, halves);
            layer.implement->field_pass(1, 0);
        }
    }
    d->Release();
    graphic_services::reset();
    scene_services::reset();
}
BENCHMARK(BM_LayerFrame)->Unit(benchmark::kMicrosecond);

void BM_PlainLoop(benchmark::State& state) {
    IDirect3DDevice9* d = make_device();
    std::vector<std::unique_ptr<triangle_node_t>> owned;
    for (int i = 0; i < kNodes; ++i) owned.push_back(std::make_unique<triangle_node_t>(i % 8, float(i)));
    std::vector<const triangle_node_t*> nodes;
    for (const auto& node : owned) nodes.push_back(node.get());
    std::vector<core::ROUND_SHADOW::shadow_t> shadows(kShadows);
    for (auto _ : state) {
        for (int i = 0; i < kShadows; ++i) fill(shadows[i], float(i));
        d->SetFVF(vertex_fvf);
        for (int pass = 0; pass < 8; ++pass) {
            for (const triangle_node_t* node : nodes) {
                if (node->pass == pass)
                    d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, node->vertices, sizeof(vertex_t));
            }
        }
        d->SetFVF(graphic::textured_vertex_t<graphic::l_vertex_t>::fvf);
        for (auto& shadow : shadows) {
            d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, shadow.indices.data(), D3DFMT_INDEX16,
                                      shadow.vertices.data(), 24);
            shadow.vertices.clear();
            shadow.indices.clear();
        }
        // The shadow pass is followed by render pass 1 at the field's stage.
        d->SetFVF(vertex_fvf);
        for (const triangle_node_t* node : nodes) {
            if (node->pass == 1) d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, node->vertices, sizeof(vertex_t));
        }
    }
    d->Release();
    graphic_services::reset();
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
