// The model update on a synthetic model (100 art meshes of 200 vertices under
// ten 5 x 5 warp deformers, 50 parameters): a full update (every binding and
// keyform gathered again), an update after one parameter changed and one
// after none, against a plain loop that writes the same number of vertex
// floats from two keyforms and against a plain warp loop (every vertex blended
// from two keyforms and mapped bilinearly through its 5 x 5 grid, itself
// blended from two keyforms) in the same run. Every benchmark counts the
// allocations made inside its timed loop ("allocs" per iteration).
#include "mdl3write/mdl3_writer.h"
#include "morph2d/core/model_instance.h"
#include "morph2d/core/mph_core.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Measures mphUpdateModel on a model built in memory, beside two plain loops over the same number
// of vertices. synthetic_model describes the model; the fixture writes it to an image, revives
// that and initialises a model in a second block; the benchmark then writes parameter values
// straight into the model's own array. The global operator new is replaced so that it raises this
// counter. Each benchmark reads the counter just before its loop and passes the value to
// count_allocations, so set-up is left out. Memory taken directly from malloc or aligned_alloc is
// not counted.
std::atomic<uint64_t> g_allocations{0};

}  // namespace

// The replacement pair allocates with malloc and frees with free; the
// compiler cannot see that they match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
    // Relaxed order is enough, because only the total matters and no other data is published
    // through the counter.
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be taken for a failure here and throw, so a request
    // for zero bytes asks for one.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

// The counts divide evenly: each parameter drives 100 / 50 = 2 meshes and each warp holds 100 / 10
// = 10. Five cells a side mean 6 x 6 = 36 grid points.
constexpr int kMeshes = 100, kVertices = 200, kParameters = 50, kWarps = 10, kCells = 5;

mdl3w::model synthetic_model() {
    mdl3w::model m;
    m.canvas.flags = 1;
    m.canvas.width = m.canvas.height = 1024;
    // Entry 0 names no parameter, so the binding of parameter p sits at index p + 1. The indices 1
    // + w and 1 + a % kParameters below rely on that offset.
    m.keyform_bindings = {{}};
    for (int p = 0; p < kParameters; ++p) {
        mdl3w::parameter param;
        param.id = "Param" + std::to_string(p);
        param.minimum = -1, param.maximum = 1;
        param.bindings = {{-1, 0, 1}};
        m.parameters.push_back(param);
        m.keyform_bindings.push_back({p});
    }
    mdl3w::part root;
    root.id = "PartRoot";
    root.draw_orders = {500};
    m.parts = {root};
    for (int w = 0; w < kWarps; ++w) {
        mdl3w::deformer d;
        d.id = "Warp" + std::to_string(w);
        d.binding = 1 + w;
        d.parent_part = 0;
        d.rows = d.columns = kCells;
        d.quad = w % 2 == 1;
        for (int key = 0; key < 3; ++key) {
            mdl3w::warp_keyform k;
            for (int r = 0; r <= kCells; ++r) {
                for (int c = 0; c <= kCells; ++c) {
                    // Key 0 is a regular grid with a pitch of 100; the later keys shear it, more
                    // so further from the origin. The corner r = c = 5 at key 2 lands on 510, 510.
                    k.positions.push_back(static_cast<float>(c) * 100 + static_cast<float>(key * r));
                    k.positions.push_back(static_cast<float>(r) * 100 + static_cast<float>(key * c));
                }
            }
            d.warp_keyforms.push_back(k);
        }
        m.deformers.push_back(d);
    }
    mdl3w::group top;
    for (int a = 0; a < kMeshes; ++a) {
        mdl3w::mesh mesh;
        mesh.id = "Mesh" + std::to_string(a);
        mesh.binding = 1 + a % kParameters;
        mesh.parent_part = 0;
        // Parameter 0 keys warp 0 as well as meshes 0 and 50. Changing it alone therefore bears on
        // the ten meshes under that warp, 0, 10, 20 up to 90, and not just on the two it keys
        // itself.
        mesh.parent_deformer = a % kWarps;
        for (int v = 0; v < kVertices; ++v) {
            mesh.uvs.push_back(static_cast<float>(v % 20) / 20);
            mesh.uvs.push_back(static_cast<float>(v / 20) / 10);
        }
        // Triangles share no vertices here. The last one starts at 195, which gives 66 triangles
        // and leaves vertices 198 and 199 unindexed.
        for (int v = 0; v + 2 < kVertices; v += 3) {
            for (int j = 0; j < 3; ++j) mesh.indices.push_back(static_cast<uint16_t>(v + j));
        }
        for (int key = 0; key < 3; ++key) {
            mdl3w::mesh_keyform k;
            k.draw_order = 400 + static_cast<float>(a + 10 * key);
            // Scaling by 0.9 keeps the positions of every key inside the unit square: the largest
            // u, 0.95, becomes 0.855, and key 2 adds 0.02.
            for (size_t i = 0; i < mesh.uvs.size(); ++i) k.positions.push_back(mesh.uvs[i] * 0.9f + 0.01f * static_cast<float>(key));
            mesh.keyforms.push_back(k);
        }
        m.meshes.push_back(mesh);
        top.objects.push_back({0, a, -1});
    }
    top.slots = kMeshes;
    m.groups = {top};
    return m;
}

