// Golden images on a headless OpenGL device of the battle's guide panel over
// the demo's HUD, with the demo's texts and the default keys, at the design
// size and at 1920 x 1080. Skips, saying why, where no headless OpenGL
// exists.
#include "hud_fixture.h"

#include "demo_pixels.h"

#include "app/start/startup.h"
#include "battle/main/bt_guide.h"
#include "battle/main/keycfg.h"
#include "data/bt_text.h"
#include "device/d3d_app.h"
#include "device/font.h"
#include "engine/graphic_services.h"
#include "engine/hook_slot.h"
#include "interface/boxes/click_wait.h"
#include "klib/fld_writer.h"
#include "platform/testing.h"
#include "support/battle_test_util.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"
#include "ui/frame_appearance.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace guide_pixels_test {

using namespace dunvel;
using namespace dunvel::Interface;
using namespace dunvel::screen_testing;

// Draws the guide panel over the HUD once for each size and compares the render target with a
// stored picture. SetUp makes the device first, copies the pictures and tables into the data
// folder, then resets the texts and image tables so that they are read from those files. The test
// steps the scene, opens the panel and draws the core's nodes in one scene, scaled from the design
// width of 1280. TearDown lets go of whatever was made on the device before the device itself is
// destroyed.
const std::filesystem::path& demo = demo_content;

// Fixed names looked up by virtual-key code, so the drawn key names do not depend on the machine's
// keyboard. A code missing from the map gives an empty string.
struct key_names final : btText::input_names_i {
    std::string key_display_name(uint32_t key) override {
        const auto it = names.find(key);
        return it == names.end() ? std::string() : it->second;
    }
    bool generic_pad_in_use() override { return false; }
    std::map<uint32_t, std::string> names{{0x0D, "Enter"}, {0xA2, "Ctrl"}, {0xA0, "Shift"}, {0x20, "Space"},
                                          {0x09, "Tab"},   {0x1B, "Esc"},  {0x24, "Home"},  {0x23, "End"},
                                          {0x21, "PgUp"},  {0x22, "PgDn"}, {0x2D, "Ins"},   {0x2E, "Del"}};
};

// Only the width sets the scale, so both sizes must keep the 16:9 shape of the 1280 x 720 design.
struct size_case_t {
    UINT width, height;
    const char* golden;
};

class guide_pixels : public hud_fixture, public ::testing::WithParamInterface<size_case_t> {
protected:
    void SetUp() override {
        // A skip leaves SetUp here, but TearDown still runs, which is why it has to cope with a
        // missing device.
        if (const std::string why = testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        // The helper's own ASSERT only returns from the helper; this wrapper stops SetUp as well.
        ASSERT_NO_FATAL_FAILURE(open_pixel_device(GetParam().width, GetParam().height, false));
        GdiPlusStartUp();
        copy_demo_pictures(data, {"digits.png", "battle/hud.png"});
        for (const char* name : {"btImage", "btChCode"}) ASSERT_NO_FATAL_FAILURE(write_demo_table(data, name));
        data.write("btText", battletest::document(read_text(demo / "range" / "btText.json")));
        btText::reset();
        widget::reload_image_tables();
        data::KEYCFG::instance().reset_defaults();
        // A width of 1920 gives 1.5 and a width of 1280 gives 1.0.
        startup::AppState().content_scale = static_cast<double>(GetParam().width) / 1280.0;
        modulate_alpha_by_vertex();
    }
    void TearDown() override {
        // Undone before the early return below, so shared state is put back even when no device
        // was made.
        startup::AppState().content_scale = 0.0;
        btText::reset();
        if (!D3DApp::instance()) return;
        suicider::clear(core->keep_alive());
        ui.reset();
        menu2::ResetFrameImages();
        ReleaseAllFonts();
        GdiPlusShutDown();
        ResetFontCachesForTests();
        D3DApp::Destroy();
        graphic_services::reset();
    }

    key_names names;
    // The hook is given the address of names, so it is declared after it: members are destroyed in
    // reverse order and the hook goes first.
    const scoped_hook names_hook{&btText::set_input_names, &names};
};

TEST_P(guide_pixels, TheGuidePanelOverTheHud) {
    const double scale = static_cast<double>(GetParam().width) / 1280.0;
    cockpit().set_up_drawers({80.0, 120.0, 12, 0}, 3, 6, 87, 100, 2);
    for (int i = 0; i < 120; ++i) step();
    // The locked pointer holds the panel until the drawing is over.
    const auto panel = cockpit().make_manual(nullptr).lock();
    ASSERT_TRUE(panel);
    step();

    IDirect3DDevice9* d = D3DApp::instance()->device;
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF304050, 1.0f, 0);
    d->BeginScene();
    {
        graphic::device_state_snapshot snapshot;
        draw::draw_context root;
        root.transform = std::make_shared<D3DXMATRIXA16>();
        // At 1920 x 1080 the design point (640, 360) lands on pixel (960, 540).
        D3DXMatrixScaling(root.transform.get(), static_cast<float>(scale), static_cast<float>(scale), 1.0f);
        core->draw_nodes().sort();
        core->draw_nodes().prepare_all(root);
        core->draw_nodes().draw_all(root);
    }
    d->EndScene();
    testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(d), GetParam().golden);
}

INSTANTIATE_TEST_SUITE_P(sizes, guide_pixels,
                         ::testing::Values(size_case_t{1280, 720, "guide_panel_1280.png"},
                                           size_case_t{1920, 1080, "guide_panel_1920.png"}));

}  // namespace guide_pixels_test
