// A frame of 500 picture layers, each with a five-command list (a label and
// four running commands: a move, a fade, a scale and a blocking tint), run
// by the scene's command runner, against a bare loop in the same run that
// only advances each command's clock. The ratio of the two is the runner's
// cost per command over the least any walk of the lists must do.
#include "script/scene/object_commands.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kObjects = 500;

std::vector<ObjectCommand> five_commands() {
    ObjectCommand label(17, CommandValue{}, 0.0);
    label.text = "loop";
    return {label,
            ObjectCommand(3, 0, -1e6, CommandValue::Float(100.0f), CommandValue::Float(50.0f)),
            ObjectCommand(4, CommandValue::Int(0), -1e6),
            ObjectCommand(5, 1, -1e6, CommandValue::Float(2.0f), CommandValue::Float(2.0f)),
            ObjectCommand(16, CommandValue::Int(static_cast<int32_t>(0x80402010u)), 1e6)};
}

struct layers_t {
    layers_t() {
        for (int i = 0; i < kObjects; ++i) {
            auto* layer = new CLayer;
            layer->commands = five_commands();
            (void)RunLayerCommands(*layer, 0.0);
            layers.push_back(layer);
        }
    }
    ~layers_t() {
        for (CLayer* layer : layers) layer->Release();
    }
    std::vector<CLayer*> layers;
};

void BM_RunCommandLists(benchmark::State& state) {
    layers_t scene;
    for (auto _ : state) {
        for (CLayer* layer : scene.layers) benchmark::DoNotOptimize(RunLayerCommands(*layer, 1.0 / 60.0));
    }
    state.SetItemsProcessed(state.iterations() * kObjects * 5);
}
BENCHMARK(BM_RunCommandLists);

void BM_BareLoopOverTheLists(benchmark::State& state) {
    layers_t scene;
    for (auto _ : state) {
        for (CLayer* layer : scene.layers)
            for (ObjectCommand& c : layer->commands) {
                c.elapsed += 1.0 / 60.0;
                benchmark::DoNotOptimize(c.elapsed);
            }
    }
    state.SetItemsProcessed(state.iterations() * kObjects * 5);
}
BENCHMARK(BM_BareLoopOverTheLists);

}  // namespace
