// The message frame and the button bar on a sprite written for the test:
// the layout from the frame's points, the four orientations and their show
// zones, the enable rule one button a frame, and the mouse, key and pad
// paths through the bar.
#include "bar_fixture.h"
#include "engine/process.h"
#include "platform/win32.h"
#include "message_fixture.h"
#include "script/message/button_bar.h"
#include "script/message/message_log.h"
#include "script/message/message_window.h"
#include "script/scene/story_services.h"
#include "script/host/story_state.h"
#include "script/scene/story_system.h"
#include "script/host/system_flags.h"
#include "device/sprite.h"
#include "engine/path.h"
#include "support/d3d_app_fixture.h"
#include "support/fake_frame_services.h"
#include "support/fake_input.h"

#include <gtest/gtest.h>

#include <functional>

namespace scripttest {
namespace {

class bar_scene final : public story_services::scene_i {
public:
    // set_scene hands back the scene that was installed before. The destructor puts that one back,
    // so fakes must go away in the reverse order of their creation.
    bar_scene() : previous_(story_services::set_scene(this)) {}
    ~bar_scene() { story_services::set_scene(previous_); }
    bool IsBacklogOpen() override { return backlog; }
    void OpenBacklog() override {
        calls.push_back("open backlog");
        // The flag really changes, because the bar asks IsBacklogOpen before it acts: a second
        // request to open is refused and a request to close succeeds.
        backlog = true;
    }
    void CloseBacklog() override {
        calls.push_back("close backlog");
        backlog = false;
    }
    void PlayInterfaceSound(const char* name) override { calls.push_back(name); }
    bool backlog = false;
    std::vector<std::string> calls;

private:
    story_services::scene_i* previous_;
};

// Answers so that nothing stands in the way of a button: no menu is open, the system menu may
// open, and a quick save exists. What the bar asks for is kept in calls as text, for example
// "command 40400 -1 -1".
class bar_system final : public story_system::system_i {
public:
    bar_system() : previous_(story_system::set_system(this)) {}
    ~bar_system() { story_system::set_system(previous_); }
    bool toplevel_menu_open() override { return false; }
    bool save_load_menu_open() override { return false; }
    bool can_open_system_menu() override { return true; }
    bool toggle_system_menu() override {
        calls.push_back("system menu");
        return true;
    }
    void open_save_menu() override { calls.push_back("save menu"); }
    void open_load_menu() override { calls.push_back("load menu"); }
    bool quick_save_slot_exists() override { return quick_slot; }
    void run_save_load_command(UINT command, int mode, int argument) override {
        calls.push_back("command " + std::to_string(command) + " " + std::to_string(mode) + " " +
                        std::to_string(argument));
    }
    bool quick_slot = true;
    std::vector<std::string> calls;

private:
    story_system::system_i* previous_;
};

// Kept outside the fixture so that the cursor hook, a lambda without captures, can read it. SetUp
// turns it off again for each test.
bool g_software = false;

// Gives each test a device, a temporary program folder and a bar with no sprites loaded. A test
// calls load() itself, because the side of the bar and the presence of the quick load button are
// its choice.
class ButtonBarTest : public dunvel::testing_support::d3d_app_test {
protected:
    void SetUp() override {
        d3d_app_test::SetUp();
        platform::set_program_folder(root_.wide("program"));
        ResetPathTables();
        RegisterPathTables(u"Maker\\trelvash");
        root_.write("program/readme.txt", "");
        env_ = std::make_unique<message_environment>();
        ResetMessageFrameLookup();
        ReleaseButtonSprites();
        ButtonBar() = ButtonBarState{};
        SoftwareCursorGlide() = CursorGlide{};
        g_software = false;
        // The hooks replace the bar's own questions about the cursor, so a test decides by
        // g_software alone whether the software cursor is in use.
        ButtonBarCursor().kind_in_use = [] { return true; };
        ButtonBarCursor().software = [] { return g_software; };
        (void)new CProcess("Script");
        Story() = StoryState{};
        // Loading, saving and restarting are allowed at the start, so a button that turns disabled
        // does so because of what the test changed.
        for (int32_t f : {LoadEnable, SaveEnable, RestartEnable}) StoreSystemFlagWord(f, 1);
    }
    // The loop over the process stack ends only because Release takes the process off the stack.
    // Sprites and processes go first and the base class's TearDown comes last, as the reverse of
    // SetUp.
    void TearDown() override {
        while (!ProcessStack().empty()) ProcessStack().back()->Release();
        ReleaseButtonSprites();
        ButtonBar() = ButtonBarState{};
        ButtonBarCursor() = BarCursor{};
        ResetMessageFrameLookup();
        GetMessageLog().Clear();
        Story() = StoryState{};
        // Destroyed here and not with the other members, so that it is gone before the base
        // class's TearDown runs.
        env_.reset();
        platform::set_program_folder(u"");
        ResetPathTables();
        d3d_app_test::TearDown();
    }
    // The frame loaded and the lower window taking input (shown, one line).
    void load(bar_side side = bar_side::bottom, bool with_qload = true) {
        // A failed ASSERT in a helper leaves only the helper; the calling test goes on with
        // whatever was loaded.
        ASSERT_TRUE(write_bar_sprite(root_, side, with_qload));
        ASSERT_TRUE(LoadMessageFrame()) << take_log();
        MessageWindow& w = MessageWindowRecord(0);
        ASSERT_TRUE(BeginMessageTextTarget());
        w.state = 2;
        w.line_count = 1;
        MessageText().fade_timer = 0.0f;
        Story().click_wait = 1;
    }
    // The integer middle of the button's rectangle: button 0 spans 900 to 932 and 690 to 706,
    // which gives (916, 698). The check is an EXPECT because an ASSERT cannot be used in a
    // function that returns a value.
    static POINT button_centre(int i) {
        RECT r{};
        EXPECT_TRUE(GetButtonRect(i, &r, true)) << i;
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // One frame of bar input with the mouse at `mouse`.
    bool frame(POINT mouse, const std::function<void(dunvel::testing::fake_input_devices&)>& input = {}) {
        // Keys and mouse button are let go at the start of each frame and the callback presses
        // them again. A button held over two frames must therefore be pressed in both calls, and a
        // call without a callback is a release.
        devices_.next_frame();
        devices_.release_all();
        devices_.mouse_buttons[0] = 0;
        if (input) input(devices_);
        bool handled = false, in_client = true;
        // The visibility is updated before the input, with the same mouse point and a step of one
        // sixtieth of a second.
        UpdateButtonBarVisibility(mouse, 1.0 / 60);
        HandleButtonBarInput(mouse, 1.0 / 60, handled, in_client);
        in_client_ = in_client;
        return handled;
    }

    testsupport::temp_folder root_;
    std::unique_ptr<message_environment> env_;
    dunvel::testing::fake_input_devices devices_;
    dunvel::testing::fake_shell shell_;
    dunvel::testing::fake_frame_services frame_;
    bar_scene scene_;
    bar_system system_;
    bool in_client_ = true;
};

TEST_F(ButtonBarTest, TheFramesPointsSetTheLayout) {
    load();
    const MessageWindow& w = MessageWindowRecord(0);
    // Cell 27, line height 39 at scale 1; the lower window's base is 720.
    EXPECT_EQ(w.cursor_x, 1180);
    EXPECT_EQ(w.cursor_y, 680);
    EXPECT_EQ(w.name_centre_x, 100);
    // This comes to 557, the value that the scene command check below builds on: 2 * 557 - 720 is
    // 394.
    EXPECT_EQ(w.window_top_y, 720 - 150 - 13);
    EXPECT_EQ(w.text_x, 140);
    EXPECT_EQ(w.text_top_y, 600);
    EXPECT_EQ(MessageFourthPoint(0).x, 0);
    EXPECT_EQ(MessageFourthPoint(0).y, 560);
    EXPECT_EQ(ButtonBar().threshold, 639);
    EXPECT_EQ(ButtonBar().scene_command_value, 2 * 557 - 720);
    ISprite* frame = MessageFrameSprite(0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->animation_name, "FRAME");
    for (int i = 0; i < kButtonCount; ++i) {
        ASSERT_NE(ButtonBar().buttons[i].sprite, nullptr) << i;
        EXPECT_EQ(ButtonBar().buttons[i].sprite->data, frame->data) << "copies share the frame's data";
        EXPECT_EQ(ButtonBar().buttons[i].sprite->animation_name, std::string(kBarButtons[i]) + "_ENABLE");
    }
    RECT r{};
    ASSERT_TRUE(GetButtonRect(0, &r, true));
    EXPECT_EQ(r.left, 900);
    EXPECT_EQ(r.top, 690);
    EXPECT_EQ(r.right, 932);
    EXPECT_EQ(r.bottom, 706);
    const RECT bar = GetButtonBarRect(true);
    // Eight buttons 40 apart: the last one starts at 1180 and is 32 wide, so the bar ends at 1212.
    EXPECT_EQ(bar.right, 900 + 7 * 40 + 32);

    // The upper window's layout is its own: the lower loads first.
    StoreSystemFlagWord(MsgUpper, 1);
    ASSERT_TRUE(LoadMessageFrame());
    EXPECT_NE(MessageFrameSprite(1), nullptr);
    StoreSystemFlagWord(MsgUpper, 0);
}

TEST_F(ButtonBarTest, AStarFrameOrNoFileGivesNeitherFrameNorButtons) {
    // The name "*" asks for no frame at all. The load reports false, yet the window still gets a
    // usable layout.
    MessageWindowRecord(0).frame_name = "*";
    EXPECT_FALSE(LoadMessageFrame());
    EXPECT_EQ(MessageFrameSprite(0), nullptr);
    EXPECT_EQ(ButtonBar().buttons[0].sprite, nullptr);
    EXPECT_NE(MessageWindowRecord(0).text_top_y, 0) << "the default layout is set";
    // No "message" file: none, and the lookup is not repeated in this run.
    MessageWindowRecord(0).frame_name.clear();
    EXPECT_FALSE(LoadMessageFrame());
    ASSERT_TRUE(write_bar_sprite(root_, bar_side::bottom));
    EXPECT_FALSE(LoadMessageFrame());
    // The earlier miss is remembered even though the file now exists. Only this reset makes the
    // next load look for it again.
    ResetMessageFrameLookup();
    EXPECT_TRUE(LoadMessageFrame());
}

TEST_F(ButtonBarTest, FourOrientationsAndTheirShowZones) {
    struct Case {
        bar_side side;
        int32_t orientation;
        RECT zone;
    };
    // a = 32, b = 16 at scale 1.
    const Case cases[] = {
        {bar_side::bottom, 2, RECT{-16, 690 - 16, 1280 + 16, 720 + 16}},
        {bar_side::top, 1, RECT{-16, 0 - 16, 1280 + 16, 36 + 16}},
        {bar_side::right, -1, RECT{1220 - 16, -16, 1280 + 16, 720 + 16}},
        {bar_side::left, -2, RECT{0 - 16, -16, 52 + 16, 720 + 16}},
    };
    // The show zone matters while the bar hides itself, so auto-hide is on for all four sides.
    dunvel::settings::Settings().MsgBtnAutoHide = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.side));
        // The sprites and the window record of the side before are dropped first, so that each
        // case takes its layout from its own file.
        ReleaseButtonSprites();
        MessageWindowRecord(0).Reset();
        load(c.side);
        EXPECT_EQ(GetButtonBarOrientation(), c.orientation);
        // A step of zero seconds works out the zone without sliding the bar. The zone is the bar's
        // strip widened by 16 on each side: at the bottom, 690 to 720 becomes 674 to 736.
        UpdateButtonBarVisibility(POINT{-100, -100}, 0.0);
        const RECT z = ButtonBar().zone;
        EXPECT_EQ(z.left, c.zone.left);
        EXPECT_EQ(z.top, c.zone.top);
        EXPECT_EQ(z.right, c.zone.right);
        EXPECT_EQ(z.bottom, c.zone.bottom);
    }
}