// Owns the image and the model block. A failed revive or initialisation leaves model null, which
// the benchmark must test before it uses the fixture.
struct fixture {
    uint8_t* image = nullptr;
    uint8_t* block = nullptr;
    mphModel* model = nullptr;
    fixture() {
        const std::vector<uint8_t> bytes = mdl3w::write(synthetic_model(), 4, false).bytes;
        image = static_cast<uint8_t*>(std::aligned_alloc(64, bytes.size()));
        std::memcpy(image, bytes.data(), bytes.size());
        mphMdl* mdl = mphReviveMdlInPlace(image, static_cast<uint32_t>(bytes.size()));
        if (!mdl) return;
        const uint32_t size = mphGetSizeofModel(mdl);
        // aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up to
        // 16: 100 becomes 112. The model is still told the unrounded size.
        block = static_cast<uint8_t*>(std::aligned_alloc(16, (size + 15) / 16 * 16));
        model = mphInitializeModelInPlace(mdl, block, size);
    }
    ~fixture() {
        std::free(block);
        std::free(image);
    }
};

void count_allocations(benchmark::State& state, uint64_t before) {
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(g_allocations.load() - before),
                                                  benchmark::Counter::kAvgIterations);
}

// Argument: how many parameters change before each update (50: all, and the
// model is marked for a first update, so everything is gathered again).
void BM_UpdateModel(benchmark::State& state) {
    fixture f;
    if (!f.model) {
        state.SkipWithError("the synthetic model was refused");
        return;
    }
    const int changed = static_cast<int>(state.range(0));
    auto& header = *reinterpret_cast<morph2d::core::model_header*>(f.model);
    float* values = mphGetParameterValues(f.model);
    float phase = 0.25f;
    const uint64_t before = g_allocations.load();
    for (auto _ : state) {
        // The value flips on each pass so that a written parameter really differs from the last
        // update. 0.25 and -0.5 also lie on opposite sides of the key at 0, so the pair of
        // keyforms to blend changes too.
        phase = phase == 0.25f ? -0.5f : 0.25f;
        for (int p = 0; p < changed; ++p) values[p] = phase;
        if (changed == kParameters) header.first_update = 1;
        mphUpdateModel(f.model);
        mphResetDrawableDynamicFlags(f.model);
        benchmark::ClobberMemory();
    }
    count_allocations(state, before);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kMeshes * kVertices);
}

