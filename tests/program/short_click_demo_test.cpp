// A click shorter than a frame through the real program, on a system where
// raw input cannot be had (the mouse comes as window messages, which ask for
// no frame of their own): at the story's first page, once its mark shows,
// the player clicks the page with the button pressed and let go between two
// frames. The page turns, as it does for a click held over a frame.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"

#include "device/sprite.h"
#include "script/host/script_vars.h"
#include "script/message/enter_cursor.h"

#include <gtest/gtest.h>

namespace short_click_demo_test {

using namespace playtest;
using namespace demo_steps;

HWND window() { return dunvel::startup::AppState().main_window; }

// The enter cursor's sprite, the page's mark, is shown.
bool mark_shown() {
    const ISprite* s = EnterCursor().sprite;
    return s && (s->play_flags & kSpriteVisible);
}

play_t play_short_click(driver_t& d) {
    READ_PAGES_UNTIL(d, GetScriptVar("PagesRead") >= 1);
    PLAY_UNTIL(d, page_waits() && mark_shown(), 600);
    const auto read = GetScriptVar("PagesRead");
    d.point(640, 300);
    co_await d.frame();
    co_await d.frame();
    // The window may take a first click for itself: a few clicks, each let
    // go before the next frame.
    for (int try_ = 0; try_ < 4 && GetScriptVar("PagesRead") == read; ++try_) {
        platform::testing::inject_mouse_button(window(), 1, true, 640, 300);
        platform::testing::inject_mouse_button(window(), 1, false, 640, 300);
        for (int f = 0; f < 10 && GetScriptVar("PagesRead") == read; ++f) co_await d.frame();
    }
    PLAY_ASSERT(GetScriptVar("PagesRead") > read);
}

// A suite of its own: the program starts once per process.
class DemoShortClick : public demo_program_test {};

TEST_F(DemoShortClick, AClickBetweenTwoFramesTurnsThePage) {
    platform::testing::fail_raw_input_registration(true);
    driver_t driver(&play_short_click);
    run(driver, 60 * 60);
    platform::testing::fail_raw_input_registration(false);
    EXPECT_TRUE(driver.finished());
}

}  // namespace short_click_demo_test
