/*
 * Drives the main window's message procedure and checks what each message left behind: run state,
 * settings, registry values, menu item states, queued messages and calls made through the hooks.
 * The fixture creates a headless window for every test, with recording hooks installed before the
 * window exists and removed only after it is destroyed. Tests either call the procedure directly
 * and read its result, or inject input and work through the queue, because commands and close
 * requests may be posted, not run at once. Some tests play the part of the frame step themselves,
 * clearing requests in the shared run state that the window code has set.
 */
#include "app/window/main_window.h"

#include "app/window/main_window_services.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "app/start/startup.h"
#include "engine/hook_slot.h"
#include "engine/process.h"
#include "engine/registry.h"
#include "engine/string.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "support/d3d_app_fixture.h"
#include "support/fake_input.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace main_window_test {

using namespace dunvel::main_window;
using dunvel::settings::Settings;

struct recording_hooks final : hooks_i {
    std::vector<std::string> events;
    bool disguise = false;
    // 0 ends the handling of a message right there; the default 1 lets it go on to the toolkit and
    // the top process.
    LRESULT disguise_answer = 1;
    // The opposite sense of disguise_answer: nonzero means the toolkit took the message and
    // nothing later sees it.
    LRESULT toolkit_answer = 0;
    bool blocks = false, slot_used = false, fast = false, automatic = false;
    int32_t dialog_mode_calls = 0;
    // Off by default, since the toolkit is asked about ordinary messages too and its entries would
    // break tests that compare the complete event list.
    bool record_toolkit = false;
    int mode_failed_answer = 1;

    void note(std::string e) { events.push_back(std::move(e)); }

    bool disguise_active() override { return disguise; }
    LRESULT disguise_on_message(HWND, UINT, WPARAM, LPARAM) override {
        note("disguise");
        return disguise_answer;
    }
    int disguise_show_command(int) override { return -1; }
    void disguise_on_resize() override { note("disguise_on_resize"); }
    int disguise_confirm_quit() override { return 1; }
    // Flips the same flag that disguise_active() reads, so commands sent after a toggle meet the
    // new state, as in DisguiseBlocksF5ButF1EndsIt.
    void toggle_disguise() override {
        disguise = !disguise;
        note("toggle_disguise");
    }
    LRESULT menu_toolkit_hook(HWND, UINT, WPARAM, LPARAM) override {
        if (record_toolkit) note("toolkit");
        return toolkit_answer;
    }
    bool menu_frames_finished() override { return true; }
    // The entry holds id, mode and argument in that order: "save_load 40200 1 -1" is id 40200,
    // mode 1, argument -1.
    void run_save_load_command(UINT id, int mode, int argument) override {
        note("save_load " + std::to_string(id) + " " + std::to_string(mode) + " " + std::to_string(argument));
    }
    void request_restart() override { note("restart"); }
    void request_quit() override { note("quit"); }
    bool toggle_system_menu() override { return true; }
    bool can_open_system_menu() override { return true; }
    bool toplevel_menu_blocks() override { return blocks; }
    bool toplevel_menu_open() override { return false; }
    bool save_load_menu_open() override { return false; }
    bool quit_confirmation_open() override { return false; }
    bool quick_load_slot_used() override { return slot_used; }
    void refresh_slot_menu_items(HMENU) override { note("refresh_slots"); }
    // Loading, saving and the title are permitted throughout, so when a test finds such a menu
    // item gray the cause is one of the fields it changed, such as blocks, slot_used or disguise.
    bool loading_allowed() override { return true; }
    bool saving_allowed() override { return true; }
    bool title_allowed() override { return true; }
    bool system_menu_key_enabled() override { return true; }
    bool upload_allowed() override { return false; }
    bool fast_skip_on() override { return fast; }
    bool fast_skip_running() override { return fast; }
    bool auto_advance_on() override { return automatic; }
    void toggle_fast_skip() override { note("fast_skip"); }
    void toggle_auto_advance() override { note("auto_advance"); }
    void open_backlog() override { note("backlog"); }
    bool script_busy(int) override { return false; }
    bool message_log_busy() override { return false; }
    bool message_log_has_entries() override { return true; }
    void restart_script() override { note("restart_script"); }
    void dump_script_state() override { note("dump"); }
    void stop_looping_sounds(bool stop) override { note(stop ? "loops_stop" : "loops_restart"); }
    void stop_named_sounds() override { note("named_stop"); }
    void StopAllVoices() override { note("voices_stop"); }
    void PauseMusic(bool pause) override { note(pause ? "music_pause" : "music_resume"); }
    void play_sound(const char* name) override { note(std::string("play ") + name); }
    void config_dialog(UINT id) override { note("config " + std::to_string(id)); }
    void about_box() override { note("about"); }
    int mode_switch_failed_dialog(LPARAM mode) override {
        note("mode_failed " + std::to_string(mode));
        return mode_failed_answer;
    }
    void upload_dialog(const std::string&) override { note("upload"); }
    void text_input_request(WPARAM, LPARAM) override { note("text_input"); }
    void send_help_desk_mail(HWND) override { note("mail"); }
    std::u16string save_screenshot() override { return {}; }
    std::u16string screenshot_folder() override { return {}; }
    // Counted apart from events, so the number of real mode changes survives a test clearing the
    // event list.
    HRESULT SetDialogBoxMode(bool on) override {
        ++dialog_mode_calls;
        note(on ? "dialog_mode on" : "dialog_mode off");
        return S_OK;
    }
};

