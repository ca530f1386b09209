// The effect table and frame step: 2,000 effect creations (each placed in the
// table, then all deleted), and one UpdateAllEffects over 3,000 live effects.
// Beside each the same work without the framework: the same objects made and
// deleted through a plain vector, and the same Update calls in a plain loop.
// Compare the times in pairs.
#include "effect/effect.h"
#include "effect/effect_step.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kCreations = 2000;
constexpr int kLive = 3000;
constexpr double kStep = 1.0 / 60.0;

// A small moving particle: the work of a typical effect step.
class drift_effect_t final : public CEffect {
public:
    explicit drift_effect_t(int mode) : CEffect(16, 1, 1, 0.0, mode) {}
    bool Update(double dt) override {
        velocity[1] -= static_cast<float>(9.8 * dt);
        for (int i = 0; i < 3; ++i) position[i] += velocity[i] * static_cast<float>(dt);
        return true;
    }
    float position[3] = {0, 0, 0};
    float velocity[3] = {1, 2, 3};
};

void BM_CreateInTable(benchmark::State& state) {
    for (auto _ : state) {
        for (int i = 0; i < kCreations; ++i) benchmark::DoNotOptimize(new drift_effect_t(1));
        ReleaseAllEffects();
    }
    state.SetItemsProcessed(state.iterations() * kCreations);
}
BENCHMARK(BM_CreateInTable);

void BM_CreatePlain(benchmark::State& state) {
    std::vector<CEffect*> effects;
    for (auto _ : state) {
        for (int i = 0; i < kCreations; ++i) effects.push_back(new drift_effect_t(0));
        for (CEffect* e : effects) delete e;
        effects.clear();
    }
    state.SetItemsProcessed(state.iterations() * kCreations);
}
BENCHMARK(BM_CreatePlain);

void BM_UpdateAllEffects(benchmark::State& state) {
    for (int i = 0; i < kLive; ++i) new drift_effect_t(1);
    UpdateAllEffects(0.0);  // past the first step's dt 0
    for (auto _ : state) UpdateAllEffects(kStep);
    ReleaseAllEffects();
    state.SetItemsProcessed(state.iterations() * kLive);
}
BENCHMARK(BM_UpdateAllEffects);

void BM_UpdatePlainLoop(benchmark::State& state) {
    std::vector<CEffect*> effects;
    for (int i = 0; i < kLive; ++i) effects.push_back(new drift_effect_t(0));
    for (auto _ : state) {
        for (CEffect* e : effects) benchmark::DoNotOptimize(e->Update(kStep));
    }
    for (CEffect* e : effects) delete e;
    state.SetItemsProcessed(state.iterations() * kLive);
}
BENCHMARK(BM_UpdatePlainLoop);

}  // namespace
