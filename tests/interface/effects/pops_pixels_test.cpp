// Golden images on a headless OpenGL device, from the demo's pictures: an
// item's picture popping over a cell at 0.6 s (grown, faded in), the
// exclamation squashed at 0.25 s, the direction arrow across three cells of
// the floor, and a valet's display puppet at half opacity. Skips, saying
// why, where no headless OpenGL exists.
#include "demo_pixels.h"

#include "device/d3d_app.h"
#include "device/texture_file_cache.h"
#include "engine/graphic_services.h"
#include "engine/render_state.h"
#include "engine/view_snapshot.h"
#include "interface/effects/arrow.h"
#include "interface/hud/cockpit.h"
#include "interface/actors/display_puppet.h"
#include "interface/effects/pop_any.h"
#include "klib/fld_writer.h"
#include "platform/testing.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"
#include "ui/image_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace pops_pixels_test {

using namespace dunvel;
using namespace dunvel::Interface;
using namespace dunvel::screen_testing;

// Written by the build, so the demo content has to be built before these tests run.
const std::filesystem::path built_units =
    std::filesystem::path(DV_BINARY_DIR) / "demo" / "stage" / "sprite" / "UNIT";

// Fixture that opens a real pixel device and feeds it the demo's pictures, one unit figure and a
// fixed camera. SetUp may stop early, by a skip or a failed step, and TearDown still runs then, so
// TearDown has to cope with each stage SetUp can have reached.
class pops_pixels : public actor_fixture {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so neither the device nor the saved view exists
        // afterwards.
        if (const std::string why = testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        ASSERT_NO_FATAL_FAILURE(open_pixel_device(1280, 720, true));
        copy_demo_pictures(folder, {"battle/pop.png"});
        const auto unit = folder.folder().path() / "sprite" / "unit";
        std::filesystem::create_directories(unit);
        // The unit figures are drawn when the demo content is built.
        std::filesystem::copy_file(built_units / "CH050.spr", unit / "ch050.spr");
        std::filesystem::copy_file(built_units / "CH050.png", unit / "CH050.png");
        ASSERT_NO_FATAL_FAILURE(write_demo_table(folder, "btImage"));
        // Has to follow the copying above, because the tables are read from those files.
        widget::reload_image_tables();
        // The row for number 50, which the puppet test loads by that number.
        load("50 \"S\" 50 \"\" \"\" 0 0 1 0 0 0 1 1 0\n");
        modulate_alpha_by_vertex();
        saved = graphic::shared_view_snapshot();
        graphic::view_snapshot_t& v = graphic::shared_view_snapshot();
        v.captured.viewport = {0, 0, 1280, 720, 0.0f, 1.0f};
        const D3DXVECTOR3 eye(0.0f, 30.0f, -30.0f), at(0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&projection, 0.785398f, 16.0f / 9.0f, 1.0f, 1000.0f);
        v.captured.view = view;
        v.captured.projection = projection;
        // Set once `saved` holds the real snapshot; without it TearDown could write an empty one
        // over the shared state.
        restore_view = true;
    }
    void TearDown() override {
        // Comes before the early return, as the shared view does not depend on the device.
        if (restore_view) graphic::shared_view_snapshot() = saved;
        if (!D3DApp::instance()) return;
        // The pops, the interface and the tables let go of what they hold before the device is
        // destroyed.
        suicider::clear(core->keep_alive());
        ui.reset();
        widget::reload_image_tables();
        D3DApp::Destroy();
        TextureFileCache::Clear();
        graphic_services::reset();
    }
    // Renders one frame with the given drawing function and returns its pixels. Colour, depth and
    // stencil are cleared first, so no earlier frame shows through.
    template <class F> platform::testing::rgba_image frame(F&& draw) {
        IDirect3DDevice9* d = D3DApp::instance()->device;
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF506070, 1.0f, 0);
        d->BeginScene();
        {
            // The inner block ends the snapshot's life before EndScene, so its destructor runs
            // inside the scene.
            graphic::device_state_snapshot snapshot;
            draw();
        }
        d->EndScene();
        return platform::testing::d3d9_read_render_target(d);
    }
    // Draws the interface's nodes the way a frame does: sorted first, since overlapping nodes
    // depend on their order, then prepared and drawn with the same root.
    void draw_hud() {
        draw::draw_context root;
        root.transform = std::make_shared<D3DXMATRIXA16>();
        // A new D3DX matrix has no defined contents, so the identity must be written before the
        // nodes use it.
        D3DXMatrixIdentity(root.transform.get());
        core->draw_nodes().sort();
        core->draw_nodes().prepare_all(root);
        core->draw_nodes().draw_all(root);
    }
    cockpit_t& cockpit() { return *ui->implement->cockpit; }

    graphic::view_snapshot_t saved;
    bool restore_view = false;
    // Kept as members because the arrow test also sets them on the device itself.
    D3DXMATRIX view, projection;
};

TEST_F(pops_pixels, ItemPictureAtPointSix) {
    auto pop = POP_ANY::make_pop_any(core.get(), {5, 4}, 0);
    step(0.3);
    step(0.3);
    testing_support::expect_like_golden(frame([&] { draw_hud(); }), "pop_item.png");
}

TEST_F(pops_pixels, ExclamationSquashedAtAQuarterSecond) {
    cockpit().pop_exclamation({5, 4});
    // At this moment the height is at 0.95 of full, the low point of the dip.
    step(0.25);
    testing_support::expect_like_golden(frame([&] { draw_hud(); }), "pop_exclamation.png");
}

TEST_F(pops_pixels, ArrowAcrossThreeCells) {
    const D3DXVECTOR3 start = stratum::int_point_to_world({3, 4}), end = stratum::int_point_to_world({6, 4});
    // The render list holds the arrow weakly, so this reference must last until the frame is
    // drawn.
    auto arrow = make_arrow(*core, start, end, 5.0f);
    render::pass_info_t pass{};
    pass.view = &graphic::shared_view_snapshot();
    // The arrow draws in pass 7 and ignores the passes from 0 to 6.
    pass.pass = 7;
    const auto image = frame([&] {
        // Set inside the frame, so that the device uses the same camera as the snapshot the pass
        // points to.
        D3DApp::instance()->device->SetTransform(D3DTS_VIEW, &view);
        D3DApp::instance()->device->SetTransform(D3DTS_PROJECTION, &projection);
        core->renders->render_all(pass);
    });
    testing_support::expect_like_golden(image, "direction_arrow.png");
}

TEST_F(pops_pixels, ValetPuppetAtHalfOpacity) {
    auto puppet = interface_t::load_puppet(core.get(), static_cast<gameid::RACE_ID>(50), {640.0f, 420.0f}, 4.0f,
                                           0x7FFF8011, 0.5);
    ASSERT_TRUE(puppet);
    // The cast assumes the puppet's concrete type. A puppet without its sprite would leave the
    // picture empty, and this check says so before the image comparison does.
    ASSERT_TRUE(static_cast<display_puppet::sprite_t&>(*puppet).sprite);
    testing_support::expect_like_golden(frame([&] { draw_hud(); }), "display_puppet.png");
}

}  // namespace pops_pixels_test
