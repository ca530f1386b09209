/*
 * Draws the showcase's two puppets through a Direct3D 9 device and judges them from the pixels
 * read back. One test loads them from the demo archive, draws a frame at time 0 and another after
 * advancing by 1.0, and compares the two region by region. The device, the archives and the
 * graphic services are process-wide, so they are set up before the puppets load and torn down once
 * the puppets are gone.
 */
#include "app/showcase/showcase_puppet.h"

#include "device/d3d_app.h"
#include "device/d3d_object.h"
#include "engine/archive.h"
#include "engine/graphic_services.h"
#include "field/model.h"
#include "platform/testing.h"
#include "support/present_parameters.h"
#include "support/pixel_device.h"
#include "support/demo_archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {


// The puppets draw into their window of the 1280 x 720 screen and leave the
// rest alone; the left one turns and sways as time passes, the frozen right
// one keeps its pose.
TEST(ShowcasePuppet, TurnsInItsWindowAndLeavesTheRestAlone) {
    if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
    dunvel::graphic_services::reset();
    ASSERT_TRUE(dunvel::testing_support::make_pixel_device(1280, 720, true));
    ASSERT_TRUE(dunvel::testing_support::mount_demo_archive());

    IDirect3DDevice9* d = D3DApp::instance()->device;
    const D3DApplication& app = dunvel::graphic_services::d3d();
    // A copy, while `app` is a reference, so comparing the two after a draw shows whether draw()
    // left the view matrix changed.
    const D3DXMATRIXA16 view_before = app.view;
    const auto frame = [&](const dunvel::startup::showcase_puppet_t& puppet) {
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        d->BeginScene();
        puppet.draw();
        d->EndScene();
        return platform::testing::d3d9_read_render_target(d);
    };
    // Counts pixels with a non-zero colour byte; the fourth byte is left out because the clear to
    // opaque black sets it too. The bounds are half-open, so 880 to 1060 and 1060 to 1240 share no
    // column.
    const auto lit_pixels = [](const platform::testing::rgba_image& image, int x0, int y0, int x1, int y1) {
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint8_t* p = &image.pixels[(size_t(y) * image.width + x) * 4];
                if (p[0] | p[1] | p[2]) ++count;
            }
        return count;
    };
    {
        // The inner scope destroys the puppet before the archives and the device are released
        // below.
        dunvel::startup::showcase_puppet_t puppet;
        puppet.load();
        ASSERT_NE(puppet.turning(), nullptr);
        ASSERT_NE(puppet.frozen(), nullptr);
        // One file, two meshes: an animated mesh is never shared.
        EXPECT_NE(puppet.turning()->mesh, puppet.frozen()->mesh);
        EXPECT_FALSE(puppet.frozen()->flags & dunvel::field::CModel::kAnimating);
        puppet.advance(0.0);
        const auto first = frame(puppet);
        EXPECT_GT(lit_pixels(first, 880, 250, 1060, 690), 1000);
        EXPECT_GT(lit_pixels(first, 1060, 250, 1240, 690), 1000);
        EXPECT_EQ(lit_pixels(first, 0, 0, 880, 720), 0);
        EXPECT_EQ(app.view, view_before);
        puppet.advance(1.0);
        EXPECT_FLOAT_EQ(puppet.angle(), 0.6f);
        EXPECT_DOUBLE_EQ(puppet.turning()->time, 1.0);
        EXPECT_DOUBLE_EQ(puppet.frozen()->time, 0.0);
        const auto later = frame(puppet);
        EXPECT_NE(first.pixels, later.pixels);
        // The frozen half did not move.
        for (int y = 250; y < 690; ++y) {
            // Byte range of columns 1080 to 1239 in this row: at a width of 1280, row 250 gives
            // (250 * 1280 + 1080) * 4 = 1284320, and the range spans 640 bytes.
            const size_t at = (size_t(y) * first.width + 1080) * 4, end = at + (1240 - 1080) * 4;
            ASSERT_TRUE(std::equal(first.pixels.begin() + at, first.pixels.begin() + end, later.pixels.begin() + at))
                << "row " << y;
        }
        if (std::getenv("DV_SAVE_SHOWCASE")) platform::testing::save_png("/tmp/showcase_puppet.png", later);
    }
    ResetArchives();
    D3DApp::Destroy();
    dunvel::graphic_services::reset();
}

}  // namespace
