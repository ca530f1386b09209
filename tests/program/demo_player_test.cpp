// What a player meets in the running demo beside the keys of the end-to-end
// play: the choice menu taken with the pointer, the story's title page that
// waits to be read, the message bar's LOG button, the speaker's name and
// face, and the camp opened over the showcase and left again. The program
// runs as in the end-to-end play (demo_program.h) and is driven only through
// the platform layer's key and pointer events.
#include "demo_program.h"
#include "play_driver.h"

#include "app/showcase/sound_showcase.h"
#include "effect/effect.h"
#include "effect/skills/emitters.h"
#include "effect/skills/projectile.h"
#include "puppet/articulated/articulated.h"
#include "engine/process.h"
#include "platform/testing.h"
#include "script/message/button_bar.h"
#include "script/message/message_log.h"
#include "script/message/message_window.h"
#include "script/message/page_commands.h"
#include "script/scene/scene_objects.h"
#include "script/host/script_vars.h"
#include "script/host/story_state.h"
#include "ui/framed_menu.h"

#include <gtest/gtest.h>

#include <string>

namespace demo_player_test {

using namespace playtest;

// Each play starts the program anew, which the character models' framework
// allows once a process: one suite each, and CTest runs a suite a process.
class DemoPointer : public demo_program_test {};
class DemoTitle : public demo_program_test {};
class DemoSpeaker : public demo_program_test {};
// The showcase draws thousands of effect pieces a frame; the null device
// only counts them (demo_program.h), and no pixel is read here.
class DemoCamp : public demo_program_test {};

// The effect numbers are stepped through on the showcase: the lower half in
// one process, the upper half in another.
class DemoEffectNumbers : public DemoCamp {};
class DemoUpperEffectNumbers : public DemoCamp {};

bool page_waits() { return Story().click_wait != 0 && CProcess::IsTopProcess("Script"); }

// The middle of a menu row, in the window's client coordinates.
POINT row_middle(const CMenu& menu, int32_t row) {
    RECT r{};
    if (!menu.GetItemRect(&r, row)) return {-1, -1};
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

play_t choose_with_the_pointer(driver_t& d) {
    // The pages turn with Enter up to the choice menu.
    PLAY_UNTIL(d, FramedMenus().active || page_waits(), 600);
    while (!FramedMenus().active) {
        d.tap(kEnter);
        co_await d.frame();
        PLAY_UNTIL(d, FramedMenus().active || page_waits(), 600);
    }
    const CMenu* menu = FramedMenus().active;
    PLAY_ASSERT(menu->item_count() == 3);
    EXPECT_EQ(menu->cursor, 0) << "the left road is the default";
    for (int i = 0; i < 10; ++i) co_await d.frame();
    // Over the right road the bar moves there; over the old bridge, which
    // cannot be taken, it stays.
    const POINT right = row_middle(*menu, 1), bridge = row_middle(*menu, 2);
    d.point(right.x, right.y);
    co_await d.frame();
    EXPECT_EQ(menu->cursor, 1);
    d.point(bridge.x, bridge.y);
    co_await d.frame();
    EXPECT_EQ(menu->cursor, 1);
    // A click on the old bridge takes nothing; back on the right road it chooses.
    d.click(bridge.x, bridge.y);
    for (int i = 0; i < 3; ++i) co_await d.frame();
    PLAY_ASSERT(FramedMenus().active == menu);
    d.click(right.x, right.y);
    PLAY_UNTIL(d, !FramedMenus().active, 60);
    EXPECT_EQ(GetScriptVar("Result"), 1);
    EXPECT_EQ(GetScriptVar("Code"), 20);
}

TEST_F(DemoPointer, TheChoiceMenuFollowsThePointerAndAClickChooses) {
    driver_t driver(&choose_with_the_pointer);
    run(driver, 60 * 60 * 5);
    EXPECT_TRUE(driver.finished());
}

// Frames at the virtual clock's sixty a second.
constexpr int kSecond = 60;

int32_t pages_shown() { return PageCommands().page_count; }

play_t read_the_title_and_click_log(driver_t& d) {
    // The title page waits to be read: three seconds on, it still shows.
    PLAY_UNTIL(d, page_waits(), 600);
    PLAY_ASSERT(pages_shown() == 1);
    for (int i = 0; i < 3 * kSecond; ++i) co_await d.frame();
    EXPECT_EQ(pages_shown(), 1) << "the title moved on by itself";
    // Over the message window's bar the pointer shows it; a click on LOG
    // opens the backlog over the page and leaves the page as it is; Escape
    // closes it again.
    RECT log{};
    PLAY_ASSERT(GetButtonRect(BUTTON_LOG, &log, true));
    const POINT on_log{(log.left + log.right) / 2, (log.top + log.bottom) / 2};
    d.point(on_log.x, on_log.y);
    for (int i = 0; i < kSecond / 2; ++i) co_await d.frame();
    d.click(on_log.x, on_log.y);
    for (int i = 0; i < 10; ++i) co_await d.frame();
    EXPECT_TRUE(GetMessageLog().IsBacklogOpen()) << "LOG opened no backlog";
    EXPECT_EQ(pages_shown(), 1) << "LOG turned the page";
    d.tap(kEscape);
    PLAY_UNTIL(d, GetMessageLog().backlog == nullptr, kSecond);
    for (int i = 0; i < kSecond / 2; ++i) co_await d.frame();
    EXPECT_EQ(pages_shown(), 1) << "closing the backlog turned the page";
    EXPECT_TRUE(page_waits());
    // A click in the picture turns it (twice: the first shows the rest of
    // the text if it still types).
    for (int click = 0; click < 2 && pages_shown() == 1; ++click) {
        d.click(640, 200);
        for (int i = 0; i < 10; ++i) co_await d.frame();
    }
    EXPECT_EQ(pages_shown(), 2);
}

TEST_F(DemoTitle, TheTitleWaitsToBeReadAndLogOpensTheBacklog) {
    driver_t driver(&read_the_title_and_click_log);
    run(driver, 60 * 60 * 5);
    EXPECT_TRUE(driver.finished());
}

play_t meet_the_traveller(driver_t& d) {
    // The character stands inside the picture, whole.
    PLAY_UNTIL(d, FindSceneModel("ch") != nullptr && page_waits(), 600);
    for (int i = 0; i < 10; ++i) co_await d.frame();
    CM2DModel* model = FindSceneModel("ch");
    PLAY_ASSERT(model != nullptr);
    float left = 0, top = 0, right = 0, bottom = 0;
    PLAY_ASSERT(model->GetHitAreaRect("Body", &left, &top, &right, &bottom));
    EXPECT_GE(left, 0.0f);
    EXPECT_GE(top, 0.0f);
    EXPECT_LE(right, 1280.0f);
    EXPECT_LE(bottom, 720.0f);
    EXPECT_GT(right - left, 40.0f) << "the body is seen at a size";
    // The second page is spoken: the window shows the speaker's face beside
    // its two lines (the name line is checked in the message pixel test).
    while (pages_shown() < 2) {
        d.tap(kEnter);
        co_await d.frame();
        PLAY_UNTIL(d, page_waits(), 600);
    }
    const MessageWindow& w = MessageWindowRecord(0);
    EXPECT_NE(w.face_plane, nullptr);
    EXPECT_EQ(w.line_count, 2);
}

TEST_F(DemoSpeaker, TheTravellerStandsInThePictureWithNameAndFace) {
    driver_t driver(&meet_the_traveller);
    run(driver, 60 * 60 * 5);
    EXPECT_TRUE(driver.finished());
}

// A page's own wait stands still while the backlog is open over it and
// runs on once it closes, whichever way the backlog was opened and closed;
// a page without a wait of its own waits for the player through it. The
// title's five seconds, read again first with the wheel (one notch toward
// the screen opens the backlog, a notch back at the newest row closes it),
// then through the window's Backlog command (F5): the page moves on by
// itself only after the rest of its wait has passed, counted from the
// close. The traveller's voiced line, read again with the wheel: the
// backlog opens at the newest page, whose last row is the spoken page with
// its voice and the icon beside it; once it closes, the page still waits
// until Enter turns it.
play_t read_the_road_again(driver_t& d) {
    PLAY_UNTIL(d, page_waits(), 600);
    PLAY_ASSERT(pages_shown() == 1);
    const HWND window = dunvel::startup::AppState().main_window;
    for (int i = 0; i < kSecond; ++i) co_await d.frame();
    platform::testing::inject_mouse_wheel(window, 120);
    PLAY_UNTIL(d, GetMessageLog().IsBacklogOpen(), kSecond);
    const uint32_t wheel_left = Story().page_wait;
    EXPECT_GT(wheel_left, 1000u);
    for (int i = 0; i < kSecond; ++i) co_await d.frame();
    EXPECT_EQ(pages_shown(), 1) << "the title's wait went on under the wheel's backlog";
    EXPECT_EQ(Story().page_wait, wheel_left);
    platform::testing::inject_mouse_wheel(window, -120);
    PLAY_UNTIL(d, !GetMessageLog().IsBacklogOpen(), kSecond);
    EXPECT_EQ(pages_shown(), 1) << "the wheel's close turned the title";

    for (int i = 0; i < kSecond; ++i) co_await d.frame();
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(41019, 0), 0);
    PLAY_UNTIL(d, GetMessageLog().IsBacklogOpen(), kSecond);
    const uint32_t title_left = Story().page_wait;
    EXPECT_GT(title_left, 1000u);
    for (int i = 0; i < 4 * kSecond; ++i) co_await d.frame();
    EXPECT_EQ(pages_shown(), 1) << "the title's wait went on under the backlog";
    EXPECT_EQ(Story().page_wait, title_left);
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(41019, 0), 0);
    PLAY_UNTIL(d, !GetMessageLog().IsBacklogOpen(), kSecond);
    int frames = 0;
    while (pages_shown() == 1 && frames < 5 * kSecond) {
        co_await d.frame();
        ++frames;
    }
    EXPECT_EQ(pages_shown(), 2) << "the title's wait did not run on after the close";
    EXPECT_GE(frames, static_cast<int>(title_left) * kSecond / 1000 - 2) << "the wait was cut short";