TEST_F(ButtonBarTest, TheBarSlidesInAndOutInAFifthOfASecond) {
    dunvel::settings::Settings().MsgBtnAutoHide = 1;
    load();
    ButtonBar().visibility = 0.0;
    PlaceButtonBar();
    EXPECT_FLOAT_EQ(ButtonBar().buttons[0].sprite->y, 720.0f + 16.0f) << "hidden below its edge";
    // The bar's zone here runs from 674 to 736, so y = 700 lies in it and y = 300 does not.
    const POINT near{640, 700}, away{640, 300};
    // A full slide takes 0.2 seconds, so a step of 0.1 adds 0.5. The sprite covers half of its 16
    // pixels and stands at 736 - 8 = 728.
    UpdateButtonBarVisibility(near, 0.1);
    EXPECT_DOUBLE_EQ(ButtonBar().visibility, 0.5);
    EXPECT_FLOAT_EQ(ButtonBar().buttons[7].sprite->y, 728.0f);
    UpdateButtonBarVisibility(near, 0.1);
    EXPECT_DOUBLE_EQ(ButtonBar().visibility, 1.0);
    EXPECT_FLOAT_EQ(ButtonBar().buttons[0].sprite->y, 720.0f);
    // A further step inside the zone must not carry the visibility past 1.0, or the buttons would
    // overshoot their place.
    UpdateButtonBarVisibility(near, 0.1);
    EXPECT_DOUBLE_EQ(ButtonBar().visibility, 1.0);
    UpdateButtonBarVisibility(away, 0.2);
    EXPECT_DOUBLE_EQ(ButtonBar().visibility, 0.0);
    // Without auto-hide the bar is simply shown.
    dunvel::settings::Settings().MsgBtnAutoHide = 0;
    UpdateButtonBarVisibility(away, 0.0);
    EXPECT_DOUBLE_EQ(ButtonBar().visibility, 1.0);
}

