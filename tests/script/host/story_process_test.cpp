/*
 * Runs the story's script process frame by frame against fake input devices and a scene that
 * records its calls. A typical test creates a CScriptProcess, puts the shared story state into a
 * waiting page, feeds input through frame() and then checks the wait counters and the recorded
 * calls. New processes go on top of a shared stack, and what lies above or below the script
 * process changes what its update does. Buttons and keys count when they go down, so a second
 * press needs a frame with the input released in between. Other tests cover window messages, link
 * selection, key repeat, save flags and the waits that hold back a Lua script.
 */
#include "story_fixture.h"

#include "app/window/main_window.h"
#include "app/shell_state.h"
#include "engine/process.h"

#include <lua.hpp>

#include <algorithm>
#include <cstring>

namespace scripttest {
namespace {

using Devices = dunvel::testing::fake_input_devices;

TEST_F(StoryTest, WheelNotchAdvancesExceptDuringTheCoolDown) {
    new CScriptProcess;
    input_.wheel_step = 60;
    input_.wheel_reset = 59;
    struct Row {
        double cooldown;
        bool ends_page;
    };
    for (const Row row : {Row{0.0, true}, Row{0.5, false}}) {
        page_waits();
        // One notch takes the accumulator from 59 to 59 - 120 = -61, past the step of 60. If the
        // page ends, it goes back to the reset value 59; during the cool-down the -61 stays.
        ScriptWheelAccumulator() = 59;
        Story().wheel_cooldown_timer = row.cooldown;
        scene_.calls.clear();
        frame([](Devices& in) { in.wheel_delta = -120; });
        EXPECT_EQ(Story().click_wait == 0, row.ends_page) << row.cooldown;
        if (row.ends_page) {
            EXPECT_EQ(scene_.calls, (std::vector<std::string>{"lines0=-1", "hide-now0"}));
            EXPECT_EQ(ScriptWheelAccumulator(), 59);
        } else {
            EXPECT_EQ(ScriptWheelAccumulator(), -61);
        }
    }
    // The wheel setting off: the accumulator does not move.
    dunvel::settings::Settings().WheelEnable = 0;
    ScriptWheelAccumulator() = 59;
    // The cool-down of 0.5 is still set from the last row, but that alone let the accumulator
    // move, so it is the setting that stops it here.
    frame([](Devices& in) { in.wheel_delta = -120; });
    EXPECT_EQ(ScriptWheelAccumulator(), 59);
}

TEST_F(StoryTest, AdvanceSourcesEndThePageUnlessInputIsOff) {
    struct Row {
        const char* name;
        void (*press)(Devices&);
    };
    const Row rows[] = {
        {"Enter", [](Devices& in) { in.press(VK_RETURN); }},
        {"keypad Enter", [](Devices& in) { in.press(0xC3); }},
        {"Down", [](Devices& in) { in.press(VK_DOWN); }},
        {"keypad 2", [](Devices& in) { in.press(VK_NUMPAD2); }},
        {"pad button 0", [](Devices& in) { in.pad.joystate.rgbButtons[0] = 0x80; }},
        {"stick down", [](Devices& in) { in.pad.stick_y = 950; }},
        {"left click", [](Devices& in) { in.mouse_buttons[0] = 0x80; }},
    };
    new CScriptProcess;
    for (const bool input_off : {false, true}) {
        for (const Row& row : rows) {
            StoreSystemFlagWord(DisableInput, input_off ? 1 : 0);
            page_waits();
            // A frame with everything released lets the next one count as a new press; otherwise
            // the input of the row before would still be held.
            frame([](Devices& in) {
                in.release_all();
                in.mouse_buttons[0] = 0;
                in.pad.joystate.rgbButtons[0] = 0;
                in.pad.stick_y = 0;
            });
            frame(row.press);
            EXPECT_EQ(Story().click_wait, input_off ? 1 : 0) << row.name << " input off " << input_off;
        }
    }
    // Skipping ends a waiting page without input.
    StoreSystemFlagWord(DisableInput, 0);
    page_waits();
    UpdateSkipState();
    frame();
    EXPECT_EQ(Story().click_wait, 0);
}

TEST_F(StoryTest, FirstClickFinishesTheTextTheNextEndsThePage) {
    new CScriptProcess;
    page_waits();
    // With text still to be shown, the first click is spent on revealing it and the page goes on
    // waiting.
    scene_.all_shown = false;
    Story().page_wait_request = 1.5;
    frame([](Devices& in) { in.mouse_buttons[0] = 0x80; });
    EXPECT_EQ(scene_.calls, (std::vector<std::string>{"reveal-all"}));
    EXPECT_EQ(Story().click_wait, 1);
    // The request of 1.5 s becomes 1500 ms, less one frame of 1/60 s counted as 16 whole
    // milliseconds.
    EXPECT_EQ(Story().page_wait, 1500u - 16u);  // the page wait already counts down in the same frame
    // Without this released frame the button would simply stay down and the second click would not
    // be seen.
    frame([](Devices& in) { in.mouse_buttons[0] = 0; });
    frame([](Devices& in) { in.mouse_buttons[0] = 0x80; });
    EXPECT_EQ(Story().click_wait, 0);
}

TEST_F(StoryTest, RightClickOrSpaceTogglesTheWindows) {
    struct Row {
        const char* name;
        void (*press)(Devices&);
        void (*release)(Devices&);
    };
    const Row rows[] = {
        {"right click", [](Devices& in) { in.mouse_buttons[1] = 0x80; }, [](Devices& in) { in.mouse_buttons[1] = 0; }},
        {"space", [](Devices& in) { in.press(VK_SPACE); }, [](Devices& in) { in.release(VK_SPACE); }},
    };
    new CScriptProcess;
    for (const Row& row : rows) {
        page_waits();
        scene_.calls.clear();
        // The first press swaps the windows and the second swaps them back, with a release between
        // so that both count.
        frame(row.press);
        EXPECT_FALSE(scene_.shown[0]) << row.name;
        EXPECT_TRUE(scene_.shown[1]) << row.name;  // the hidden upper window is shown
        frame(row.release);
        frame(row.press);
        EXPECT_TRUE(scene_.shown[0]) << row.name;
        EXPECT_FALSE(scene_.shown[1]) << row.name;
        EXPECT_EQ(Story().click_wait, 1) << row.name;  // the page still waits
        frame(row.release);
        scene_.shown[1] = false;
    }
}

TEST_F(StoryTest, RightClickInAutoModeOnlyEndsAutoMode) {
    new CScriptProcess;
    page_waits();
    // Auto mode has taken the click wait over and set the page wait.
    Story().click_wait = 0;
    // This is what the page gets back when auto mode ends; click_wait stays 0 while auto mode runs
    // the page by time.
    Story().saved_click_wait = 1;
    Story().saved_auto_wait = 1000;
    Story().page_wait = 800;
    StoreSystemFlagWord(MsgAutoMode, 1);
    // The click is used up by leaving auto mode: click_wait returns to the saved 1, the remaining
    // 800 ms are dropped, and the windows are not toggled.
    frame([](Devices& in) { in.mouse_buttons[1] = 0x80; });
    EXPECT_EQ(SystemFlagWord(MsgAutoMode), 0);
    EXPECT_EQ(Story().click_wait, 1);
    EXPECT_EQ(Story().page_wait, 0u);
    EXPECT_TRUE(scene_.shown[0]);
    EXPECT_TRUE(scene_.calls.empty());
}

TEST_F(StoryTest, CancelKeyReachesTheScriptOnlyWithACancelLabel) {
    auto* process = new CScriptProcess;
    // Without a label Escape does not cancel: it toggles the windows and the page waits on.
    page_waits();
    frame([](Devices& in) { in.press(VK_ESCAPE); });
    EXPECT_EQ(process->cancel_input, 0);
    EXPECT_EQ(Story().click_wait, 1);
    EXPECT_EQ(std::count(scene_.calls.begin(), scene_.calls.end(), "sound se002"), 0);

    // Escape has to come up first, or the second press would not count as new.
    frame([](Devices& in) { in.release(VK_ESCAPE); });
    page_waits();
    scene_.calls.clear();
    process->cancel_label = "cancelled";
    // A half-turned wheel: cancelling must put the accumulator back to 59 so that old movement
    // does not carry over.
    ScriptWheelAccumulator() = -30;
    const int refreshes = input_.refreshes;
    frame([](Devices& in) { in.press(VK_ESCAPE); });
    EXPECT_EQ(process->cancel_input, 1);
    EXPECT_EQ(Story().click_wait, 0);
    EXPECT_EQ(scene_.calls, (std::vector<std::string>{"sound se002"}));
    EXPECT_EQ(ScriptWheelAccumulator(), 59);
    // Cancelling goes with exactly one refresh of the input in that frame.
    EXPECT_EQ(input_.refreshes, refreshes + 1);
}

// A process standing in for the camp or a battle.
class Other final : public CProcess {
public:
    explicit Other(const char* name) : CProcess(name) {}
    // Counts its calls, which shows whether the script process above passed the update down.
    int Update(double) override {
        ++updates;
        return 1;
    }
    int updates = 0;
};

TEST_F(StoryTest, ProcessBelowKeepsUpdating) {
    // Created first, so it lies at the bottom with two script processes above it.
    auto* battle = new Other("Battle");
    new CScriptProcess;
    new CScriptProcess;  // a call: the caller's process stands between
    frame();
    frame();
    EXPECT_EQ(battle->updates, 2);
    // A disabled process stops the walk.
    battle->update_enabled = 0;
    // The count stays at 2 because the update no longer reaches the disabled battle.
    frame();
    EXPECT_EQ(battle->updates, 2);
}

TEST_F(StoryTest, PushedCampResetsTheScreenWithoutFullResetAndWaitsForRelease) {
    new CScriptProcess;
    auto* camp = new Other("Camp");
    (void)camp;
    // The script process is under the camp now but its update of this frame ends here.
    (void)ProcessStack()[0]->Update(1.0 / 60.0);
    // A camp gets the plain reset, and release_wait is set so that a key still held on the way
    // back cannot advance the page.
    EXPECT_EQ(scene_.calls, (std::vector<std::string>{"reset-screen"}));
    EXPECT_EQ(Story().release_wait, 1);
    // Takes the camp off the stack, which leaves the script process on top again.
    camp->Release();

    // Back on top: Enter pressed while coming back does not advance.
    page_waits();
    // Enter is down while release_wait is set, so the press is ignored. The frame with Enter up
    // clears release_wait, and only the press after that ends the page.
    frame([](Devices& in) { in.press(VK_RETURN); });
    EXPECT_EQ(Story().release_wait, 1);
    EXPECT_EQ(Story().click_wait, 1);
    frame([](Devices& in) { in.release(VK_RETURN); });
    EXPECT_EQ(Story().release_wait, 0);
    frame([](Devices& in) { in.press(VK_RETURN); });
    EXPECT_EQ(Story().click_wait, 0);

    // A battle on top resets fully.
    scene_.calls.clear();
    auto* battle = new Other("Battle");
    (void)ProcessStack()[0]->Update(1.0 / 60.0);
    EXPECT_EQ(scene_.calls, (std::vector<std::string>{"reset-screen-full"}));
    battle->Release();
}

TEST_F(StoryTest, MessageResults) {
    auto* process = new CScriptProcess;
    // A result of 0 means handled and 1 means passed on. Turning input off makes the process
    // swallow 'A' as well, while key-up and character messages are passed on either way.
    struct Row {
        UINT message;
        WPARAM p1;
        int normal, input_off;
    };
    const Row rows[] = {
        {WM_KEYDOWN, VK_RETURN, 0, 0}, {WM_KEYDOWN, VK_ESCAPE, 0, 0}, {WM_KEYDOWN, VK_SPACE, 0, 0},
        {WM_KEYDOWN, VK_LEFT, 0, 0},   {WM_KEYDOWN, 'A', 1, 0},       {WM_LBUTTONDOWN, 0, 0, 0},
        {WM_RBUTTONDOWN, 0, 0, 0},     {WM_MOUSEMOVE, 0, 0, 0},       {WM_MOUSEWHEEL, 0, 0, 0},
        {WM_KEYUP, VK_RETURN, 1, 1},   {WM_CHAR, 'a', 1, 1},
    };
    for (const Row& row : rows) {
        StoreSystemFlagWord(DisableInput, 0);
        EXPECT_EQ(process->OnMessage(window_, row.message, row.p1, 0), row.normal) << row.message << " " << row.p1;
        StoreSystemFlagWord(DisableInput, 1);
        EXPECT_EQ(process->OnMessage(window_, row.message, row.p1, 0), row.input_off) << row.message << " " << row.p1;
    }
    // Suspended: nothing is handled.
    StoreSystemFlagWord(DisableInput, 0);
    dunvel::app::set_suspended(true);
    EXPECT_EQ(process->OnMessage(window_, WM_KEYDOWN, VK_RETURN, 0), 1);
    dunvel::app::set_suspended(false);
}

TEST_F(StoryTest, WheelMessagesBecomeArrowKeys) {
    auto* process = new CScriptProcess;
    MSG msg{};
    // Empties the queue (the last argument removes each message), so the peeks below find what the
    // wheel messages posted.
    while (PeekMessageA(&msg, window_, 0, 0, 1)) {
    }
    (void)process->OnMessage(window_, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-200)), 0);
    // One whole notch of 120 is taken from -200, and the other -80 is kept for the next message.
    EXPECT_EQ(Story().wheel_remainder, -80);
    ASSERT_TRUE(PeekMessageA(&msg, window_, 0, 0, 1));
    EXPECT_EQ(msg.message, WM_KEYDOWN);
    EXPECT_EQ(msg.wParam, WPARAM{VK_DOWN});
    (void)process->OnMessage(window_, WM_MOUSEWHEEL, MAKEWPARAM(0, 330), 0);
    // The remainder joins in: -80 + 330 = 250, which is two notches of 120 and 10 left. Starting
    // from 0 would have left 90.
    EXPECT_EQ(Story().wheel_remainder, 10);
    ASSERT_TRUE(PeekMessageA(&msg, window_, 0, 0, 1));
    EXPECT_EQ(msg.wParam, WPARAM{VK_UP});
}

