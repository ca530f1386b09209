// Golden image on a headless OpenGL device: a known frame (four coloured
// quarters with a white bar across), then the still of the top-level menus
// drawn over it: half resolution, five offset passes at alpha 0x20 over black.
// Skips, saying why, where no headless OpenGL exists.
#include "system/toplevel_still.h"

#include "device/d3d_app.h"
#include "device/plane.h"
#include "engine/graphic_services.h"
#include "platform/testing.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"
#include "ui/frame_appearance.h"

#include <gtest/gtest.h>

namespace {

using namespace dunvel;

class toplevel_still_pixels : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        platform::testing::use_null_d3d9(false);
        graphic_services::reset();
        ASSERT_TRUE(dunvel::testing_support::make_pixel_device(320, 240, false));
    }
    void TearDown() override {
        if (!D3DApp::instance()) return;
        menu2::ResetFrameImages();
        D3DApp::Destroy();
        graphic_services::reset();
    }
};

TEST_F(toplevel_still_pixels, HalfResolutionStillBlurredAndDarkened) {
    IDirect3DDevice9* d = D3DApp::instance()->device;
    const D3DCOLOR quarters[4] = {0xFFE03020, 0xFF20C040, 0xFF2040E0, 0xFFE0E020};
    for (int i = 0; i < 4; ++i) {
        const D3DRECT r{LONG(160 * (i % 2)), LONG(120 * (i / 2)), LONG(160 * (i % 2) + 160), LONG(120 * (i / 2) + 120)};
        d->Clear(1, &r, D3DCLEAR_TARGET, quarters[i], 1.0f, 0);
    }
    const D3DRECT bar{40, 112, 280, 128};
    d->Clear(1, &bar, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
    const auto before = platform::testing::d3d9_read_render_target(d);

    system_menu::toplevel_still_t still;
    ASSERT_TRUE(still.capture(320, 240));
    d->BeginScene();
    still.draw(1.0f);
    d->EndScene();
    const D3DPlane* plane = still.plane();
    ASSERT_NE(plane, nullptr);
    EXPECT_STREQ(plane->name, "System menu BG");
    EXPECT_EQ(plane->scale_x, 2.0f);
    EXPECT_EQ(plane->scale_y, 2.0f);
    EXPECT_EQ(plane->colour, 0xFFFFFFFFu) << "the passes give the plane its alpha back";
    EXPECT_EQ(plane->x, 0.0f) << "and its place";
    const auto after = platform::testing::d3d9_read_render_target(d);
    // About half as bright: five passes at 0x20/0xFF over black leave
    // 1 - (1 - 32/255)^5 = 0.488 of the colour inside a quarter.
    const auto at = [](const platform::testing::rgba_image& img, int x, int y, int c) {
        return int(img.pixels[size_t((y * img.width + x) * 4 + c)]);
    };
    EXPECT_NEAR(at(after, 60, 40, 0), at(before, 60, 40, 0) * 0.488, 3);
    EXPECT_EQ(at(after, 60, 40, 3), 0xFF);
    // The stretched still lies on the pixels, not half a pixel off: the blur
    // across the edge between the red and the green quarter (x = 160) is
    // symmetric about it.
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(at(after, 159 - k, 40, 0) + at(after, 160 + k, 40, 0), at(after, 150, 40, 0) + at(after, 170, 40, 0), 4)
            << k;
    }
    dunvel::testing_support::expect_like_golden(after, "toplevel_still.png");
}

}  // namespace
