// Preview and release cycles on the camp's right-hand viewers, as a menu does
// at each cursor move (a preview made, shown at the next advance, dropped,
// the panel back at the advance after): 1,000 cycles on the member panel's
// equipment preview and on the money caption's change, against rebuilding
// the same widgets directly as often, in the same run. No camp process runs,
// so the money viewer builds its caption lines but the strip is not made.
#include "camp/camp_system.h"
#include "camp/facilities.h"
#include "camp/viewers/money_viewer.h"
#include "camp/viewers/status_viewer.h"
#include "data/camp_io.h"
#include "data/sections.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace dunvel;

constexpr int kCycles = 1000;

class no_facility_t final : public camp::facilitator_t {
public:
    void make_status_viewer(std::shared_ptr<camp::status_view_t>&, camp::system_t&) override {}
    void make_money_viewer(std::shared_ptr<void>&, camp::system_t&) override {}
    void make_balloon_viewer(std::shared_ptr<camp::balloon_view_t>&, camp::system_t&) override {}
    void open(camp::system_t&) override {}
};

struct bench_viewers_t {
    bench_viewers_t() {
        data::set_ivalue(3, 12345);
        system = camp::make_system(std::make_shared<no_facility_t>(), camp::make_camp_io());
        status = camp::make_status_viewer(*system);
        money = std::static_pointer_cast<camp::dynamic_money_viewer_t>(camp::make_dynamic_money_viewer(*system, 0));
    }
    ~bench_viewers_t() {
        status.reset();
        money.reset();
        system->keep_alive().entries.clear();
        system.reset();
    }
    std::shared_ptr<camp::system_t> system;
    std::shared_ptr<camp::status_viewer_t> status;
    std::shared_ptr<camp::dynamic_money_viewer_t> money;
};

bench_viewers_t& viewers() {
    static bench_viewers_t v;
    return v;
}

advance_info running_step() {
    advance_info info;
    info.dt = 1.0 / 60.0;
    info.running = 1;
    return info;
}

void BM_StatusPreviewCycles(benchmark::State& state) {
    camp::status_viewer_t& viewer = *viewers().status;
    const advance_info info = running_step();
    for (auto _ : state) {
        for (int i = 0; i < kCycles; ++i) {
            auto preview = viewer.show_equipment(nullptr, 1, i % 2 ? 1 : -1);
            viewer.advance(info);
            preview.reset();
            viewer.advance(info);
        }
        benchmark::DoNotOptimize(viewer.widgets.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCycles);
}
BENCHMARK(BM_StatusPreviewCycles);

void BM_StatusRebuildDirect(benchmark::State& state) {
    camp::status_viewer_t& viewer = *viewers().status;
    for (auto _ : state) {
        for (int i = 0; i < kCycles; ++i) {
            viewer.rebuild_equipment();
            viewer.rebuild_equipment();
        }
        benchmark::DoNotOptimize(viewer.widgets.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCycles);
}
BENCHMARK(BM_StatusRebuildDirect);

void BM_MoneyPreviewCycles(benchmark::State& state) {
    camp::dynamic_money_viewer_t* viewer = viewers().money.get();
    if (!viewer) {
        state.SkipWithError("no money viewer");
        return;
    }
    const advance_info info = running_step();
    for (auto _ : state) {
        for (int i = 0; i < kCycles; ++i) {
            auto change = viewer->preview_change(i % 2 ? 100 : -100);
            viewer->advance(info);
            change.reset();
            viewer->advance(info);
        }
        benchmark::DoNotOptimize(viewer->caption_lines.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCycles);
}
BENCHMARK(BM_MoneyPreviewCycles);

void BM_MoneyRebuildDirect(benchmark::State& state) {
    camp::dynamic_money_viewer_t* viewer = viewers().money.get();
    if (!viewer) {
        state.SkipWithError("no money viewer");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < kCycles; ++i) {
            viewer->rebuild_lines();
            viewer->rebuild_lines();
        }
        benchmark::DoNotOptimize(viewer->caption_lines.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCycles);
}
BENCHMARK(BM_MoneyRebuildDirect);

}  // namespace
