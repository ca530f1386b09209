// Screenshots in the running demo: F12 twice writes two pictures of the
// content area into the screenshot folder "ss", the second named with "(1)"
// when both fall within one second.
#include "demo_program.h"
#include "play_driver.h"

#include "engine/path.h"
#include "platform/testing.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace screenshot_demo_test {

using namespace playtest;

constexpr int kF12 = 0x45;

std::vector<std::string> g_names;
std::string g_folder;

std::vector<std::string> shots() {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(g_folder, ec)) out.push_back(e.path().filename().string());
    // "(1)" sorts before ".png": shorter names first.
    std::sort(out.begin(), out.end(),
              [](const std::string& a, const std::string& b) { return a.size() != b.size() ? a.size() < b.size() : a < b; });
    return out;
}

play_t two_screenshots(driver_t& d) {
    for (int i = 0; i < 90; ++i) co_await d.frame();
    g_folder = platform::native_path(MakePathW(0, u"ss"));
    const size_t before = shots().size();
    d.tap(kF12);
    co_await d.frame();
    co_await d.frame();
    d.tap(kF12);
    co_await d.frame();
    co_await d.frame();
    g_names = shots();
    EXPECT_EQ(before + 2, g_names.size());
}

class DemoScreenshot : public demo_program_test {};

TEST_F(DemoScreenshot, F12SavesTwoScreenshotsInTheScreenshotFolder) {
    g_names.clear();
    driver_t driver(&two_screenshots);
    run(driver, 60 * 30);
    EXPECT_TRUE(driver.finished());
    ASSERT_EQ(2u, g_names.size());
    const std::regex stamped(R"((\d{6}_\d{6})(\(1\))?\.png)");
    std::smatch first, second;
    ASSERT_TRUE(std::regex_match(g_names[0], first, stamped)) << g_names[0];
    ASSERT_TRUE(std::regex_match(g_names[1], second, stamped)) << g_names[1];
    // Within one second the second name carries "(1)"; otherwise its own time.
    if (first[1] == second[1]) {
        EXPECT_EQ(first[1].str() + "(1).png", g_names[1]);
    }
    const auto image = platform::testing::load_png(g_folder + "/" + g_names[0]);
    EXPECT_EQ(1280u, image.width);
    EXPECT_EQ(720u, image.height);
}

}  // namespace screenshot_demo_test
