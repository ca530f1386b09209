// Placing an action's 40 suborders on its timeline (ten kinds at their own
// moments, several sharing a moment), against pushing 40 plain callbacks on
// one lane, in the same run, both on the recording screen.
#include "battle/orders/act_records.h"
#include "battle/orders/act_suborders.h"
#include "support/recording_screen.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace dunvel;
using namespace dunvel::battle;
using namespace dunvel::battle::act;
using dunvel::testing::recording_screen;

// Four rounds of ten kinds make the 40 entries. The round number varies only the unit ids: 1 to 4
// for the hp, condition and marker reset entries, 10 to 13 for the erased actors.
std::vector<std::unique_ptr<suborder_t>> forty() {
    std::vector<std::unique_ptr<suborder_t>> list;
    for (uint32_t i = 0; i < 4; ++i) {
        auto line = std::make_unique<show_log_t<3>>();
        line->text = string_t("hit");
        list.push_back(std::move(line));
        auto hp = std::make_unique<show_hp_t>();
        hp->flags = 1, hp->unit_id = 1 + i, hp->first = 10, hp->second = 20;
        list.push_back(std::move(hp));
        auto sound = std::make_unique<sound_so>();
        sound->name = string_t("se001");
        list.push_back(std::move(sound));
        auto shake = std::make_unique<shake_so>();
        shake->first = 0.5, shake->second = 0.4, shake->third = 0.5;
        list.push_back(std::move(shake));
        auto marker = std::make_unique<marker_so>();
        marker->units = {1, 2, 3};
        list.push_back(std::move(marker));
        auto erase = std::make_unique<erase_actor_t>();
        erase->unit_id = 10 + i, erase->time = 0.5;
        list.push_back(std::move(erase));
        auto conditions = std::make_unique<actor_condition_so>();
        conditions->unit_id = 1 + i, conditions->kinds = {4, 7};
        list.push_back(std::move(conditions));
        auto reset = std::make_unique<reset_marker_t>();
        reset->units = {1 + i};
        list.push_back(std::move(reset));
        list.push_back(std::make_unique<show_dp_t>());
        auto consumed = std::make_unique<show_consumed_t>();
        consumed->values.hp = 5, consumed->values.tp = 3;
        list.push_back(std::move(consumed));
    }
    return list;
}

// Both lines are given the address of the screen beside them, so the screen is declared first and
// a stage must stay where it was built. The benchmarks hold it through a unique_ptr and never copy
// it.
struct stage_t {
    recording_screen screen;
    chain_t lines;
    timing_t timing;
    stage_t() {
        lines.a = {&screen, screen.sub, {}};
        lines.b = {&screen, screen.main, {}};
        timing.start = 0.05, timing.contact = 0.3, timing.follow = 0.4, timing.release = 0.5;
        timing.end = 0.6, timing.last = 0.9;
    }
};

// Each iteration gets a fresh stage and list, so records do not carry over from one run to the
// next. Building and tearing down both happen with the clock paused, which leaves run_suborders as
// the timed work.
void BM_suborders(benchmark::State& state) {
    size_t made = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto stage = std::make_unique<stage_t>();
        auto list = forty();
        state.ResumeTiming();
        run_suborders(stage->screen, stage->lines, stage->timing, list);
        state.PauseTiming();
        // Read before the stage goes, since the records die with it. The counter therefore reports
        // the last iteration's count, not a sum.
        made = stage->screen.records.size();
        list.clear();
        stage.reset();
        state.ResumeTiming();
    }
    state.counters["nodes"] = static_cast<double>(made);
}
BENCHMARK(BM_suborders)->Unit(benchmark::kMicrosecond);

void BM_plain_callbacks(benchmark::State& state) {
    size_t made = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto stage = std::make_unique<stage_t>();
        state.ResumeTiming();
        // The wait goes on the main lane once, and the callbacks go on the target that push
        // returns, not on main itself. They are made from null, so the timed work is creating and
        // pushing nodes.
        const push_target_t lane = stage->screen.main->push(stage->screen.wait_time(0.3));
        for (int i = 0; i < 40; ++i) lane->push(stage->screen.callback(nullptr));
        state.PauseTiming();
        made = stage->screen.records.size();
        stage.reset();
        state.ResumeTiming();
    }
    state.counters["nodes"] = static_cast<double>(made);
}
BENCHMARK(BM_plain_callbacks)->Unit(benchmark::kMicrosecond);

}  // namespace
