#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"
#include "system_menu_steps.h"
#include "device/music.h"
#include "engine/input_services.h"
#include "engine/lua_glue.h"
#include "engine/process.h"
#include "engine/registry.h"
#include "script/host/LuaScript.h"
#include "system/staffroll.h"
#include "script/host/script_vars.h"
#include "system/title_data.h"
#include "system/title_process.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace demo_title_test {

using namespace playtest;
using namespace demo_steps;
using namespace system_menu_steps;

// Tells the test when the music's streaming thread has started a piece (its
// first poll) and otherwise polls as the program's own pacer does, every
// 100 ms: the thread starts on its own time, not the frames'.
class start_pacer final : public dunvel::music::poll_pacer_i {
public:
    void start() override {
        std::lock_guard l(m_);
        woken_ = false;
        polled_ = false;
    }
    void wait() override {
        std::unique_lock l(m_);
        if (!polled_) {
            polled_ = true;
            ++starts_;
            cv_.notify_all();
        }
        (void)cv_.wait_for(l, std::chrono::milliseconds(100), [&] { return woken_; });
    }
    void wake() override {
        std::lock_guard l(m_);
        woken_ = true;
        cv_.notify_all();
    }
    // Waits until `n` pieces have started since the program did.
    bool wait_starts(int n) {
        std::unique_lock l(m_);
        return cv_.wait_for(l, std::chrono::seconds(10), [&] { return starts_ >= n; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int starts_ = 0;
    bool woken_ = false, polled_ = false;
};
start_pacer* g_music_starts = nullptr;

// The demo's title as a player meets it: the gallery's page turner goes
// forward with a left click and back with a right click, a cell of an unseen
// entry does nothing, and "NEW GAME" starts the story at its first page.
play_t play_title(driver_t& d) {
    PLAY_UNTIL(d, TitleManager() != nullptr && CProcess::IsTopProcess("Title"), 600);
    // The title's own tune: its call, then its melody in a loop, heard on the
    // sound device.
    PLAY_ASSERT(g_music_starts->wait_starts(1));
    EXPECT_EQ(GetScriptVar("MusicNo"), 2);
    EXPECT_NE(dunvel::music::current_name().find("bgm02b"), std::string::npos) << dunvel::music::current_name();
    {
        const std::vector<int16_t> heard = platform::testing::mix_audio(4410);
        EXPECT_TRUE(std::any_of(heard.begin(), heard.end(), [](int16_t s) { return std::abs(s) > 1000; }));
    }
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
    d.click(640, 330);  // "NEW GAME"
    PLAY_UNTIL(d, CProcess::FindProcess("Title") == nullptr, 300);
    PLAY_UNTIL(d, GetScriptVar("PagesRead") >= 1, 60 * 30);
    // The story's road has its own music in place of the title's.
    PLAY_ASSERT(g_music_starts->wait_starts(2));
    EXPECT_EQ(GetScriptVar("MusicNo"), 1);
    EXPECT_NE(dunvel::music::current_name().find("bgm01"), std::string::npos) << dunvel::music::current_name();
}

int32_t item_with_click(int32_t click) {
    const title_manager_t* m = TitleManager();
    for (size_t i = 0; m && i < m->items.size(); ++i)
        if (m->items[i]->click_id == click) return int32_t(i);
    return -1;
}

// The same title from the keyboard: the logo has slid into place, Down from
// above the buttons reaches "NEW GAME", Right goes on to the gallery's seen
// cell and Left comes back; Enter starts the story.
play_t play_title_by_keys(driver_t& d) {
    PLAY_UNTIL(d, TitleManager() != nullptr && CProcess::IsTopProcess("Title"), 600);
    auto logo_slid = [] {
        const title_manager_t* m = TitleManager();
        return m && !m->items.empty() && m->items[0]->tracks.size() == 2 && m->items[0]->tracks[0].duration == 0.0f;
    };
    PLAY_UNTIL(d, logo_slid(), 200);  // the logo's slide is over
    d.point(640, 250);
    co_await d.frame();
    d.tap(0x51);  // Down
    PLAY_UNTIL(d, TitleManager()->hovered == item_with_click(1), 30);
    co_await d.frame();
    d.tap(0x4F);  // Right
    PLAY_UNTIL(d, TitleManager()->hovered == item_with_click(0), 30);
    co_await d.frame();
    d.tap(0x50);  // Left
    PLAY_UNTIL(d, TitleManager()->hovered == item_with_click(1), 30);
    co_await d.frame();
    d.tap(0x28);  // Enter
    PLAY_UNTIL(d, CProcess::FindProcess("Title") == nullptr, 300);
    PLAY_UNTIL(d, GetScriptVar("PagesRead") >= 1, 60 * 30);
}

// The title opens with NEW GAME lit, the pointer left where no item is: at
// the program's start and again after the system menu's way back to the
// title. Return chooses at once; Down goes on to CONTINUE and Up comes back.
play_t play_title_lit(driver_t& d) {
    for (int visit = 0; visit < 2; ++visit) {
        PLAY_UNTIL(d, TitleManager() != nullptr && title_on_top(), 600);
        PLAY_UNTIL(d, TitleManager()->hovered == item_with_click(1), 30);
        co_await d.frame();
        d.tap(kDown);
        PLAY_UNTIL(d, TitleManager()->hovered == item_with_click(2), 30);
        co_await d.frame();
        d.tap(kUp);
        PLAY_UNTIL(d, TitleManager()->hovered == item_with_click(1), 30);
        co_await d.frame();
        d.tap(kEnter);
        PLAY_UNTIL(d, CProcess::FindProcess("Title") == nullptr, 300);
        PLAY_UNTIL(d, page_waits(), 60 * 30);
        if (visit == 1) break;
        // The system menu (F6), its way back to the title, and yes.
        d.tap(0x3F);
        PLAY_UNTIL(d, front_is(sm::toplevel_menu_t::kind_t::system_menu), 120);
        co_await d.frame();
        CLICK_UNTIL(d, row_centre(4), front_is(sm::toplevel_menu_t::kind_t::message_box));
        PLAY_UNTIL(d, front_is(sm::toplevel_menu_t::kind_t::message_box), 120);
        co_await d.frame();
        d.tap(kY);
        // The pointer leaves the answered question for a corner with no item.
        d.point(60, 650);
    }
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

// The demo's staff roll started by the script over the story: the first roll
// of an installation keeps time with the music and ignores Escape; a later
// one fades out on Escape, and the story goes on under it.
play_t play_staff_roll(driver_t& d) {
    PLAY_UNTIL(d, GetScriptVar("PagesRead") >= 1, 60 * 30);
    PLAY_ASSERT(run_lua("SetVar(\"Roll\", _BeginStaffroll(\"staffroll\", true) and 1 or 0)"));
    PLAY_ASSERT(GetScriptVar("Roll") == 1 && CProcess::IsTopProcess("Staffroll"));
    PLAY_ASSERT(StaffrollState().rolls.size() == 1 && !StaffrollState().skip_permitted);
    d.press(0x29);  // Escape, held
    for (int i = 0; i < 60; ++i) co_await d.frame();
    PLAY_ASSERT(CProcess::IsTopProcess("Staffroll"));
    PLAY_ASSERT(StaffrollState().fade_timer == std::numeric_limits<double>::max());
    PLAY_ASSERT(StaffrollState().rolls[0]->roll_time() > 0.0);  // the music's clock runs
    d.release(0x29);
    co_await d.frame();
    PLAY_ASSERT(run_lua("_BeginStaffroll(\"staffroll\", true)"));
    PLAY_ASSERT(StaffrollState().skip_permitted);
    d.press(0x29);
    PLAY_UNTIL(d, StaffrollState().fade_timer != std::numeric_limits<double>::max(), 10);
    d.release(0x29);
    PLAY_UNTIL(d, CProcess::FindProcess("Staffroll") == nullptr, 4 * 60 + 10);
    PLAY_ASSERT(StaffrollState().rolls.empty());
    PLAY_UNTIL(d, CProcess::IsTopProcess("Script"), 10);
}

// The ending's staff roll on a machine without a sound device, which has no
// music window: nothing plays, yet the roll scrolls on the millisecond
// clock, ends by itself in its 24 s and fades out, and the story goes on.
play_t play_silent_staff_roll(driver_t& d) {
    PLAY_UNTIL(d, GetScriptVar("PagesRead") >= 1, 60 * 30);
    DestroyMusicWindow();
    PLAY_ASSERT(GetMusicWindow() == nullptr);
    PLAY_ASSERT(run_lua("_stopmusic() _playmusic(1, 2, 100) _BeginStaffroll(\"staffroll\", true)"));
    PLAY_ASSERT(CProcess::IsTopProcess("Staffroll"));
    for (int i = 0; i < 60; ++i) co_await d.frame();
    const double early = StaffrollState().rolls[0]->roll_time();
    EXPECT_GT(early, 500.0) << "a second in, the roll has moved";
    PLAY_UNTIL(d, StaffrollState().fade_timer != std::numeric_limits<double>::max(), 26 * 60);
    PLAY_UNTIL(d, CProcess::FindProcess("Staffroll") == nullptr, 4 * 60 + 10);
    PLAY_UNTIL(d, CProcess::IsTopProcess("Script"), 10);
}

class DemoTitleScreen : public demo_program_test {
protected:
    void SetUp() override {
        demo_program_test::SetUp();
        setenv("TRELVASH_DEMO_TITLE", "1", 1);
        g_music_starts = &music_starts_;
        (void)dunvel::music::set_poll_pacer(&music_starts_);
    }
    void TearDown() override {
        (void)dunvel::music::set_poll_pacer(nullptr);
        g_music_starts = nullptr;
        setenv("TRELVASH_DEMO_TITLE", "0", 1);
        demo_program_test::TearDown();
    }
    start_pacer music_starts_;
};

TEST_F(DemoTitleScreen, ANewGameFromTheTitleStartsTheStory) {
    driver_t driver(&play_title);
    run(driver, 60 * 60);
    EXPECT_TRUE(driver.finished());
}

}  // namespace demo_title_test

namespace demo_title_test {

// Its own suite: the program runs once a process.
class DemoTitleKeys : public DemoTitleScreen {};

TEST_F(DemoTitleKeys, TheKeyboardMovesBetweenItemsAndChooses) {
    driver_t driver(&play_title_by_keys);
    run(driver, 60 * 60);
    EXPECT_TRUE(driver.finished());
}

}  // namespace demo_title_test

namespace demo_title_test {

// Its own suite: the program runs once a process.
class DemoTitleLit : public DemoTitleScreen {};

TEST_F(DemoTitleLit, TheTitleOpensWithNewGameLitAtStartAndBackFromTheStory) {
    driver_t driver(&play_title_lit);
    run(driver, 60 * 60);
    EXPECT_TRUE(driver.finished());
}

}  // namespace demo_title_test

namespace demo_title_test {

using DemoStaffRoll = demo_program_test;

TEST_F(DemoStaffRoll, TheFirstRollIgnoresEscapeALaterOneFadesOut) {
    driver_t driver(&play_staff_roll);
    run(driver, 60 * 60);
    EXPECT_TRUE(driver.finished());
}

}  // namespace demo_title_test

namespace demo_title_test {

// Its own suite: the program runs once a process.
class DemoSilentStaffRoll : public demo_program_test {};

TEST_F(DemoSilentStaffRoll, WithoutASoundDeviceTheRollRunsToItsEndAndFades) {
    driver_t driver(&play_silent_staff_roll);
    run(driver, 60 * 60);
    EXPECT_TRUE(driver.finished());
}

}  // namespace demo_title_test
