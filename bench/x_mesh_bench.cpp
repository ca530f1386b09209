// X-file models: loading a skinned mesh of 20,000 vertices (a 100 x 200 grid
// on two bones) through the hierarchy loader, against only reading its bytes;
// and skinning 100 such containers of 2,000 vertices with 2, 4 and 8 workers,
// against skinning them inline on the calling thread, and all of these
// against a plain two-bone loop over the same vertices.
#include "bench_device.h"
#include "device/d3d_object.h"
#include "device/skinning.h"
#include "engine/system_report.h"
#include "platform/testing.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

namespace {

std::string grid_model(int columns, int rows) {
    std::string x = "xof 0303txt 0032\nFrame Root {\n Frame Bone1 { Frame Bone2 { } }\n Mesh Grid {\n";
    const int vertices = columns * rows;
    x += std::to_string(vertices) + ";\n";
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            x += std::to_string(c) + ".0;" + std::to_string(r) + ".0;0.0;";
            x += (r == rows - 1 && c == columns - 1) ? ";\n" : ",\n";
        }
    }
    const int faces = (columns - 1) * (rows - 1);
    x += std::to_string(faces) + ";\n";
    for (int r = 0; r + 1 < rows; ++r) {
        for (int c = 0; c + 1 < columns; ++c) {
            const int v = r * columns + c;
            x += "4;" + std::to_string(v) + "," + std::to_string(v + 1) + "," + std::to_string(v + columns + 1) + "," +
                 std::to_string(v + columns) + ";";
            x += (r == rows - 2 && c == columns - 2) ? ";\n" : ",\n";
        }
    }
    for (int bone = 1; bone <= 2; ++bone) {
        x += " SkinWeights { \"Bone" + std::to_string(bone) + "\"; " + std::to_string(vertices) + ";\n";
        for (int v = 0; v < vertices; ++v) x += std::to_string(v) + (v + 1 == vertices ? ";\n" : ",");
        for (int v = 0; v < vertices; ++v) x += std::string("0.5") + (v + 1 == vertices ? ";\n" : ",");
        x += "1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,0.0,0.0,1.0;; }\n";
    }
    x += " }\n}\n";
    return x;
}

class Allocator final : public ID3DXAllocateHierarchy {
public:
    HRESULT CreateFrame(const char*, D3DXFRAME** out) override {
        *out = new D3DXFRAME{};
        return S_OK;
    }
    HRESULT CreateMeshContainer(const char*, const D3DXMESHDATA* mesh, const D3DXMATERIAL*,
                                const D3DXEFFECTINSTANCE*, DWORD, const DWORD*, ID3DXSkinInfo* skin,
                                D3DXMESHCONTAINER** out) override {
        auto* c = new D3DXMESHCONTAINER{};
        c->MeshData = *mesh;
        mesh->pMesh->AddRef();
        c->pSkinInfo = skin;
        if (skin) skin->AddRef();
        *out = c;
        return S_OK;
    }
    HRESULT DestroyFrame(D3DXFRAME* f) override {
        delete f;
        return S_OK;
    }
    HRESULT DestroyMeshContainer(D3DXMESHCONTAINER* c) override {
        c->MeshData.pMesh->Release();
        if (c->pSkinInfo) c->pSkinInfo->Release();
        delete c;
        return S_OK;
    }
};

