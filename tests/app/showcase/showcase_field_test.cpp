/*
 * Renders the showcase's field on a real Direct3D device and judges it by the pixels read back.
 * Both tests reset the services, make a 1280 x 720 device, register the paths and mount the demo
 * archive before they load the field. The field lives in an inner block, so it is destroyed before
 * the archives, paths and device it was loaded with are taken down. One test checks where the
 * field draws and what it leaves unchanged, the other compares a frame with the figure's shadow to
 * one without.
 */
#include "app/showcase/showcase_field.h"

#include "device/d3d_app.h"
#include "engine/archive.h"
#include "engine/graphic_services.h"
#include "engine/path.h"
#include "field/field_map.h"
#include "field/model.h"
#include "platform/testing.h"
#include "puppet/implement.h"
#include "puppet/shadow.h"
#include "support/present_parameters.h"
#include "support/pixel_device.h"
#include "support/demo_archive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {


// The field draws into its window at the upper right of the 1280 x 720
// screen, leaves the rest of the screen, the camera and the states alone.
TEST(ShowcaseField, DrawsInItsWindowAndLeavesTheRestAlone) {
    // Without a device that can give pixels back the test is skipped with the reason, not failed.
    if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
    dunvel::graphic_services::reset();
    ASSERT_TRUE(dunvel::testing_support::make_pixel_device(1280, 720, true));
    RegisterPathTables(u"Maker\\trelvash");  // the field's effects load by kind
    dunvel::graphic_services::settings().shader_enable = 1;
    ASSERT_TRUE(dunvel::testing_support::mount_demo_archive());

    IDirect3DDevice9* d = D3DApp::instance()->device;
    // A copy, not a reference, so that it can be compared with the view after drawing.
    const D3DXMATRIXA16 view_before = dunvel::graphic_services::d3d().view;
    {
        dunvel::startup::showcase_field_t field;
        field.load();
        ASSERT_NE(field.map(), nullptr);
        // The figure's shadow darkens the ground to black in places; it has a
        // test of its own.
        ASSERT_NE(field.figure(), nullptr);
        // A black pixel would count as unlit and break the exact count of the window's pixels
        // below.
        field.figure()->set_shadow(nullptr, 0.0f, 100.0f);
        field.advance(1.0);
        // Cleared to black, so any pixel with colour in it was drawn by the field.
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        d->BeginScene();
        field.draw();
        d->EndScene();
        const platform::testing::rgba_image image = platform::testing::d3d9_read_render_target(d);
        int inside = 0, outside = 0, drawn = 0;
        for (UINT y = 0; y < image.height; ++y) {
            for (UINT x = 0; x < image.width; ++x) {
                // Four bytes to a pixel: the window's first pixel, x 880 and y 20, starts at (20 x
                // 1280 + 880) x 4 = 105920.
                const uint8_t* p = &image.pixels[(size_t(y) * image.width + x) * 4];
                const bool lit = (p[0] | p[1] | p[2]) != 0;
                const bool in_window = x >= 880 && x < 1240 && y >= 20 && y < 240;
                (in_window ? inside : outside) += lit;
                // Counts window pixels that differ from the background colour 16, 24, 48. The
                // background is lit as well, so the inside count alone would pass with no tiles
                // drawn.
                drawn += in_window && !(p[0] == 16 && p[1] == 24 && p[2] == 48);
            }
        }
        EXPECT_EQ(inside, 360 * 220);  // the background colour fills it
        EXPECT_EQ(outside, 0);
        EXPECT_GT(drawn, 360 * 220 / 4);  // the tiles cover much of it
        // Starts as TRUE, the opposite of the expected value, so a call that wrote nothing would
        // fail the check.
        DWORD alpha_test = TRUE;
        d->GetRenderState(D3DRS_ALPHATESTENABLE, &alpha_test);
        EXPECT_EQ(alpha_test, static_cast<DWORD>(FALSE));
        D3DVIEWPORT9 viewport{};
        d->GetViewport(&viewport);
        EXPECT_EQ(viewport.Width, 1280u);
        EXPECT_EQ(std::memcmp(&dunvel::graphic_services::d3d().view, &view_before, sizeof view_before), 0);
    }
    // Checked after the block has ended, because the field's destructor is what must empty both
    // lists.
    EXPECT_TRUE(dunvel::field::FieldMapList().empty());
    EXPECT_TRUE(dunvel::field::ModelList().empty());
    ResetArchives();
    ResetPathTables();
    D3DApp::Destroy();
    dunvel::graphic_services::reset();
}

// The demo figure's ground shadow darkens the field at the window's centre,
// where the figure stands; without it the same frame is lighter there.
TEST(ShowcaseField, TheDemoFigureCastsItsGroundShadow) {
    if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
    dunvel::graphic_services::reset();
    ASSERT_TRUE(dunvel::testing_support::make_pixel_device(1280, 720, true));
    RegisterPathTables(u"Maker\\trelvash");
    dunvel::graphic_services::settings().shader_enable = 1;
    ASSERT_TRUE(dunvel::testing_support::mount_demo_archive());
    IDirect3DDevice9* d = D3DApp::instance()->device;
    {
        dunvel::startup::showcase_field_t field;
        field.load();
        ASSERT_NE(field.map(), nullptr);
        ASSERT_NE(field.figure(), nullptr);
        ASSERT_NE(field.figure()->shadow, nullptr);
        // The field is not advanced between the two calls, so the shadow is the one thing that
        // differs between the frames.
        auto frame = [&] {
            d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
            d->BeginScene();
            field.draw();
            d->EndScene();
            return platform::testing::d3d9_read_render_target(d);
        };
        const platform::testing::rgba_image shadowed = frame();
        field.figure()->set_shadow(nullptr, 0.0f, 100.0f);
        const platform::testing::rgba_image plain = frame();
        int darker = 0, lighter = 0;
        // 80 x 60 = 4800 pixels around the window's centre, which is at x 880 + 180 = 1060 and y
        // 20 + 110 = 130.
        for (UINT y = 100; y < 160; ++y) {
            for (UINT x = 1020; x < 1100; ++x) {
                const uint8_t* a = &shadowed.pixels[(size_t(y) * shadowed.width + x) * 4];
                const uint8_t* b = &plain.pixels[(size_t(y) * plain.width + x) * 4];
                const int sum_a = a[0] + a[1] + a[2], sum_b = b[0] + b[1] + b[2];
                darker += sum_a < sum_b;
                lighter += sum_a > sum_b;
            }
        }
        EXPECT_GT(darker, 200);
        // A shadow may only take light away, so a single brighter pixel means that something else
        // changed between the frames.
        EXPECT_EQ(lighter, 0);
    }
    ResetArchives();
    ResetPathTables();
    D3DApp::Destroy();
    dunvel::graphic_services::reset();
}

}  // namespace
