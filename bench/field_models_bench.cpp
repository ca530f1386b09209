// A field frame's model work: AdvanceAllModels (with its pass-table rebuild)
// over 100 models, 80 of them sharing one static box and 20 skinned copies of
// a 2,000-vertex grid bending on two bones, with the skinning spread over 2
// and 8 workers, against the same frame skinned inline on the calling thread.
#include "bench_device.h"
#include "device/d3d_object.h"
#include "device/skinning.h"
#include "engine/system_report.h"
#include "field/model.h"
#include "platform/testing.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using dunvel::field::CModel;

constexpr char kBox[] = R"(xof 0303txt 0032
Frame Box {
  Mesh Cube {
    8;
    -1.0;-1.0;-1.0;, 1.0;-1.0;-1.0;, 1.0;1.0;-1.0;, -1.0;1.0;-1.0;,
    -1.0;-1.0;1.0;, 1.0;-1.0;1.0;, 1.0;1.0;1.0;, -1.0;1.0;1.0;;
    6;
    4; 0, 3, 2, 1;, 4; 4, 5, 6, 7;, 4; 0, 4, 7, 3;, 4; 1, 2, 6, 5;, 4; 3, 7, 6, 2;, 4; 0, 1, 5, 4;;
    MeshMaterialList { 2; 6; 0, 1, 1, 1, 1, 1;;
      Material { 1.0; 0.0; 0.0; 1.0;; 0.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; }
      Material { 0.0; 1.0; 0.0; 1.0;; 0.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; }
    }
  }
}
)";

// A grid of columns x rows vertices, every vertex half on each bone, and a
// set that turns the first bone a quarter turn over one second.
std::string bending_grid(int columns, int rows) {
    std::string x = "xof 0303txt 0032\nAnimTicksPerSecond { 4800; }\nFrame Root {\n";
    x += " Frame Bone1 { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; } Frame Bone2 { } }\n";
    x += " Mesh Grid {\n";
    const int vertices = columns * rows;
    x += std::to_string(vertices) + ";\n";
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            x += std::to_string(c) + ".0;" + std::to_string(r) + ".0;0.0;";
            x += (r == rows - 1 && c == columns - 1) ? ";\n" : ",\n";
        }
    }
    x += std::to_string((columns - 1) * (rows - 1)) + ";\n";
    for (int r = 0; r + 1 < rows; ++r) {
        for (int c = 0; c + 1 < columns; ++c) {
            const int v = r * columns + c;
            x += "4;" + std::to_string(v) + "," + std::to_string(v + 1) + "," + std::to_string(v + columns + 1) + "," +
                 std::to_string(v + columns) + ";";
            x += (r == rows - 2 && c == columns - 2) ? ";\n" : ",\n";
        }
    }
    x += "  MeshMaterialList { 1; 1; 0;; Material { 1.0; 1.0; 1.0; 1.0;; 0.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; } }\n";
    for (int bone = 1; bone <= 2; ++bone) {
        x += "  SkinWeights { \"Bone" + std::to_string(bone) + "\"; " + std::to_string(vertices) + ";\n";
        for (int v = 0; v < vertices; ++v) x += std::to_string(v) + (v + 1 == vertices ? ";\n" : ",");
        for (int v = 0; v < vertices; ++v) x += std::string("0.5") + (v + 1 == vertices ? ";\n" : ",");
        x += "1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,0.0,0.0,1.0;; }\n";
    }
    x += " }\n}\n";
    x += "AnimationSet Bend { Animation { { Bone1 }\n";
    x += " AnimationKey { 0; 2; 0; 4; 1.0, 0.0, 0.0, 0.0;;, 4800; 4; 0.7071068, 0.0, 0.0, 0.7071068;;; } } }\n";
    return x;
}

// Argument: workers (0: the frame skinned inline).
void BM_AdvanceAllModels(benchmark::State& state) {
    const int workers = static_cast<int>(state.range(0));
    dunvel::bench::use_skinning_workers(workers);
    const std::string box = "/tmp/field_models_bench_box.x", grid = "/tmp/field_models_bench_grid.x";
    std::ofstream(box, std::ios::binary) << kBox;
    std::ofstream(grid, std::ios::binary) << bending_grid(40, 50);
    std::vector<CModel*> models;
    bool loaded = true;
    for (int i = 0; i < 100 && loaded; ++i) {
        auto* m = new CModel();
        models.push_back(m);
        loaded = SUCCEEDED(m->Load(i % 5 == 0 ? grid.c_str() : box.c_str(), nullptr, nullptr, false,
                                   D3DXMESH_SYSTEMMEM));
        if (loaded && m->HasAnimationController()) loaded = SUCCEEDED(m->SetAnimation(0));
    }
    if (!loaded) state.SkipWithError("load failed");
    const double dt = 1.0 / 60;
    for (auto _ : state) {
        if (!loaded) break;
        if (workers > 0) {
            dunvel::field::AdvanceAllModels(dt);
        } else {
            // The same frame without deferring: every container is skinned
            // as its model is updated.
            dunvel::field::ModelClock() += dt;
            for (CModel* m : dunvel::field::ModelList()) {
                if (m->flags & CModel::kAnimating) m->Update(dt, nullptr);
            }
            dunvel::field::RebuildPassTable();
        }
    }
    for (CModel* m : models) m->Release();
    ReleaseAllMeshes();
    dunvel::field::ResetModels();
    platform::testing::set_system_facts({});
    ResetSystemReport();
    std::remove(box.c_str());
    std::remove(grid.c_str());
}
BENCHMARK(BM_AdvanceAllModels)->Arg(0)->Arg(2)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