    PLAY_UNTIL(d, page_waits() && pages_shown() == 2, 600);
    for (int i = 0; i < kSecond * 3 / 4; ++i) co_await d.frame();
    EXPECT_EQ(Story().page_wait, 0u) << "the spoken page has no wait of its own";
    platform::testing::inject_mouse_wheel(window, 120);
    PLAY_UNTIL(d, GetMessageLog().IsBacklogOpen(), kSecond);
    for (int i = 0; i < kSecond / 2; ++i) co_await d.frame();
    const MessageLog& log = GetMessageLog();
    PLAY_ASSERT(log.backlog != nullptr);
    EXPECT_EQ(log.backlog->cursor, 3);
    const int32_t newest = log.backlog->rows[3];
    PLAY_ASSERT(newest >= 0 && newest < static_cast<int32_t>(log.count()));
    EXPECT_EQ(log.entry(size_t(newest)).voices, std::vector<std::string>{"Me_traveller01"});
    EXPECT_EQ(log.entry(size_t(newest)).name, "Traveller");
    EXPECT_TRUE(log.BacklogRowHasVoice(3));
    EXPECT_NE(log.backlog->icons[3], nullptr) << "the voice icon of the built sprite";
    EXPECT_FALSE(MessageWindowRecord(0).state == 2) << "the window hides under the backlog";
    EXPECT_TRUE(page_waits());
    // A notch back toward the player at the newest row closes it.
    platform::testing::inject_mouse_wheel(window, -120);
    PLAY_UNTIL(d, !GetMessageLog().IsBacklogOpen(), kSecond);
    EXPECT_EQ(MessageWindowRecord(0).state, 2);
    for (int i = 0; i < 3 * kSecond; ++i) co_await d.frame();
    EXPECT_TRUE(page_waits() && pages_shown() == 2) << "the spoken page went on without the player";
    d.tap(kEnter);
    PLAY_UNTIL(d, !page_waits(), kSecond);
    EXPECT_EQ(pages_shown(), 2) << "the story goes on to the fork, which has no page of its own";
}

