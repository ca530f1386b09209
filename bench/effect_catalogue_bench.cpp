// The effect catalogue's dispatch.
//
// 10,000 dispatches of number 216 with value 0.7 (three fire breaths and two
// sounds each) against constructing the same three breaths directly: the
// difference is the recipe's dispatch and its sounds.
//
// 100,000 play_effect_by_number calls of a number whose recipe makes one
// effect through its creator seam (a creator that counts and makes nothing),
// against calling that creator directly 100,000 times: the difference is
// the dispatch, which must stay a table look-up.
#include "effect/catalogue/effect_catalogue.h"
#include "effect/catalogue/catalogue_effects.h"
#include "effect/catalogue/effect_creators.h"
#include "effect/effect.h"
#include "effect/effect_step.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kCalls = 100000;

long g_made = 0;

CEffect* counting_creator(EffectCreator, const EffectParam& record, const EffectCreatorArgs&) {
    g_made += record.number;
    return nullptr;
}

CEffect* one_creator_row(const EffectParam& record) { return CreateEffectBy(EffectCreator::CExplode, record); }

void BM_PlayEffectByNumber(benchmark::State& state) {
    const EffectCreatorFunction before = SetEffectCreator(EffectCreator::CExplode, counting_creator);
    const EffectRecipe row = SetEffectRecipe(1, one_creator_row);
    EffectParam record;
    record.number = 1;
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) benchmark::DoNotOptimize(play_effect_by_number(record));
    }
    benchmark::DoNotOptimize(g_made);
    SetEffectRecipe(1, row);
    SetEffectCreator(EffectCreator::CExplode, before);
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_CreatorCalledDirectly(benchmark::State& state) {
    EffectParam record;
    record.number = 1;
    const EffectCreatorArgs args;
    EffectCreatorFunction creator = counting_creator;
    benchmark::DoNotOptimize(creator);
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) benchmark::DoNotOptimize(creator(EffectCreator::CExplode, record, args));
    }
    benchmark::DoNotOptimize(g_made);
    state.SetItemsProcessed(state.iterations() * kCalls);
}

constexpr int kBreathDispatches = 10000;

EffectParam breath_record() {
    EffectParam record;
    record.number = 216;
    record.position = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    record.target = D3DXVECTOR3(3.0f, 0.0f, 4.0f);
    record.scale = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
    record.value = EffectValue::FromFloat(0.7f);
    return record;
}

void BM_FireBreathByNumber(benchmark::State& state) {
    const EffectParam record = breath_record();
    for (auto _ : state) {
        for (int i = 0; i < kBreathDispatches; ++i) benchmark::DoNotOptimize(play_effect_by_number(record));
        state.PauseTiming();
        ReleaseAllEffects();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kBreathDispatches);
}

void BM_FireBreathsConstructed(benchmark::State& state) {
    const EffectParam record = breath_record();
    for (auto _ : state) {
        for (int i = 0; i < kBreathDispatches; ++i)
            for (int k = 0; k < 3; ++k)
                benchmark::DoNotOptimize(new efEffect::CFireBreath(record, -0.2 * k, 0xC8C85032u));
        state.PauseTiming();
        ReleaseAllEffects();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kBreathDispatches);
}

BENCHMARK(BM_PlayEffectByNumber)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FireBreathByNumber)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FireBreathsConstructed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreatorCalledDirectly)->Unit(benchmark::kMicrosecond);

}  // namespace