TEST_F(ButtonBarTest, AReleaseOutsideDoesNothingAndOverTheButtonActsOnce) {
    load();
    ButtonBar().visibility = 1.0;
    const POINT menu = button_centre(BUTTON_MENU);
    // 0x80 is the bit that marks a mouse button as down. The press only arms the button: pressed
    // remembers it and the state becomes 2, but no action runs yet.
    frame(menu, [](auto& in) { in.mouse_buttons[0] = 0x80; });
    EXPECT_EQ(ButtonBar().pressed, BUTTON_MENU);
    EXPECT_EQ(ButtonBar().buttons[BUTTON_MENU].state, 2);
    EXPECT_FALSE(in_client_) << "the press does not reach the page";
    // Dragged off and released there.
    EXPECT_TRUE(frame(POINT{400, 300}, [](auto& in) { in.mouse_buttons[0] = 0x80; }));
    EXPECT_EQ(ButtonBar().buttons[BUTTON_MENU].state, 0);
    // Releasing away from the button forgets the press. The release is not taken by the bar and no
    // menu opens.
    EXPECT_FALSE(frame(POINT{400, 300}));
    EXPECT_EQ(ButtonBar().pressed, BUTTON_NONE);
    EXPECT_TRUE(system_.calls.empty());

    // Now the press is held for two frames over the button, and the third call, without a
    // callback, is the release that acts.
    frame(menu, [](auto& in) { in.mouse_buttons[0] = 0x80; });
    frame(menu, [](auto& in) { in.mouse_buttons[0] = 0x80; });
    EXPECT_EQ(ButtonBar().buttons[BUTTON_MENU].state, 2) << "held down";
    EXPECT_TRUE(frame(menu));
    EXPECT_EQ(system_.calls, std::vector<std::string>{"system menu"});
    EXPECT_EQ(SoftwareCursorGlide().target.x, -1);
    // The mouse still rests on the button with nothing pressed, and the action must not run a
    // second time.
    frame(menu);
    EXPECT_EQ(system_.calls.size(), 1u);
}

