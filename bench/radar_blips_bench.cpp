// One frame of the battle screen's radar in its corner form: the sub-step
// and the draw with 60 shown actors of every marker kind and their pings,
// against drawing the floor's map texture alone, in the same process, on
// the null device.
#include "battle/system/system_floor.h"
#include "battle/floor/radar_canvas.h"
#include "battle/system/system_services.h"
#include "engine/core.h"
#include "engine/draw_tree.h"
#include "engine/pre_shared.h"
#include "interface/hud/cockpit.h"
#include "interface/implement.h"
#include "interface/actors/actor_table.h"
#include "interface/hud/radar.h"
#include "klib/fld_writer.h"
#include "support/data_folder.h"
#include "support/ascii_map.h"

#include "bench_device.h"

#include "bench_core.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace dunvel;

using dunvel::bench::battle_core;

// One figure record of kind 'S' (the columns of the 96-byte actor record).
void write_actor_table(testsupport::data_folder& folder) {
    // The row has 14 values for the 14 columns not marked as padding. Its first value, 1, is the
    // figure_key that the constructor gives each actor, so the two must change together.
    const std::string text =
        "race:i32 kind:text[1] :pad[3] number:i32 name:text[24] passive:text[12] a:f32 b:f32 scale:f32 :pad[4] "
        "height:f32 depth:f32 base:f32 width:f32 tall:f32 :pad[8] flags:u8 :pad[3]\n"
        "1 \"S\" 9 \"\" \"\" 0 0 1 0 0 0 1 1 0\n";
    std::vector<uint8_t> bytes;
    std::string error;
    // A conversion error leaves the folder without the table, and the reload still runs.
    if (kdl::fld_text_to_file(text, bytes, error)) folder.write("btActor", bytes);
    Interface::reload_actor_table();
}

// The ui is built from raw pointers to core, requests and floor. Members are destroyed in reverse
// order, so declaring ui after those three makes it go first.
struct bench_radar {
    testsupport::data_folder folder;
    std::shared_ptr<battle_core> core = pre_shared::make_self<battle_core>();
    battle::script_requests_t requests;
    battle::floor_map_holder_t floor;
    std::unique_ptr<Interface::interface_t> ui;
    advance_info info;

    bench_radar() {
        // A function-local static runs its initialiser once in the process, so later bench_radar
        // objects reuse the device and the canvas factory.
        static const bool device = [] {
            bench::open_null_app_device();
            (void)ROGUE::set_radar_canvas_factory(&ROGUE::make_radar_canvas);
            return true;
        }();
        (void)device;
        write_actor_table(folder);
        std::vector<std::string> rows(30, std::string(40, '0'));
        floor.map = std::make_unique<stratum::implement_t>(nullptr, nullptr, testsupport::ascii_generator(rows));
        (void)floor.map->generator().BuildRadar(8, true);
        floor.map->reveal_all();
        ui = std::make_unique<Interface::interface_t>(core.get(), core.get(), &requests, &floor);
        info.dt = info.game_dt = 1.0 / 60.0;
        info.active = info.on_top = info.enabled = info.running = 1;
        Interface::implement_t& screen = *ui->implement;
        for (int32_t i = 0; i < 60; ++i) {
            auto init = std::make_shared<battle::unit_actor_init_t>();
            init->unit_id = 100 + i;
            init->figure_key = 1;
            init->x = i % 40;
            // Every actor stays on the 40 x 30 floor and has a cell of its own: x repeats after 40
            // actors, but y has then moved by 280 % 30 = 10. Actor 45, for example, stands at (5,
            // 15).
            init->y = (i * 7) % 30;
            init->dir = 4;
            if (auto actor = screen.add_actor(init)) {
                // Kinds run from 1 to 13 and wrap, so actor 13 is kind 1 again. Over 60 actors,
                // kinds 1 to 8 come five times and kinds 9 to 13 four times.
                actor->marker.kind = 1 + i % 13;
                actor->marker.visible = 1;
            }
        }
        Interface::set_radar_type(*screen.cockpit, 2, false);
    }
};

void BM_radar_frame(benchmark::State& state) {
    bench_radar bench;
    Interface::radar_t& radar = *bench.ui->implement->cockpit->radar;
    const draw::draw_context root = draw::draw_context::root();
    for (auto _ : state) {
        // Each pass advances by the same 1/60 s, whatever the real time between passes, so the
        // animation does not depend on the machine's speed.
        bench.core->advancers().advance_all(bench.info);
        radar.draw(root);
    }
    // Read from the radar itself after the loop, this shows how many of the 60 actors it really
    // held.
    state.counters["actors"] = static_cast<double>(radar.actors.size());
}

// The same scene is built here, actors included, so both figures come from the same floor; only
// the map's draw is inside the loop.
void BM_radar_map_alone(benchmark::State& state) {
    bench_radar bench;
    ROGUE::CRogueMap& map = bench.floor.map->generator();
    for (auto _ : state) map.DrawRadar(5.0f, 0);
}

BENCHMARK(BM_radar_frame);
BENCHMARK(BM_radar_map_alone);

}  // namespace
