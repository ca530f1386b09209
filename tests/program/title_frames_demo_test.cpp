// The demo's title as a player sees and uses it: each frame is the title
// alone (no trail of the pointer, no menu that has closed, none of the
// story's fireflies after the story went back to it), and its gallery's seen
// cell opens the menu of its alternatives; a label of the title that fails
// leaves the title usable.
#include "demo_program.h"
#include "play_driver.h"

#include "device/d3d_app.h"
#include "effect/scene_particles.h"
#include "engine/lua_glue.h"
#include "engine/process.h"
#include "script/host/LuaScript.h"
#include "script/host/script_vars.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"
#include "system/title_process.h"
#include "system/toplevel_menu.h"
#include "ui/framed_menu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

namespace title_frames_demo_test {

using namespace playtest;

// A spot of the screen that no item covers, where the pointer rests.
constexpr int kRestX = 80, kRestY = 660;
// The gallery's first cell (a seen entry with two alternatives) and "NEW GAME".
constexpr int kCellX = 960, kCellY = 345;
constexpr int kNewGameX = 640, kNewGameY = 330;
constexpr int kF4 = 0x3D;

bool title_waits() { return TitleManager() != nullptr && CProcess::IsTopProcess("Title"); }

// Every track of every item (the logo's slide) is over.
bool title_settled() {
    const title_manager_t* m = TitleManager();
    if (!m) return false;
    for (const auto& item : m->items)
        for (const title_track_t& t : item->tracks)
            if (t.duration != 0.0f) return false;
    return true;
}

// Runs a chunk in the script host's state.
bool run_lua(const std::string& chunk) {
    lua_State* state = GetScriptHost() ? GetScriptHost()->state() : nullptr;
    if (!state) return false;
    const int top = dunvel::lua::get_top(state);
    const bool ok = dunvel::lua::load_buffer(state, chunk.data(), chunk.size(), "=test") == 0 &&
                    dunvel::lua::protected_call(state, 0, 0, 0) == 0;
    dunvel::lua::set_top(state, top);
    return ok;
}

size_t frame_depth() { return GetScriptHost() ? GetScriptHost()->frames.size() : 0; }

// ---- the frames ----

platform::testing::rgba_image frame() { return platform::testing::d3d9_read_render_target(D3DApp::instance()->device); }

// How many pixels of two frames differ by more than a few steps in a channel.
size_t differing(const platform::testing::rgba_image& a, const platform::testing::rgba_image& b) {
    if (a.width != b.width || a.height != b.height) return SIZE_MAX;
    size_t count = 0;
    for (size_t i = 0; i < a.pixels.size(); i += 4)
        for (size_t c = 0; c < 3; ++c)
            if (std::abs(int(a.pixels[i + c]) - int(b.pixels[i + c])) > 8) {
                ++count;
                break;
            }
    return count;
}

platform::testing::rgba_image g_rest, g_after_pointer, g_after_menu, g_after_story;
bool g_fireflies_ran = false, g_fireflies_left = true;

// The settled title with the pointer at rest; the same after the pointer
// crossed the items and came back; after the gallery's menu opened and was
// cancelled; and after a new game's story (its fireflies drifting) went back
// to the title as the story's ending does.
play_t play_frames(driver_t& d) {
    PLAY_UNTIL(d, title_waits() && title_settled(), 600);
    d.point(kRestX, kRestY);
    for (int i = 0; i < 3; ++i) co_await d.frame();
    g_rest = frame();

    for (const auto& [x, y] : {std::pair{300, 340}, std::pair{kNewGameX, kNewGameY}, std::pair{640, 410},
                               std::pair{kCellX, kCellY}, std::pair{1030, 560}, std::pair{640, 600}}) {
        d.point(x, y);
        co_await d.frame();
        co_await d.frame();
    }
    d.point(kRestX, kRestY);
    for (int i = 0; i < 3; ++i) co_await d.frame();
    g_after_pointer = frame();

    d.click(kCellX, kCellY);
    PLAY_UNTIL(d, title_choice().menu != nullptr, 30);
    for (int i = 0; i < 10; ++i) co_await d.frame();
    d.tap(kEscape);
    PLAY_UNTIL(d, title_choice().menu == nullptr, 30);
    d.point(kRestX, kRestY);
    for (int i = 0; i < 3; ++i) co_await d.frame();
    g_after_menu = frame();

    co_await d.frame();
    d.click(kNewGameX, kNewGameY);
    PLAY_UNTIL(d, CProcess::FindProcess("Title") == nullptr, 300);
    PLAY_UNTIL(d, GetScriptVar("PagesRead") >= 1 && GetSceneMgr() != nullptr, 600);
    for (int i = 0; i < 30; ++i) co_await d.frame();
    g_fireflies_ran = GetSceneMgr() != nullptr;
    // The ending's way back: the story's frame gives way to the title's "top".
    PLAY_ASSERT(ExecScript(ScriptPath("title"), "top"));
    PLAY_UNTIL(d, title_waits() && title_settled(), 600);
    g_fireflies_left = GetSceneMgr() != nullptr;
    d.point(kRestX, kRestY);
    for (int i = 0; i < 30; ++i) co_await d.frame();
    g_after_story = frame();
}

class DemoTitleFrames : public demo_program_test {
protected:
    void SetUp() override {
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        demo_program_test::SetUp();
        platform::testing::use_null_d3d9(false);
        setenv("TRELVASH_DEMO_TITLE", "1", 1);
    }
    void TearDown() override {
        setenv("TRELVASH_DEMO_TITLE", "0", 1);
        demo_program_test::TearDown();
    }
};

TEST_F(DemoTitleFrames, NothingStaysBehindThePointerAMenuOrTheStory) {
    driver_t driver(&play_frames);
    run(driver, 60 * 60);
    EXPECT_TRUE(driver.finished());
    ASSERT_GT(g_rest.width, 0u);
    EXPECT_EQ(differing(g_rest, g_after_pointer), 0u) << "the pointer's way over the title";
    EXPECT_EQ(differing(g_rest, g_after_menu), 0u) << "the gallery's menu, closed";
    EXPECT_TRUE(g_fireflies_ran) << "the story's fireflies drifted";
    EXPECT_FALSE(g_fireflies_left) << "they ended at the title";
    EXPECT_EQ(differing(g_rest, g_after_story), 0u) << "the title after the story";
    // The same picture pinned for both: the items as they stand when nothing
    // is hovered, and the pointer at rest.
    dunvel::testing_support::expect_like_golden(g_after_pointer, "demo_title_after_pointer.png");
    dunvel::testing_support::expect_like_golden(g_after_story, "demo_title_after_pointer.png");
}

// ---- the gallery ----

bool g_broken_kept_title = false, g_menu_opened = false, g_chose = false;

// A gallery label that fails (its menu function broken for the moment)
// leaves the title on top and answering; the cell then opens its menu of
// two alternatives, the seen first one lit and the unseen second greyed, and
// a click chooses the first; "NEW GAME" still starts the story.
play_t play_gallery(driver_t& d) {
    PLAY_UNTIL(d, title_waits(), 600);
    const size_t depth = frame_depth();
    PLAY_ASSERT(run_lua("kept_me_menu = _MeMenu; _MeMenu = function() error('the gallery is broken') end"));
    d.click(kCellX, kCellY);
    for (int i = 0; i < 5; ++i) co_await d.frame();
    g_broken_kept_title = title_waits() && frame_depth() == depth && title_choice().menu == nullptr &&
                          ScriptErrorCount() == 0;
    PLAY_ASSERT(run_lua("_MeMenu = kept_me_menu"));

    d.click(kCellX, kCellY);
    PLAY_UNTIL(d, title_choice().menu != nullptr, 30);
    CMenu* menu = title_choice().menu;
    PLAY_ASSERT(menu->item_count() == 2);
    g_menu_opened = !(menu->GetItem(0).flags & CMenuItem::flag_disabled) &&
                    (menu->GetItem(1).flags & CMenuItem::flag_disabled) && menu->GetItem(0).text &&
                    *menu->GetItem(0).text == "Day" && menu->GetItem(1).text && *menu->GetItem(1).text == "Night";
    for (int i = 0; i < 10; ++i) co_await d.frame();
    SetScriptVar("Result", -1);
    RECT day{};
    PLAY_ASSERT(menu->GetItemRect(&day, 0));
    d.click((day.left + day.right) / 2, (day.top + day.bottom) / 2);
    PLAY_UNTIL(d, title_choice().menu == nullptr, 30);
    co_await d.frame();
    g_chose = GetScriptVar("Result") == 0 && title_waits() && frame_depth() == depth && ScriptErrorCount() == 0;

    for (int i = 0; i < 5; ++i) co_await d.frame();
    d.click(kNewGameX, kNewGameY);
    PLAY_UNTIL(d, CProcess::FindProcess("Title") == nullptr, 300);
    PLAY_UNTIL(d, GetScriptVar("PagesRead") >= 1, 600);
}

class DemoTitleGallery : public demo_program_test {
protected:
    void SetUp() override {
        demo_program_test::SetUp();
        setenv("TRELVASH_DEMO_TITLE", "1", 1);
    }
    void TearDown() override {
        setenv("TRELVASH_DEMO_TITLE", "0", 1);
        demo_program_test::TearDown();
    }
};

TEST_F(DemoTitleGallery, TheSeenCellOpensItsMenuAndAFailingLabelLeavesTheTitleUsable) {
    driver_t driver(&play_gallery);
    run(driver, 60 * 60);
    EXPECT_TRUE(driver.finished());
    EXPECT_TRUE(g_broken_kept_title) << "the failed label left the title on top, its frames and error count as before";
    EXPECT_TRUE(g_menu_opened) << "the menu of \"Day\" (seen) and \"Night\" (greyed)";
    EXPECT_TRUE(g_chose) << "a click chose \"Day\", whose \"_mecall\" ran without an error";
}

// ---- the quit question ----

platform::testing::rgba_image g_question;
bool g_question_shown = false, g_title_back = false;

// Alt+F4 over the settled title asks whether to quit; its box hides the
// title's buttons behind it, and No goes back to the title.
play_t play_quit_question(driver_t& d) {
    PLAY_UNTIL(d, title_waits() && title_settled(), 600);
    d.point(kRestX, kRestY);
    for (int i = 0; i < 3; ++i) co_await d.frame();
    d.press(kAlt);
    co_await d.frame();
    d.tap(kF4);
    co_await d.frame();
    d.release(kAlt);
    PLAY_UNTIL(d, !dunvel::system_menu::toplevel_menus().empty(), 60);
    for (int i = 0; i < 30; ++i) co_await d.frame();
    g_question_shown = true;
    g_question = frame();
    d.tap(kEscape);
    PLAY_UNTIL(d, dunvel::system_menu::toplevel_menus().empty(), 60);
    for (int i = 0; i < 5; ++i) co_await d.frame();
    g_title_back = title_waits();
}

class DemoTitleQuestion : public DemoTitleFrames {};

TEST_F(DemoTitleQuestion, TheQuitQuestionHidesTheTitleBehindItsBox) {
    driver_t driver(&play_quit_question);
    run(driver, 60 * 60);
    EXPECT_TRUE(driver.finished());
    ASSERT_TRUE(g_question_shown);
    EXPECT_TRUE(g_title_back) << "No went back to the title";
    dunvel::testing_support::expect_like_golden(g_question, "demo_title_quit_question.png");
}

}  // namespace title_frames_demo_test
