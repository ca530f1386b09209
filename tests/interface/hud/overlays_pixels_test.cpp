// Golden images on a headless OpenGL device of the radar and the overlays,
// from the demo's pictures: the radar's corner and large forms over a small
// floor with blips of several kinds and a first ping, and the scope's veil
// with the alert image at full opacity over it. Skips, saying why, where no
// headless OpenGL exists.
#include "demo_pixels.h"
#include "battle/system/system_floor.h"
#include "app/start/startup.h"
#include "battle/floor/radar_canvas.h"
#include "device/d3d_app.h"
#include "engine/field_view.h"
#include "engine/graphic_services.h"
#include "engine/has_3d.h"
#include "engine/render_state.h"
#include "interface/hud/cockpit.h"
#include "ui/image_table.h"
#include "interface/hud/radar.h"
#include "interface/hud/sound_release.h"
#include "klib/fld_writer.h"
#include "platform/testing.h"
#include "support/ascii_map.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace overlays_pixels_test {

using namespace dunvel;
using namespace dunvel::Interface;
using namespace dunvel::screen_testing;

// Opens a real pixel device with the demo's pictures for each test and takes it down in a fixed
// order. A test brings the cockpit to a settled state, draws it inside frame and compares the
// returned image with a golden one.
class overlays_pixels : public actor_fixture {
protected:
    void SetUp() override {
        if (const std::string why = testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        // A fatal failure inside a called function leaves just that function; the macro makes
        // SetUp stop as well.
        ASSERT_NO_FATAL_FAILURE(open_pixel_device(1280, 720, false));
        copy_demo_pictures(folder, {"battle/radar.png", "battle/hole.png", "battle/alert.png"});
        ASSERT_NO_FATAL_FAILURE(write_demo_table(folder, "btImage"));
        // The tables are reloaded once the pictures and btImage are in the folder, so that the
        // reload finds them.
        widget::reload_image_tables();
        load("1 \"S\" 9 \"\" \"\" 0 0 1 0 0 0 1 1 0\n");
        modulate_alpha_by_vertex();
    }
    void TearDown() override {
        // TearDown also runs after a skipped SetUp, when no device was opened and there is nothing
        // to take down.
        if (!D3DApp::instance()) return;
        suicider::clear(core->keep_alive());
        reset_deferred_sounds();
        // The screen points at the fixture's floor, so the pointer is cleared before the map goes.
        ui->implement->second = nullptr;
        floor.map.reset();
        // The flag records that a factory was replaced. The saved pointer cannot tell, because the
        // previous factory may itself have been null.
        if (factory_set) (void)ROGUE::set_radar_canvas_factory(saved_factory);
        // The screen is released while the device still exists; the device goes after it.
        ui.reset();
        widget::reload_image_tables();
        D3DApp::Destroy();
        graphic_services::reset();
    }
    template <class F> platform::testing::rgba_image frame(F&& draw) {
        IDirect3DDevice9* d = D3DApp::instance()->device;
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF506070, 1.0f, 0);
        d->BeginScene();
        {
            // The inner block ends the snapshot before EndScene, so whatever it puts back is put
            // back within the scene. The pixels are read after the scene has ended.
            graphic::device_state_snapshot snapshot;
            draw();
        }
        d->EndScene();
        return platform::testing::d3d9_read_render_target(d);
    }
    cockpit_t& cockpit() { return *ui->implement->cockpit; }

    battle::floor_map_holder_t floor;
    ROGUE::radar_canvas_factory_t saved_factory = nullptr;
    bool factory_set = false;
};

TEST_F(overlays_pixels, RadarCornerAndLargeFormsWithBlips) {
    // Set before BuildRadar runs below, with the flag raised so that TearDown puts the old factory
    // back.
    saved_factory = ROGUE::set_radar_canvas_factory(&ROGUE::make_radar_canvas);
    factory_set = true;
    floor.map = std::make_unique<stratum::implement_t>(
        nullptr, nullptr,
        testsupport::ascii_generator({"##########", "#000#111##", "#000.111##", "#000#111##", "##.#####.#",
                                      "#22222.33#", "#22222#33#", "##########"}));
    ROGUE::CRogueMap& map = floor.map->generator();
    ASSERT_TRUE(map.BuildRadar(8, true));
    floor.map->reveal_all();
    ui->implement->second = &floor;
    const struct {
        int32_t unit, kind, x, y;
    } actors[] = {{1, 12, 2, 2}, {2, 1, 6, 2}, {3, 8, 4, 5}, {4, 2, 8, 5}, {5, 4, 2, 6}, {6, 11, 6, 1}};
    for (const auto& a : actors) {
        auto actor = add(a.unit, 1, a.x, a.y);
        actor->marker.kind = a.kind;
        actor->marker.visible = 1;
    }
    set_radar_type(cockpit(), 2, false);
    // The reference is used again after the type changes to 3, so it relies on set_radar_type
    // keeping the same radar object.
    radar_t& r = *cockpit().radar;
    const auto image = frame([&] {
        r.draw(draw::draw_context::root());
        // Stepping between the two draws lets time pass for the ping, while both forms still land
        // in the same image.
        step(0.25);
        set_radar_type(cockpit(), 3, false);
        r.draw(draw::draw_context::root());
    });
    testing_support::expect_like_golden(image, "radar_forms.png");
}