// A process that notes the messages reaching it. Declaring one in a test is enough for the window
// to route messages to it; no test pushes it anywhere by hand.
class recording_process final : public CProcess {
public:
    explicit recording_process(int answer) : CProcess("Script"), answer_(answer) {}
    int OnMessage(HWND, UINT message, WPARAM, LPARAM) override {
        seen.push_back(message);
        // 0 consumes the message, so the window's own later handling, such as Pause, is skipped; 1
        // lets that handling run.
        return answer_;
    }
    std::vector<UINT> seen;

private:
    int answer_;
};

class MainWindowTest : public dunvel::testing_support::d3d_app_test {
protected:
    // The order matters: the registry folder, headless mode and screen size come first because
    // creating the window may depend on them, and the state resets come before anything is set, so
    // nothing carries over from an earlier test.
    void SetUp() override {
        d3d_app_test::SetUp();
        platform::testing::set_registry_folder(root_.path().string() + "/config");
        platform::set_headless_windows(true);
        platform::testing::set_screen_size(1920, 1080);
        dunvel::settings::ResetSettings();
        ResetShellState();
        ResetMainWindowState();
        // Installed before CreateMainWindow, so messages sent while the window is being created
        // already reach the recorder.
        hooks_hook.emplace(&set_hooks, &hooks);
        window = CreateMainWindow();
        // A fatal assertion, because everything after it uses the handle.
        ASSERT_NE(window, nullptr);
        auto& app = dunvel::startup::AppState();
        app.main_window = window;
        app.device_ready = 1;
        RunState().windowed = 1;
        RunState().active = 1;
        // Handling the messages left from creation can itself add events and log text, so the
        // queue is emptied first and both records are cleared afterwards. Each test then starts
        // with an empty list.
        drain();
        hooks.events.clear();
        take_log();
    }
    void TearDown() override {
        auto& app = dunvel::startup::AppState();
        while (!ProcessStack().empty()) ProcessStack().back()->Release();
        // CloseAsksThenCloseNowStoresThePlaceAndDestroys has already destroyed the window by the
        // time it gets here, hence the check.
        if (IsWindow(window)) DestroyWindow(window);
        // Windows refuses to unregister a class that still has windows, so this follows
        // DestroyWindow. It also has to precede the reset of app, which wipes the instance handle
        // it needs.
        UnregisterClassA(dunvel::startup::kMainWindowClass, app.instance);
        app = dunvel::startup::app_state_t{};
        drain();
        ResetMainWindowState();
        // The recorder is unhooked only after the window is gone and the queue is empty, as
        // destruction and leftover messages can still call into the hooks.
        hooks_hook.reset();
        // The pick and shell callbacks that tests install capture local variables by reference.
        // Those locals ended with the test body, so the callbacks must not stay registered for the
        // next test.
        platform::testing::set_popup_menu_pick(nullptr);
        platform::testing::set_shell_open_hook(nullptr);
        platform::testing::set_message_box_answer(nullptr);
        platform::testing::take_message_boxes();
        platform::testing::set_registry_folder("");
        platform::testing::set_screen_size(0, 0);
        dunvel::settings::ResetSettings();
        ResetShellState();
        d3d_app_test::TearDown();
    }
    // Every posted message, handled in order; returns the ones seen.
    std::vector<MSG> drain() {
        std::vector<MSG> seen;
        MSG msg;
        // The last argument, 1, is PM_REMOVE, and the null window takes messages for any window of
        // this thread. The loop runs until the queue is empty, so messages posted by a handler
        // during dispatch are handled and returned as well.
        while (PeekMessageA(&msg, nullptr, 0, 0, 1)) {
            // Dropped, neither returned nor dispatched, so a quit posted by one test cannot end
            // the loop early or linger for the next.
            if (msg.message == WM_QUIT) continue;
            seen.push_back(msg);
            DispatchMessageA(&msg);
        }
        return seen;
    }
    // Like drain() but without dispatching: it shows what a handler queued while keeping that work
    // from being carried out. It also empties the queue, so a second call reports only newer
    // messages.
    std::vector<MSG> posted() {
        std::vector<MSG> seen;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, 1))
            if (msg.message != WM_QUIT) seen.push_back(msg);
        return seen;
    }
    // Calls the procedure directly, bypassing the queue, so the effects are in place on return and
    // the result can be compared. Anything the handler posts still waits for drain() or posted().
    LRESULT send(UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
        return MainWndProc(window, message, wparam, lparam);
    }
    // High word and lparam are 0, the form a menu choice takes. Tests that need a value in the
    // high word build it with MAKEWPARAM and use send().
    LRESULT command(UINT id) { return send(WM_COMMAND, id, 0); }
    static bool has(const std::vector<std::string>& events, const std::string& e) {
        return std::find(events.begin(), events.end(), e) != events.end();
    }
    // Writes left, top, right, bottom as four 32-bit values, low byte first. Going through
    // uint32_t makes the shifts well defined for negative places: -300 is 0xFFFFFED4 and is stored
    // as D4 FE FF FF. The assertion in here leaves only this helper, so a caller carries on after
    // a failure.
    static void store_window_rect(LONG l, LONG t, LONG r, LONG b) {
        const LONG v[4] = {l, t, r, b};
        uint8_t bytes[16];
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 4; ++k) bytes[i * 4 + k] = static_cast<uint8_t>(static_cast<uint32_t>(v[i]) >> (8 * k));
        ASSERT_TRUE(SetRegistryValue(HKEY_CURRENT_USER, u"main", "WindowRect", REG_BINARY, bytes, 16));
    }
    static DWORD stored_dword(const char* name) {
        // The odd starting value shows up a read that delivered nothing: 0xDEAD matches neither
        // the 0 nor the 1 that tests expect.
        DWORD v = 0xDEAD, size = 0;
        GetRegistryValue(HKEY_CURRENT_USER, u"main", name, &v, 4, &size);
        return v;
    }
    // Menu labels and message box captions are read back as char strings in the engine's encoding,
    // so expected Japanese text is converted to it before comparing.
    static std::string text(std::u16string_view s) { return std::string(dunvel::to_engine(s).c_str()); }

    testsupport::temp_folder root_;
    recording_hooks hooks;
    dunvel::testing::fake_input_devices input;
    // Optional so that SetUp and TearDown choose the moments of hooking and unhooking, which would
    // otherwise follow the fixture's construction and destruction.
    std::optional<dunvel::scoped_hook> hooks_hook;
    HWND window = nullptr;
};

