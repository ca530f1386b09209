// Golden image on a headless OpenGL device: a three-line notice box with a
// "+" row and a query box, drawn as the battle draws them (the core's draw
// walk, then the toolkit registry), at half the design size. Skips, saying
// why, where no headless OpenGL exists.
#include "interface/boxes/msgbox.h"

#include "device/d3d_app.h"
#include "device/font.h"
#include "engine/graphic_services.h"
#include "engine/pre_shared.h"
#include "platform/testing.h"
#include "screen_fixture.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"
#include "ui/frame_appearance.h"
#include "ui/registry.h"
#include "ui/widget.h"

#include <gtest/gtest.h>

namespace {

using namespace dunvel;
using namespace dunvel::screen_testing;

// Draws a notice box and a query box into a 640 x 360 target and compares the result with one
// stored picture. SetUp makes the device and empties the toolkit registry, which is shared by the
// whole process. The test builds both boxes on the core, draws the core's nodes and then the
// registry inside one scene, and reads the target back. TearDown drops the boxes and the fonts
// while the device still exists, then destroys it.
class msgbox_pixels : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        // The null device has to be switched off before the device is made, or nothing would be
        // drawn to compare.
        platform::testing::use_null_d3d9(false);
        graphic_services::reset();
        ASSERT_TRUE(testing_support::make_pixel_device(640, 360, false));
        GdiPlusStartUp();
        menu2::CWidgets::GetInstance().reset_for_test();
        D3DApp::instance()->device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        D3DApp::instance()->device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    }
    void TearDown() override {
        // After a skip there is no device, and the releases below are left out.
        if (!D3DApp::instance()) return;
        suicider::clear(core->keep_alive());
        menu2::CWidgets::GetInstance().reset_for_test();
        ReleaseAllFonts();
        GdiPlusShutDown();
        ResetFontCachesForTests();
        menu2::ResetFrameImages();
        D3DApp::Destroy();
        graphic_services::reset();
    }

    std::shared_ptr<battle_core> core = pre_shared::make_self<battle_core>();
};

TEST_F(msgbox_pixels, NoticeWithAValueRowAndQuery) {
    IDirect3DDevice9* d = D3DApp::instance()->device;
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF304050, 1.0f, 0);
    d->BeginScene();
    // The flag is 0 only while the two boxes are built, and is 1 again by the time they are drawn.
    widget::frame_blur_flag = 0;
    const auto notice =
        Interface::notice_msgbox(core.get(), string_t("The door is locked.\r\n+Rusty key\nUse it?"), nullptr, -0.25f);
    const auto query = Interface::query_msgbox(core.get(), string_t("Open the door?"), string_t("Open"), nullptr, true);
    widget::frame_blur_flag = 1;
    // The position is in design units: (960, 360) becomes pixel (480, 180) under the half scale.
    query.lock()->menu->set_position({960.0f, 360.0f});
    {
        graphic::device_state_snapshot snapshot;
        draw::draw_context root;
        root.transform = std::make_shared<D3DXMATRIXA16>();
        D3DXMatrixScaling(root.transform.get(), 0.5f, 0.5f, 1.0f);
        core->draw_nodes().sort();
        core->draw_nodes().prepare_all(root);
        core->draw_nodes().draw_all(root);
        // DrawAll takes no context, so the root's half scale is handed only to the core's nodes
        // above. It runs last, over what they drew.
        menu2::CWidgets::GetInstance().DrawAll();
    }
    d->EndScene();
    testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(d), "msgbox_notice_query.png");
}

}  // namespace