// The floor: every vertex float written once from two keyform runs.
void BM_PlainVertexLoop(benchmark::State& state) {
    const size_t floats = size_t{2} * kMeshes * kVertices;
    std::vector<float> a(floats, 1.0f), b(floats, 2.0f), out(floats);
    float t = 0.25f;
    const uint64_t before = g_allocations.load();
    for (auto _ : state) {
        t = t == 0.25f ? 0.5f : 0.25f;
        for (size_t k = 0; k < floats; ++k) out[k] = a[k] * (1 - t) + b[k] * t;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    count_allocations(state, before);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kMeshes * kVertices);
}

// The work of an update with every art mesh moving, written plainly.
void BM_PlainWarpLoop(benchmark::State& state) {
    constexpr int kPoints = (kCells + 1) * (kCells + 1);
    const size_t floats = size_t{2} * kMeshes * kVertices;
    std::vector<float> a(floats), b(floats), out(floats);
    // The remainders divided by 97 and 89 stay in 0 to just under 1, so every blended point falls
    // inside the grid.
    for (size_t k = 0; k < floats; ++k) a[k] = static_cast<float>(k % 97) / 97, b[k] = static_cast<float>(k % 89) / 89;
    std::vector<float> grid_a(size_t{2} * kPoints * kWarps), grid_b(grid_a.size()), grid(size_t{2} * kPoints);
    for (size_t k = 0; k < grid_a.size(); ++k) grid_a[k] = static_cast<float>(k % 11) * 100, grid_b[k] = grid_a[k] + 3;
    float t = 0.25f;
    const uint64_t before = g_allocations.load();
    for (auto _ : state) {
        t = t == 0.25f ? 0.5f : 0.25f;
        for (int mesh = 0; mesh < kMeshes; ++mesh) {
            // Start of the mesh's warp in the packed grids, at 2 * 36 = 72 floats per warp: mesh
            // 23 uses warp 3 and starts at 216.
            const size_t g0 = size_t{2} * kPoints * static_cast<size_t>(mesh % kWarps);
            for (int k = 0; k < 2 * kPoints; ++k) grid[k] = grid_a[g0 + k] * (1 - t) + grid_b[g0 + k] * t;
            const size_t v0 = size_t{2} * kVertices * static_cast<size_t>(mesh);
            for (int v = 0; v < kVertices; ++v) {
                const float x = a[v0 + 2 * v] * (1 - t) + b[v0 + 2 * v] * t;
                const float y = a[v0 + 2 * v + 1] * (1 - t) + b[v0 + 2 * v + 1] * t;
                const float cx = x * kCells, cy = y * kCells;
                // The cast rounds down because coordinates are not negative; x = 0.5 gives cx =
                // 2.5, cell 2 and tx = 0.5. The clamp covers a coordinate of exactly 1, which
                // would otherwise pick a sixth cell and read past the row; it gives cell 4 with tx
                // = 1 instead.
                const int ix = std::min(static_cast<int>(cx), kCells - 1), iy = std::min(static_cast<int>(cy), kCells - 1);
                const float tx = cx - static_cast<float>(ix), ty = cy - static_cast<float>(iy);
                // A row has 6 points of two floats each, so ix = 2, iy = 1 is point 8, at float
                // 16. The point below it lies 12 floats further on.
                const float* p00 = &grid[2 * (ix + (kCells + 1) * iy)];
                const float* p10 = p00 + 2;
                const float* p01 = p00 + 2 * (kCells + 1);
                const float* p11 = p01 + 2;
                for (int c = 0; c < 2; ++c)
                    out[v0 + 2 * v + c] = (p00[c] * (1 - tx) + p10[c] * tx) * (1 - ty) + (p01[c] * (1 - tx) + p11[c] * tx) * ty;
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    count_allocations(state, before);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kMeshes * kVertices);
}

BENCHMARK(BM_PlainVertexLoop);
BENCHMARK(BM_PlainWarpLoop);
BENCHMARK(BM_UpdateModel)->Arg(kParameters)->Arg(1)->Arg(0);

}  // namespace