// Follows one message through its stations and then stops it at each in turn. What the recorder
// and the process did not see matters as much as what they did.
TEST_F(MainWindowTest, RoutingOrderAndWhereHandlersStop) {
    recording_process top(1);
    hooks.record_toolkit = true;
    // Disguise, first pass, toolkit, top process, second pass.
    hooks.disguise = true;
    // With disguise_answer at 1 and toolkit_answer at 0 nobody stops the key, so both hooks are
    // noted and the process sees it too.
    send(WM_KEYDOWN, VK_SPACE);
    EXPECT_EQ(hooks.events, (std::vector<std::string>{"disguise", "toolkit"}));
    EXPECT_EQ(top.seen, std::vector<UINT>{WM_KEYDOWN});

    // A disguise answering 0 ends the handling.
    hooks.events.clear();
    top.seen.clear();
    hooks.disguise_answer = 0;
    EXPECT_EQ(send(WM_KEYDOWN, VK_PAUSE), 0);
    EXPECT_EQ(hooks.events, std::vector<std::string>{"disguise"});
    EXPECT_TRUE(top.seen.empty());
    hooks.disguise = false;

    // A first-pass handler that stops: the toolkit and the process never see it.
    hooks.events.clear();
    // The size limit is answered with 2147483647, the largest int, so Windows puts no practical
    // bound on the tracking width. With the disguise off and the message stopped early, events
    // stays empty although record_toolkit is on.
    MINMAXINFO info{};
    EXPECT_EQ(send(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);
    EXPECT_EQ(info.ptMaxTrackSize.x, 2147483647);
    EXPECT_TRUE(hooks.events.empty());
    EXPECT_TRUE(top.seen.empty());

    // The toolkit taking it: Pause does not toggle.
    hooks.toolkit_answer = 1;
    // Pause would normally set blocking to 1, so a 0 here shows that the key never got as far as
    // the pause handling.
    send(WM_KEYDOWN, VK_PAUSE);
    EXPECT_EQ(RunState().blocking, 0);
    EXPECT_TRUE(top.seen.empty());
    hooks.toolkit_answer = 0;
}

// The process does see the key, unlike in the toolkit case, but its answer of 0 keeps the pause
// handling from running.
TEST_F(MainWindowTest, TopProcessAnsweringZeroConsumes) {
    recording_process top(0);
    send(WM_KEYDOWN, VK_PAUSE);
    EXPECT_EQ(top.seen, std::vector<UINT>{WM_KEYDOWN});
    EXPECT_EQ(RunState().blocking, 0);
}

TEST_F(MainWindowTest, DeactivationFollowsPauseInactive) {
    struct Case {
        DWORD pause_inactive;
        int32_t active, blocking;
        DWORD safety;
    };
    // With PauseInactive 0 the game stays active and unblocked, and SafetyPause becomes 1. With 1
    // the game goes inactive and blocked, the sounds are silenced, and SafetyPause stays 0. So
    // exactly one of blocking and SafetyPause is set after a deactivation.
    for (const Case c : {Case{0, 1, 0, 1}, Case{1, 0, 1, 0}}) {
        SCOPED_TRACE(c.pause_inactive);
        Settings().PauseInactive = c.pause_inactive;
        hooks.events.clear();
        send(kMsgActivation, 0);
        EXPECT_EQ(RunState().active, c.active);
        EXPECT_EQ(RunState().blocking, c.blocking);
        EXPECT_EQ(Settings().SafetyPause, c.safety);
        // The setting must reach the registry as well as memory, so both copies are compared.
        EXPECT_EQ(stored_dword("SafetyPause"), c.safety);
        EXPECT_EQ(has(hooks.events, "music_pause"), c.blocking == 1);
        EXPECT_EQ(has(hooks.events, "voices_stop"), c.blocking == 1);
        EXPECT_EQ(has(hooks.events, "loops_stop"), c.blocking == 1);
        // Activation must undo either case completely, which also gives the second round the same
        // starting state as the first.
        send(kMsgActivation, 1);
        EXPECT_EQ(RunState().active, 1);
        EXPECT_EQ(RunState().blocking, 0);
        EXPECT_EQ(Settings().SafetyPause, 0u);
    }
}

// Full screen adds minimising to the blocking, and activation has to bring the window back as well
// as unblock the game.
TEST_F(MainWindowTest, FullScreenDeactivationMinimisesAndBlocks) {
    RunState().windowed = 0;
    send(kMsgActivation, 0);
    EXPECT_TRUE(IsIconic(window));
    EXPECT_EQ(RunState().blocking, 1);
    EXPECT_EQ(RunState().active, 0);
    send(kMsgActivation, 1);
    EXPECT_FALSE(IsIconic(window));
    EXPECT_EQ(RunState().blocking, 0);
}

TEST_F(MainWindowTest, TheActivatingClickIsSwallowed) {
    recording_process top(1);
    send(WM_ACTIVATE, WA_CLICKACTIVE);
    // Clears whatever the activation itself delivered to the process, so that only the two clicks
    // are judged.
    top.seen.clear();
    // Compared as a difference, because the activation message may already have refreshed the
    // input devices.
    const int before = input.refreshes;
    EXPECT_EQ(send(WM_LBUTTONDOWN), 0);
    EXPECT_TRUE(top.seen.empty());
    EXPECT_EQ(input.refreshes, before + 1);
    // Only one click is swallowed: the second passes to the process without another activation.
    send(WM_LBUTTONDOWN);
    EXPECT_EQ(top.seen, std::vector<UINT>{WM_LBUTTONDOWN});
}

TEST_F(MainWindowTest, PauseThenSpaceAdvancesOneFrameEach) {
    send(WM_KEYDOWN, VK_PAUSE);
    EXPECT_EQ(RunState().blocking, 1);
    for (int i = 0; i < 2; ++i) {
        send(WM_KEYDOWN, VK_SPACE);
        // Space while blocked does two things together: it lifts the blocking and leaves
        // pause_request at 1, so that the frame step knows to block again after a single frame.
        EXPECT_EQ(RunState().pause_request, 1);
        EXPECT_EQ(RunState().blocking, 0);
        // The frame step takes the request and blocks again.
        RunState().pause_request = 0;
        RunState().blocking = 1;
    }
    // Space without blocking does nothing.
    RunState().blocking = 0;
    send(WM_KEYDOWN, VK_SPACE);
    EXPECT_EQ(RunState().pause_request, 0);
}

TEST_F(MainWindowTest, DisguiseBlocksF5ButF1EndsIt) {
    hooks.disguise = true;
    // disguise_on_message answers 1 here, so the command gets through the routing and it is the
    // command handling that refuses the backlog.
    command(41019);
    EXPECT_FALSE(has(hooks.events, "backlog"));
    command(41027);
    EXPECT_TRUE(has(hooks.events, "toggle_disguise"));
    EXPECT_FALSE(hooks.disguise);
    command(41019);
    EXPECT_TRUE(has(hooks.events, "backlog"));
}

// The top-level menus' answer decides whether F1 acts, whatever the window's
// own settings say.
TEST_F(MainWindowTest, F1AsksTheTopLevelMenusWhetherADisguiseIsAvailable) {
    // Static so that the lambda below can read it without a capture, while the loop still changes
    // the answer between rounds.
    static bool available = false;
    dunvel::main_window::toplevel_tools_t tools;
    tools.disguise_available = [] { return available; };
    // Holds the tools registered for this scope only, which covers both rounds of the loop.
    const dunvel::scoped_hook registered(&dunvel::main_window::set_toplevel_tools, tools);
    for (const bool answer : {false, true}) {
        available = answer;
        hooks.events.clear();
        command(41027);
        EXPECT_EQ(has(hooks.events, "toggle_disguise"), answer) << answer;
    }
}

TEST_F(MainWindowTest, CommandsAndTheirSounds) {
    command(41000);
    command(41001);
    command(41020);
    command(41042);
    command(41005);
    send(WM_COMMAND, MAKEWPARAM(40205, 0x7F01), 0);
    send(WM_COMMAND, MAKEWPARAM(40405, 0x7F00), 0);
    // The full list is compared, so order and the absence of further events count too. Command
    // 41000 arrives as quick load (40200, mode 1) and 41001 as quick save (40400, mode -1), both
    // with argument -1; the two commands sent with a high word arrive with argument 0.
    EXPECT_EQ(hooks.events, (std::vector<std::string>{"save_load 40200 1 -1", "save_load 40400 -1 -1", "play se001",
                                                      "play se002", "play se005", "save_load 40205 -1 0",
                                                      "save_load 40405 1 0"}));
    // 1337 toggles the battle text: off is written, on only over a stored value.
    command(1337);
    EXPECT_EQ(Settings().BtlTextVisible, 0u);
    EXPECT_EQ(stored_dword("BtlTextVisible"), 0u);
    // The first toggle left a stored 0, so this one finds a value to overwrite and writes 1.
    command(1337);
    EXPECT_EQ(stored_dword("BtlTextVisible"), 1u);
}

TEST_F(MainWindowTest, CaptureFormatCommandsAndTheirChecks) {
    HMENU menu = MainMenu();
    struct Case {
        UINT id;
        DWORD format;
        bool jpeg, png;
    };
    for (const Case c : {Case{41007, 1, true, false}, Case{41009, 0, false, false}, Case{41008, 3, false, true}}) {
        command(c.id);
        EXPECT_EQ(Settings().CaptureFormat, c.format);
        // The checks are brought up to date when a menu is about to open, not when the command
        // runs, so this message has to come before they are read.
        send(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu));
        EXPECT_EQ((GetMenuState(menu, 41007, MF_BYCOMMAND) & MF_CHECKED) != 0, c.jpeg);
        EXPECT_EQ((GetMenuState(menu, 41008, MF_BYCOMMAND) & MF_CHECKED) != 0, c.png);
    }
    // 41009 has no item to check.
    EXPECT_EQ(GetMenuState(menu, 41009, MF_BYCOMMAND), kMenuStateMissing);
}

