// The after-step processing's collect phase for a 50-cell dash that passed
// 100 floor objects (two per cell, every tenth without a cell): the distance
// order (each key once, NaN last, stable) and the record by type word,
// against the anchor measured in the same run: a plain stable sort of the
// same precomputed keys.
#include "battle/main/battle_main.h"
#include "battle/floor/lower.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace dunvel;
using namespace dunvel::battle;

std::vector<main_t::collected_t> dash_objects() {
    std::vector<main_t::collected_t> list;
    for (int i = 0; i < 100; ++i) {
        unit::lower_init_t init;
        init.id = static_cast<uint32_t>(i + 1);
        init.x = i % 10 == 9 ? stratum::no_cell_coord : 1 + i / 2;
        init.z = 1;
        list.push_back({std::make_shared<unit::lower_t>(init), i % 2 == 0});
    }
    return list;
}

void BM_CollectPhaseOrder(benchmark::State& state) {
    const std::vector<main_t::collected_t> objects = dash_objects();
    for (auto _ : state) {
        std::vector<main_t::collected_t> list = objects;
        main_t::sort_by_distance(list, {51.0f, 1.0f});
        auto record = main_t::make_lowers(list);
        benchmark::DoNotOptimize(record);
    }
}
BENCHMARK(BM_CollectPhaseOrder);

void BM_PlainStableSortOfTheKeys(benchmark::State& state) {
    const std::vector<main_t::collected_t> objects = dash_objects();
    std::vector<std::pair<float, size_t>> keys;
    for (size_t i = 0; i < objects.size(); ++i) {
        const float dx = static_cast<float>(objects[i].object->x) - 51.0f;
        keys.emplace_back(std::sqrt(dx * dx), i);
    }
    for (auto _ : state) {
        std::vector<std::pair<float, size_t>> copy = keys;
        std::stable_sort(copy.begin(), copy.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_PlainStableSortOfTheKeys);

}  // namespace
