// Hover moves over the distribute grid: at every move the previous previews
// are released and the cell under the cursor makes its own (the money and
// youkon viewer's changes; the camp here has no balloon), against the same
// number of bare money-viewer previews, in the same run.
#include "camp/camp_system.h"
#include "camp/valets/distribute_menu.h"
#include "camp/facilities.h"
#include "camp/viewers/money_viewer.h"
#include "camp/node.h"
#include "data/camp_io.h"
#include "data/sections.h"
#include "data/valets.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace dunvel;

constexpr int32_t kValet = 0x21200001;
constexpr int kMoves = 1000;

class youkon_facility_t final : public camp::facilitator_t {
public:
    void make_status_viewer(std::shared_ptr<camp::status_view_t>&, camp::system_t&) override {}
    void make_money_viewer(std::shared_ptr<void>& out, camp::system_t& system) override {
        out = camp::make_dynamic_youkon_viewer(system);
    }
    void make_balloon_viewer(std::shared_ptr<camp::balloon_view_t>&, camp::system_t&) override {}
    void open(camp::system_t&) override {}
};

class parent_menu_t final : public camp::menu_node_t {
public:
    using camp::menu_node_t::menu_node_t;
    void rebuild() override {}
    void decide(const menu2::CMenu2Item*, const any::CAny&, advance_info&, bool) override {}
};

// The camp, the list under the grid and the grid, made once and let go in
// that order's reverse.
struct bench_camp_t {
    bench_camp_t() {
        system = camp::make_system(std::make_shared<youkon_facility_t>(), camp::make_camp_io());
        data::valet_t& record = data::valets_mut()[kValet];
        record.id = kValet;
        record.youkon = {0, 10, 5, 0};
        data::set_ivalue(4, 500);
        parent = pre_shared::make_self<parent_menu_t>(*system, camp::node_t::lineage_t{});
        menu = camp::make_distribute_menu(*system, *parent, kValet);
    }
    ~bench_camp_t() {
        if (menu) menu->hover_views.clear();
        menu.reset();
        parent.reset();
        system->keep_alive().entries.clear();
        system.reset();
    }
    std::shared_ptr<camp::system_t> system;
    std::shared_ptr<parent_menu_t> parent;
    std::shared_ptr<camp::distribute_menu_t> menu;
};

bench_camp_t& bench_camp() {
    static bench_camp_t camp;
    return camp;
}

void BM_DistributeHoverMoves(benchmark::State& state) {
    camp::distribute_menu_t* menu = bench_camp().menu.get();
    if (!menu) {
        state.SkipWithError("no distribute menu");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < kMoves; ++i) {
            menu->set_cursor(3 + i % 6, i % 5 == 4 ? 3 : (i / 6) % 3);
            menu->hover();
        }
        benchmark::DoNotOptimize(menu->hover_views.data());
    }
    menu->hover_views.clear();
    state.SetItemsProcessed(state.iterations() * kMoves);
}
BENCHMARK(BM_DistributeHoverMoves);

void BM_MoneyViewerPreviewsAlone(benchmark::State& state) {
    auto* viewer = dynamic_cast<camp::dynamic_youkon_viewer_t*>(camp::money_viewer_of(*bench_camp().system));
    if (!viewer) {
        state.SkipWithError("no youkon viewer");
        return;
    }
    std::shared_ptr<void> held;
    for (auto _ : state) {
        for (int i = 0; i < kMoves; ++i) {
            held.reset();
            held = viewer->preview_change(-(i % 7));
        }
        benchmark::DoNotOptimize(held.get());
    }
    held.reset();
    state.SetItemsProcessed(state.iterations() * kMoves);
}
BENCHMARK(BM_MoneyViewerPreviewsAlone);

}  // namespace