TEST_F(ButtonBarTest, APressOnADisabledButtonIsRefusedAndConsumed) {
    load();
    ButtonBar().visibility = 1.0;
    StoreSystemFlagWord(LoadEnable, 0);
    // A call changes one button at most, and three have to change here: LOG because the log is
    // empty, then LOAD and QLOAD because loading is off. Eight calls are more than enough.
    for (int i = 0; i < 8; ++i) RefreshButtonEnables();
    ASSERT_FALSE(ButtonBar().buttons[BUTTON_LOAD].enabled);
    EXPECT_EQ(ButtonBar().buttons[BUTTON_LOAD].sprite->animation_name, "LOAD_DISABLE");
    scene_.calls.clear();
    EXPECT_TRUE(frame(button_centre(BUTTON_LOAD), [](auto& in) { in.mouse_buttons[0] = 0x80; }));
    EXPECT_EQ(scene_.calls, std::vector<std::string>{"se003"});
    // A refused press must not arm the button, otherwise the release after it would act.
    EXPECT_EQ(ButtonBar().pressed, BUTTON_NONE);
    EXPECT_TRUE(system_.calls.empty());
}

TEST_F(ButtonBarTest, OneButtonChangesItsEnableAFrame) {
    load();
    // Each flag governs two buttons: LoadEnable the load and quick load buttons, SaveEnable the
    // save and quick save buttons.
    for (int32_t f : {LoadEnable, SaveEnable}) StoreSystemFlagWord(f, 0);
    std::vector<int> changed;
    // Five buttons have to change, so the sixth pass shows that nothing follows them. The counter
    // hides the fixture's frame() inside this loop.
    for (int frame = 0; frame < 6; ++frame) {
        bool before[kButtonCount];
        for (int i = 0; i < kButtonCount; ++i) before[i] = ButtonBar().buttons[i].enabled;
        RefreshButtonEnables();
        int count = 0;
        for (int i = 0; i < kButtonCount; ++i)
            if (before[i] != ButtonBar().buttons[i].enabled) {
                ++count;
                changed.push_back(i);
            }
        EXPECT_LE(count, 1);
    }
    // The log is empty, so the log button goes too.
    EXPECT_EQ(changed, (std::vector<int>{BUTTON_LOG, BUTTON_SAVE, BUTTON_QSAVE, BUTTON_LOAD, BUTTON_QLOAD}));
}

