// Building one action with 30 subjects, 40 motion parts and 50 suborders,
// against the same action without parts and suborders, in the same run.
// Parts and suborders that share a start time share its lane, so the wait
// nodes counted per build stay one per distinct start time.
#include "support/act_build_fixture.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <set>

namespace {

using namespace buildtest;

// A full action: parts at 20 distinct times, suborders at the nine anchors.
void fill(build_base& b, bool rich) {
    motion_script_t& script = b.motion(0x23000100, "ATTACK0");
    b.times(0.1, 0.3, 0.5, 0.8);
    for (uint32_t i = 0; i < 30; ++i) {
        subject_t& s = b.subject(2 + i, i % 3 == 0 ? 0x100 : 0);
        s.hp = std::make_shared<hp_ex>();
        s.hit_count = static_cast<int32_t>(1 + i % 3);
    }
    if (!rich) return;
    for (int i = 0; i < 40; ++i) {
        auto part = std::make_shared<se_t>();
        part->sound = string_t("se001");
        script.common[0x100][0.05 * (i % 20)].push_back(std::move(part));
    }
    for (int i = 0; i < 50; ++i) b.action.push_show_log3(string_t("line"))->timing = i % 9;
}

void BM_build_action(benchmark::State& state) {
    const bool rich = state.range(0) != 0;
    size_t waits = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto b = std::make_unique<build_base>();
        fill(*b, rich);
        state.ResumeTiming();
        push_target_t result;
        b->action.build(result, b->runner);
        benchmark::DoNotOptimize(result.get());
        state.PauseTiming();
        waits = b->of("wait_time").size();
        b.reset();
        state.ResumeTiming();
    }
    state.counters["wait_nodes"] = static_cast<double>(waits);
}
BENCHMARK(BM_build_action)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
