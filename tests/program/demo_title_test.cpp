#include "demo_program.h"
#include "play_driver.h"
#include "engine/process.h"
#include "script/script_vars.h"
#include "system/title_data.h"
#include "system/title_process.h"

#include <cstdlib>

namespace demo_title_test {

using namespace playtest;

// The demo's title as a player meets it: the gallery's page turner goes
// forward with a left click and back with a right click, a cell of an unseen
// entry does nothing, and "はじめから" starts the story at its first page.
play_t play_title(driver_t& d) {
    PLAY_UNTIL(d, TitleManager() != nullptr && CProcess::IsTopProcess("Title"), 600);
    PLAY_ASSERT(current_title_page() == 1);
    PLAY_ASSERT(TitleData().flags.size() == 8 && TitleData().flags[0] == 1);
    co_await d.frame();
    d.click(1030, 560);  // the page turner
    PLAY_UNTIL(d, current_title_page() == 2, 120);
    co_await d.frame();
    d.click(1030, 560, 3);
    PLAY_UNTIL(d, current_title_page() == 1, 120);
    co_await d.frame();
    d.click(1100, 345);  // the second cell: an unseen entry, shut
    for (int i = 0; i < 5; ++i) co_await d.frame();
    PLAY_ASSERT(title_choice().menu == nullptr && CProcess::IsTopProcess("Title"));
    d.click(640, 330);  // "はじめから"
    PLAY_UNTIL(d, CProcess::FindProcess("Title") == nullptr, 300);
    PLAY_UNTIL(d, GetScriptVar("PagesRead") >= 1, 60 * 30);
}

class DemoTitleScreen : public demo_program_test {
protected:
    void SetUp() override {
        demo_program_test::SetUp();
        setenv("TRELVASH_DEMO_TITLE", "1", 1);
    }
    void TearDown() override {
        unsetenv("TRELVASH_DEMO_TITLE");
        demo_program_test::TearDown();
    }
};

TEST_F(DemoTitleScreen, ANewGameFromTheTitleStartsTheStory) {
    driver_t driver(&play_title);
    run(driver, 60 * 60);
    EXPECT_TRUE(driver.finished());
}

}  // namespace demo_title_test