TEST_F(ButtonBarTest, RightOnTheLastButtonWrapsToTheFirst) {
    load();
    ButtonBar().visibility = 1.0;
    // The software cursor is on for both halves of the test, so the difference between them comes
    // from the wrap alone.
    g_software = true;
    const POINT last = button_centre(BUTTON_QLOAD);
    EXPECT_TRUE(frame(last, [](auto& in) { in.press(VK_RIGHT); }));
    ASSERT_FALSE(frame_.cursor_moves.empty()) << "a wrap moves the real cursor";
    // The bar works in client coordinates while cursor moves are recorded in screen coordinates,
    // so the expected point is converted before comparing.
    const POINT first = button_centre(BUTTON_SKIP);
    const auto moved = frame_.client_to_screen({first.x, first.y});
    EXPECT_EQ(frame_.cursor_moves.back().x, moved.x);
    EXPECT_EQ(frame_.cursor_moves.back().y, moved.y);
    EXPECT_EQ(shell_.cursor_kinds.back(), 1);
    // A step without a wrap glides the software cursor.
    frame_.cursor_moves.clear();
    // A frame with no key separates the two presses of the arrow and puts the mouse on the first
    // button.
    frame(first);
    EXPECT_TRUE(frame(first, [](auto& in) { in.press(VK_RIGHT); }));
    const POINT second = button_centre(BUTTON_AUTO);
    EXPECT_EQ(SoftwareCursorGlide().target.x, second.x);
    EXPECT_EQ(SoftwareCursorGlide().target.y, second.y);
    EXPECT_EQ(SoftwareCursorGlide().timers[0], -1.0);
    EXPECT_EQ(shell_.cursor_kinds.back(), 2);
    EXPECT_TRUE(frame_.cursor_moves.empty());
}

TEST_F(ButtonBarTest, SkippingLatchesSkipAndHoveringIsSilent) {
    load();
    ButtonBar().visibility = 1.0;
    StoreSystemFlagWord(MsgSkipMode, 1);
    scene_.calls.clear();
    (void)UpdateButtonHover(button_centre(BUTTON_LOG), false, false);
    // State 3 is the latched look: SKIP stays down while the mode is on, even though the mouse is
    // on LOG, which gets the ordinary hover state 1.
    EXPECT_EQ(ButtonBar().buttons[BUTTON_SKIP].state, 3);
    EXPECT_EQ(ButtonBar().buttons[BUTTON_SKIP].sprite->animation_name, "SKIP_DOWN");
    EXPECT_EQ(ButtonBar().buttons[BUTTON_LOG].state, 1);
    EXPECT_TRUE(scene_.calls.empty()) << "no se004 while skipping";
    // Both skip flags are cleared before auto mode is tried, so that the silence checked next is
    // due to auto mode and not to skipping.
    StoreSystemFlagWord(MsgSkipMode, 0);
    StoreSystemFlagWord(MsgSkipFlag, 0);

    StoreSystemFlagWord(MsgAutoMode, 1);
    (void)UpdateButtonHover(button_centre(BUTTON_AUTO), false, false);
    EXPECT_EQ(ButtonBar().buttons[BUTTON_AUTO].state, 3);
    EXPECT_TRUE(scene_.calls.empty()) << "hovering AUTO in auto mode is silent";
    // With both modes off the same kind of hover is heard, which shows that the silence above was
    // not simply a missing sound.
    StoreSystemFlagWord(MsgAutoMode, 0);
    (void)UpdateButtonHover(button_centre(BUTTON_MENU), false, false);
    EXPECT_EQ(scene_.calls, std::vector<std::string>{"se004"});
}

