// Frames of 2,000 image boxes at 1280 x 720: through the draw tree (prepare
// walk, then the sorted draw walk, each box scaling its colour, placing its
// corners and drawing its fan under the texture and vertex-format guards)
// against the same quads drawn the way the sprite benchmark draws sprites
// (one pre-transformed fan of four vertices from memory a quad, switching
// between four textures), both on a device whose backend discards every
// call, so the figures are the widget layer's cost over the device's own
// bookkeeping, and again presented headless on OpenGL, where the drawing
// itself counts too. "ratio" on a widget run is its time a frame over the
// direct run's on the same backend, measured in the same process.
#include "engine/draw_tree.h"
#include "engine/graphic.h"
#include "engine/graphic_services.h"
#include "platform/d3d9.h"
#include "platform/d3d9/d3d9_backend.h"
#include "platform/testing.h"
#include "ui/image_table.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace dunvel;

constexpr int kBoxes = 2000;

// With both calls empty, a frame on this device costs only what happens before the backend is
// reached.
class discarding_backend final : public platform::d3d9::backend_t {
public:
    void clear(const platform::d3d9::device_state_t&, const platform::d3d9::clear_call_t&) override {}
    void draw(const platform::d3d9::device_state_t&, const platform::d3d9::draw_call_t&) override {}
};

// One random square, kept so that the direct run can build its vertices from the same numbers as
// the boxes; texture indexes scene_t::textures, 0 to 3.
struct quad_t {
    float x, y, size;
    D3DCOLOR colour;
    int texture;
};

// Returns null when either creation call leaves its pointer unset. The caller owns the reference
// returned.
IDirect3DDevice9* make_gl_device() {
    IDirect3D9Ex* d3d = nullptr;
    Direct3DCreate9Ex(D3D_SDK_VERSION, &d3d);
    if (!d3d) return nullptr;
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = 1280;
    p.BackBufferHeight = 720;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    // Present does not wait for the display's refresh, which would otherwise cap the frame rate
    // and hide the cost being measured.
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    IDirect3DDevice9Ex* device = nullptr;
    d3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, nullptr, &device);
    // The device holds its own reference to the Direct3D object, so this one can go whether or not
    // the device was made.
    d3d->Release();
    return device;
}

