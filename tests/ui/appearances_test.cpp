// Image, button, scroll bar and cursor appearances on the null device: the
// arrow pieces cut from "frame5", caps without a thumb, the horizontal bar
// as the vertical one turned, an empty range, and the cursor's pulse.
#include "ui/appearances.h"

#include "ui/frame_appearance.h"

#include "platform/d3d9/d3d9_backend.h"
#include "platform/testing.h"
#include "support/d3d_app_fixture.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>

namespace {

using namespace dunvel;

// All four bytes of a pixel are 200, alpha included. The tests rely on the size of the image, not
// on its content.
platform::testing::rgba_image blank(int w, int h) {
    platform::testing::rgba_image img;
    img.width = w;
    img.height = h;
    img.pixels.assign(size_t(w * h * 4), 200);
    return img;
}

// Frame images are kept between uses, so they are reset before the test writes its own files and
// again before the base class tears down. Otherwise one test could draw with the images of
// another.
class appearances : public testing_support::d3d_app_test {
protected:
    void SetUp() override {
        d3d_app_test::SetUp();
        // The log of draw calls belongs to the null backend, so on any other backend the set-up
        // stops here.
        backend = dynamic_cast<platform::d3d9::null_backend_t*>(&platform::d3d9::backend_of(device()));
        ASSERT_NE(backend, nullptr);
        menu2::ResetFrameImages();
        menu2::ReloadMainFrameData();
        const auto bmp = content.folder().path() / "bmp";
        std::filesystem::create_directories(bmp);
        ASSERT_TRUE(platform::testing::save_png((bmp / "frame4.png").string(), blank(16, 16)));
        ASSERT_TRUE(platform::testing::save_png((bmp / "frame5.png").string(), blank(32, 16)));
    }
    void TearDown() override {
        menu2::ResetFrameImages();
        d3d_app_test::TearDown();
    }

