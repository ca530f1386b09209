// Walking over a collision mesh: 1,000 MoveBodyStepped calls of 0.5 units
// each (a body of radius 0.4, so every call is one or two single moves) over
// a rolling terrain of 100 x 100 cells (20,000 faces), against the anchor of
// 1,000 FindFloorFaceAtPoint calls at the same kind of points, which looks at
// every floor face once: the ratio shows how much the local flood searches of
// a move save over one plain scan of the floor.
#include "engine/log.h"
#include "field/collision_body.h"
#include "field/collision_mesh.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using dunvel::field::CollisionBody;
using dunvel::field::CollisionMesh;

constexpr int kCells = 100;
constexpr int kCalls = 1000;

float terrain_height(float x, float z) { return 0.5f * std::sin(x * 0.3f) + 0.4f * std::cos(z * 0.23f); }

CollisionMesh& terrain() {
    static CollisionMesh* mesh = [] {
        LogEnabled = 0;
        constexpr int side = kCells + 1;
        ID3DXMesh* x = nullptr;
        if (FAILED(D3DXCreateMeshFVF(kCells * kCells * 2, side * side, D3DXMESH_SYSTEMMEM, D3DFVF_XYZ, nullptr, &x)))
            std::abort();
        void* p = nullptr;
        x->LockVertexBuffer(0, &p);
        auto* v = static_cast<float*>(p);
        for (int j = 0; j < side; ++j) {
            for (int i = 0; i < side; ++i) {
                *v++ = static_cast<float>(i);
                *v++ = terrain_height(static_cast<float>(i), static_cast<float>(j));
                *v++ = static_cast<float>(j);
            }
        }
        x->UnlockVertexBuffer();
        x->LockIndexBuffer(0, &p);
        auto* index = static_cast<uint16_t*>(p);
        for (int j = 0; j < kCells; ++j) {
            for (int i = 0; i < kCells; ++i) {
                const auto v00 = static_cast<uint16_t>(j * side + i), v10 = static_cast<uint16_t>(v00 + 1);
                const auto v01 = static_cast<uint16_t>(v00 + side), v11 = static_cast<uint16_t>(v01 + 1);
                const uint16_t tri[] = {v00, v01, v11, v00, v11, v10};
                std::memcpy(index, tri, sizeof tri);
                index += 6;
            }
        }
        x->UnlockIndexBuffer();
        auto* m = new CollisionMesh();
        if (FAILED(m->SetCollisionFromMesh(x, nullptr, 0))) std::abort();
        x->Release();
        return m;
    }();
    return *mesh;
}

// A walk round a circle of radius 30 about the terrain's middle.
D3DXVECTOR3 walk_step(int i) {
    const float a = static_cast<float>(i) * (0.5f / 30.0f);
    return D3DXVECTOR3(-0.5f * std::sin(a), 0.0f, 0.5f * std::cos(a));
}

void BM_MoveBodyStepped(benchmark::State& state) {
    CollisionMesh& mesh = terrain();
    for (auto _ : state) {
        CollisionBody body;
        body.radius = 0.4f;
        body.height = 1.8f;
        if (dunvel::field::PlaceBody(&mesh, &body, D3DXVECTOR3(80.0f, 0.0f, 50.0f)) < 0)
            state.SkipWithError("the body found no floor");
        for (int i = 0; i < kCalls; ++i) dunvel::field::MoveBodyStepped(&mesh, &body, walk_step(i));
        benchmark::DoNotOptimize(body.position);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_MoveBodyStepped)->Unit(benchmark::kMillisecond);

void BM_FindFloorFaceAtPoint(benchmark::State& state) {
    CollisionMesh& mesh = terrain();
    for (auto _ : state) {
        D3DXVECTOR3 p(80.0f, 0.0f, 50.0f);
        int32_t found = 0;
        for (int i = 0; i < kCalls; ++i) {
            p += walk_step(i);
            found += mesh.FindFloorFaceAtPoint(p);
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_FindFloorFaceAtPoint)->Unit(benchmark::kMillisecond);

}  // namespace
