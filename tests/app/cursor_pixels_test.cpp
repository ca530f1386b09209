// The software cursor as the frame step draws it, against a golden image: the
// cell of the cursor kind with its hot spot on the pointer.
#include "app/cursor.h"

#include "app/frame.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "device/d3d_app.h"
#include "engine/graphic_services.h"
#include "engine/system.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "support/data_folder.h"
#include "support/present_parameters.h"
#include "support/pixel_device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace cursor_pixels_test {

using namespace dunvel::cursor;

constexpr unsigned kWidth = 64, kHeight = 48;

// With DV_UPDATE_GOLDEN set, the image becomes the new golden one and nothing is compared.
// Otherwise differences are counted over all channels and reported once, together with a copy of
// the drawn image.
void expect_like_golden(const platform::testing::rgba_image& actual, const char* name) {
    const std::string path = std::string(DV_FIXTURES) + "/golden/" + name;
    if (std::getenv("DV_UPDATE_GOLDEN")) {
        ASSERT_TRUE(platform::testing::save_png(path, actual)) << path;
        return;
    }
    const platform::testing::rgba_image golden = platform::testing::load_png(path);
    ASSERT_FALSE(golden.pixels.empty()) << "no golden image at " << path;
    // Equal sizes must be certain before the loop, which uses one index for both images.
    ASSERT_EQ(golden.width, actual.width);
    ASSERT_EQ(golden.height, actual.height);
    size_t off = 0;
    // Each channel may be off by 3: 252 against 255 passes, 251 counts as different. The casts to
    // int keep the subtraction signed.
    for (size_t i = 0; i < golden.pixels.size(); ++i) off += std::abs(int(golden.pixels[i]) - int(actual.pixels[i])) > 3;
    if (off > 0) {
        const std::string written = std::string(DV_BINARY_DIR) + "/actual_" + name;
        platform::testing::save_png(written, actual);
        ADD_FAILURE() << off << " channel values differ from " << path << "; the image drawn is at " << written;
    }
}

class CursorPixels : public ::testing::Test {
protected:
    // When pixels cannot be drawn the skip leaves at once, so nothing below has run by the time
    // TearDown is called.
    void SetUp() override {
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        platform::testing::use_virtual_clock(true);
        GetElapsedSeconds();
        // Moves the clock on by 1 ms after the first reading, so time has passed before the first
        // frame.
        platform::testing::step_clock(1000000);
        dunvel::graphic_services::reset();
        dunvel::settings::ResetSettings();
        ResetShellState();
        ASSERT_TRUE(dunvel::testing_support::make_pixel_device(kWidth, kHeight, false));
        RunState().active = 1;
        RunState().windowed = 0;  // client pixels are screen pixels
    }
    void TearDown() override {
        // Cursor resources go first, while the device they were made with still exists. The device
        // itself may be missing after a skip, hence the check.
        ReleaseCursorResources();
        CursorTable().clear();
        if (D3DApp::instance()) D3DApp::Destroy();
        dunvel::graphic_services::reset();
        dunvel::settings::ResetSettings();
        ResetShellState();
        platform::testing::set_cursor_position(0, 0);
        platform::testing::use_virtual_clock(false);
    }
    testsupport::data_folder content;
};

TEST_F(CursorPixels, SoftwareCursorSitsOnItsHotSpot) {
    // Two kinds of 8 x 8 cells: kind 1 a white square with a red corner pixel
    // at its hot spot (6, 1).
    platform::testing::rgba_image sheet;
    sheet.width = 16;
    sheet.height = 8;
    for (unsigned y = 0; y < 8; ++y)
        for (unsigned x = 0; x < 16; ++x) {
            const bool kind1 = x >= 8;
            const bool hot = kind1 && x - 8 == 6 && y == 1;
            // Opaque are x 9 to 15 and y 0 to 6 of the sheet. Kind 0 is fully transparent, so
            // drawing the wrong cell would leave nothing to see.
            const uint8_t a = kind1 && (x - 8 >= 1 && y <= 6) ? 255 : 0;
            sheet.pixels.insert(sheet.pixels.end(), {255, uint8_t(hot ? 0 : 255), uint8_t(hot ? 0 : 255), a});
        }
    std::filesystem::create_directories(content.folder().path() / "bmp");
    ASSERT_TRUE(platform::testing::save_png((content.folder().path() / "bmp" / "sheet.png").string(), sheet));
    CursorRecord r;
    r.display_name = "sheet";
    r.image = "sheet";
    r.cell_width = r.cell_height = 8;
    for (int k = 0; k < kKinds; ++k) r.frames[k] = {1, 0};
    // Counted from the corner of the cell, so it is the red pixel at x 14, y 1 of the sheet.
    r.hot_spot[1] = {6, 1};
    CursorTable() = {r};
    // Selects the only record in the table, by its index.
    dunvel::settings::Settings().CursorImage = 0;
    SetCursorKind(1);
    // With the hot spot at (6, 1) the cell's corner belongs at (14, 29), which leaves the whole
    // cell inside the 64 x 48 target.
    platform::testing::set_cursor_position(20, 30);
    RunFrame(true);
    RunFrame(true);
    const platform::testing::rgba_image frame = platform::testing::d3d9_read_render_target(D3DApp::instance()->device);
    ASSERT_EQ(frame.width, kWidth);
    // The red hot-spot pixel lands on the pointer.
    const size_t at = (30u * kWidth + 20u) * 4u;
    EXPECT_GT(frame.pixels[at], 200);
    // Low green tells the red pixel from its white neighbours, whose red is just as high; a cursor
    // one pixel off fails here.
    EXPECT_LT(frame.pixels[at + 1], 60);
    expect_like_golden(frame, "software_cursor.png");
}

}  // namespace
