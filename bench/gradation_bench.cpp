// Frames of 1,000 gradation boxes: through the draw tree (prepare walk, then
// the sorted draw walk, each box scaling its colours and drawing its fan)
// against the same six-vertex fans drawn directly, both on a device whose
// backend discards every call, so the figures are the widget layer's own
// cost over the device's bookkeeping.
#include "engine/draw_tree.h"
#include "engine/graphic.h"
#include "engine/graphic_services.h"
#include "platform/d3d9.h"
#include "platform/d3d9/d3d9_backend.h"
#include "ui/widget.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace dunvel;

// Lays out a screen of gradation boxes on its own device and times drawing them through the tree
// or as ready-made triangle fans. Each benchmark run constructs its own scene, which installs its
// device in the shared graphic services and removes it on destruction, so two scenes must not be
// alive at once. The direct version computes its vertices before the loop, leaving only device
// calls in its figure.
constexpr int kBoxes = 1000;

class discarding_backend final : public platform::d3d9::backend_t {
public:
    void clear(const platform::d3d9::device_state_t&, const platform::d3d9::clear_call_t&) override {}
    void draw(const platform::d3d9::device_state_t&, const platform::d3d9::draw_call_t&) override {}
};

struct scene_t {
    scene_t() {
        device = platform::d3d9::create_device(1280, 720, std::make_unique<discarding_backend>());
        graphic_services::d3d().device = device;
        // Mixes a length that fits inside the 30 by 26 box, a NaN and one longer than either side.
        // Paired with four directions, the combinations repeat every 12 boxes.
        const float lengths[3] = {12.0f, std::nanf(""), 500.0f};
        for (int i = 0; i < kBoxes; ++i) {
            // Forty boxes to a row, 32 apart, fill the 1280 width. Box 999 starts at 1248, 672 and
            // ends at 1278, 698, still inside the 720 height.
            const float x = float(i % 40) * 32.0f, y = float(i / 40) * 28.0f;
            boxes.push_back(tree.push(std::make_shared<widget::gradation_box_t>(
                lengths[i % 3], widget::rect_t{x, y, x + 30.0f, y + 26.0f}, widget::directional_t(i % 4),
                0xC02060C0, 0xFFFFE040, 0.75)));
        }
        root.transform = graphic::default_matrix();
    }
    // The services' pointer is cleared before the release, so they are not left holding a freed
    // device.
    ~scene_t() {
        boxes.clear();
        graphic_services::d3d().device = nullptr;
        device->Release();
    }

    IDirect3DDevice9* device;
    draw::container_t tree;
    std::vector<std::shared_ptr<widget::gradation_box_t>> boxes;
    draw::draw_context root;
};

void through_the_draw_tree(benchmark::State& state) {
    scene_t scene;
    for (auto _ : state) {
        scene.tree.prepare_all(scene.root);
        scene.tree.draw_all(scene.root);
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(through_the_draw_tree)->Unit(benchmark::kMicrosecond);

void fans_drawn_directly(benchmark::State& state) {
    scene_t scene;
    // The field order and the 20-byte size must match the vertex format set below: four position
    // floats, then the colour.
    struct tl_vertex {
        float x, y, z, rhw;
        D3DCOLOR colour;
    };
    std::vector<tl_vertex> fans(size_t(kBoxes) * 6);
    for (int i = 0; i < kBoxes; ++i) {
        widget::gradation_box_t& box = *scene.boxes[size_t(i)];
        // No prepare walk runs in this benchmark, so the vertices are computed explicitly.
        box.update_vertices();
        for (size_t v = 0; v < 6; ++v) {
            // Direct3D 9 puts pixel centres on whole coordinates, hence the half-pixel shift. The
            // colours are the boxes' own with alpha scaled by 0.75: 0xC0 becomes 0x90 and 0xFF
            // becomes 0xBF.
            fans[size_t(i) * 6 + v] = {box.vertices[v].x - 0.5f, box.vertices[v].y - 0.5f, 0.0f, 1.0f,
                                       v < 4 ? 0x902060C0u : 0xBFFFE040u};
        }
    }
    // Set once, because nothing in the loop changes the format or the texture.
    scene.device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    scene.device->SetTexture(0, nullptr);
    for (auto _ : state) {
        for (int i = 0; i < kBoxes; ++i) {
            // A fan of 4 triangles uses 6 vertices, so box i starts at index i * 6.
            scene.device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 4, &fans[size_t(i) * 6], sizeof(tl_vertex));
        }
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(fans_drawn_directly)->Unit(benchmark::kMicrosecond);

}  // namespace