TEST_F(StoryTest, ArrowKeyChoosesTheLinkClosestToTheDirection) {
    new CScriptProcess;
    LinkState& links = Links();
    links.active = 1;
    links.links = {{"from", 0, {}}, {"slant", 1, {}}, {"level", 2, {}}, {"left", 3, {}}};
    // A visible target 20 pixels wide and high, centred on the point the cursor should jump to.
    auto sprite = [](int x, int y) {
        return story_services::link_target{POINT{x, y}, RECT{x - 10, y - 10, x + 10, y + 10}, true};
    };
    scene_.targets["from"] = sprite(100, 100);
    // From (100, 100) this is 60 across and 80 down, a distance of 100 just like "level", so only
    // the direction can decide. "left" is nearer, at 80, but lies the wrong way.
    scene_.targets["slant"] = sprite(160, 180);  // as far as "level", but off the line
    scene_.targets["level"] = sprite(200, 100);
    scene_.targets["left"] = sprite(20, 100);
    links.hovered = 0;
    // Sent through the window, as the pad keys are.
    EXPECT_EQ(SendMessageA(window_, WM_KEYDOWN, VK_RIGHT, 0), 0);
    // The target is in client coordinates while GetCursorPos reports screen ones, so it is
    // converted before comparing.
    POINT expected{200, 100};
    ASSERT_TRUE(ClientToScreen(window_, &expected));
    POINT cursor{};
    ASSERT_TRUE(GetCursorPos(&cursor));
    EXPECT_EQ(cursor.x, expected.x);
    EXPECT_EQ(cursor.y, expected.y);
    EXPECT_EQ(shell_.cursor_kinds.back(), 2);

    // The mouse moving there hovers it; Enter selects it.
    POINT client = cursor;
    ASSERT_TRUE(ScreenToClient(window_, &client));
    // The move message below carries 0 as its position, so the fake shell's mouse has to say where
    // the pointer is.
    shell_.mouse = {client.x, client.y};
    (void)SendMessageA(window_, WM_MOUSEMOVE, 0, 0);
    EXPECT_EQ(links.hovered, 2);
    (void)SendMessageA(window_, WM_KEYDOWN, VK_RETURN, 0);
    // The old link is left before the new one is entered, and Enter selects the link that is
    // hovered by then.
    EXPECT_EQ(scene_.calls, (std::vector<std::string>{"leave 0", "enter 2", "select 2"}));

    // Nothing lies above: the cursor stays.
    (void)SetCursorPos(1, 1);
    (void)SendMessageA(window_, WM_KEYDOWN, VK_UP, 0);
    ASSERT_TRUE(GetCursorPos(&cursor));
    EXPECT_EQ(cursor.x, 1);
}