class DemoBacklog : public demo_program_test {};

TEST_F(DemoBacklog, TheVoicedLineCanBeReadAgain) {
    driver_t driver(&read_the_road_again);
    run(driver, 60 * 60 * 5);
    EXPECT_TRUE(driver.finished());
}

play_t leave_the_camp(driver_t& d) {
    // The showcase over the story; its battle's notice is closed with Enter.
    PLAY_UNTIL(d, page_waits(), 600);
    dunvel::startup::PushSoundShowcase();
    for (int i = 0; i < 5 * kSecond; ++i) co_await d.frame();
    // The showcase's jointed figure: the demo project from the archive, its
    // two packs and its cell map's image.
    const auto jointed = articulated::shared::CachedProject("DEMO.SRPJ");
    PLAY_ASSERT(jointed != nullptr);
    EXPECT_EQ(jointed->animePacks.size(), 2u);
    EXPECT_NE(jointed->packsByName.find_value("DEMO_POSE"), nullptr);
    const SrAnimePack* body = jointed->packsByName.find_value("DEMO_BODY");
    PLAY_ASSERT(body != nullptr);
    EXPECT_NE(body->animationsByName.find_value("WALK"), nullptr);
    PLAY_ASSERT(jointed->cellMaps.size() == 1u);
    EXPECT_NE(jointed->cellMaps[0]->texture, nullptr);
    d.tap(kEnter);
    for (int i = 0; i < 3 * kSecond; ++i) co_await d.frame();
    // Escape opens the camp over the showcase and closes it again, twice.
    // The showcase runs a battle, so the camp lists the dungeon's commands,
    // whose leave is the menu's close button rather than a row.
    for (int pass = 0; pass < 2; ++pass) {
        for (int tries = 0; tries < 5 && !CProcess::FindProcess("Camp"); ++tries) {
            d.tap(kEscape);
            for (int i = 0; i < kSecond; ++i) co_await d.frame();
        }
        PLAY_ASSERT(CProcess::IsTopProcess("Camp"));
        d.tap(kEscape);
        PLAY_UNTIL(d, CProcess::FindProcess("Camp") == nullptr, kSecond);
        EXPECT_TRUE(CProcess::IsTopProcess("SoundShowcase"));
        for (int i = 0; i < kSecond; ++i) co_await d.frame();
    }
}

