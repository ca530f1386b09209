// A frame of 200 `_effect` hand-overs: each of 200 picture layers gets a
// move and a fade collected by the effect command and handed over by its
// kind 0 (found by name, assigned, run once with a zero step), against the
// same two-command lists built and assigned in C++ in the same run. The
// ratio is the cost of the script-facing path over the bare assignment.
#include "script/scene/object_commands.h"
#include "script/scene/scene_commands.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kObjects = 200;

struct scene_t {
    scene_t() {
        for (int i = 0; i < kObjects; ++i) {
            char name[8];
            (void)std::snprintf(name, sizeof name, "L%03d", i);
            names.emplace_back(name);
            SceneObject record;
            record.name = name;
            record.layer = new CLayer;
            InsertSceneObject(record);
        }
    }
    ~scene_t() {
        for (SceneObject& r : SceneObjects()) r.layer->Release();
        SceneObjects().clear();
    }
    std::vector<std::string> names;
};

void BM_EffectHandOvers(benchmark::State& state) {
    scene_t scene;
    for (auto _ : state) {
        for (const std::string& name : scene.names) {
            CmdEffect(2, 0.5, 0.5, 0, 0, 0, 0, "", -1.0, 0);
            CmdEffect(4, 0.0, 0.0, 0, 0, 0, 0, "", 1.0, 0);
            CmdEffect(0, 0.0, 0.0, 0, 0, 0, 0, name.c_str(), 0.0, 0);
        }
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_EffectHandOvers);

void BM_AssignedInCpp(benchmark::State& state) {
    scene_t scene;
    for (auto _ : state) {
        for (SceneObject& r : SceneObjects()) {
            std::vector<ObjectCommand> list;
            list.emplace_back(2, 0, -1.0, CommandValue::Float(640.0f), CommandValue::Float(360.0f));
            list.emplace_back(4, 0, 1.0, CommandValue::Int(0), CommandValue{});
            AssignLayerCommands(*r.layer, list, 0);
            benchmark::DoNotOptimize(RunLayerCommands(*r.layer, 0.0));
        }
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_AssignedInCpp);

}  // namespace