TEST_F(StoryTest, TypedCheckvarOpensTheVariableWindowInAWindowOnly) {
    new CScriptProcess;
    char* typed = dunvel::main_window::WindowFlags().TypedTextHistory;
    for (const uint8_t windowed : {0, 1}) {
        RunState().windowed = windowed;
        // The word is found after other letters and in mixed case.
        std::strcpy(typed, "xyCheckVar");
        scene_.calls.clear();
        frame();
        frame();
        // Two frames but one call at most: opening the window clears the typed text, so the second
        // frame finds nothing. Outside windowed mode the text is left as it was.
        EXPECT_EQ(scene_.calls.size(), windowed ? 1u : 0u);
        EXPECT_STREQ(typed, windowed ? "" : "xyCheckVar");
    }
    EXPECT_EQ(Story().debug_window, window_);
    std::strcpy(typed, "checkvar");
    frame();
    EXPECT_STREQ(typed, "checkvar");  // already open
    // The run state and the typed text are shared with the program, so they are put back for later
    // tests.
    RunState().windowed = 0;
    typed[0] = '\0';
}

TEST_F(StoryTest, PadKeysForLinksRepeat) {
    new CScriptProcess;
    Links().active = 1;
    Links().links = {{"a", 0, {}}, {"b", 1, {}}};
    scene_.targets["a"] = {POINT{100, 100}, RECT{90, 90, 110, 110}, true};
    scene_.targets["b"] = {POINT{300, 100}, RECT{290, 90, 310, 110}, true};
    // The stick held right: a key at once, again after the first delay (0.5 s), then every 0.125 s.
    input_.repeat_interval = 0.125;
    // 1/64 s is exact in binary, so the sums meet the limits without rounding: 0.5 s is 32 frames
    // and 0.125 s is 8, giving 0, 32, 40 and 48.
    step_ = 1.0 / 64.0;
    std::vector<int> fired;
    // Each turn puts the cursor back at 0, so a changed x means that a key fired in this very
    // frame. 49 turns are needed to reach frame 48.
    for (int i = 0; i < 49; ++i) {
        (void)SetCursorPos(0, 0);
        frame([](Devices& in) { in.pad.stick_x = 1000; });
        POINT p{};
        (void)GetCursorPos(&p);
        if (p.x != 0) fired.push_back(i);
    }
    EXPECT_EQ(fired, (std::vector<int>{0, 32, 40, 48}));
}

