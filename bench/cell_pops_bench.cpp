// Forty pictures popping over floor cells for their whole 2.5 s (150 frames
// at 60 per second: every pop projects its cell, rises, grows and fades in
// its sub-step, then the draw walk), against forty plain image boxes moved
// and faded by hand over the same frames, in the same process, on the null
// device.
#include "engine/core.h"
#include "engine/draw_tree.h"
#include "engine/pre_shared.h"
#include "engine/view_snapshot.h"
#include "interface/implement.h"
#include "interface/effects/pop_any.h"

#include "bench_device.h"

#include "bench_core.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace dunvel;

constexpr int kPops = 40;
constexpr int kFrames = 150;

using dunvel::bench::battle_core;

// Scene shared by both benchmarks: a core of its own per instance, and a fixed step in place of a
// clock, so the simulated time does not depend on how fast the machine runs.
struct bench_pops {
    std::shared_ptr<battle_core> core = pre_shared::make_self<battle_core>();
    advance_info info;

    bench_pops() {
        // Google Benchmark may call a benchmark function several times, building a new scene each
        // time; the static opens the device only once per process.
        static const bool device = [] {
            bench::open_null_app_device();
            return true;
        }();
        (void)device;
        info.dt = info.game_dt = 1.0 / 60.0;
        info.active = info.on_top = info.enabled = info.running = 1;
        // The snapshot is shared, not part of the scene, so it is filled here before any frame
        // needs a camera: 45 degrees down at the origin, with a 45 degree field of view.
        graphic::view_snapshot_t& v = graphic::shared_view_snapshot();
        v.captured.viewport = {0, 0, 1280, 720, 0.0f, 1.0f};
        const D3DXVECTOR3 eye(0.0f, 40.0f, -40.0f), at(0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
        D3DXMATRIX view, projection;
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&projection, 0.785398f, 16.0f / 9.0f, 1.0f, 1000.0f);
        v.captured.view = view;
        v.captured.projection = projection;
    }
    // Advancing comes first, so the draw walk sees this step's state.
    void frame() {
        core->advancers().advance_all(info);
        draw::draw_core_2d(core->draw_nodes());
    }
};

void BM_cell_pops(benchmark::State& state) {
    bench_pops scene;
    for (auto _ : state) {
        // Ten cells to a row: pop 39 stands on cell (9, 3).
        for (int i = 0; i < kPops; ++i) (void)Interface::POP_ANY::make_pop_any(scene.core.get(), {i % 10, i / 10}, 1013);
        for (int f = 0; f < kFrames; ++f) scene.frame();
        benchmark::DoNotOptimize(scene.core->keep_alive().size());
    }
}

void BM_plain_boxes(benchmark::State& state) {
    bench_pops scene;
    for (auto _ : state) {
        // Holds the boxes through all frames of one iteration.
        std::vector<std::shared_ptr<widget::image_box_t>> boxes;
        for (int i = 0; i < kPops; ++i) {
            // Spaced 32 apart, the last at x = 1248, inside the 1280 wide viewport.
            auto box = std::make_shared<widget::image_box_t>(1013, D3DXVECTOR2{32.0f * i, 300.0f}, 0.0);
            box->set_order(0x7fff8006, 1.0f);
            scene.core->draw_nodes().push(std::static_pointer_cast<draw::node_t>(box));
            boxes.push_back(std::move(box));
        }
        for (int f = 0; f < kFrames; ++f) {
            // Runs from 0 to 149/150, so a box ends at y = 225.5, with alpha just above zero.
            const float t = static_cast<float>(f) / kFrames;
            for (auto& box : boxes) {
                box->set_position({box->position.x, 300.0f - 75.0f * t});
                box->set_alpha(1.0 - t);
            }
            scene.frame();
        }
        benchmark::DoNotOptimize(boxes.size());
    }
}

BENCHMARK(BM_cell_pops);
BENCHMARK(BM_plain_boxes);

}  // namespace
