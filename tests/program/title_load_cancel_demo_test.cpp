// The title's load menu closed without loading (CONTINUE, then a right
// click): the title takes the pointer again, and its NEW GAME starts the
// story.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"

#include "engine/process.h"
#include "system/toplevel_menu.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace title_load_cancel_demo_test {

using namespace playtest;
using namespace demo_steps;
namespace sm = dunvel::system_menu;

bool load_menu_open() {
    const auto& menus = sm::toplevel_menus();
    // The empty check has to come first, since front() on an empty list is undefined. Only the
    // front menu counts.
    return !menus.empty() && menus.front()->kind() == sm::toplevel_menu_t::kind_t::load_menu;
}

struct outcome_t {
    bool load_menu_closed = false;
    bool story_started = false;
};
// Shared by the coroutine, which sets each flag once its step is passed, and the test body, which
// reads them after the run.
outcome_t g_outcome;

play_t play_cancel_then_new_game(driver_t& d) {
    PLAY_UNTIL(d, CProcess::IsTopProcess("Title"), 600);
    for (int i = 0; i < 60; ++i) co_await d.frame();
    // Up to four clicks, each given 30 frames to take effect. Both loops stop once the menu is
    // open, so no further click lands on it.
    for (int try_ = 0; try_ < 4 && !load_menu_open(); ++try_) {
        d.click(640, 410);  // "CONTINUE"
        for (int f = 0; f < 30 && !load_menu_open(); ++f) co_await d.frame();
    }
    PLAY_ASSERT(load_menu_open());
    for (int i = 0; i < 10; ++i) co_await d.frame();
    d.click(640, 360, 3);
    PLAY_UNTIL(d, sm::toplevel_menus().empty(), 120);
    g_outcome.load_menu_closed = true;
    for (int i = 0; i < 30; ++i) co_await d.frame();
    // The same retry, ended by the title's process going away, so no spare click reaches the
    // story.
    for (int try_ = 0; try_ < 4 && CProcess::FindProcess("Title") != nullptr; ++try_) {
        d.click(640, 330);  // "NEW GAME"
        for (int f = 0; f < 30 && CProcess::FindProcess("Title") != nullptr; ++f) co_await d.frame();
    }
    // The retry loop can also end with its clicks used up, so the title's absence is checked again
    // along with a waiting page.
    PLAY_UNTIL(d, CProcess::FindProcess("Title") == nullptr && page_waits(), 600);
    g_outcome.story_started = true;
}

class DemoTitleLoadCancel : public demo_program_test {
protected:
    void SetUp() override {
        demo_program_test::SetUp();
        setenv("TRELVASH_DEMO_TITLE", "1", 1);
        // The global outlives a test, so a repeated run would otherwise start with old flags.
        g_outcome = {};
    }
    void TearDown() override {
        setenv("TRELVASH_DEMO_TITLE", "0", 1);
        demo_program_test::TearDown();
    }
};

TEST_F(DemoTitleLoadCancel, ClosingTheLoadMenuLeavesTheTitleReadyForANewGame) {
    driver_t driver(&play_cancel_then_new_game);
    run(driver, 60 * 60);
    EXPECT_TRUE(g_outcome.load_menu_closed);
    EXPECT_TRUE(g_outcome.story_started) << "the title's new game started the story";
    EXPECT_TRUE(driver.finished());
}

}  // namespace title_load_cancel_demo_test