    testsupport::data_folder content;
    platform::d3d9::null_backend_t* backend = nullptr;
};

TEST_F(appearances, ArrowPiecesAreCutFromTheFrameImagesOnePixelIn) {
    ASSERT_NE(menu2::GetFrameImage(5), nullptr) << take_log();
    struct Case {
        int32_t direction;
        RECTF source;
    };
    // A piece is its cell less one pixel on every side. Direction 3 takes the cell from x = 16 to
    // 32, which gives 17 to 31; direction 0 takes the quarter from 8 to 16, which gives 9 to 15.
    const Case cases[] = {{1, {1, 1, 15, 15}}, {3, {17, 1, 31, 15}}, {0, {9, 9, 15, 15}}, {2, {1, 9, 7, 15}}};
    for (const Case& c : cases) {
        menu2::CStandardButtonAppearance b(c.direction);
        const menu2::CImageAppearance& i = b.images[0];
        EXPECT_EQ(i.left, c.source.left) << c.direction;
        EXPECT_EQ(i.top, c.source.top) << c.direction;
        EXPECT_EQ(i.right, c.source.right) << c.direction;
        EXPECT_EQ(i.bottom, c.source.bottom) << c.direction;
        const float w = c.source.right - c.source.left, h = c.source.bottom - c.source.top;
        EXPECT_EQ(i.x, -w / 2) << "centred on the origin";
        // The other two images are offset from the first: for a piece 14 wide and high, images[0]
        // starts at x = -7, images[1] at x = -6, and images[2] at y = -9.
        EXPECT_EQ(b.images[1].x, -w / 2 + 1);
        EXPECT_EQ(b.images[2].y, -h / 2 - 2);
        menu2::SAppearanceParam at(100.0f, 50.0f, 1.0f, 1.0f);
        EXPECT_TRUE(b.HitTest(100.0f, 50.0f, at));
        EXPECT_FALSE(b.HitTest(100.0f + w / 2, 50.0f, at)) << "the right edge is outside";
    }
    // Without this reset the image already loaded would still be found after its file is gone.
    menu2::ResetFrameImages();
    std::filesystem::remove(content.folder().path() / "bmp" / "frame5.png");
    menu2::CStandardButtonAppearance missing(1);
    menu2::SAppearanceParam p;
    const RECTF r = missing.GetBounds(p);
    EXPECT_EQ(r.right - r.left, 0.0f) << "no image: bounds of zero size";
    const size_t before = backend->log.size();
    menu2::DrawAppearance(missing, p);
    EXPECT_EQ(backend->log.size(), before);
}

TEST_F(appearances, NoThumbLeavesTwoCapsAtTheStart) {
    menu2::CStandardScrollBarAppearance bar(0.0f, 0.0f, 0.25f, 0.25f, 0.25f, 0.25f, 0, 100.0f);
    bar.thumb_ratio = 0.0f;
    bar.position = 50;  // start = 50 x 100 / 100
    bar.Update();
    ASSERT_EQ(bar.quad_count, 2);
    // Each cap is h / 4 = 4 long, one ending and one starting at 50 (less the half-pixel).
    EXPECT_EQ(bar.positions[0].y, 46.0f - 0.5f);
    // Four vertices make a quad, so entries 0 and 2 give the top and bottom of the first cap, 4
    // and 6 those of the second.
    EXPECT_EQ(bar.positions[2].y, 50.0f - 0.5f);
    EXPECT_EQ(bar.positions[4].y, 50.0f - 0.5f);
    EXPECT_EQ(bar.positions[6].y, 54.0f - 0.5f);

    bar.thumb_ratio = 0.25f;
    // The ratio is written straight into the field, so the test has to mark the bar dirty itself
    // for Update to build the quads again.
    bar.dirty = true;
    bar.Update();
    EXPECT_EQ(bar.quad_count, 3) << "a thumb adds its body";

    // Minimum and maximum are equal, so the range is 0. Dividing by it would give infinity or NaN,
    // which the check on the thumb's rectangle would catch.
    bar.minimum = bar.maximum = 7;
    EXPECT_EQ(bar.ThumbStart(), 0.0f) << "an empty range puts the thumb at the start";
    menu2::SAppearanceParam p;
    const RECTF thumb = bar.GetThumbRect(p);
    EXPECT_TRUE(std::isfinite(thumb.top) && std::isfinite(thumb.bottom));
}

TEST_F(appearances, HorizontalPartsAreTheVerticalOnesTurned) {
    menu2::CStandardScrollBarAppearance v(0.0f, 0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 0, 120.0f);
    menu2::CStandardScrollBarAppearance h(0.0f, 0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1, 120.0f);
    for (auto* b : {&v, &h}) {
        b->thumb_ratio = 0.25f;
        b->position = 40;
    }
    // The getters take the parameter by non-const reference, so each bar has its own and neither
    // can disturb the other's.
    menu2::SAppearanceParam pv(10.0f, 20.0f, 1.0f, 1.0f), ph(10.0f, 20.0f, 1.0f, 1.0f);
    using getter = RECTF (menu2::CStandardScrollBarAppearance::*)(menu2::SAppearanceParam&);
    for (getter g : {&menu2::CStandardScrollBarAppearance::GetThumbRect, &menu2::CStandardScrollBarAppearance::GetTrackRect,
                     &menu2::CStandardScrollBarAppearance::GetBeforeRect,
                     &menu2::CStandardScrollBarAppearance::GetAfterRect}) {
        const RECTF a = (v.*g)(pv), b = (h.*g)(ph);
        // Turning by -90 degrees about the origin maps (x, y) to (y, -x).
        const float ax0 = a.left - 10, ax1 = a.right - 10, ay0 = a.top - 20, ay1 = a.bottom - 20;
        EXPECT_NEAR(b.left - 10, ay0, 1e-3);
        EXPECT_NEAR(b.right - 10, ay1, 1e-3);
        // The turn flips the sign of x, so the vertical bar's right edge becomes the top and its
        // left edge the bottom. Pairing left with top would give a rectangle upside down.
        EXPECT_NEAR(b.top - 20, -ax1, 1e-3);
        EXPECT_NEAR(b.bottom - 20, -ax0, 1e-3);
    }
    EXPECT_TRUE(v.HitTrack(10.0f, 30.0f, pv));
    // The same spot turned: (10, 30) lies 10 below the origin (10, 20), and after the turn it lies
    // 10 to its right, at (20, 20).
    EXPECT_TRUE(h.HitTrack(20.0f, 20.0f, ph));
    EXPECT_FALSE(h.HitTrack(10.0f, 30.0f, ph));
}

TEST_F(appearances, CursorPulsesAndTheInactiveColoursDrawNothing) {
    menu2::CStandardCursorAppearance c;
    c.SetSize(40.0f, 20.0f);
    menu2::SAppearanceParam p(5.0f, 6.0f, 1.0f, 1.0f);
    // Reads the colour of the first vertex in the newest draw, so something must have been drawn
    // before. The log keeps vertices as raw bytes, hence the copy.
    const auto last_colour = [&] {
        menu2::CStandardCursorAppearance::vertex_t v;
        std::memcpy(&v, backend->log.back().vertices.data(), sizeof v);
        return v.diffuse;
    };
    size_t before = backend->log.size();
    c.state = 1;
    menu2::DrawAppearance(c, p);
    EXPECT_EQ(backend->log.size(), before) << "state 1's colour 0x000000A0 has no alpha";

    c.state = 0;
    c.RestartPulse();
    c.Advance(std::numbers::pi / 6);  // |cos 2t| = 0.5
    menu2::DrawAppearance(c, p);
    ASSERT_EQ(backend->log.size(), before + 1);
    // Half of the full alpha 255 is 127.5, which comes out as 0x80; the colour part is left as it
    // is.
    EXPECT_EQ(last_colour(), 0x800000A0u) << "alpha 1 copies the pulsing colour";
    // The log entry carries the render states as they were during the draw, while the device
    // itself already has its earlier blend back.
    EXPECT_EQ(backend->log.back().state->render[D3DRS_DESTBLEND], DWORD(D3DBLEND_ONE));
    EXPECT_NE(platform::d3d9::state_of(device()).render[D3DRS_DESTBLEND], DWORD(D3DBLEND_ONE)) << "restored";

    p.alpha = 0.5f;
    menu2::DrawAppearance(c, p);
    // The appearance's alpha multiplies the pulse: 0x80 times 0.5 is 0x40.
    EXPECT_EQ(last_colour(), 0x400000A0u);

    c.fixed_colour = true;
    c.RestartPulse();
    // At 0.7 a pulsing cursor would stand at |cos 1.4| = 0.17, an alpha of about 0x2B, so the full
    // 0xFF below shows that the pulse is left out.
    c.Advance(0.7);
    p.alpha = 1.0f;
    menu2::DrawAppearance(c, p);
    EXPECT_EQ(last_colour(), 0xFF0000A0u) << "a fixed colour does not pulse";

    c.SetCell(2, 3);
    EXPECT_EQ(c.clock, 0.0) << "a new cell restarts the pulse";
}

}  // namespace