// Builds both forms of the scene, quads and boxes, whichever benchmark asks, so the two runs start
// from the same setup and differ in how they draw.
struct scene_t {
    explicit scene_t(bool opengl) {
        device = opengl ? make_gl_device()
                        : platform::d3d9::create_device(1280, 720, std::make_unique<discarding_backend>());
        if (!device) return;
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        // Without a depth test the quads blend in the order they are drawn.
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        // Published globally for the engine code that looks the device up there; the destructor
        // clears it again before releasing the device.
        graphic_services::d3d().device = device;
        for (auto& holder : textures) {
            holder = std::make_shared<graphic::file_texture_t>(string_t("bench"));
            IDirect3DTexture9* t = nullptr;
            device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
            // The holder takes over the reference CreateTexture returned, so there is no separate
            // Release here.
            holder->texture.reset(t, graphic::texture_releaser_t());
        }
        // The fixed seed gives every scene the same quads, without which the ratio between two
        // runs would compare different pictures.
        std::mt19937 rng(1234);
        for (int i = 0; i < kBoxes; ++i) {
            // Braces evaluate left to right, so the sequence of rng calls is fixed. Sizes run from
            // 16 to 63 and corners up to 1215 and 655, so the far edges reach at most 1278 and
            // 718, inside 1280 x 720. The top byte 0x80 makes each quad half transparent.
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
    // The boxes were made with the textures and the textures by the device, so they are let go in
    // that order and the device comes last.
    ~scene_t() {
        boxes.clear();
        for (auto& holder : textures) holder.reset();
        graphic_services::d3d().device = nullptr;
        if (device) device->Release();
    }

    void begin() {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0);
        device->BeginScene();
    }
    void end() {
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }

    IDirect3DDevice9* device;
    std::shared_ptr<graphic::file_texture_t> textures[4];
    std::vector<quad_t> quads;
    draw::container_t tree;
    std::vector<std::shared_ptr<widget::image_box_t>> boxes;
    draw::draw_context root;
};

// One slot for each backend, written by the direct run and read by the widget run; 0 means that no
// direct run has finished yet.
double& direct_seconds_per_frame(bool opengl) {
    static double seconds[2] = {0.0, 0.0};
    return seconds[opengl ? 1 : 0];
}

// Only the OpenGL runs depend on the machine, so the discarding ones go ahead without asking.
bool skipped(benchmark::State& state, bool opengl) {
    std::string why;
    if (!opengl || platform::testing::d3d9_pixels_available(&why)) return false;
    state.SkipWithError(("no headless OpenGL: " + why).c_str());
    return true;
}

void quads_drawn_directly(benchmark::State& state, bool opengl) {
    if (skipped(state, opengl)) return;
    scene_t scene(opengl);
    struct vertex_t {
        float x, y, z, rhw;
        D3DCOLOR colour;
        float u, v;
    };
    std::vector<vertex_t> fans;
    for (const quad_t& q : scene.quads) {
        // Direct3D 9 puts pixel centres at whole coordinates, so the half-pixel shift lines texels
        // up with pixels. With x = 100 and size = 32, l is 99.5, r is 131.5 and e is 0.5: 32
        // texels of 64 over 32 pixels.
        const float l = q.x - 0.5f, t = q.y - 0.5f, r = l + q.size, b = t + q.size, e = q.size / 64.0f;
        fans.insert(fans.end(), {{l, t, 0, 1, q.colour, 0, 0},
                                 {r, t, 0, 1, q.colour, e, 0},
                                 {r, b, 0, 1, q.colour, e, e},
                                 {l, b, 0, 1, q.colour, 0, e}});
    }
    // Must match the order of vertex_t's fields: position with rhw, colour, one pair of texture
    // coordinates. Set once, as nothing in the loop changes it.
    scene.device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        scene.begin();
        for (size_t i = 0; i < scene.quads.size(); ++i) {
            scene.device->SetTexture(0, scene.textures[size_t(scene.quads[i].texture)]->texture.get());
            // Two triangles in a fan take four vertices, so quad i starts at fans[i * 4].
            scene.device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, &fans[i * 4], sizeof(vertex_t));
        }
        scene.end();
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    // The library may call this function several times with growing iteration counts; each call
    // overwrites the slot, so the last one stands.
    direct_seconds_per_frame(opengl) = spent.count() / double(state.iterations());
    // The device keeps a reference to a bound texture, so it is unbound before the scene lets its
    // textures go.
    scene.device->SetTexture(0, nullptr);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void image_boxes_through_the_draw_tree(benchmark::State& state, bool opengl) {
    if (skipped(state, opengl)) return;
    scene_t scene(opengl);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        scene.begin();
        // The prepare walk has to come before the draw walk, and both belong to the cost of a
        // frame, so both are timed.
        scene.tree.prepare_all(scene.root);
        scene.tree.draw_all(scene.root);
        scene.end();
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    // Guards the division when the direct run was filtered out or skipped; the counter is then
    // left off.
    if (direct_seconds_per_frame(opengl) > 0.0)
        state.counters["ratio"] = spent.count() / double(state.iterations()) / direct_seconds_per_frame(opengl);
}

// Benchmarks run in the order they are registered, so each direct run stands before the widget run
// that divides by its time.
BENCHMARK_CAPTURE(quads_drawn_directly, discarding, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(image_boxes_through_the_draw_tree, discarding, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(quads_drawn_directly, opengl, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(image_boxes_through_the_draw_tree, opengl, true)->Unit(benchmark::kMillisecond);

}  // namespace
