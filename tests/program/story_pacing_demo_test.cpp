// The demo story's pacing and keys as a player meets them: a page waits for
// the player however long it stands (only the story's title card turns by
// itself), and a key pressed and let go between two frames still moves the
// choice menu's cursor.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"

#include "script/script_vars.h"
#include "script/story_state.h"
#include "ui/framed_menu.h"

#include <gtest/gtest.h>

namespace story_pacing_demo_test {

using namespace playtest;
using namespace demo_steps;

bool g_page_waited = false, g_cursor_moved = false, g_took_one_step = false;

play_t play_pacing(driver_t& d) {
    // The title card, then the traveller's first page, typed out.
    PLAY_UNTIL(d, page_waits(), 600);
    PLAY_UNTIL(d, GetScriptVar("PagesRead") >= 2 && page_waits(), 600);
    for (int i = 0; i < 60 * 10; ++i) co_await d.frame();
    g_page_waited = GetScriptVar("PagesRead") == 2 && page_waits();

    // On to the road's choice; Down goes down and comes up before the next frame.
    READ_PAGES_UNTIL(d, FramedMenus().active);
    for (int i = 0; i < 10; ++i) co_await d.frame();
    PLAY_ASSERT(FramedMenus().active->cursor == 0);
    d.press(kDown);
    d.release(kDown);
    co_await d.frame();
    g_cursor_moved = FramedMenus().active && FramedMenus().active->cursor == 1;
    for (int i = 0; i < 40; ++i) co_await d.frame();
    g_took_one_step = FramedMenus().active && FramedMenus().active->cursor == 1;
}

class DemoStoryPacing : public demo_program_test {};

TEST_F(DemoStoryPacing, APageWaitsForThePlayerAndAShortPressMovesTheChoice) {
    driver_t driver(&play_pacing);
    run(driver, 60 * 60);
    EXPECT_TRUE(driver.finished());
    EXPECT_TRUE(g_page_waited) << "the traveller's first page still waits after ten seconds";
    EXPECT_TRUE(g_cursor_moved) << "a press shorter than a frame moved the cursor";
    EXPECT_TRUE(g_took_one_step) << "and only once";
}

}  // namespace story_pacing_demo_test
