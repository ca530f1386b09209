// Checking and reviving a large mdl3 image (100 art meshes of 200 vertices),
// against a plain copy of the same image in the same run. Every round starts
// from a fresh copy, since reviving changes the image in place.
#include "mdl3write/mdl3_writer.h"
#include "morph2d/core/mph_core.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

namespace {

// Builds one synthetic model, writes it to an image in either byte order and times two loops over
// that image: one only copies it into an aligned block, the other copies, checks and revives it.
// Both run the same memcpy and report bytes per second over the image size, so the cost of the
// copy can be read out of the second figure. The model is built before the timed loop starts. Its
// single parameter moves each mesh through keyform binding 1, which has three keys and so needs
// three keyforms per mesh.
mdl3w::model large_model() {
    mdl3w::model m;
    m.canvas.width = m.canvas.height = 1024;
    mdl3w::parameter angle;
    angle.id = "ParamAngle";
    angle.minimum = -30, angle.maximum = 30;
    angle.bindings = {{-30, 0, 30}};
    m.parameters = {angle};
    m.keyform_bindings = {{}, {0}};
    mdl3w::part root;
    root.id = "PartRoot";
    root.draw_orders = {500};
    m.parts = {root};
    mdl3w::group top;
    for (int a = 0; a < 100; ++a) {
        mdl3w::mesh mesh;
        mesh.id = "Mesh" + std::to_string(a);
        mesh.binding = 1;
        mesh.parent_part = 0;
        for (int v = 0; v < 200; ++v) {
            mesh.uvs.push_back(static_cast<float>(v % 20) / 20);
            mesh.uvs.push_back(static_cast<float>(v / 20) / 10);
        }
        for (int v = 0; v + 2 < 200; ++v) {
            mesh.indices.push_back(static_cast<uint16_t>(v));
            mesh.indices.push_back(static_cast<uint16_t>(v + 1));
            mesh.indices.push_back(static_cast<uint16_t>(v + 2));
        }
        if (a > 0) mesh.masks = {a - 1, -1};
        for (int key = 0; key < 3; ++key) {
            mdl3w::mesh_keyform k;
            k.draw_order = 500;
            for (size_t i = 0; i < mesh.uvs.size(); ++i) k.positions.push_back(mesh.uvs[i] * 100 + static_cast<float>(key));
            mesh.keyforms.push_back(k);
        }
        m.meshes.push_back(mesh);
        top.objects.push_back({0, a, -1});
    }
    top.slots = 100;
    m.groups = {top};
    return m;
}

// Holds the written image, which stays unchanged, and the scratch block that each round overwrites
// and works on.
struct fixture {
    std::vector<uint8_t> image;
    uint8_t* block;
    explicit fixture(bool big) : image(mdl3w::write(large_model(), 4, big).bytes) {
        block = static_cast<uint8_t*>(std::aligned_alloc(64, image.size()));
    }
    ~fixture() { std::free(block); }
};

void BM_Mdl3CopyOnly(benchmark::State& state) {
    fixture f(state.range(0) != 0);
    for (auto _ : state) {
        std::memcpy(f.block, f.image.data(), f.image.size());
        // Without these two barriers the compiler could drop the copy, since nothing here reads
        // the block.
        benchmark::DoNotOptimize(f.block);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.image.size()));
}

void BM_Mdl3CopyCheckRevive(benchmark::State& state) {
    fixture f(state.range(0) != 0);
    const uint32_t size = static_cast<uint32_t>(f.image.size());
    for (auto _ : state) {
        std::memcpy(f.block, f.image.data(), f.image.size());
        // The check has to come first: it brings a big-endian block into native order, and the
        // revive then works on that same block. A refusal by either ends the run with an error
        // instead of a figure.
        if (!mphHasMdlConsistency(f.block, size) || !mphReviveMdlInPlace(f.block, size)) {
            state.SkipWithError("the large model was refused");
            break;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.image.size()));
}

// Argument 0: little-endian (no swap), 1: big-endian (swapped by the check).
BENCHMARK(BM_Mdl3CopyOnly)->Arg(0)->Arg(1);
BENCHMARK(BM_Mdl3CopyCheckRevive)->Arg(0)->Arg(1);

}  // namespace
