// The effect catalogue's dispatch.
//
// 100,000 play_effect_by_number calls of a number whose recipe makes one
// effect through its creator seam (a creator that counts and makes nothing),
// against calling that creator directly 100,000 times: the difference is
// the dispatch, which must stay a table look-up.
#include "effect/catalogue/effect_catalogue.h"
#include "effect/catalogue/effect_creators.h"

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

BENCHMARK(BM_PlayEffectByNumber)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CreatorCalledDirectly)->Unit(benchmark::kMicrosecond);

}  // namespace
