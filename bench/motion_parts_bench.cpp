// Building the action of a six-part motion (a step, a sound, a hit mark, an
// effect, the damage reaction and a knock-back) with eight subjects, against
// the same action whose motion has no parts, in the same run.
#include "support/act_build_fixture.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace buildtest;

void fill(build_base& b, bool parts) {
    motion_script_t& script = b.motion(0x23000100, "ATTACK0");
    b.times(0.1, 0.3, 0.5, 0.8);
    for (uint32_t i = 0; i < 8; ++i) {
        subject_t& s = b.subject(2 + i);
        s.hit_count = 2;
        s.hp = std::make_shared<hp_ex>();
        s.new_area = {s.area.x0, s.area.z0 + 2, s.area.x1, s.area.z1 + 2};
        s.displacement = std::make_unique<displace_t>();
        s.displacement->via_x = s.new_area.x0, s.displacement->via_y = s.new_area.z0;
    }
    if (!parts) return;
    auto step = std::make_shared<step_t>();
    step->select.on_user = step->select.on_multi_hit = 1;
    auto se = std::make_shared<se_t>();
    se->sound = string_t("se001");
    auto mark = std::make_shared<hitmark_t>();
    mark->singly = 0x34;
    auto effect = std::make_shared<effect_t>();
    effect->effect = 1;
    effect->sets_timing = false;
    auto blow = std::make_shared<blow_t>();
    blow->cell_time = 0.1;
    script.common[0x100][0.0] = {step};
    script.common[0x400][0.0] = {se, mark, effect, std::make_shared<damage_t>(), blow};
    script.has_emit = 1;
}

void BM_build_parts(benchmark::State& state) {
    const bool parts = state.range(0) != 0;
    size_t made = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto b = std::make_unique<build_base>();
        fill(*b, parts);
        state.ResumeTiming();
        push_target_t result;
        b->action.build(result, b->runner);
        benchmark::DoNotOptimize(result.get());
        state.PauseTiming();
        made = b->screen.records.size();
        b.reset();
        state.ResumeTiming();
    }
    state.counters["nodes"] = static_cast<double>(made);
}
BENCHMARK(BM_build_parts)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
