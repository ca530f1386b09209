// The software cursor as the frame step draws it, against a golden image: the
// cell of the cursor kind with its hot spot on the pointer.
#include "app/frame/cursor.h"

#include "app/frame/frame.h"
#include "app/frame/frame_services.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "app/start/startup.h"
#include "device/d3d_app.h"
#include "engine/graphic_services.h"
#include "engine/hook_slot.h"
#include "engine/system.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "support/data_folder.h"
#include "support/present_parameters.h"
#include "support/pixel_device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <filesystem>
#include <string>

namespace cursor_pixels_test {

using namespace dunvel::cursor;

constexpr unsigned kWidth = 64, kHeight = 48;

void expect_like_golden(const platform::testing::rgba_image& actual, const char* name) {
    const std::string path = std::string(DV_FIXTURES) + "/golden/" + name;
    if (std::getenv("DV_UPDATE_GOLDEN")) {
        ASSERT_TRUE(platform::testing::save_png(path, actual)) << path;
        return;
    }
    const platform::testing::rgba_image golden = platform::testing::load_png(path);
    ASSERT_FALSE(golden.pixels.empty()) << "no golden image at " << path;
    ASSERT_EQ(golden.width, actual.width);
    ASSERT_EQ(golden.height, actual.height);
    size_t off = 0;
    for (size_t i = 0; i < golden.pixels.size(); ++i) off += std::abs(int(golden.pixels[i]) - int(actual.pixels[i])) > 3;
    if (off > 0) {
        const std::string written = std::string(DV_BINARY_DIR) + "/actual_" + name;
        platform::testing::save_png(written, actual);
        ADD_FAILURE() << off << " channel values differ from " << path << "; the image drawn is at " << written;
    }
}

class CursorPixels : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        platform::testing::use_virtual_clock(true);
        GetElapsedSeconds();
        platform::testing::step_clock(1000000);
        dunvel::graphic_services::reset();
        dunvel::settings::ResetSettings();
        ResetShellState();
        // The cursor alone: none of the shell's window, disguise or menus around it.
        idle_frame_.emplace(&dunvel::frame_services::set_hooks, nullptr);
        ASSERT_TRUE(dunvel::testing_support::make_pixel_device(kWidth, kHeight, false));
        RunState().active = 1;
        RunState().windowed = 0;  // client pixels are screen pixels
    }
    void TearDown() override {
        ReleaseCursorResources();
        CursorTable().clear();
        if (D3DApp::instance()) D3DApp::Destroy();
        dunvel::graphic_services::reset();
        dunvel::settings::ResetSettings();
        ResetShellState();
        platform::testing::set_cursor_position(0, 0);
        platform::testing::use_virtual_clock(false);
        idle_frame_.reset();
    }
    std::optional<dunvel::scoped_hook> idle_frame_;
    // A cursor of kind 1 from a sheet of two kinds of 8 x 8 cells: kind 1 a
    // white square with a red pixel at its hot spot (6, 1).
    void use_sheet_cursor() {
        platform::testing::rgba_image sheet;
        sheet.width = 16;
        sheet.height = 8;
        for (unsigned y = 0; y < 8; ++y)
            for (unsigned x = 0; x < 16; ++x) {
                const bool kind1 = x >= 8;
                const bool hot = kind1 && x - 8 == 6 && y == 1;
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
        r.hot_spot[1] = {6, 1};
        CursorTable() = {r};
        dunvel::settings::Settings().CursorImage = 0;
        SetCursorKind(1);
    }

    testsupport::data_folder content;
};

TEST_F(CursorPixels, SoftwareCursorSitsOnItsHotSpot) {
    use_sheet_cursor();
    platform::testing::set_cursor_position(20, 30);
    RunFrame(true);
    RunFrame(true);
    const platform::testing::rgba_image frame = platform::testing::d3d9_read_render_target(D3DApp::instance()->device);
    ASSERT_EQ(frame.width, kWidth);
    // The red hot-spot pixel lands on the pointer.
    const size_t at = (30u * kWidth + 20u) * 4u;
    EXPECT_GT(frame.pixels[at], 200);
    EXPECT_LT(frame.pixels[at + 1], 60);
    expect_like_golden(frame, "software_cursor.png");
}

