// Billboards and effect textures.
//
// Frames of 5,000 textured billboards of one pass at 1280 x 720: the batcher
// advances them and draws them in runs of 256 quads; beside it the same
// billboards advanced alike and each drawn alone, as bench/sprite_bench draws
// sprites (a pre-transformed strip of four vertices from memory a quad, its
// texture set before each). Each runs
// on a device whose backend discards every call (the CPU cost of the
// framework and the device's bookkeeping) and, where a headless OpenGL
// context can be made, on OpenGL. "draws" is the draw calls a frame.
//
// 100,000 LoadEffectTexture lookups of names over 500 listed textures, each
// dropping its reference again, against the same lookups in a hash map of
// upper-cased paths.
#include "device/texture.h"
#include "effect/billboard.h"
#include "effect/effect_resource.h"
#include "effect/effect_step.h"
#include "effect/vertex_mgr.h"
#include "engine/graphic_services.h"
#include "engine/path.h"
#include "platform/d3d9.h"
#include "platform/d3d9/d3d9_backend.h"
#include "platform/testing.h"

#include "bench_device.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Times two things, each against a simpler rival fed the same data. The frame benchmarks share one
// path: a local scene opens a device, a checkered texture and seeded billboards, the timed loop
// updates and draws them, and the scene's destructor takes everything down, so nothing carries
// over to the next run. The lookup benchmarks share their names and their order of picks, so only
// the way an entry is found differs.
constexpr UINT kWidth = 1280, kHeight = 720;
constexpr int kBillboards = 5000;

// Counts the draws and does nothing with them.
class counting_backend final : public platform::d3d9::backend_t {
public:
    void clear(const platform::d3d9::device_state_t&, const platform::d3d9::clear_call_t&) override {}
    void draw(const platform::d3d9::device_state_t&, const platform::d3d9::draw_call_t&) override { ++draws; }
    // A running total that is never reset; run_billboards subtracts the value it read before its
    // loop.
    size_t draws = 0;
};

// Holds what one run needs and releases it in the destructor. That also covers a failed make(),
// since every pointer starts null and is tested before its release.
struct scene_t {
    IDirect3D9Ex* d3d = nullptr;
    IDirect3DDevice9Ex* device = nullptr;
    // Not owned: the backend goes to the device, so this may be read only while the device lives.
    // It stays null on OpenGL, where the backend is dropped unused.
    counting_backend* counter = nullptr;
    IDirect3DTexture9* raw = nullptr;
    D3DTexture* texture = nullptr;

    bool make(bool opengl, std::string* why) {
        auto backend = std::make_unique<counting_backend>();
        // Taken before the move below, which leaves `backend` empty.
        if (!opengl) counter = backend.get();
        device = dunvel::bench::open_effect_bench_device(opengl, kWidth, kHeight, true, std::move(backend), &d3d, why);
        if (!device) return false;
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &raw, nullptr);
        D3DLOCKED_RECT r{};
        raw->LockRect(0, &r, nullptr, 0);
        // Rows are stepped by the locked pitch in bytes, which may exceed 64 * 4. The squares are
        // 8 texels wide: (8, 0) gives 1 + 0, odd, so opaque white; (8, 8) gives 1 + 1, even, so
        // the colour with alpha 0x80, which gives the blending set above something to do.
        for (UINT y = 0; y < 64; ++y) {
            auto* row = reinterpret_cast<D3DCOLOR*>(static_cast<uint8_t*>(r.pBits) + y * r.Pitch);
            for (UINT x = 0; x < 64; ++x) row[x] = ((x / 8 + y / 8) & 1) ? 0xFFFFFFFFu : 0x80FF8040u;
        }
        raw->UnlockRect(0);
        texture = D3DTexture::New();
        // The pointer is copied without an AddRef, so `raw` and the wrapper share a single
        // reference; the destructor relies on this.
        texture->texture = raw;
        texture->texture_width = texture->image_width = 64;
        texture->texture_height = texture->image_height = 64;
        return true;
    }

    // The fixed seed gives both drawing methods the same billboards. Depth spreads over -6 to 6,
    // and with the eye at z = -20 that is 14 to 26 units away, well inside the near and far planes
    // at 1 and 100.
    void add_billboards() {
        std::mt19937 rng(1234);
        std::uniform_real_distribution<float> spread(-12.0f, 12.0f);
        for (int i = 0; i < kBillboards; ++i) {
            BillboardParam p;
            const float uv[4] = {0, 0, 1, 1};
            // The top byte stays 0x80 while the low 24 bits vary: a draw of 0x12345678 gives
            // 0x80345678.
            SetBillboardParam(&p, D3DXVECTOR3(spread(rng), spread(rng) * 0.6f, spread(rng) * 0.5f),
                              D3DXVECTOR2(0.3f, 0.3f), 0x80000000u | (rng() & 0xFFFFFF), uv, 0.0f);
            // The 5 must match the pass that run_billboards draws and the batcher it walks.
            CBillboard* b = AddBillboard(new CBillboard(1e9, p, 5));
            b->texture = texture;
            // One reference for each billboard, besides the one the scene gives back itself.
            texture->AddRef();
        }
    }

    // The order matters: the effects go first because billboards point at the texture, and the
    // graphic services, which were handed the bare device pointer, are reset before the device is
    // released. The Direct3D object that made the device goes last.
    ~scene_t() {
        ReleaseAllEffects();
        if (texture) {
            texture->texture = nullptr;  // the raw texture is released below, with the device
            texture->Release();
        }
        if (raw) raw->Release();
        dunvel::graphic_services::reset();
        if (device) device->Release();
        if (d3d) d3d->Release();
    }
};

