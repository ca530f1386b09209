// The backlog view without a device (so without "frame4" and without a page
// texture): opening and its rows, the keys, the wheel, the mouse on rows,
// closing at the bottom and the fade; and with the null device and a
// "frame4" of its own: the arrows, the scroll bar and its thumb drag.
#include "engine/path.h"
#include "engine/process.h"
#include "message_fixture.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "script/host/LuaScript.h"
#include "script/message/message_log.h"
#include "script/message/message_window.h"
#include "script/scene/story_services.h"
#include "script/scene/story_sound.h"
#include "script/host/story_state.h"
#include "script/scene/story_system.h"
#include "script/host/system_flags.h"
#include "support/d3d_app_fixture.h"
#include "support/fake_input.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace backlog_view_test {
namespace {

constexpr int kPageUp = 0x21, kEnd = 0x23, kHome = 0x24;

// Takes the place of the scene the message log talks to, recording the sounds and which windows
// are shown. The constructor installs it and keeps the scene that was set before, and the
// destructor puts that one back, so such objects have to be destroyed in the reverse order of
// their creation.
class backlog_scene final : public story_services::scene_i {
public:
    backlog_scene() : previous_(story_services::set_scene(this)) {}
    ~backlog_scene() { story_services::set_scene(previous_); }
    bool WindowShown(int window) override { return shown[window]; }
    void HideMessageWindows(int window, bool) override { shown[window] = false; }
    void PlayInterfaceSound(const char* name) override { sounds.push_back(name); }
    bool ChoicePending() override { return choice; }
    // Asks the log itself, so this answer cannot differ from the real state of the view.
    bool IsBacklogOpen() override { return GetMessageLog().backlog_open(); }
    void SetWindowFadeTimer(double) override {}

    bool shown[2] = {true, false};
    bool choice = false;
    std::vector<std::string> sounds;

private:
    story_services::scene_i* previous_;
};

// Reports both menus as closed throughout, so the tests see the backlog with no menu over it. It
// is installed and taken back in the same way as the scene.
class backlog_system final : public story_system::system_i {
public:
    backlog_system() : previous_(story_system::set_system(this)) {}
    ~backlog_system() { story_system::set_system(previous_); }
    bool toplevel_menu_open() override { return false; }
    bool save_load_menu_open() override { return false; }

private:
    story_system::system_i* previous_;
};

// A log of `count` entries ("line 0", ...), the lower window shown and the
// page waiting for a click under a "Script" process.
class BacklogFixture {
protected:
    void start(int count) {
        GetMessageLog().Clear();
        for (int i = 0; i < count; ++i) {
            const std::string text = "line " + std::to_string(i);
            GetMessageLog().AddEntry(text.c_str(), "Ann", nullptr, nullptr);
        }
        (void)new CProcess("Script");
        scene.shown[0] = true;
        scene.shown[1] = false;
        Story() = StoryState{};
        Story().click_wait = 1;
        // With a step of 60 and a rest position of 59 on the far side, one notch of 120 is just
        // enough to move: 59 - 120 = -61 passes -60. The same holds upwards from -59, which gives
        // 61.
        input.wheel_step = 60;
        input.wheel_reset = 59;
        ScriptWheelAccumulator() = 59;
    }
    // Some tests call this between rounds and TearDown calls it again, so it has to work on a
    // state that is already empty. The repeat state is reset too, or a key held in one round could
    // go on repeating in the next. The process loop ends only because Release takes the process
    // off the stack.
    void stop() {
        GetMessageLog().Clear();
        ClearFontCache();
        GetMessageLog().backlog_repeat = KeyRepeatState{};
        GetMessageLog().backlog_mouse_key = 0;
        while (!ProcessStack().empty()) ProcessStack().back()->Release();
        Story() = StoryState{};
    }
    // One frame of input: the keys and left button held now (the previous
    // frame's state kept), the mouse at `mouse`.
    bool frame(std::vector<int> keys, POINT mouse = {-100, -100}, bool button = false, double step = 1.0 / 60) {
        // The order matters: next_frame first keeps the present state as the previous one, then
        // the keys are released and pressed anew. A key passed in two calls running therefore
        // counts as held, and a second press needs a frame without it in between.
        input.next_frame();
        input.release_all();
        for (int k : keys) input.press(k);
        input.mouse_buttons[0] = button ? 0x80 : 0;
        bool handled = false;
        GetMessageLog().HandleBacklogInput(mouse, step, handled);
        // The handler gets the step by reference and may shrink it, so what it left is kept here
        // for the tests.
        last_step = step;
        return handled;
    }
    // Needs an existing view: the pointer is null once a closed view has been drawn to its end.
    // Opening again may put another view there, so fetch it anew after closing.
    BacklogView& view() { return *GetMessageLog().backlog; }
    static std::vector<int32_t> rows() { return GetMessageLog().backlog->RowEntries(); }

