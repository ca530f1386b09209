// The start dialog of the running program, before the main window: its first
// tab is the information page, which shows the game's local page offline
// with the game's query and title, its words in the page; the second tab is the settings page,
// whose switches are stored the moment they change; the start button then
// starts the game.
#include "demo_program.h"
#include "play_driver.h"

#include "app/start/info_page.h"
#include "app/settings.h"
#include "app/start/start_dialog.h"
#include "engine/path.h"
#include "platform/browser.h"
#include "platform/testing.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <string>

namespace start_pages_demo_test {

using namespace playtest;
using namespace dunvel::start_dialog;

struct seen_t {
    int dialogs = 0;
    bool info_first = false;
    std::string address, local, shown;
    bool settings_page = false;
    uint32_t wheel_before = 0, wheel_after = 0;
    bool info_again = false;
};
seen_t g_seen;

bool shows_information(HWND page) { return page && GetDlgItem(page, dunvel::info_page::kBrowserControl); }
bool shows_settings(HWND page) { return page && GetDlgItem(page, kFullScreen) && GetDlgItem(page, kResetPage); }

// The user at the start dialog: looks at both tabs and changes one switch.
void visit_tabs(HWND dialog, WORD id) {
    if (id != kStartTemplate) return;
    ++g_seen.dialogs;
    g_seen.info_first = StartState().tab == 0 && shows_information(StartState().page);
    g_seen.address =
        platform::browser_address(GetDlgItem(StartState().page, dunvel::info_page::kBrowserControl));
    char shown[2048] = {};
    (void)GetWindowTextA(GetDlgItem(StartState().page, dunvel::info_page::kBrowserControl), shown, sizeof shown);
    g_seen.shown = shown;
    const char* local = MakePathA(3, "index.html");
    g_seen.local = local ? local : "";

    EXPECT_TRUE(platform::dialog_choose(dialog, kTabs, 1));
    g_seen.settings_page = StartState().tab == 1 && shows_settings(StartState().page) &&
                           !shows_information(StartState().page);
    g_seen.wheel_before = dunvel::settings::Settings().WheelEnable;
    EXPECT_TRUE(platform::dialog_click(StartState().page, kWheel));
    g_seen.wheel_after = dunvel::settings::Settings().WheelEnable;

    EXPECT_TRUE(platform::dialog_choose(dialog, kTabs, 0));
    g_seen.info_again = shows_information(StartState().page);
}

play_t a_few_frames(driver_t& d) {
    for (int i = 0; i < 10; ++i) co_await d.frame();
}

class DemoStartPages : public demo_program_test {
protected:
    void SetUp() override {
        demo_program_test::SetUp();
        g_seen = {};
        platform::testing::set_dialog_driver(&visit_tabs);
    }
    void TearDown() override {
        platform::testing::set_dialog_driver(nullptr);
        demo_program_test::TearDown();
    }
};

TEST_F(DemoStartPages, TheStartDialogShowsTheInformationPageThenTheSettingsPage) {
    driver_t driver(&a_few_frames);
    run(driver, 600);
    EXPECT_TRUE(driver.finished());
    EXPECT_EQ(g_seen.dialogs, 1);
    EXPECT_TRUE(g_seen.info_first);
    // Offline (a headless run leaves the network off): the local page with the query and the title.
    ASSERT_FALSE(g_seen.local.empty());
    EXPECT_EQ(g_seen.address.rfind(g_seen.local + "?product=", 0), 0u) << g_seen.address;
    EXPECT_NE(g_seen.address.find("&title="), std::string::npos) << g_seen.address;
    // The page shows the demo's news as words, not an empty pane or its markup.
    EXPECT_EQ(g_seen.shown.rfind("News\n", 0), 0u) << g_seen.shown;
    EXPECT_NE(g_seen.shown.find("- The road to the Lantern Hall"), std::string::npos) << g_seen.shown;
    EXPECT_NE(g_seen.shown.find("There is no other news."), std::string::npos) << g_seen.shown;
    EXPECT_EQ(g_seen.shown.find_first_of("<>"), std::string::npos) << g_seen.shown;
    EXPECT_TRUE(g_seen.settings_page);
    EXPECT_NE(g_seen.wheel_before, g_seen.wheel_after);
    EXPECT_TRUE(g_seen.info_again);
}

}  // namespace start_pages_demo_test