TEST(KeyRepeat, FiresAtOnceThenAfterTheDelayThenPerInterval) {
    dunvel::testing::fake_input_devices in;  // delay 0.5 s
    // Update is given only the time step and the key, so the delay and the interval come from
    // these devices.
    in.repeat_interval = 0.125;
    KeyRepeatState state;
    std::vector<int> fired;
    for (int frame = 0; frame < 80; ++frame)
        if (state.Update(1.0 / 64.0, VK_RIGHT) == VK_RIGHT) fired.push_back(frame);
    // After the delay of 32 frames a key comes every 8 frames; the next would be frame 80, just
    // past the loop.
    EXPECT_EQ(fired, (std::vector<int>{0, 32, 40, 48, 56, 64, 72}));
    // A different key fires at once; no key resets.
    EXPECT_EQ(state.Update(0.01, VK_LEFT), VK_LEFT);
    // Without a key the state forgets the last one, so the same key fires at once 0.01 s later
    // instead of waiting for the delay.
    EXPECT_EQ(state.Update(0.01, 0), 0);
    EXPECT_EQ(state.key, 0);
    EXPECT_EQ(state.Update(0.01, VK_LEFT), VK_LEFT);
}

TEST_F(StoryTest, SaveFlagsWithSavePointsDisabled) {
    // With save points allowed, a page both asks for a snapshot and arms one more request.
    UpdateSaveFlags();
    EXPECT_EQ(Snapshot().pending, 1);
    EXPECT_EQ(Snapshot().armed, 1);
    // Cleared by hand, as taking the snapshot would do, so that the next call has to set it again.
    Snapshot().pending = 0;
    StoreSystemFlagWord(DisableSavePoint, 1);
    UpdateSaveFlags();  // the armed request still takes this page
    EXPECT_EQ(Snapshot().pending, 1);
    // The armed request is used up here, so the following call with save points still disabled
    // asks for nothing.
    EXPECT_EQ(Snapshot().armed, 0);
    Snapshot().pending = 0;
    UpdateSaveFlags();  // nothing new
    EXPECT_EQ(Snapshot().pending, 0);
    EXPECT_EQ(Snapshot().armed, 0);
    // A hold keeps it back.
    StoreSystemFlagWord(DisableSavePoint, 0);
    Snapshot().hold = 1;
    // Save points are allowed again, so the hold alone is what keeps pending at 0.
    UpdateSaveFlags();
    EXPECT_EQ(Snapshot().pending, 0);
}

