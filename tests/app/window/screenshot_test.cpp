// Screenshots on a drawing device: the file names after the local time, the
// caller's own path, and the picture that lands in the file.
#include "app/window/screenshot.h"

#include "app/settings.h"
#include "app/start/startup.h"
#include "device/d3d_app.h"
#include "engine/path.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "support/data_folder.h"
#include "support/pixel_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace screenshot_test {

using dunvel::screenshot::SaveScreenshotAt;

std::string narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

class Screenshot : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        dunvel::settings::ResetSettings();
        dunvel::startup::AppState() = {};
    }
    void TearDown() override {
        if (D3DApp::instance()) D3DApp::Destroy();
        dunvel::settings::ResetSettings();
        dunvel::startup::AppState() = {};
    }
    // A device of w x h with the content rectangle start-up would place.
    void make_device(UINT w, UINT h) {
        ASSERT_TRUE(dunvel::testing_support::make_pixel_device(w, h, false));
        auto& app = dunvel::startup::AppState();
        dunvel::startup::ComputeContentRect(int32_t(w), int32_t(h), app.content_scale, app.content_rect,
                                            app.content_aspect);
    }
    // The screenshot folder (path kind 0: the user's product folder) and a name in it.
    static std::u16string ss_wide(const std::u16string& name) { return std::u16string(MakePathW(0, u"ss")) + u"\\" + name; }
    static std::filesystem::path ss() { return platform::native_path(MakePathW(0, u"ss")); }
    testsupport::data_folder content;
};

TEST_F(Screenshot, NamesFollowTheClockAndCountUpWhenTaken) {
    make_device(64, 36);
    const dunvel::startup::local_time_t when{2026, 3, 7, 9, 5, 4};
    char16_t first[dunvel::screenshot::kPathCapacity] = {};
    char16_t second[dunvel::screenshot::kPathCapacity] = {};
    ASSERT_TRUE(SaveScreenshotAt(first, when));
    ASSERT_TRUE(SaveScreenshotAt(second, when));
    // The default format is PNG; the folder "ss" is made on the way.
    EXPECT_TRUE(std::filesystem::exists(ss() / "260307_090504.png"));
    EXPECT_TRUE(std::filesystem::exists(ss() / "260307_090504(1).png"));
    EXPECT_EQ(ss_wide(u"260307_090504.png"), std::u16string(first));
    EXPECT_EQ(ss_wide(u"260307_090504(1).png"), std::u16string(second));
}

TEST_F(Screenshot, FormatsGiveTheirExtensionsAndACallerPathKeepsItsOwn) {
    make_device(64, 36);
    struct Case {
        DWORD format;
        const char* given;     // in the content folder; "" for a stamped name in "ss"
        const char* expected;  // the file written
    };
    const Case cases[] = {
        {0, "", "260101_000000.bmp"},      {1, "", "260101_000000.jpg"},
        {4, "", "260101_000000.dds"},      {6, "", "260101_000000.dib"},
        {3, "mine/shot", "mine/shot.png"}, {3, "mine/shot.jpg", "mine/shot.jpg"},
    };
    for (const Case& c : cases) {
        dunvel::settings::Settings().CaptureFormat = c.format;
        char16_t path[dunvel::screenshot::kPathCapacity] = {};
        const std::u16string given = *c.given ? content.folder().wide(c.given) : u"";
        std::copy(given.begin(), given.end(), path);
        EXPECT_TRUE(SaveScreenshotAt(path, {2026, 1, 1, 0, 0, 0})) << c.expected;
        const std::filesystem::path written = *c.given ? content.folder().path() / c.expected : ss() / c.expected;
        EXPECT_TRUE(std::filesystem::exists(written)) << c.expected;
        // A given path is not written back; an empty buffer gets the file's path.
        const std::u16string wide_expected(c.expected, c.expected + std::strlen(c.expected));
        EXPECT_EQ(*c.given ? given : ss_wide(wide_expected), std::u16string(path)) << c.expected;
    }
    // A format the writer does not know fails, leaving the buffer empty.
    dunvel::settings::Settings().CaptureFormat = 9;
    char16_t path[dunvel::screenshot::kPathCapacity] = {};
    EXPECT_FALSE(SaveScreenshotAt(path, {2026, 1, 1, 0, 0, 0}));
    EXPECT_EQ(u'\0', path[0]);
}

TEST_F(Screenshot, ALetterboxedScreenSavesOnlyTheContent) {
    // 1280 x 800: the content is 1280 x 720 with bars of 40 rows above and below.
    make_device(1280, 800);
    IDirect3DDevice9* d = D3DApp::instance()->device;
    ASSERT_EQ(D3D_OK, d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0));
    const D3DRECT inside{0, 40, 1280, 760};
    ASSERT_EQ(D3D_OK, d->Clear(1, &inside, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0));
    const D3DRECT marker{0, 40, 1, 41};
    ASSERT_EQ(D3D_OK, d->Clear(1, &marker, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0));
    char16_t path[dunvel::screenshot::kPathCapacity] = {};
    ASSERT_TRUE(SaveScreenshotAt(path, {2026, 12, 31, 23, 59, 59}));
    const auto image = platform::testing::load_png((ss() / "261231_235959.png").string());
    ASSERT_EQ(1280u, image.width);
    ASSERT_EQ(720u, image.height);
    // The first pixel is the blue marker at the content's corner; no red bar row.
    EXPECT_EQ(0, image.pixels[0]);
    EXPECT_EQ(255, image.pixels[2]);
    size_t red = 0;
    for (size_t i = 4; i < image.pixels.size(); i += 4)
        red += image.pixels[i] > 128 || image.pixels[i + 1] < 128;
    EXPECT_EQ(0u, red) << narrow(path);
}

}  // namespace screenshot_test
