// The demo story's pacing and keys as a player meets them: a page waits for
// the player however long it stands (only the story's title card turns by
// itself) and turns on Enter; SKIP on an unread page says why it skips
// nothing; and a key pressed and let go between two frames still moves the
// choice menu's cursor, by one row.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"

#include "app/frame/balloon.h"
#include "script/message/button_bar.h"
#include "script/host/script_vars.h"
#include "script/host/system_flags.h"
#include "script/host/story_state.h"
#include "ui/framed_menu.h"

#include <gtest/gtest.h>

#include <string>

namespace story_pacing_demo_test {

using namespace playtest;
using namespace demo_steps;

struct seen_t {
    bool page_waited = false, page_turned = false, cursor_moved = false, one_row = false;
    bool skip_refused = false, hint_shown = false, hint_gone = false;
};
seen_t g_seen;

play_t play_pacing(driver_t& d) {
    g_seen = {};
    // The title card, then the traveller's first page, typed out.
    PLAY_UNTIL(d, page_waits(), 600);
    PLAY_UNTIL(d, GetScriptVar("PagesRead") >= 2 && page_waits(), 600);
    // SKIP on this unread page, with unread pages left alone (the default):
    // no skip, and a balloon over the button that says why, for a while.
    RECT skip{};
    PLAY_ASSERT(GetButtonRect(BUTTON_SKIP, &skip, true));
    d.point((skip.left + skip.right) / 2, (skip.top + skip.bottom) / 2);
    for (int i = 0; i < 30; ++i) co_await d.frame();
    d.click((skip.left + skip.right) / 2, (skip.top + skip.bottom) / 2);
    PLAY_UNTIL(d, ButtonBar().skip_hint != nullptr, 30);
    g_seen.skip_refused = SystemFlagWord(MsgSkipFlag) == 0 && SystemFlagWord(MsgSkipMode) == 0;
    const CBalloon* hint = ButtonBar().skip_hint;
    const std::string said = hint->body ? hint->body : "";
    g_seen.hint_shown = said.find("Unread pages are not skipped.") == 0 && said.find("Ctrl") != std::string::npos;
    d.point(640, 200);
    // Twenty seconds without a key: the page still waits, the hint is gone.
    for (int i = 0; i < 60 * 20; ++i) co_await d.frame();
    g_seen.hint_gone = ButtonBar().skip_hint == nullptr;
    g_seen.page_waited = GetScriptVar("PagesRead") == 2 && page_waits();
    // Enter turns it: the story goes on to the road's choice.
    d.tap(kEnter);
    PLAY_UNTIL(d, FramedMenus().active, 120);
    g_seen.page_turned = true;

    // Down goes down and comes up again before the next frame.
    for (int i = 0; i < 10; ++i) co_await d.frame();
    PLAY_ASSERT(FramedMenus().active->cursor == 0);
    d.press(kDown);
    d.release(kDown);
    co_await d.frame();
    g_seen.cursor_moved = FramedMenus().active && FramedMenus().active->cursor == 1;
    for (int i = 0; i < 40; ++i) co_await d.frame();
    g_seen.one_row = FramedMenus().active && FramedMenus().active->cursor == 1;
}

class DemoStoryPacing : public demo_program_test {};

TEST_F(DemoStoryPacing, APageWaitsForThePlayerSkipSaysWhyNotAndAShortPressMovesTheChoiceOnce) {
    driver_t driver(&play_pacing);
    run(driver, 60 * 60);
    EXPECT_TRUE(driver.finished());
    EXPECT_TRUE(g_seen.page_waited) << "the traveller's first page still waits after twenty seconds";
    EXPECT_TRUE(g_seen.page_turned) << "Enter turned it";
    EXPECT_TRUE(g_seen.skip_refused) << "SKIP on an unread page skips nothing";
    EXPECT_TRUE(g_seen.hint_shown) << "and says why";
    EXPECT_TRUE(g_seen.hint_gone) << "for a while";
    EXPECT_TRUE(g_seen.cursor_moved) << "a press shorter than a frame moved the cursor";
    EXPECT_TRUE(g_seen.one_row) << "and only by one row";
}

}  // namespace story_pacing_demo_test