TEST_F(overlays_pixels, ScopeVeilAndTheAlertAtFullOpacity) {
    // The scope holds its target weakly, so this pointer has to live until the frame is drawn.
    auto target = std::make_shared<int>(0);
    cockpit().scope(2, target, true);
    cockpit().show_alert();
    for (int i = 0; i < 3; ++i) step(0.25);
    // The image is meaningful once the alert's fade is complete, so the test stops here if the
    // three quarter-second steps did not finish it.
    ASSERT_EQ(cockpit().alert.lock()->opacity, 1.0);
    const auto image = frame([&] {
        draw::draw_context root;
        root.transform = std::make_shared<D3DXMATRIXA16>();
        D3DXMatrixIdentity(root.transform.get());
        // Sorting settles the drawing order, and all nodes are prepared before the first is drawn.
        core->draw_nodes().sort();
        core->draw_nodes().prepare_all(root);
        core->draw_nodes().draw_all(root);
    });
    testing_support::expect_like_golden(image, "scope_and_alert.png");
}

TEST_F(overlays_pixels, DarknessAtHalfOverALitSquare) {
    FieldViewSettings& scene = core->three_d()->implement_raw->view->current;
    FieldViewSettings& base = core->three_d()->implement_raw->view->loaded;
    base.ambientColor = scene.ambientColor = 0xFF404040u;
    scene.camera = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 10.0f};
    D3DLIGHT9 white{};
    white.Type = D3DLIGHT_DIRECTIONAL;
    white.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    white.Direction = {0.0f, 0.0f, 1.0f};
    // Every scene light but number 0 is off, so the difference between the halves comes from the
    // darkness' light alone.
    for (int32_t& enabled : scene.lightEnabled) enabled = 0;
    scene.lights[0] = white;
    scene.lightEnabled[0] = 1;
    cockpit().set_dark(1, 0.5f);
    // The steps bring the darkness to its target, and the exact check keeps a half-finished fade
    // out of the image.
    for (int i = 0; i < 50; ++i) step();
    ASSERT_EQ(cockpit().dark.lock()->level, 0.5);
    // The members must follow the vertex format set below, position and then normal, with no gaps:
    // six floats, which is also the stride passed to the draw calls.
    struct lit_vertex {
        float x, y, z, nx, ny, nz;
    };
    // The left half without the darkness' light, the right half with it.
    const auto square = [](float x0, float x1) {
        return std::array<lit_vertex, 4>{lit_vertex{x0, 0.5f, 0.5f, 0.0f, 0.0f, -1.0f},
                                         lit_vertex{x1, 0.5f, 0.5f, 0.0f, 0.0f, -1.0f},
                                         lit_vertex{x0, -0.5f, 0.5f, 0.0f, 0.0f, -1.0f},
                                         lit_vertex{x1, -0.5f, 0.5f, 0.0f, 0.0f, -1.0f}};
    };
    const auto image = frame([&] {
        IDirect3DDevice9* d = D3DApp::instance()->device;
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        // With all three transforms at identity the coordinates are screen fractions from -1 to 1.
        // On a width of 1280, -0.8 to 0.8 covers pixels 128 to 1152.
        graphic::world_transform_guard world(identity);
        graphic::view_transform_guard view(identity);
        graphic::projection_transform_guard projection(identity);
        graphic::fvf_guard fvf(D3DFVF_XYZ | D3DFVF_NORMAL);
        // Selecting the diffuse argument shows the lit vertex colour alone, so no bound texture
        // can alter the image.
        graphic::texture_stage_state_guard op(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        graphic::texture_stage_state_guard arg(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        D3DMATERIAL9 material{};
        material.Diffuse = material.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
        d->SetMaterial(&material);
        ApplyFieldLights(scene);
        ApplyAmbient(scene);
        const int32_t slot = cockpit().dark.lock()->light_slot;
        // The slot is switched after ApplyFieldLights, so this has the last word on it: off for
        // the left half, on again for the right.
        d->LightEnable(static_cast<DWORD>(slot), FALSE);
        const auto left = square(-0.8f, 0.0f);
        d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, left.data(), sizeof(lit_vertex));
        d->LightEnable(static_cast<DWORD>(slot), TRUE);
        const auto right = square(0.0f, 0.8f);
        d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, right.data(), sizeof(lit_vertex));
    });
    testing_support::expect_like_golden(image, "darkness_half.png");
}

}  // namespace overlays_pixels_test