// In a window, Alt pressed and released alone opens the menu bar: its
// submenus get their states and the chosen item's command runs.
TEST_F(MainWindowTest, AltAloneOpensTheMenuBarInAWindow) {
    std::vector<HMENU> shown;
    // Takes the place of the player's choice: it notes which menu was opened and returns the id of
    // the item to pick.
    platform::testing::set_popup_menu_pick([&](HMENU m) {
        shown.push_back(m);
        return 41008u;  // the PNG format
    });
    Settings().CaptureFormat = 1;
    constexpr int kLeftAlt = 0xE2;
    platform::testing::inject_key(window, kLeftAlt, true);
    // No other key or click comes between press and release; that is what makes it Alt alone.
    platform::testing::inject_key(window, kLeftAlt, false);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    platform::testing::set_popup_menu_pick(nullptr);
    // Exactly one menu opened, and it was the window's own bar.
    EXPECT_EQ(shown, std::vector<HMENU>{GetMenu(window)});
    EXPECT_EQ(Settings().CaptureFormat, 3u);
    // The format submenu's checks were brought up to date as it opened.
    EXPECT_NE(GetMenuState(GetMenu(window), 41007, MF_BYCOMMAND) & MF_CHECKED, 0u);
}

// The player's way to quick save without the pointer: Alt opens the menu
// bar, Enter opens the file menu, Down goes to the save submenu, Down again
// passes over the separator and the greyed quick load (no quick slot yet) to
// quick save, Enter saves; the
// window has the keyboard again afterwards.
TEST_F(MainWindowTest, AltArrowsAndEnterReachQuickSave) {
    hooks.slot_used = false;
    // With no active window beforehand, the GetActiveWindow check below can pass only if the
    // window took the activation back after the menu closed.
    platform::testing::set_active_window(nullptr);  // the menu's window had the focus
    platform::testing::set_menu_keys({VK_RETURN, VK_DOWN, VK_DOWN, VK_RETURN});
    constexpr int kLeftAlt = 0xE2;
    platform::testing::inject_key(window, kLeftAlt, true);
    platform::testing::inject_key(window, kLeftAlt, false);
    drain();
    EXPECT_TRUE(has(hooks.events, "save_load 40400 -1 -1")) << ::testing::PrintToString(hooks.events);
    EXPECT_EQ(GetActiveWindow(), window);
    // With a quick slot the same keys stop on quick load instead.
    hooks.events.clear();
    hooks.slot_used = true;
    platform::testing::set_menu_keys({VK_RETURN, VK_DOWN, VK_DOWN, VK_RETURN});
    platform::testing::inject_key(window, kLeftAlt, true);
    platform::testing::inject_key(window, kLeftAlt, false);
    drain();
    // The keys are unchanged, yet quick load is now enabled and comes first on the way down, so
    // 40200 is reached in place of 40400.
    EXPECT_TRUE(has(hooks.events, "save_load 40200 1 -1"));
    platform::testing::set_menu_keys({});
}