void run_billboards(benchmark::State& state, bool opengl, bool batched) {
    scene_t scene;
    std::string why;
    if (!scene.make(opengl, &why)) {
        state.SkipWithError(("no headless OpenGL: " + why).c_str());
        return;
    }
    scene.add_billboards();
    // A step of zero seconds before the timing starts, so the work of a first update is not
    // charged to the first frame.
    UpdateAllEffects(0.0);
    size_t draws_before = scene.counter ? scene.counter->draws : 0;
    int64_t frames = 0;
    for (auto _ : state) {
        scene.device->BeginScene();
        scene.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202020u, 1.0f, 0);
        if (batched) {
            UpdateAllEffects(1.0 / 60.0);
            DrawEffectPass(5, 0xFFFFFFFFu);
        } else {
            UpdateAllEffects(1.0 / 60.0);
            // This branch goes round DrawEffectPass, so it refreshes the view itself, once a frame
            // and not once a quad. The update is the same in both branches, which leaves the
            // drawing as the difference.
            RefreshEffectView();
            for (CBillboard* b : GetBillboardBatcher(5)->billboards) b->Draw();
        }
        scene.device->EndScene();
        scene.device->PresentEx(nullptr, nullptr, nullptr, nullptr, 0);
        ++frames;
    }
    // 5,000 quads in runs of 256 make 19 full runs and one of 136, against 5,000 separate quads.
    // OpenGL runs have no counter and report no figure.
    if (scene.counter && frames > 0)
        state.counters["draws"] = double(scene.counter->draws - draws_before) / double(frames);
    state.SetItemsProcessed(state.iterations() * kBillboards);
}

void BM_BillboardsBatched(benchmark::State& state) { run_billboards(state, false, true); }
void BM_QuadsOneStripEach(benchmark::State& state) { run_billboards(state, false, false); }
void BM_BillboardsBatchedOpenGL(benchmark::State& state) { run_billboards(state, true, true); }
void BM_QuadsOneStripEachOpenGL(benchmark::State& state) { run_billboards(state, true, false); }
BENCHMARK(BM_BillboardsBatched)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QuadsOneStripEach)->Unit(benchmark::kMicrosecond);
// Wall-clock time is used for OpenGL because time spent waiting on it, or work on other threads,
// would not show in this thread's CPU time.
BENCHMARK(BM_BillboardsBatchedOpenGL)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_QuadsOneStripEachOpenGL)->Unit(benchmark::kMicrosecond)->UseRealTime();

// ---- texture lookups ----

constexpr int kTextures = 500;
constexpr int kLookups = 100000;

// Gives "ef_000" to "ef_499". The static initializer registers the path tables once a process,
// before either lookup benchmark builds a path.
std::vector<std::string> texture_names() {
    static const bool registered = [] {
        RegisterPathTables(u"Maker\\trelvash");
        return true;
    }();
    static_cast<void>(registered);
    std::vector<std::string> names;
    for (int i = 0; i < kTextures; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "ef_%03d", i);
        names.emplace_back(name);
    }
    return names;
}

// Seeded alike for both benchmarks, so they replay the same picks, about 200 for each name.
std::vector<int> lookup_order() {
    std::mt19937 rng(99);
    std::vector<int> order(kLookups);
    for (int& i : order) i = static_cast<int>(rng() % kTextures);
    return order;
}

void BM_LoadEffectTextureLookups(benchmark::State& state) {
    const std::vector<std::string> names = texture_names();
    std::vector<D3DTexture*> listed;
    for (const std::string& name : names) {
        D3DTexture* t = D3DTexture::New();
        static_cast<void>(t->SetPath(MakePathA(19, name.c_str())));  // a short path always fits
        listed.push_back(t);
    }
    const std::vector<int> order = lookup_order();
    for (auto _ : state) {
        for (int i : order) {
            D3DTexture* t = nullptr;
            // `listed` keeps its own reference, so this release does not end the texture and later
            // lookups still find it.
            if (LoadEffectTexture(&t, names[static_cast<size_t>(i)].c_str())) t->Release();
            benchmark::DoNotOptimize(t);
        }
    }
    for (D3DTexture* t : listed) t->Release();
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_LoadEffectTextureLookups)->Unit(benchmark::kMillisecond);

struct counted_t {
    int refs = 1;
};

// The path is built and upper-cased inside the timed loop, so each lookup starts from the bare
// name, as LoadEffectTexture does.
void BM_UpperCasedPathMapLookups(benchmark::State& state) {
    const std::vector<std::string> names = texture_names();
    std::unordered_map<std::string, counted_t> map;
    auto upper = [](std::string s) {
        // The cast to unsigned char is needed because std::toupper is undefined for negative
        // values other than EOF, which a plain char can hold.
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    for (const std::string& name : names) map[upper(MakePathA(19, name.c_str()))] = counted_t{};
    const std::vector<int> order = lookup_order();
    for (auto _ : state) {
        for (int i : order) {
            const auto it = map.find(upper(MakePathA(19, names[static_cast<size_t>(i)].c_str())));
            if (it != map.end()) {
                // Mirrors taking and dropping a reference; the count is back at 1 after each
                // lookup.
                ++it->second.refs;
                --it->second.refs;
            }
            benchmark::DoNotOptimize(it);
        }
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_UpperCasedPathMapLookups)->Unit(benchmark::kMillisecond);

}  // namespace
