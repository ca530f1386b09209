// The configuration dialog's pages as their view draws them, against golden
// images: the frame with its tabs and the page shown over it, drawn on the
// headless OpenGL context with the settings' defaults.
#include "app/config_dialog.h"
#include "app/settings.h"
#include "app/shell_state.h"

#include "platform/testing.h"
#include "platform/win32.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace config_pages_pixels_test {

using namespace dunvel;
using namespace dunvel::config;

class ConfigPagesPixels : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        platform::testing::set_registry_folder(folder_.path().string());
        settings::ResetSettings();
        ResetShellState();
        RunState().windowed = 1;
        // Pages that animate (the message speed sample) move only with the
        // test's clock.
        platform::testing::use_virtual_clock(true);
    }
    void TearDown() override {
        platform::testing::set_dialog_driver(nullptr);
        platform::testing::use_virtual_clock(false);
        platform::testing::set_registry_folder("");
        settings::ResetSettings();
        ResetShellState();
    }
    // The dialog opened at the page of `command`, as the view draws it once
    // `settle` (if any) has brought the page to the state to look at.
    static platform::testing::rgba_image page_image(UINT command, const std::function<void(HWND page)>& settle = {}) {
        platform::testing::rgba_image image;
        platform::testing::set_dialog_driver([&](HWND dialog, WORD id) {
            if (id != kFrameTemplate) return;
            if (settle) settle(CurrentConfigPage());
            image = platform::testing::render_dialog_window(dialog);
            (void)platform::dialog_click(dialog, IDCANCEL);
        });
        ShowConfigDialog(command);
        platform::testing::set_dialog_driver(nullptr);
        return image;
    }

    testsupport::temp_folder folder_;
};

TEST_F(ConfigPagesPixels, PagesLookAsTheirGoldenImages) {
    struct Case {
        UINT command;
        const char* golden;
        std::function<void(HWND page)> settle;
    };
    // The speed sample types itself out in 10 ms timer steps; it is drawn in full.
    const auto whole_sample = [](HWND page) {
        const std::string whole = Sjis("メッセージ表示のサンプルです。");
        char shown[256] = {};
        for (int step = 0; step < 1000 && whole != shown; ++step) {
            platform::testing::step_clock(10'000'000);
            platform::dialog_pump();
            (void)GetDlgItemTextA(page, 1255, shown, sizeof shown);
        }
        EXPECT_EQ(whole, shown);
    };
    const Case cases[] = {
        {kCommandMessage, "config_message_page.png", whole_sample},
        {kCommandOther, "config_other_page.png", {}},
        {kCommandSound, "config_sound_page.png", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        const platform::testing::rgba_image image = page_image(c.command, c.settle);
        ASSERT_FALSE(image.pixels.empty());
        testing_support::expect_like_golden(image, c.golden);
    }
}

}  // namespace config_pages_pixels_test