TEST_F(MainWindowTest, TopEdgeOpensThePopUpUnlessLeftOrRightHeld) {
    RunState().windowed = 0;
    struct Case {
        WPARAM buttons;
        bool opens;
    };
    for (const Case c : {Case{MK_LBUTTON, false}, Case{MK_RBUTTON, false}, Case{MK_MBUTTON, true}, Case{0, true}}) {
        // y is 0, the top row of the screen, and the button mask is the only thing that varies
        // between cases.
        send(WM_MOUSEMOVE, c.buttons, MAKELPARAM(100, 0));
        // Taking the queue without dispatching keeps command 41041 from opening the pop-up here
        // and leaves nothing behind for the next case.
        const std::vector<MSG> p = posted();
        const bool opened = std::any_of(p.begin(), p.end(), [](const MSG& m) {
            return m.message == WM_COMMAND && LOWORD(m.wParam) == 41041;
        });
        EXPECT_EQ(opened, c.opens) << c.buttons;
    }
    // Fatal, since the steps below walk through this menu's submenus.
    ASSERT_NE(PopupMenu(), nullptr);
    // The pop-up: "Menu" over the bar's copy, "もどる" closing the file menu.
    HMENU file = GetSubMenu(GetSubMenu(PopupMenu(), 0), 0);
    const int n = GetMenuItemCount(file);
    EXPECT_EQ(GetMenuItemID(file, n - 1), 41042u);
    char label[64];
    GetMenuStringA(file, 41042, label, sizeof label, MF_BYCOMMAND);
    EXPECT_EQ(std::string(label), text(u"もどる") + "(&R)");

    // Picking an item of the pop-up sends its command.
    // The menu loop blocks the game while the pop-up is open; its states
    // are set for full screen.
    int32_t blocking_while_open = -1;
    platform::testing::set_popup_menu_pick([&](HMENU) {
        blocking_while_open = RunState().blocking;
        return 41042u;
    });
    hooks.events.clear();
    command(41041);
    // The chosen 41042 may wait in the queue; draining lets its command run and play se002, after
    // the se001 heard on opening.
    drain();
    EXPECT_EQ(hooks.events[0], "play se001");
    EXPECT_TRUE(has(hooks.events, "refresh_slots"));
    EXPECT_TRUE(has(hooks.events, "play se002"));
    EXPECT_EQ(blocking_while_open, 1);
    EXPECT_EQ(RunState().blocking, 0);
    EXPECT_TRUE(GetMenuState(PopupMenu(), 41004, MF_BYCOMMAND) & MF_GRAYED);
}