void BM_LoadSkinned20000(benchmark::State& state) {
    const std::string file = grid_model(100, 200);
    for (auto _ : state) {
        Allocator alloc;
        D3DXFRAME* root = nullptr;
        if (FAILED(D3DXLoadMeshHierarchyFromXInMemory(file.data(), static_cast<DWORD>(file.size()),
                                                      D3DXMESH_SYSTEMMEM, nullptr, &alloc, nullptr, &root, nullptr))) {
            state.SkipWithError("load failed");
            break;
        }
        D3DXFrameDestroy(root, &alloc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
}
BENCHMARK(BM_LoadSkinned20000)->Unit(benchmark::kMillisecond);

void BM_ReadBytes20000(benchmark::State& state) {
    const std::string file = grid_model(100, 200);
    for (auto _ : state) {
        std::vector<char> copy(file.begin(), file.end());
        benchmark::DoNotOptimize(std::accumulate(copy.begin(), copy.end(), 0u));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
}
BENCHMARK(BM_ReadBytes20000)->Unit(benchmark::kMillisecond);

// 100 objects of the 40 x 50 grid, ready to skin; empty after a failure.
std::vector<D3DObject*> load_grid_objects(const std::string& path) {
    std::ofstream(path, std::ios::binary) << grid_model(40, 50);
    std::vector<D3DObject*> objects;
    for (int i = 0; i < 100; ++i) {
        D3DObject* o = nullptr;
        if (FAILED(D3DObject::Create(&o, path.c_str(), D3DXMESH_SYSTEMMEM))) {
            for (D3DObject* loaded : objects) loaded->Release();
            return {};
        }
        o->flags |= 4;
        o->UpdateTransform(0);
        objects.push_back(o);
    }
    return objects;
}

void release_grid_objects(std::vector<D3DObject*>& objects, const std::string& path) {
    for (D3DObject* o : objects) o->Release();
    objects.clear();
    ReleaseAllMeshes();
    std::remove(path.c_str());
}

// Context switches of every thread of the process so far.
long context_switches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

// Argument: workers (0: inline). Each iteration is one batch; the counter
// gives the context switches of all threads per batch.
void BM_Skin100Containers(benchmark::State& state) {
    const int workers = static_cast<int>(state.range(0));
    dunvel::bench::use_skinning_workers(workers);
    const std::string path = "/tmp/x_mesh_bench_grid.x";
    std::vector<D3DObject*> objects = load_grid_objects(path);
    if (objects.empty()) state.SkipWithError("load failed");
    const long switches = context_switches();
    for (auto _ : state) {
        if (objects.empty()) break;
        ThreadedSkinningDepth = workers > 0 ? 1 : 0;
        for (D3DObject* o : objects) QueueSkinning(o, static_cast<D3DMesh*>(o->root->pMeshContainer));
        ThreadedSkinningDepth = 0;
        if (SkinningPending) WaitForSkinningWorkers();
    }
    state.counters["switches_per_batch"] =
        benchmark::Counter(static_cast<double>(context_switches() - switches), benchmark::Counter::kAvgIterations);
    release_grid_objects(objects, path);
    platform::testing::set_system_facts({});
    ResetSystemReport();
}
BENCHMARK(BM_Skin100Containers)->Arg(0)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The anchor of the skinning figures: the same vertices of the same 100
// containers posed by a plain loop on the calling thread, each vertex the
// weighted sum of its two bones' transforms of it (normals too when the
// vertices have them).
void BM_SkinPlainLoop100(benchmark::State& state) {
    const std::string path = "/tmp/x_mesh_bench_plain.x";
    std::vector<D3DObject*> objects = load_grid_objects(path);
    if (objects.empty()) state.SkipWithError("load failed");
    struct buffers {
        const uint8_t* source;
        uint8_t* dest;
        DWORD vertices, stride;
        bool normals;
    };
    std::vector<buffers> meshes;
    for (D3DObject* o : objects) {
        auto* c = static_cast<D3DMesh*>(o->root->pMeshContainer);
        void* source = nullptr;
        void* dest = nullptr;
        c->unskinned_mesh->LockVertexBuffer(D3DLOCK_READONLY, &source);
        c->MeshData.pMesh->LockVertexBuffer(0, &dest);
        meshes.push_back({static_cast<const uint8_t*>(source), static_cast<uint8_t*>(dest),
                          c->unskinned_mesh->GetNumVertices(), c->unskinned_mesh->GetNumBytesPerVertex(),
                          (c->unskinned_mesh->GetFVF() & D3DFVF_NORMAL) != 0});
    }
    D3DXMATRIX bone[2];
    D3DXMatrixRotationZ(&bone[0], 0.3f);
    D3DXMatrixTranslation(&bone[1], 1.0f, 2.0f, 0.0f);
    const float weight[2] = {0.5f, 0.5f};
    for (auto _ : state) {
        for (const buffers& m : meshes) {
            for (DWORD v = 0; v < m.vertices; ++v) {
                const auto* in = reinterpret_cast<const float*>(m.source + size_t{v} * m.stride);
                auto* out = reinterpret_cast<float*>(m.dest + size_t{v} * m.stride);
                float p[3] = {0, 0, 0}, n[3] = {0, 0, 0};
                for (int b = 0; b < 2; ++b) {
                    const D3DXMATRIX& t = bone[b];
                    for (int k = 0; k < 3; ++k) {
                        p[k] += (in[0] * t.m[0][k] + in[1] * t.m[1][k] + in[2] * t.m[2][k] + t.m[3][k]) * weight[b];
                        if (m.normals) n[k] += (in[3] * t.m[0][k] + in[4] * t.m[1][k] + in[5] * t.m[2][k]) * weight[b];
                    }
                }
                std::copy(p, p + 3, out);
                if (m.normals) std::copy(n, n + 3, out + 3);
            }
        }
        benchmark::ClobberMemory();
    }
    for (D3DObject* o : objects) {
        auto* c = static_cast<D3DMesh*>(o->root->pMeshContainer);
        c->unskinned_mesh->UnlockVertexBuffer();
        c->MeshData.pMesh->UnlockVertexBuffer();
    }
    release_grid_objects(objects, path);
}
BENCHMARK(BM_SkinPlainLoop100)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