TEST_F(DemoCamp, TheCampOverTheShowcaseIsLeftWithEscapeTwice) {
    driver_t driver(&leave_the_camp);
    run(driver, 60 * 60 * 5);
    EXPECT_TRUE(driver.finished());
}

constexpr int kN = 0x11;

// The showcase on top, N's number shown (a play's first steps).
#define OPEN_THE_SHOWCASE(d)                                                    \
    PLAY_UNTIL(d, page_waits(), 600);                                          \
    dunvel::startup::PushSoundShowcase();                                      \
    for (int i = 0; i < 5 * kSecond; ++i) co_await d.frame();                  \
    d.tap(kEnter);                                                             \
    for (int i = 0; i < kSecond; ++i) co_await d.frame()

// N from the number shown now to `last` (past 725 it goes round to 1 again),
// `after` seeing each number once it is shown.
#define PRESS_N_THROUGH(d, last, after)                                                      \
    for (int32_t n = dunvel::startup::ShowcaseEffectNumber() + 1; n <= (last); ++n) {        \
        d.tap(kN);                                                                           \
        PLAY_UNTIL(d, dunvel::startup::ShowcaseEffectNumber() == (n - 1) % 725 + 1, 10);     \
        co_await d.frame(); /* the key goes up before the next tap */                        \
        after(n);                                                                            \
    }

// N on the showcase plays the effect numbers one after the other: number 19
// shoots the catalogue's arrow through the program's own creators; the
// numbers go on to the middle of the catalogue.
play_t step_the_lower_effect_numbers(driver_t& d) {
    OPEN_THE_SHOWCASE(d);
    const auto nothing = [](int32_t) {};
    PRESS_N_THROUGH(d, 19, nothing);
    int arrows = 0;
    for (CEffect* e : GetEffectTable().entries) arrows += dynamic_cast<efEffect::CProjectile*>(e) != nullptr;
    EXPECT_EQ(arrows, 1);
    for (int i = 0; i < kSecond; ++i) co_await d.frame();
    PRESS_N_THROUGH(d, 362, nothing);
    EXPECT_EQ(dunvel::startup::ShowcaseEffectNumber(), 362);
    for (int i = 0; i < kSecond; ++i) co_await d.frame();
}

// From the middle on through every number to the last, 725, and round to 1
// again. The emitters handed back stay while shown and go at the next press.
play_t step_the_upper_effect_numbers(driver_t& d) {
    OPEN_THE_SHOWCASE(d);
    EXPECT_TRUE(dunvel::startup::SkipEffectNumbersTo(363));
    EXPECT_FALSE(dunvel::startup::SkipEffectNumbersTo(726));
    const auto circle_traps_at = [](int32_t n) {
        if (n != 706 && n != 707) return;
        int traps = 0;
        for (CEffect* e : GetEffectTable().entries) traps += dynamic_cast<efEffect::CCircleTrap*>(e) != nullptr;
        EXPECT_EQ(traps, n == 706 ? 1 : 0) << n;
    };
    PRESS_N_THROUGH(d, 726, circle_traps_at);
    EXPECT_EQ(dunvel::startup::ShowcaseEffectNumber(), 1);
    for (int i = 0; i < kSecond; ++i) co_await d.frame();
}

TEST_F(DemoEffectNumbers, NStepsThroughTheLowerNumbersOnTheShowcase) {
    driver_t driver(&step_the_lower_effect_numbers);
    run(driver, 60 * 60 * 5);
    EXPECT_TRUE(driver.finished());
}

TEST_F(DemoUpperEffectNumbers, NStepsThroughTheUpperNumbersAndRoundAgain) {
    driver_t driver(&step_the_upper_effect_numbers);
    run(driver, 60 * 60 * 5);
    EXPECT_TRUE(driver.finished());
}

}  // namespace demo_player_test