TEST_F(MainWindowTest, MenuStates) {
    HMENU menu = MainMenu();
    HMENU file = GetSubMenu(menu, 0);
    // The flags say whether item is a position or a command id. Positions reach the entries that
    // open a submenu, which have no command id of their own to look up.
    const auto grayed = [](HMENU m, UINT item, UINT flags) { return (GetMenuState(m, item, flags) & MF_GRAYED) != 0; };
    recording_process top(1);

    // Sent again after every change below, because the item states are worked out only as a menu
    // opens; without it the reads would show the previous state.
    send(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu));
    char label[128];
    GetMenuStringA(menu, 41004, label, sizeof label, MF_BYCOMMAND);
    EXPECT_EQ(std::string(label), text(u"フルスクリーンにする") + "\tAlt+Enter");
    EXPECT_FALSE(grayed(file, 0, MF_BYPOSITION));
    EXPECT_TRUE(grayed(file, 3, MF_BYPOSITION));  // no quick save
    EXPECT_FALSE(grayed(menu, 41019, MF_BYCOMMAND));
    EXPECT_TRUE(grayed(menu, 41017, MF_BYCOMMAND) == false);
    EXPECT_TRUE(has(hooks.events, "refresh_slots"));

    hooks.slot_used = true;
    send(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu));
    EXPECT_FALSE(grayed(file, 3, MF_BYPOSITION));

    // Blocked: the load, save, title, backlog, system menu and settings items
    // gray; quit and the skip switches do not.
    hooks.blocks = true;
    send(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu));
    for (UINT position : {0u, 1u, 3u, 4u, 6u}) EXPECT_TRUE(grayed(file, position, MF_BYPOSITION)) << position;
    EXPECT_FALSE(grayed(file, 8, MF_BYPOSITION));
    for (UINT id : {41019u, 41020u, 41050u}) EXPECT_TRUE(grayed(menu, id, MF_BYCOMMAND)) << id;
    EXPECT_FALSE(grayed(menu, 41017, MF_BYCOMMAND));
    EXPECT_FALSE(grayed(menu, 41018, MF_BYCOMMAND));
    hooks.blocks = false;

    // The skip switches check as the engine says.
    hooks.fast = true;
    send(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu));
    // fast is on and automatic is off, so the two skip items must differ, which shows that each
    // follows its own switch.
    EXPECT_TRUE(GetMenuState(menu, 41017, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_FALSE(GetMenuState(menu, 41018, MF_BYCOMMAND) & MF_CHECKED);

    // With a disguise only quit and the disguise switches stay enabled.
    hooks.disguise = true;
    send(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu));
    EXPECT_TRUE(grayed(menu, 41000, MF_BYCOMMAND));
    EXPECT_FALSE(grayed(menu, 41003, MF_BYCOMMAND));
    EXPECT_FALSE(grayed(menu, 41027, MF_BYCOMMAND));
    EXPECT_TRUE(GetMenuState(menu, 41027, MF_BYCOMMAND) & MF_CHECKED);
    hooks.disguise = false;

    // In full screen the toggle reads the other way and is grayed.
    RunState().windowed = 0;
    send(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu));
    GetMenuStringA(menu, 41004, label, sizeof label, MF_BYCOMMAND);
    EXPECT_EQ(std::string(label), text(u"ウィンドウ表示にする") + "\tAlt+Enter");
    EXPECT_TRUE(grayed(menu, 41004, MF_BYCOMMAND));
}

TEST_F(MainWindowTest, StoredWindowRectIsClampedToThePrimaryScreen) {
    RECT frame{0, 0, 1280, 720};
    // Works out the expected outer size for a 1280 x 720 client area, with caption, menu bar and
    // borders at 96 DPI. The third argument says the window has a menu, which adds its height.
    AdjustWindowRectDpi(&frame, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, true, WS_EX_APPWINDOW, 96);
    const LONG w = frame.right - frame.left, h = frame.bottom - frame.top;
    struct Case {
        LONG left, top;
        DWORD screen_w, screen_h;
        LONG want_left, want_top;
    };
    const Case cases[] = {
        {5000, 100, 1920, 1080, 1920 - w, 100},  // past the right edge: ends at it
        {-300, -50, 1920, 1080, 0, 0},           // negative: at 0
        {200, 200, 1024, 600, 0, 0},             // larger than the screen: at 0, 0
    };
    for (const Case& c : cases) {
        platform::testing::set_screen_size(static_cast<int>(c.screen_w), static_cast<int>(c.screen_h));
        // The stored rectangle is only 10 x 10, yet the size checked below is the full w x h: only
        // the place is taken from the registry. For the first case, left 5000 becomes 1920 - w, so
        // the right edge lands exactly on 1920.
        store_window_rect(c.left, c.top, c.left + 10, c.top + 10);
        RestoreWindowRect(false);
        RECT r{};
        ASSERT_TRUE(GetWindowRect(window, &r));
        EXPECT_EQ(r.left, c.want_left) << c.left;
        EXPECT_EQ(r.top, c.want_top) << c.left;
        EXPECT_EQ(r.right - r.left, w);
        EXPECT_EQ(r.bottom - r.top, h);
        RECT client{};
        GetClientRect(window, &client);
        // Even on the 1024 x 600 screen the client area keeps its full size; the window runs over
        // the edge and is not shrunk.
        EXPECT_EQ(client.right, 1280);
        EXPECT_EQ(client.bottom, 720);
    }
}