    dunvel::testing::fake_input_devices input;
    dunvel::testing::fake_shell shell;
    backlog_scene scene;
    backlog_system system;
    double last_step = 0.0;
};

class BacklogTest : public ::testing::Test, protected BacklogFixture {
protected:
    void SetUp() override { env_ = std::make_unique<scripttest::message_environment>(); }
    // The log, the fonts and the processes go while the environment they were made in still
    // exists.
    void TearDown() override {
        stop();
        env_.reset();
    }
    std::unique_ptr<scripttest::message_environment> env_;
};

TEST_F(BacklogTest, TwoEntriesTakeTheBottomRowsAndHomeGoesToTheFirst) {
    start(2);
    GetMessageLog().OpenBacklog(false);
    ASSERT_TRUE(GetMessageLog().IsBacklogOpen());
    // Fewer than four entries fill the rows from the bottom, and -1 marks an empty row. The cursor
    // starts on row 3, the newest entry. Home then goes to row 2, the first filled one, and not to
    // row 0.
    EXPECT_EQ(rows(), (std::vector<int32_t>{-1, -1, 0, 1}));
    EXPECT_EQ(view().cursor, 3);
    EXPECT_FALSE(scene.shown[0]) << "the message window hides under the backlog";
    (void)frame({kHome});
    EXPECT_EQ(view().cursor, 2);
    EXPECT_EQ(scene.sounds, std::vector<std::string>{"se004"});
    (void)GetMessageLog().CloseBacklog();
    EXPECT_EQ(MessageWindowRecord(0).state, 2) << "and shows again when it closes";
}

TEST_F(BacklogTest, ArrowsAndBarOnlyPastFourEntries) {
    for (int count = 1; count <= 6; ++count) {
        start(count);
        GetMessageLog().OpenBacklog(false);
        EXPECT_FALSE(view().down.visible) << count;
        // Opened at the newest entry, the view has nothing below it, so the down arrow stays
        // hidden. From five entries on the oldest no longer fits the four rows, and the up arrow
        // appears.
        EXPECT_EQ(view().up.visible, count > 4) << count;
        EXPECT_FALSE(view().bar.visible) << count << ": no frame4, no bar";
        stop();
    }
}

TEST_F(BacklogTest, DownAtTheLastRowAndEndTwiceClose) {
    start(2);
    GetMessageLog().OpenBacklog(false);
    (void)frame({VK_DOWN});
    EXPECT_FALSE(GetMessageLog().IsBacklogOpen());
    EXPECT_EQ(scene.sounds, std::vector<std::string>{"se002"});
    EXPECT_DOUBLE_EQ(Story().wheel_cooldown_timer, 0.5);
    stop();

    start(6);
    scene.sounds.clear();
    // True opens at the oldest entry, false at the newest. With six entries End moves the first
    // row to 6 - 4 = 2 and the cursor to row 3. A second End finds the cursor on the last entry
    // already and closes the view.
    GetMessageLog().OpenBacklog(true);
    EXPECT_EQ(view().first, 0);
    EXPECT_EQ(view().cursor, 0);
    (void)frame({kEnd});
    EXPECT_TRUE(GetMessageLog().IsBacklogOpen());
    EXPECT_EQ(view().first, 2);
    EXPECT_EQ(view().cursor, 3);
    (void)frame({});
    (void)frame({kEnd});
    EXPECT_FALSE(GetMessageLog().IsBacklogOpen());
    EXPECT_EQ(scene.sounds, (std::vector<std::string>{"se004", "se002"}));
}

TEST_F(BacklogTest, OneWheelNotchMovesOneEntryAndNeverRepeats) {
    start(8);
    GetMessageLog().OpenBacklog(true);
    // This is where one notch down from the rest position of 59 ends. It scrolls by one entry and
    // puts the accumulator back to 59, so the next notch needs its full 120 again.
    ScriptWheelAccumulator() = -61;
    (void)frame({});
    EXPECT_EQ(view().first, 1);
    EXPECT_EQ(ScriptWheelAccumulator(), 59);
    // Ten frames of a whole second are far beyond the delay after which a held key repeats, yet
    // nothing moves: the wheel leaves no held state behind.
    for (int i = 0; i < 10; ++i) (void)frame({}, {-100, -100}, false, 1.0);
    EXPECT_EQ(view().first, 1);
    ScriptWheelAccumulator() = 61;
    (void)frame({});
    EXPECT_EQ(view().first, 0);
    EXPECT_EQ(ScriptWheelAccumulator(), -59);
}

TEST_F(BacklogTest, HeldDownKeyRepeatsAfterTheDelay) {
    start(8);
    GetMessageLog().OpenBacklog(true);
    (void)frame({VK_DOWN});
    EXPECT_EQ(view().cursor, 1);
    (void)frame({VK_DOWN}, {-100, -100}, false, 0.2);
    EXPECT_EQ(view().cursor, 1) << "the first repeat waits 0.5 s";
    (void)frame({VK_DOWN}, {-100, -100}, false, 0.31);
    // 0.2 + 0.31 = 0.51 passes the delay of 0.5, so the cursor takes one more step.
    EXPECT_EQ(view().cursor, 2);
}

TEST_F(BacklogTest, RowClicks) {
    start(2);
    GetMessageLog().AddEntry("voiced", "Bea", "v001", nullptr);
    GetMessageLog().OpenBacklog(false);
    ASSERT_EQ(rows(), (std::vector<int32_t>{-1, 0, 1, 2}));
    // Row r lies from 180 r to 180 (r + 1): the mouse arrives, then clicks.
    (void)frame({}, {400, 90});
    (void)frame({}, {400, 90}, false);
    // A y of 90 lies in row 0, which has no entry. The click is reported as not handled, the
    // cursor stays on row 3 and no sound is played.
    EXPECT_FALSE(frame({}, {400, 90}, true)) << "an empty row takes no click";
    EXPECT_EQ(view().cursor, 3);
    EXPECT_TRUE(scene.sounds.empty());

    (void)frame({}, {400, 270});
    EXPECT_EQ(view().cursor, 1) << "hovering a filled row moves the cursor";
    EXPECT_TRUE(frame({}, {400, 270}, true)) << "a click on a row replays its voices";
    // Row 1 shows entry 0, which was added without a voice: the click is taken, but there is
    // nothing to replay.
    EXPECT_FALSE(Voices().backlog_replaying);

    // A row whose entry has gone with the log counts as empty.
    GetMessageLog().entries.pop_back();
    // Row 3 still names entry 2 while the log now holds only 0 and 1, so the row number alone does
    // not make a row filled. Hovering it at y 630 then leaves the cursor where it was.
    EXPECT_FALSE(GetMessageLog().BacklogRowFilled(3));
    (void)frame({}, {400, 630});
    EXPECT_EQ(view().cursor, 1);
}

TEST_F(BacklogTest, TheSceneStandsStillWhileTheBacklogIsActive) {
    start(3);
    GetMessageLog().OpenBacklog(false);
    (void)frame({});
    // The step is made tiny but not zero: timers fed with it stand still in effect, while a test
    // for a positive step still holds.
    EXPECT_GT(last_step, 0.0);
    EXPECT_LT(last_step, 1e-300);
}

TEST_F(BacklogTest, FadeFollowsTheSetting) {
    for (int fades : {1, 0}) {
        start(3);
        StoreSystemFlagWord(AdvEffectFlag, fades);
        GetMessageLog().OpenBacklog(false);
        EXPECT_DOUBLE_EQ(view().fade_timer, fades ? 0.2 : 0.0);
        // Closing hands back the view instead of removing it, since it is still drawn while it
        // fades. DrawBacklog removes it once the timer has run out, which without fades is the
        // first draw, so this pointer is read only before that call.
        BacklogView* closing = GetMessageLog().CloseBacklog();
        ASSERT_NE(closing, nullptr);
        EXPECT_DOUBLE_EQ(closing->fade_timer, fades ? 0.2 : 0.0);
        DrawBacklog(GetMessageLog());
        EXPECT_EQ(GetMessageLog().backlog == nullptr, fades == 0) << "without fades the view goes at once";
        stop();
    }
    // The loop ended with 0 stored, so the fades are switched on again for whatever runs next.
    StoreSystemFlagWord(AdvEffectFlag, 1);
}

TEST_F(BacklogTest, ScrollingUpInAClickWaitOpensTheBacklog) {
    struct Case {
        int key;
        bool choice;
        bool opens;
        int32_t first, cursor;
    };
    // With six entries Up and Page Up open the view at its end, first row 6 - 4 = 2 and cursor 3,
    // while Home opens it at the oldest entry. The key that opens the view is not applied to it as
    // well, or Up would leave the cursor on 2. A pending choice stops the opening, and keys that
    // go down never open it. The last two numbers are not read for cases that stay closed.
    const Case cases[] = {
        {VK_UP, false, true, 2, 3},   {kPageUp, false, true, 2, 3}, {kHome, false, true, 0, 0},
        {VK_UP, true, false, 0, 0},   {kHome, true, false, 0, 0},  {VK_DOWN, false, false, 0, 0},
        {kEnd, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        start(6);
        scene.choice = c.choice;
        scene.sounds.clear();
        (void)frame({c.key});
        ASSERT_EQ(GetMessageLog().IsBacklogOpen(), c.opens) << c.key << " " << c.choice;
        if (c.opens) {
            EXPECT_EQ(view().first, c.first) << c.key;
            EXPECT_EQ(view().cursor, c.cursor) << c.key;
            EXPECT_EQ(scene.sounds, std::vector<std::string>{"se001"}) << c.key;
        }
        scene.choice = false;
        stop();
    }
}

TEST_F(BacklogTest, NothingOpensOutsideAClickWait) {
    start(6);
    Story().click_wait = 0;
    (void)frame({VK_UP});
    EXPECT_FALSE(GetMessageLog().IsBacklogOpen());
}

TEST_F(BacklogTest, EscapeClosesAndOpeningWhileFadingStartsAfresh) {
    start(6);
    GetMessageLog().OpenBacklog(false);
    (void)frame({VK_ESCAPE});
    // While it fades the view still exists but no longer counts as open, so the pointer and
    // IsBacklogOpen() answer different questions. Opening in this state starts from the new
    // position, here cursor 0, and does not bring the old one back.
    ASSERT_NE(GetMessageLog().backlog, nullptr);
    EXPECT_FALSE(GetMessageLog().IsBacklogOpen());
    EXPECT_EQ(scene.sounds, std::vector<std::string>{"se002"});
    GetMessageLog().OpenBacklog(true);
    EXPECT_TRUE(GetMessageLog().IsBacklogOpen());
    EXPECT_EQ(view().cursor, 0);
}

// ---- with the null device and a frame4 ----

// A 32 x 32 "frame4" in the picture folder: the thumb 16 px wide, the body
// 16 px high, the arrows 16 x 16.
void write_frame4(const testsupport::temp_folder& root) {
    platform::testing::rgba_image image;
    image.width = image.height = 32;
    image.pixels.assign(32 * 32 * 4, 0xFF);
    // Writing this empty file first makes the folder that save_png then stores the picture in.
    root.write("program/bmp/readme.txt", "");
    ASSERT_TRUE(platform::testing::save_png((root.path() / "program" / "bmp" / "frame4.png").string(), image));
}

class BacklogControlsTest : public dunvel::testing_support::d3d_app_test, protected BacklogFixture {
protected:
    void SetUp() override {
        d3d_app_test::SetUp();
        // The path tables are reset and registered after the program folder has changed, so that
        // pictures are looked up in the temporary folder.
        platform::set_program_folder(root_.wide("program"));
        ResetPathTables();
        RegisterPathTables(u"Maker\\trelvash");
        write_frame4(root_);
        env_ = std::make_unique<scripttest::message_environment>();
    }
    void TearDown() override {
        // Comes first, while the device still exists, because the cached fonts have to go before
        // it does.
        stop();
        env_.reset();
        platform::set_program_folder(u"");
        ResetPathTables();
        d3d_app_test::TearDown();
    }
    testsupport::temp_folder root_;
    std::unique_ptr<scripttest::message_environment> env_;
};

TEST_F(BacklogControlsTest, ArrowsScrollBarAndTheDragBeside) {
    start(10);
    GetMessageLog().OpenBacklog(true);
    // A reference into the view, which holds because the backlog stays open for the whole test.
    BacklogScrollBar& bar = view().bar;
    ASSERT_TRUE(bar.visible);
    EXPECT_FALSE(view().up.visible);
    EXPECT_TRUE(view().down.visible);
    // Ten entries less the four rows on screen leave 6 as the highest first row.
    EXPECT_EQ(bar.range, 6);
    EXPECT_EQ(bar.track_top, 16);
    // The track starts below the up arrow of 16 px, and its length comes to 672.
    EXPECT_EQ(bar.track_length, 720 - 48);
    // The down arrow scrolls the list by one entry.
    EXPECT_EQ(view().down.rect.left, 1264);
    (void)frame({}, {1270, 710}, true);
    EXPECT_EQ(view().first, 1);
    EXPECT_TRUE(view().up.visible);
    (void)frame({}, {1270, 710}, false);

    // Grab the thumb and drag it down by half the track.
    const int32_t start_offset = bar.offset();
    // The middle of the thumb, so the press lands on it and not on the track beside it.
    const POINT grab{1270, (bar.thumb_rect.top + bar.thumb_rect.bottom) / 2};
    (void)frame({}, grab, true);
    ASSERT_TRUE(bar.dragging());
    (void)frame({}, {grab.x, grab.y + 336}, true);
    // 336 is half of the 672 px track and so worth half of the range, 3 entries: the first row
    // goes from 1 to 4.
    EXPECT_EQ(view().first, 4);
    // 430 px aside the thumb goes back to where the drag began.
    (void)frame({}, {grab.x - 430 - 16, grab.y + 336}, true);
    // The list follows the thumb back as well, so the first row is again the 1 it was before the
    // grab.
    EXPECT_EQ(bar.offset(), start_offset);
    EXPECT_EQ(view().first, 1);
    (void)frame({}, {grab.x - 430 - 16, grab.y + 336}, false);
    EXPECT_FALSE(bar.dragging());
}

}  // namespace
}  // namespace backlog_view_test
