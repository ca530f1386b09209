// 1,000 effect-table callbacks of 8 targets each, made and run (one silent
// window of 7 instances and one audible instance per callback), against
// 8,000 direct play_effect_by_number calls (the baseline), in the same
// process. The number's recipe is a no-op here, so what is measured is the
// player's own work: the nearest target, the instance geometry, the
// prepared record, the camera pulls and the silent window with its effect
// step.
#include "battle/floor/stratum_geometry.h"
#include "effect/catalogue/effect_catalogue.h"
#include "effect/effect_step.h"
#include "engine/core.h"
#include "engine/pre_shared.h"
#include "interface/effects/effect_table.h"
#include "interface/implement.h"
#include "klib/fld_writer.h"
#include "support/data_folder.h"

#include "bench_core.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace dunvel;

using dunvel::bench::battle_core;

constexpr int kCallbacks = 1000;
constexpr int kTargets = 8;

CEffect* no_effect(const EffectParam&) { return nullptr; }

struct bench_floor {
    testsupport::data_folder folder;
    std::shared_ptr<battle_core> core = pre_shared::make_self<battle_core>();
    battle::script_requests_t requests;
    std::unique_ptr<Interface::interface_t> ui =
        std::make_unique<Interface::interface_t>(core.get(), core.get(), &requests, nullptr);
    std::vector<horizontal_t<float>> targets;

    bench_floor() {
        stratum::set_floor_size(16, 16);
        std::vector<uint8_t> bytes;
        std::string error;
        const std::string text =
            "id:i32 effect:i32 flags:u32 scale:f32 lift:f32 fa:f32 fd:f32 fh:f32 :pad[4] ta:f32 td:f32 th:f32 :pad[4] "
            "value:f32 value2:f32 travel:f64 t1:f64 t2:f64 t3:f64\n"
            "1 10 0x1 1 0.5 0 0.5 1 0 0.5 1 0 0 0.05 0.1 0.3 0.6\n";
        if (!kdl::fld_text_to_file(text, bytes, error)) std::abort();
        folder.write("btEffect", bytes);
        Interface::reload_effect_table();
        (void)SetEffectRecipe(10, &no_effect);
        for (int i = 0; i < kTargets; ++i) targets.push_back({static_cast<float>(2 + i), static_cast<float>(9 - i)});
    }
    ~bench_floor() {
        ResetEffectRecipes();
        Interface::reload_effect_table();
    }
};

void BM_EffectTableCallbacks(benchmark::State& state) {
    bench_floor floor;
    const Interface::effect_subject_t subject{{7, 7, 8, 8}, 0};
    for (auto _ : state) {
        for (int i = 0; i < kCallbacks; ++i) {
            const auto made = floor.ui->effect(1, subject, 2, floor.targets, {}, {}, nullptr);
            made->function();
        }
    }
    state.SetItemsProcessed(state.iterations() * kCallbacks * kTargets);
}
BENCHMARK(BM_EffectTableCallbacks)->Unit(benchmark::kMillisecond);

void BM_DirectPlayByNumber(benchmark::State& state) {
    bench_floor floor;
    EffectParam record;
    record.number = 10;
    record.scale = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
    for (auto _ : state) {
        for (int i = 0; i < kCallbacks * kTargets; ++i) {
            record.position.x = static_cast<float>(i & 15);
            benchmark::DoNotOptimize(play_effect_by_number(record));
        }
    }
    state.SetItemsProcessed(state.iterations() * kCallbacks * kTargets);
}
BENCHMARK(BM_DirectPlayByNumber)->Unit(benchmark::kMillisecond);

}  // namespace
