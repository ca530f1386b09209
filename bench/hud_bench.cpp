// One frame of the battle HUD: a core sub-step and the draw walk of the full
// heads-up display (player panel, three valet panels under the DP cards, MP
// pips with a flash, TP and floor numbers, a caption and five log lines),
// against the same frame of a screen whose HUD is empty, in the same
// process, on the null device.
#include "engine/core.h"
#include "engine/draw_tree.h"
#include "engine/pre_shared.h"
#include "interface/hud/hud_panels.h"
#include "interface/implement.h"

#include "bench_device.h"
#include "bench_hud.h"

#include "bench_core.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace dunvel;

using dunvel::bench::battle_core;

struct bench_hud {
    std::shared_ptr<battle_core> core = pre_shared::make_self<battle_core>();
    battle::script_requests_t requests;
    std::unique_ptr<Interface::interface_t> ui;
    advance_info info;
    draw::draw_context root;
    std::shared_ptr<int> token = std::make_shared<int>(0);

    explicit bench_hud(bool full) {
        static const bool device = [] {
            bench::open_null_app_device();
            GdiPlusStartUp();
            return true;
        }();
        (void)device;
        ui = std::make_unique<Interface::interface_t>(core.get(), core.get(), &requests, nullptr);
        info.dt = info.game_dt = 1.0 / 60.0;
        info.active = info.on_top = info.enabled = info.running = 1;
        root.transform = graphic::default_matrix();
        if (!full) return;
        benchhud::use_dp_maximum(90);
        Interface::cockpit_t& cockpit = *ui->implement->cockpit;
        cockpit.set_up_drawers({80.0, 120.0, 12, 0}, 3, 6, 87, 100, 2);
        cockpit.set_dp(75);
        for (uint32_t i = 0; i < 3; ++i)
            ui->main_driver()->push(ui->add_valet_cockpit(11 + i, 50 + int32_t(i), 8, 45.0, 60.0, i, false));
        for (int i = 0; i < 300; ++i) core->advancers().advance_all(info);
        cockpit.show_caption(string_t("The Lantern Hall"), string_t("B2"), token, true);
        for (int i = 0; i < 5; ++i) {
            // Pinned lines stay fresh however long the run.
            cockpit.append_log(uint64_t(i), string_t(("The slime takes " + std::to_string(i) + " damage.").c_str()),
                               token);
        }
    }

    void frame(bool flash) {
        if (flash) ui->implement->cockpit->mp_flash(2);
        core->advancers().advance_all(info);
        draw::draw_core_2d(core->draw_nodes());
    }
};

void BM_hud_frame_full(benchmark::State& state) {
    bench_hud hud(true);
    int n = 0;
    for (auto _ : state) hud.frame(++n % 45 == 0);
    benchhud::use_dp_maximum(std::nullopt);
}

void BM_hud_frame_empty(benchmark::State& state) {
    bench_hud hud(false);
    for (auto _ : state) hud.frame(false);
}

BENCHMARK(BM_hud_frame_full);
BENCHMARK(BM_hud_frame_empty);

}  // namespace