TEST_F(StoryTest, HoldGuardReleasesOnce) {
    Links().pending_animations = 1;
    {
        // The hold is counted by hand before the guard exists. Release takes 1 to 0, and leaving
        // the scope must not take it on to -1.
        ScriptHoldGuard guard;
        guard.Release();
        EXPECT_EQ(Links().pending_animations, 0);
    }
    EXPECT_EQ(Links().pending_animations, 0);
    {
        // Built with false, the guard has no hold to give back, so the count stays at 0 when it
        // goes out of scope.
        ScriptHoldGuard guard(false);
    }
    EXPECT_EQ(Links().pending_animations, 0);
}

TEST_F(StoryTest, PageWaitHoldsTheScriptUntilItRunsOut) {
    script("_global", "steps = 0\n");
    script("main", "function _main_exist_() return true end\nfunction _main_jump_() end\n"
                   "function _main_loop_() steps = steps + 1 end\n");
    InitScriptHost();
    ASSERT_TRUE(ExecScript(ScriptPath("main"), "top")) << log();
    ASSERT_EQ(ProcessStack().size(), 1u);
    // Frames of 16 ms take 40 to 24 and then 8, and the third uses up the rest. One step after
    // three frames shows that the first two were held.
    Story().page_wait = 40;
    frame();  // 16 ms
    frame();  // 32 ms
    frame();  // runs out: the window's lines are dropped, and the script steps
    lua_State* L = GetScriptHost()->state();
    lua_getglobal(L, "steps");
    EXPECT_EQ(lua_tointeger(L, -1), 1);
    lua_pop(L, 1);
    // The curtain holds it as well.
    Story().curtain_timer = 0.02;
    // The curtain's 0.02 s outlasts a frame of about 0.0167 s, so the script is still held and
    // steps stays at 1.
    frame();
    lua_getglobal(L, "steps");
    EXPECT_EQ(lua_tointeger(L, -1), 1);
    lua_pop(L, 1);
}