// A copy of the back buffer taken between frames (the still behind the
// system menu) holds the picture without the pointer; the next frame shows
// the pointer again, where it now is.
TEST_F(CursorPixels, BetweenFramesTheBackBufferCanBeHadWithoutThePointer) {
    use_sheet_cursor();
    platform::testing::set_cursor_position(20, 30);
    RunFrame(true);
    RunFrame(true);
    const auto red_at = [](const platform::testing::rgba_image& image, unsigned x, unsigned y) {
        const size_t at = (size_t{y} * kWidth + x) * 4u;
        return image.pixels[at] > 200 && image.pixels[at + 1] < 60;
    };
    IDirect3DDevice9* device = D3DApp::instance()->device;
    ASSERT_TRUE(red_at(platform::testing::d3d9_read_render_target(device), 20, 30));
    TakePointerOffBackBuffer();
    const platform::testing::rgba_image bare = platform::testing::d3d9_read_render_target(device);
    ASSERT_EQ(bare.width, kWidth);
    for (unsigned y = 29; y <= 36; ++y)
        for (unsigned x = 14; x <= 22; ++x) {
            const size_t at = (size_t{y} * kWidth + x) * 4u;
            EXPECT_LT(int(bare.pixels[at]) + bare.pixels[at + 1] + bare.pixels[at + 2], 30) << x << "," << y;
        }
    platform::testing::set_cursor_position(40, 10);
    RunFrame(true);
    const platform::testing::rgba_image next = platform::testing::d3d9_read_render_target(device);
    EXPECT_TRUE(red_at(next, 40, 10));
    EXPECT_FALSE(red_at(next, 20, 30));
}

// In a window the pointer comes as the window system reports it, in the
// client area of a window whose frame and place put that area anywhere on
// the screen: the cursor is drawn where the event put the pointer.
TEST_F(CursorPixels, InAWindowTheCursorIsDrawnWhereThePointerEventSaysIt) {
    platform::set_headless_windows(true);
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; };
    wc.lpszClassName = "CursorPixelsWindow";
    ASSERT_NE(RegisterClassExA(&wc), 0);
    RECT frame{0, 0, LONG(kWidth), LONG(kHeight)};
    AdjustWindowRectEx(&frame, WS_CAPTION | WS_SYSMENU, FALSE, 0);
    HWND window = CreateWindowExA(0, "CursorPixelsWindow", "", WS_CAPTION | WS_SYSMENU, 0, 0, frame.right - frame.left,
                                  frame.bottom - frame.top, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    dunvel::startup::AppState().main_window = window;
    RunState().windowed = 1;
    use_sheet_cursor();
    for (const POINT at : {POINT{20, 30}, POINT{50, 10}}) {
        platform::testing::inject_mouse_motion(window, at.x, at.y, 1, 1);
        RunFrame(true);
        RunFrame(true);
        const platform::testing::rgba_image drawn =
            platform::testing::d3d9_read_render_target(D3DApp::instance()->device);
        ASSERT_EQ(drawn.width, kWidth);
        const size_t hot = (static_cast<size_t>(at.y) * kWidth + static_cast<size_t>(at.x)) * 4u;
        EXPECT_GT(drawn.pixels[hot], 200) << at.x << "," << at.y;
        EXPECT_LT(drawn.pixels[hot + 1], 60) << at.x << "," << at.y;
        // The square's body lies right of and below the hot spot, nowhere else.
        const size_t body = (static_cast<size_t>(at.y + 3) * kWidth + static_cast<size_t>(at.x - 2)) * 4u;
        EXPECT_GT(drawn.pixels[body + 1], 200) << at.x << "," << at.y;
    }
    dunvel::startup::AppState().main_window = nullptr;
    DestroyWindow(window);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {}
    UnregisterClassA("CursorPixelsWindow", nullptr);
    platform::set_headless_windows(false);
}

}  // namespace
