// One frame's prepare walk over 60 actor footers (a number and a gauge each,
// texts kept shown, the actors moving so every footer is placed again),
// against the same walk over 60 empty draw nodes with children, in the same
// process, on the null device.
#include "battle/system/system_services.h"
#include "engine/core.h"
#include "engine/draw_tree.h"
#include "engine/pre_shared.h"
#include "engine/view_snapshot.h"
#include "interface/actors/actor_table.h"
#include "interface/hud/footer.h"
#include "interface/implement.h"
#include "klib/fld_writer.h"
#include "support/data_folder.h"
#include "support/recording_figure.h"

#include "bench_device.h"

#include "bench_core.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace dunvel;

using dunvel::bench::battle_core;

// Times two draw-tree prepare walks, one over a battle core populated with actors and their
// footers, the other over a bare container of nodes that have no children of their own. The
// fixture builds the table, the camera, the interface and the actors before timing starts. The
// timed loop then only moves the actors and walks the core's nodes, so the cost of the position
// writes is part of the footer figure.
class empty_node_t final : public draw::has_children_t {
public:
    empty_node_t() : draw::has_children_t(0, 0.0f) {}
};

// The interface receives raw pointers to core and requests. Both are declared before ui, so they
// are constructed earlier and destroyed later than it.
struct bench_footers {
    testsupport::data_folder folder;
    testing::recording_figures figures;
    std::shared_ptr<battle_core> core = pre_shared::make_self<battle_core>();
    battle::script_requests_t requests;
    std::unique_ptr<Interface::interface_t> ui;
    std::vector<std::shared_ptr<Interface::actor_t>> actors;
    Interface::text_visible_fn setting = Interface::set_text_visible_setting([] { return true; });

    bench_footers() {
        static const bool device = [] {
            bench::open_null_app_device();
            GdiPlusStartUp();
            return true;
        }();
        (void)device;
        // The first line declares the columns and the second is the only row. Its 14 values fill
        // the 14 named columns, since the pad entries take none. The leading 1 is the same number
        // as figure_key below.
        const std::string text =
            "race:i32 kind:text[1] :pad[3] number:i32 name:text[24] passive:text[12] a:f32 b:f32 scale:f32 :pad[4] "
            "height:f32 depth:f32 base:f32 width:f32 tall:f32 :pad[8] flags:u8 :pad[3]\n"
            "1 \"S\" 9 \"\" \"\" 0 0 1 0 0 0 1 1 0\n";
        std::vector<uint8_t> bytes;
        std::string error;
        if (kdl::fld_text_to_file(text, bytes, error)) folder.write("btActor", bytes);
        Interface::reload_actor_table();
        auto& view = graphic::shared_view_snapshot();
        view.captured.viewport = {0, 0, 1280, 720, 0.0f, 1.0f};
        D3DXMATRIX scale, identity;
        // With an identity projection this scale alone sets the screen position. An x of -30
        // becomes -1.5, and the 0.5 step used in the loop becomes 0.025, which is 16 pixels across
        // a 1280-wide viewport.
        D3DXMatrixScaling(&scale, 0.05f, 0.05f, 1.0f);
        D3DXMatrixIdentity(&identity);
        view.captured.view = scale;
        view.captured.projection = identity;
        ui = std::make_unique<Interface::interface_t>(core.get(), core.get(), &requests, nullptr);
        for (int32_t i = 0; i < 60; ++i) {
            auto init = std::make_shared<battle::unit_actor_init_t>();
            init->unit_id = 100 + i;
            init->figure_key = 1;
            // Ten actors to a row on separate cells, so actor 59 stands at x 9, y 5.
            init->x = i % 10;
            init->y = i / 10;
            if (auto actor = ui->implement->add_actor(init)) {
                actor->marker.kind = 6 + i % 8;
                actor->set_footer_hp(i % 2, 10.0 + i, 80.0);
                actors.push_back(actor);
            }
        }
        advance_info info;
        core->inputters().dispatch(info);
    }
    // The body runs before the members are destroyed, so the actors and then the interface go
    // while the core still exists. The previous visibility callback is then put back, so the
    // fixture's own does not stay installed for later benchmarks.
    ~bench_footers() {
        actors.clear();
        ui.reset();
        (void)Interface::set_text_visible_setting(setting);
        Interface::reload_actor_table();
    }
};

void BM_footer_prepare(benchmark::State& state) {
    bench_footers bench;
    const draw::draw_context root = draw::draw_context::root();
    // The first walk makes the widgets and their fonts.
    bench.core->draw_nodes().prepare_all(root);
    float shift = 0.0f;
    for (auto _ : state) {
        // The shift goes 0.5, 0, 0.5 and so on, so from one timed walk to the next each actor has
        // a different x.
        shift = shift == 0.0f ? 0.5f : 0.0f;
        for (size_t i = 0; i < bench.actors.size(); ++i)
            bench.actors[i]->puppet->position = D3DXVECTOR3(static_cast<float>(i) - 30.0f + shift, 0.0f, 0.5f);
        bench.core->draw_nodes().prepare_all(root);
    }
    // Reports the actors really created, which is below 60 if add_actor returned null for some.
    state.counters["footers"] = static_cast<double>(bench.actors.size());
}

void BM_empty_nodes_prepare(benchmark::State& state) {
    static const bool device = [] {
        bench::open_null_app_device();
        return true;
    }();
    (void)device;
    draw::container_t nodes;
    // Holds a shared reference to each node for the whole run, and its size is the reported count.
    std::vector<std::shared_ptr<empty_node_t>> held;
    for (int i = 0; i < 60; ++i) held.push_back(nodes.push(std::make_shared<empty_node_t>()));
    const draw::draw_context root = draw::draw_context::root();
    for (auto _ : state) nodes.prepare_all(root);
    state.counters["nodes"] = static_cast<double>(held.size());
}

BENCHMARK(BM_footer_prepare);
BENCHMARK(BM_empty_nodes_prepare);

}  // namespace