TEST_F(ButtonBarTest, ActionsOfEveryButton) {
    load();
    // An empty log would make the log button refuse, so one entry is added before the table runs.
    GetMessageLog().AddEntry("A line.", "Ann", nullptr, nullptr);
    // One call of ButtonAction: the button and the open argument, the expected result, and the
    // calls expected at each of the two fakes.
    struct Case {
        int32_t button;
        bool open;
        bool taken;
        std::vector<std::string> system, scene;
    };
    // The order of the LOG rows matters, since the scene fake keeps its backlog flag between them.
    // Closing is refused at first, then opening works, opening again is refused, and closing
    // finally succeeds.
    const Case cases[] = {
        {BUTTON_QSAVE, true, true, {"command 40400 -1 -1"}, {}},
        {BUTTON_QLOAD, true, true, {"command 40200 1 -1"}, {}},
        {BUTTON_SAVE, true, true, {"save menu"}, {"se001"}},
        {BUTTON_LOAD, true, true, {"load menu"}, {"se001"}},
        {BUTTON_MENU, false, false, {}, {"se003"}},
        {BUTTON_LOG, false, false, {}, {"se003"}},
        {BUTTON_LOG, true, true, {}, {"open backlog", "se001"}},
        {BUTTON_LOG, true, false, {}, {"se003"}},
        {BUTTON_LOG, false, true, {}, {"close backlog", "se002"}},
        {BUTTON_NONE, true, false, {}, {"se003"}},
    };
    for (const Case& c : cases) {
        // Only the recorded calls are cleared between rows; whether the backlog is open carries
        // over.
        system_.calls.clear();
        scene_.calls.clear();
        EXPECT_EQ(ButtonAction(c.button, c.open), c.taken) << c.button;
        EXPECT_EQ(system_.calls, c.system) << c.button;
        EXPECT_EQ(scene_.calls, c.scene) << c.button;
    }
    // The auto button toggles auto mode; the skip button the skip request.
    ASSERT_TRUE(ButtonAction(BUTTON_AUTO, true));
    EXPECT_EQ(SystemFlagWord(MsgAutoMode), 1);
    ASSERT_TRUE(ButtonAction(BUTTON_SKIP, true));
    EXPECT_EQ(SystemFlagWord(MsgSkipMode), 1);
    // Auto and skip mode were both switched on just above, so they are put back here.
    ResetSystemFlags();
}

TEST_F(ButtonBarTest, EnterActsAndMovesTheCursorOffTheBar) {
    load();
    ButtonBar().visibility = 1.0;
    const POINT save = button_centre(BUTTON_SAVE);
    // The key acts in the frame it is pressed, while the mouse acts on release.
    EXPECT_TRUE(frame(save, [](auto& in) { in.press(VK_RETURN); }));
    EXPECT_EQ(system_.calls, std::vector<std::string>{"save menu"});
    ASSERT_FALSE(frame_.cursor_moves.empty());
    // The cursor lands 24 above the bar's top edge, at y = 666, so it no longer rests on a button.
    const auto beside = frame_.client_to_screen({save.x, 690 - 24});
    EXPECT_EQ(frame_.cursor_moves.back().y, beside.y) << "above a bar at the bottom";
    EXPECT_TRUE(ToggleBacklog() == false) << "an empty log opens nothing";
}

}  // namespace
}  // namespace scripttest