TEST_F(StoryTest, ReturnPopsTheRunningProcessInsideItsUpdate) {
    // The counters calls and subs in the script below are Lua globals kept between steps: top
    // calls sub only once, and sub returns nil on its first step so that both processes can be
    // seen before it returns.
    script("_global", "x = 0\n");
    script("main", "function _main_exist_() return true end\nfunction _main_jump_() end\n"
                   "function _main_loop_(label)\n"
                   "  if label == 'top' then calls = (calls or 0) + 1 if calls == 1 then return 'c', '', 'sub' end return nil end\n"
                   "  subs = (subs or 0) + 1 if subs == 1 then return nil end\n"
                   "  return 'r', nil, nil\n"
                   "end\n");
    InitScriptHost();
    ASSERT_TRUE(ExecScript(ScriptPath("main"), "top")) << log();
    frame();  // top calls sub: a second process
    ASSERT_EQ(ProcessStack().size(), 2u);
    frame();  // sub returns: its own process is destroyed during its update
    // The caller's process and frame remain. The update must not touch the popped process
    // afterwards, since it has been destroyed.
    EXPECT_EQ(ProcessStack().size(), 1u);
    EXPECT_EQ(GetScriptHost()->frames.size(), 1u);
    // One scene update for each of the two frames, including the one in which the running process
    // was removed.
    EXPECT_EQ(scene_.scene_updates, 2);
}

}  // namespace
}  // namespace scripttest
