// A cursor sweep over 30 valets in the balloon viewer, as a valet list does at
// each cursor move (the previous sheet's page released, the next valet's
// sheet written), against pages of as many plain text parts as one sheet
// writes, in the same run. The valets have records but the tables are empty,
// so the figure is what the sheet's own layout costs.
#include "camp/viewers/balloon_viewer.h"
#include "camp/camp_system.h"
#include "camp/viewers/unit_status.h"
#include "data/camp_io.h"
#include "data/valets.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace dunvel;

class no_facility_t final : public camp::facilitator_t {
public:
    void make_status_viewer(std::shared_ptr<camp::status_view_t>&, camp::system_t&) override {}
    void make_money_viewer(std::shared_ptr<void>&, camp::system_t&) override {}
    void make_balloon_viewer(std::shared_ptr<camp::balloon_view_t>&, camp::system_t&) override {}
    void open(camp::system_t&) override {}
};

constexpr int kValets = 30;

struct setup_t {
    std::shared_ptr<camp::system_t> system;
    std::shared_ptr<camp::balloon_viewer_t> viewer;
    size_t parts_per_sheet = 0;
};

setup_t& setup() {
    static setup_t s = [] {
        setup_t out;
        out.system = camp::make_system(std::make_shared<no_facility_t>(), camp::make_camp_io());
        out.viewer = camp::make_balloon_viewer(*out.system);
        for (int i = 0; i < kValets; ++i) {
            data::valet_t& v = data::valets_mut()[1000 + i];
            v.id = 1000 + i;
            v.level = 1 + i;
            v.best_level = 1 + i;
        }
        const auto sheet = out.viewer->show_status_no_handle(1000);
        out.parts_per_sheet = out.viewer->pages.rbegin()->second.parts.size();
        return out;
    }();
    return s;
}

void BM_UnitSheetSweep(benchmark::State& state) {
    camp::balloon_viewer_t& viewer = *setup().viewer;
    camp::unit_status_t held;
    for (auto _ : state) {
        for (int i = 0; i < kValets; ++i) {
            held = {};
            held = viewer.show_status_no_handle(1000 + i);
            benchmark::DoNotOptimize(held.first.get());
        }
    }
    held = {};
    state.SetItemsProcessed(int64_t(state.iterations()) * kValets);
}
BENCHMARK(BM_UnitSheetSweep);

void BM_PlainTextSweep(benchmark::State& state) {
    camp::balloon_viewer_t& viewer = *setup().viewer;
    const size_t parts = setup().parts_per_sheet;
    std::shared_ptr<int> held;
    const string_t text("Valet");
    for (auto _ : state) {
        for (int i = 0; i < kValets; ++i) {
            held.reset();
            auto [handle, page] = viewer.open_page();
            for (size_t p = 0; p < parts; ++p) viewer.add_text(page, 1 + 4 * int32_t(p % 5), text, false, false, 2.0);
            held = std::move(handle);
            benchmark::DoNotOptimize(held.get());
        }
    }
    held.reset();
    state.SetItemsProcessed(int64_t(state.iterations()) * kValets);
}
BENCHMARK(BM_PlainTextSweep);

}  // namespace
