// X-file models: loading a skinned mesh of 20,000 vertices (a 100 x 200 grid
// on two bones) through the hierarchy loader, against only reading its bytes;
// and skinning 100 such containers of 2,000 vertices with 2 and 8 workers,
// against skinning them inline on the calling thread.
#include "device/d3d_object.h"
#include "device/skinning.h"
#include "engine/system_report.h"
#include "platform/testing.h"

#include <benchmark/benchmark.h>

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

// Argument: workers (0: inline).
void BM_Skin100Containers(benchmark::State& state) {
    const int workers = static_cast<int>(state.range(0));
    platform::testing::system_facts facts;
    facts.processors = static_cast<unsigned>(workers + 1);
    facts.affinity = (uint64_t{1} << (workers + 1)) - 1;
    platform::testing::set_system_facts(facts);
    ResetSystemReport();
    const std::string path = "/tmp/x_mesh_bench_grid.x";
    std::ofstream(path, std::ios::binary) << grid_model(40, 50);
    std::vector<D3DObject*> objects;
    for (int i = 0; i < 100; ++i) {
        D3DObject* o = nullptr;
        if (FAILED(D3DObject::Create(&o, path.c_str(), D3DXMESH_SYSTEMMEM))) {
            state.SkipWithError("load failed");
            return;
        }
        o->flags |= 4;
        o->UpdateTransform(0);
        objects.push_back(o);
    }
    for (auto _ : state) {
        ThreadedSkinningDepth = workers > 0 ? 1 : 0;
        for (D3DObject* o : objects) QueueSkinning(o, static_cast<D3DMesh*>(o->root->pMeshContainer));
        ThreadedSkinningDepth = 0;
        if (SkinningPending) WaitForSkinningWorkers();
    }
    for (D3DObject* o : objects) o->Release();
    ReleaseAllMeshes();
    platform::testing::set_system_facts({});
    ResetSystemReport();
    std::remove(path.c_str());
}
BENCHMARK(BM_Skin100Containers)->Arg(0)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