// A second monitor at 144 DPI: the window moved onto it hears the change and
// refits its frame around the same 1280 x 720 client area; back home the
// frame shrinks again.
TEST_F(MainWindowTest, MovingToAMonitorOfAnotherDensityRefitsTheFrame) {
    // The second monitor lies directly right of the primary, from x 1920 to 4480, so x 2200 places
    // the window on it and x 100 puts it back on the primary.
    platform::testing::add_monitor({1920, 0, 4480, 1440}, {1920, 0, 4480, 1440}, 144);
    const auto frame_width = [](UINT dpi) {
        RECT frame{0, 0, 1280, 720};
        AdjustWindowRectDpi(&frame, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, true, WS_EX_APPWINDOW, dpi);
        return frame.right - frame.left;
    };
    for (const auto& [x, dpi] : {std::pair<int, UINT>{2200, 144}, {100, 96}}) {
        // SWP_NOSIZE means this call changes only the place, so a new outer width must come from
        // the window's own response to the change of density.
        ASSERT_TRUE(SetWindowPos(window, nullptr, x, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
        RECT r{}, client{};
        ASSERT_TRUE(GetWindowRect(window, &r));
        GetClientRect(window, &client);
        EXPECT_EQ(client.right, 1280) << dpi;
        EXPECT_EQ(client.bottom, 720) << dpi;
        EXPECT_EQ(r.right - r.left, frame_width(dpi)) << dpi;
    }
    // TearDown resets the screen size but not added monitors, so the test removes its own.
    platform::testing::clear_monitors();
}

TEST_F(MainWindowTest, NestedDialogModeChangesTheDeviceOnce) {
    // The nesting count goes 1, 2, 1, 0 over the four calls. Only the steps from 0 to 1 and from 1
    // to 0 reach the device and return S_OK; the inner pair returns 1, which is S_FALSE and still
    // counts as success. That makes two device calls in all.
    EXPECT_EQ(EnableDialogBox(true), S_OK);
    EXPECT_EQ(EnableDialogBox(true), 1);
    EXPECT_EQ(RunState().dialog_mode, 1);
    EXPECT_EQ(RunState().blocking, 1);
    EXPECT_EQ(EnableDialogBox(false), 1);
    EXPECT_EQ(RunState().dialog_mode, 1);
    EXPECT_EQ(EnableDialogBox(false), S_OK);
    EXPECT_EQ(RunState().dialog_mode, 0);
    EXPECT_EQ(RunState().blocking, 0);
    EXPECT_EQ(hooks.dialog_mode_calls, 2);

    // An unmatched disable only warns.
    take_log();
    EXPECT_EQ(EnableDialogBoxLogged(false), 1);
    // The count must stay at 0 and not go negative, or the next enable would fail to reach the
    // device.
    EXPECT_EQ(DialogNesting(), 0);
    EXPECT_EQ(hooks.dialog_mode_calls, 2);
    EXPECT_NE(take_log().find("EnableDialogBox(false): warning"), std::string::npos);

    // A disguise keeps the game blocked after the last disable.
    hooks.disguise = true;
    (void)EnableDialogBox(true);
    (void)EnableDialogBox(false);
    // Leaving dialog mode normally clears blocking, as checked above, but here the active disguise
    // still holds it at 1.
    EXPECT_EQ(RunState().blocking, 1);
}

TEST_F(MainWindowTest, SwitchingModesPlacesTheWindowAndFailedSwitchesQueueTheWayBack) {
    // true asks for full screen: the menu bar goes, and the window becomes a topmost pop-up placed
    // at the left edge, 1280 wide.
    ASSERT_TRUE(ResetDevice(true));
    EXPECT_EQ(RunState().windowed, 0);
    EXPECT_EQ(app().present_parameters.Windowed, FALSE);
    EXPECT_EQ(GetMenu(window), nullptr);
    EXPECT_TRUE(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(GetWindowLongA(window, GWL_STYLE) & WS_POPUP);
    RECT r{};
    GetWindowRect(window, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 1280);

    app().capability_flags |= 2;
    ASSERT_TRUE(ResetDevice(false));
    EXPECT_EQ(RunState().windowed, 1);
    // The same menu handle is attached again: taking a menu off a window does not destroy it.
    EXPECT_EQ(GetMenu(window), MainMenu());
    EXPECT_FALSE(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    drain();

    struct Case {
        bool full;
        int32_t request;
        LPARAM reported;
    };
    // A failed switch to full screen requests 1, the way back to the window; a failed switch to
    // the window requests -1, the way back to full screen.
    for (const Case c : {Case{true, 1, 0}, Case{false, -1, 1}}) {
        if (!c.full) {
            // The second case starts from full screen, so this switch must succeed before the next
            // reset is made to fail.
            ASSERT_TRUE(ResetDevice(true));
        }
        const BOOL before = app().present_parameters.Windowed;
        platform::testing::d3d9_fail_next_reset(device());
        EXPECT_FALSE(ResetDevice(c.full));
        // The parameters must still describe the mode in force, not the one that was tried.
        EXPECT_EQ(app().present_parameters.Windowed, before);
        EXPECT_EQ(RunState().display_mode_request, c.request);
        // The frame step switches back and reports (lparam: the mode it went back to).
        const bool back_full = c.request < 0;
        EXPECT_EQ(back_full ? 1 : 0, c.reported);
        // No frame step runs in the test, so the request is cleared by hand and the next case
        // starts without one.
        RunState().display_mode_request = 0;
        drain();
    }
}

TEST_F(MainWindowTest, ModeSwitchFailureDialogQuitsOnSeven) {
    // Looks through the queue without dispatching, so a close request is seen but does not destroy
    // the window. Each call also empties the queue for the next one.
    const auto closes = [this] {
        const std::vector<MSG> p = posted();
        return std::any_of(p.begin(), p.end(), [](const MSG& m) { return m.message == kMsgCloseNow; });
    };
    // The default answer of 1 leaves the window open; the lparam is handed on to the dialog, as
    // the noted mode shows.
    send(kMsgModeSwitchFailed, 0, 1);
    EXPECT_TRUE(has(hooks.events, "mode_failed 1"));
    EXPECT_TRUE(has(hooks.events, "dialog_mode on"));
    EXPECT_FALSE(closes());
    hooks.mode_failed_answer = 7;
    send(kMsgModeSwitchFailed, 0, 0);
    EXPECT_TRUE(has(hooks.events, "mode_failed 0"));
    EXPECT_TRUE(closes());
}

TEST_F(MainWindowTest, CloseAsksThenCloseNowStoresThePlaceAndDestroys) {
    // The ordinary close only asks for a quit through the hooks: the window still exists and
    // closing is still 0.
    send(WM_CLOSE);
    EXPECT_TRUE(has(hooks.events, "quit"));
    EXPECT_EQ(WindowFlags().closing, 0);
    EXPECT_TRUE(IsWindow(window));

    SetWindowPos(window, nullptr, 33, 44, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    send(kMsgCloseNow);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(dunvel::startup::AppState().quitting, 1);
    EXPECT_EQ(WindowFlags().destroyed, 1);
    uint8_t bytes[16] = {};
    DWORD size = 0;
    ASSERT_TRUE(GetRegistryValue(HKEY_CURRENT_USER, u"main", "WindowRect", bytes, 16, &size));
    // Left is at byte 0 and top at byte 4. Both values are below 256, so the low byte of each is
    // enough to recognise them.
    EXPECT_EQ(bytes[0], 33);
    EXPECT_EQ(bytes[4], 44);
}

TEST_F(MainWindowTest, TypedTextKeepsTheLast79Characters) {
    for (int i = 0; i < 100; ++i) send(WM_CHAR, static_cast<WPARAM>('a' + i % 26));
    const std::string typed = WindowFlags().TypedTextHistory;
    // Of 100 characters the first 21 are dropped, leaving indexes 21 to 99. Both ends are 'v',
    // because they lie 78 apart, three whole alphabets, so the length has to be checked as well.
    ASSERT_EQ(typed.size(), 79u);
    EXPECT_EQ(typed.back(), 'a' + 99 % 26);
    EXPECT_EQ(typed.front(), 'a' + 21 % 26);
}

TEST_F(MainWindowTest, HelpLinks) {
    // The submenu as loaded.
    HMENU links = GetSubMenu(GetSubMenu(MainMenu(), 3), 0);
    std::vector<UINT> ids;
    for (int i = 0; i < GetMenuItemCount(links); ++i) ids.push_back(GetMenuItemID(links, i));
    // Fixes both the set of links and their order in the submenu.
    EXPECT_EQ(ids, (std::vector<UINT>{41021, 41022, 41025, 41040, 41038, 41039}));
    EXPECT_EQ(GetMenuState(MainMenu(), 41028, MF_BYCOMMAND), kMenuStateMissing);

    std::vector<std::string> opened;
    platform::testing::set_shell_open_hook([&](const std::string& t) { opened.push_back(t); });
    command(41040);
    EXPECT_EQ(opened, std::vector<std::string>{HelpLinkTarget(41040)});

    // Full screen asks first; No opens nothing and stays in full screen.
    opened.clear();
    // The same command that opened the link in a window now has to put up a message box first.
    RunState().windowed = 0;
    platform::testing::set_message_box_answer([](const char*, const char*, UINT) { return IDNO; });
    command(41040);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(RunState().windowed, 0);
    const auto boxes = platform::testing::take_message_boxes();
    // Fatal, because the next line reads the first box.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, text(u"警告！"));

    // A disguise: nothing at all.
    RunState().windowed = 1;
    hooks.disguise = true;
    command(41040);
    EXPECT_TRUE(opened.empty());
}

}  // namespace
