/*
 * Checks the window side of the platform layer through its Win32 calls: messages, accelerators,
 * message boxes, timers and placement on the screen. A fixture makes a window whose procedure
 * notes what it receives in a global list, and most tests clear that list, make a call and compare
 * what arrived. A sent message lands there at once, while a posted one waits in the queue until it
 * is fetched and dispatched. The queue, the key modifiers and the message box answer outlive a
 * window, so the fixture resets them after each test.
 */
#include "platform/testing.h"
#include "platform/win32.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace win32_window_test {

// One call of the window procedure. lParam is not kept, so tests can compare only the message and
// its wParam.
struct seen_t {
    UINT message;
    WPARAM wParam;
};
// Global because a window procedure is a plain function and has no way to reach the fixture
// object.
std::vector<seen_t> g_seen;

// Records before the default handling runs, so a message that causes others stands ahead of them:
// WM_CLOSE comes before the WM_DESTROY it leads to.
LRESULT recording_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    g_seen.push_back({message, wParam});
    // The exit code comes back as the wParam of WM_QUIT, which lets a test tell that the quit came
    // from here. Every window of this class posts one when it is destroyed, also in TearDown.
    if (message == WM_DESTROY) PostQuitMessage(7);
    return DefWindowProcA(window, message, wParam, lParam);
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A settings store of its own: the single-instance lookup is shared
        // by every process on one store, and tests run side by side.
        platform::testing::set_registry_folder(store.path().string());
        platform::set_headless_windows(true);
        // Cleared before the window is created, so that entry 0 is the first message of the
        // creation itself.
        g_seen.clear();
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = recording_proc;
        wc.lpszClassName = "WindowTestClass";
        ASSERT_TRUE(RegisterClassExA(&wc));
        window = CreateWindowExA(0, "WindowTestClass", "title", 0, 0, 0, 320, 200, nullptr, nullptr, nullptr,
                                 nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        // A test may have destroyed the window already.
        if (IsWindow(window)) DestroyWindow(window);
        MSG m;
        // Destroying the window has queued a WM_QUIT. Left there, it would make GetMessageA return
        // 0 in the next test.
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
        // The class can go only after its window. If it stayed, the registration in the next SetUp
        // would fail as a duplicate.
        UnregisterClassA("WindowTestClass", nullptr);
        platform::testing::set_key_modifiers(0);
        platform::testing::set_message_box_answer(nullptr);
        platform::testing::set_registry_folder("");
    }
    testsupport::temp_folder store;
    HWND window = nullptr;
};

TEST_F(WindowTest, CreateSendsCreateAndClassesAreUnique) {
    ASSERT_FALSE(g_seen.empty());
    // The message arrives inside CreateWindowExA; no message loop has run yet.
    EXPECT_EQ(g_seen[0].message, WM_CREATE);
    WNDCLASSEXA again{};
    again.lpfnWndProc = recording_proc;
    again.lpszClassName = "windowtestclass";  // names ignore case
    EXPECT_FALSE(RegisterClassExA(&again));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    RECT r{};
    ASSERT_TRUE(GetClientRect(window, &r));
    // The window was made with style 0, and the size asked for is expected to be all client area.
    EXPECT_EQ(r.right, 320);
    EXPECT_EQ(r.bottom, 200);
}

TEST_F(WindowTest, PostedMessagesQueueInOrderBeforeTheQuitMessage) {
    // Drops the creation messages, so that the indexes below count only the posted ones.
    g_seen.clear();
    ASSERT_TRUE(PostMessageA(window, WM_USER + 1, 1, 0));
    ASSERT_TRUE(PostMessageA(window, WM_USER + 2, 2, 0));
    MSG m{};
    // PM_NOREMOVE leaves the message queued. The second peek, filtered by window, must therefore
    // find the same one.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_USER + 1u);
    ASSERT_TRUE(PeekMessageA(&m, window, 0, 0, PM_NOREMOVE));  // still there
    EXPECT_EQ(m.message, WM_USER + 1u);
    // Compared with exactly 1, because GetMessageA returns 0 for WM_QUIT and -1 for an error, and
    // -1 would pass a plain truth test.
    ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), 1);
    DispatchMessageA(&m);
    ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), 1);
    DispatchMessageA(&m);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[1].message, WM_USER + 2u);

    // Closing destroys the window (DefWindowProc) and its procedure ends the loop.
    PostMessageA(window, WM_CLOSE, 0, 0);
    ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), 1);
    DispatchMessageA(&m);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.wParam, 7u);
}

TEST_F(WindowTest, SendCallsAtOnceAndDestroyDropsPendingMessages) {
    g_seen.clear();
    // The procedure has run by the time the call returns, without any dispatch.
    SendMessageA(window, WM_USER + 5, 9, 0);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].wParam, 9u);
    PostMessageA(window, WM_USER + 6, 0, 0);
    // The message above is still queued here. If it outlived the window, the peek below would
    // return it first instead of WM_QUIT.
    DestroyWindow(window);
    MSG m{};
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_QUIT);  // the posted message went with its window
    EXPECT_FALSE(PostMessageA(window, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WindowTest, AcceleratorsMatchKeyAndExactModifiers) {
    // Two entries share the key 0x7B and differ only in FCONTROL, so a lookup that ignored the
    // modifiers would give the wrong command for one of them.
    const ACCEL table[] = {{FVIRTKEY, 0x7B, 41005}, {FVIRTKEY | FCONTROL, 0x7B, 41006}, {FVIRTKEY | FALT, 0x0D, 41004}};
    platform::register_accelerator_resource(900, table, 3);
    HACCEL accel = LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(900));
    ASSERT_NE(accel, nullptr);
    EXPECT_EQ(LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(901)), nullptr);
    struct Case {
        UINT message;
        WPARAM key;
        BYTE modifiers;
        int translated;
        WPARAM command;
    };
    // Each miss breaks one condition: Shift is held but no entry names it, the key is released
    // instead of pressed, or 0x0D comes without its Alt. With Alt held, the press arrives as
    // WM_SYSKEYDOWN.
    const Case cases[] = {
        {WM_KEYDOWN, 0x7B, 0, 1, 41005},           {WM_KEYDOWN, 0x7B, FCONTROL, 1, 41006},
        {WM_KEYDOWN, 0x7B, FSHIFT, 0, 0},          {WM_SYSKEYDOWN, 0x0D, FALT, 1, 41004},
        {WM_KEYUP, 0x7B, 0, 0, 0},                 {WM_KEYDOWN, 0x0D, 0, 0, 0},
    };
    for (const Case& c : cases) {
        g_seen.clear();
        // A key message doesn't carry the modifiers, so they are set on the side before the call.
        platform::testing::set_key_modifiers(c.modifiers);
        MSG m{window, c.message, c.key, 0, 0, {}};
        EXPECT_EQ(TranslateAcceleratorA(window, accel, &m), c.translated) << std::hex << c.key;
        if (c.translated) {
            ASSERT_EQ(g_seen.size(), 1u);
            EXPECT_EQ(g_seen[0].message, WM_COMMAND);
            // The high word 1 marks a command from an accelerator; a menu gives 0. For 41005 the
            // whole value is 65536 + 41005 = 106541.
            EXPECT_EQ(g_seen[0].wParam, MAKEWPARAM(static_cast<WORD>(c.command), 1));
        } else {
            EXPECT_TRUE(g_seen.empty());
        }
    }
    DestroyAcceleratorTable(accel);
}

TEST_F(WindowTest, FindWindowSeesThisProcessesWindows) {
    // A null title matches any title; the class name is compared without case.
    EXPECT_EQ(FindWindowA("windowtestclass", nullptr), window);
    EXPECT_EQ(FindWindowA("WindowTestClass", "title"), window);
    EXPECT_EQ(FindWindowA("WindowTestClass", "other"), nullptr);
    DestroyWindow(window);
    EXPECT_EQ(FindWindowA("WindowTestClass", nullptr), nullptr);
}

TEST_F(WindowTest, HeadlessMessageBoxIsAnsweredByTheHookAndRecorded) {
    // Empties the record first, so that the count of two below covers this test's boxes only.
    platform::testing::take_message_boxes();
    EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_YESNO), IDYES);  // default button
    platform::testing::set_message_box_answer([](const char*, const char*, UINT) { return IDNO; });
    EXPECT_EQ(MessageBoxA(nullptr, "question", "確認", MB_YESNO | MB_ICONINFORMATION), IDNO);
    const auto boxes = platform::testing::take_message_boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "question");
    EXPECT_EQ(boxes[1].answer, IDNO);
}

TEST_F(WindowTest, TranslateMessagePostsCharactersOfVirtualWindows) {
    // The character is posted, not sent, so it has to be fetched from the queue. It is a small 'a'
    // because no Shift is set.
    MSG key{window, WM_KEYDOWN, 'A', 1, 0, {}};
    EXPECT_TRUE(TranslateMessage(&key));
    MSG m{};
    ASSERT_TRUE(PeekMessageA(&m, window, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_CHAR);
    EXPECT_EQ(m.wParam, static_cast<WPARAM>('a'));
    // A key without a character posts nothing, and the result says so.
    MSG f1{window, WM_KEYDOWN, 0x70, 1, 0, {}};
    EXPECT_FALSE(TranslateMessage(&f1));
}

}  // namespace

namespace win32_window_test {

TEST_F(WindowTest, WindowTimersReachTheProcedureAndEndWithTheWindow) {
    platform::testing::use_virtual_clock(true);
    EXPECT_EQ(SetTimer(window, 5, 100, nullptr), 5u);
    g_seen.clear();
    MSG m{};
    ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), 1);  // the virtual clock steps to the timer
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(m.hwnd, window);
    EXPECT_EQ(m.wParam, 5u);
    DispatchMessageA(&m);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].message, WM_TIMER);
    // A timer is known by its window together with its id, so id 5 without a window is a different
    // timer.
    EXPECT_FALSE(KillTimer(nullptr, 5));  // a thread timer of that id does not exist
    DestroyWindow(window);
    EXPECT_FALSE(KillTimer(window, 5));   // went with the window
    EXPECT_EQ(SetTimer(window, 6, 100, nullptr), 0u);
    // TearDown leaves the clock alone, so the test switches it back itself.
    platform::testing::use_virtual_clock(false);
}

}  // namespace

namespace win32_window_test {

void expect_rect(const RECT& got, const RECT& want, const char* what) {
    EXPECT_EQ(got.left, want.left) << what;
    EXPECT_EQ(got.top, want.top) << what;
    EXPECT_EQ(got.right, want.right) << what;
    EXPECT_EQ(got.bottom, want.bottom) << what;
}

// A switch to full screen and back, in the calls a display-mode switch
// makes: the style, a call that sets only the z order, then one that moves
// and sizes. The z-order call shows nothing new; the move and resize show
// the full-screen style over the whole monitor, however small the client
// area asked for, which keeps its size; back in a window's style the window
// has its client size again, inside the work area.
TEST_F(WindowTest, FullScreenCoversTheMonitorOnTheCallThatPlacesIt) {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    // The expected rectangles below are written for a 1024x768 screen.
    if (!driver || std::string(driver) != "dummy") GTEST_SKIP() << "needs the dummy video driver's 1024x768 desktop";
    // Must come before the window is created, since this test needs one that the video driver
    // really shows.
    platform::set_headless_windows(false);
    constexpr DWORD kWindowed = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE;
    constexpr DWORD kFull = WS_POPUP | WS_VISIBLE | WS_MAXIMIZE;
    HWND shown = CreateWindowExA(0, "WindowTestClass", "shown", kWindowed, 100, 100, 640, 480, nullptr, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(shown, nullptr);
    const platform::testing::shown_window before = platform::testing::window_shown(shown);
    // Guards the comparisons below: with an empty rectangle, "nothing changed" would prove
    // nothing.
    ASSERT_LT(before.rect.left, before.rect.right) << "the dummy driver gives the window one of its own";
    ASSERT_FALSE(before.full_screen);
    const auto pump = [] {
        MSG m{};
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    };

    SetWindowLongA(shown, GWL_STYLE, static_cast<LONG>(kFull));
    SetWindowLongA(shown, GWL_EXSTYLE, WS_EX_TOPMOST);
    // The zeros for position and size are ignored because of SWP_NOMOVE and SWP_NOSIZE.
    ASSERT_TRUE(SetWindowPos(shown, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOREDRAW));
    platform::testing::shown_window now = platform::testing::window_shown(shown);
    EXPECT_FALSE(now.full_screen) << "the z-order call";
    expect_rect(now.rect, before.rect, "the z-order call");

    // 800x600 is smaller than the screen on purpose: the shown rectangle must grow to 1024x768
    // while the client area stays at 800x600.
    ASSERT_TRUE(SetWindowPos(shown, nullptr, 0, 0, 800, 600, SWP_NOZORDER | SWP_FRAMECHANGED));
    pump();
    now = platform::testing::window_shown(shown);
    EXPECT_TRUE(now.full_screen);
    expect_rect(now.rect, RECT{0, 0, 1024, 768}, "full screen");
    RECT client{};
    ASSERT_TRUE(GetClientRect(shown, &client));
    expect_rect(client, RECT{0, 0, 800, 600}, "the full screen's client area");
    RECT outer{};
    ASSERT_TRUE(GetWindowRect(shown, &outer));
    expect_rect(outer, RECT{0, 0, 800, 600}, "the full screen's window");

    SetWindowLongA(shown, GWL_STYLE, static_cast<LONG>(kWindowed));
    SetWindowLongA(shown, GWL_EXSTYLE, 0);
    ASSERT_TRUE(SetWindowPos(shown, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOREDRAW));
    EXPECT_TRUE(platform::testing::window_shown(shown).full_screen) << "the z-order call";
    // Asked where it would reach past the screen's right and bottom edges.
    RECT frame{0, 0, 640, 480};
    // SetWindowPos takes the outer size. The frame is added first, so that 640x480 is left for the
    // client area.
    ASSERT_TRUE(AdjustWindowRectEx(&frame, kWindowed, FALSE, 0));
    // From x 700 a width of 640 ends at 1340, past 1024, and from y 500 a height of 480 ends at
    // 980, past 768. The bounds below hold only if the window is moved back.
    ASSERT_TRUE(SetWindowPos(shown, nullptr, 700, 500, frame.right - frame.left, frame.bottom - frame.top,
                             SWP_NOZORDER | SWP_FRAMECHANGED));
    pump();
    now = platform::testing::window_shown(shown);
    EXPECT_FALSE(now.full_screen);
    // The shown rectangle is the client area without the frame, so it measures 640 and not the
    // wider outer size.
    EXPECT_EQ(now.rect.right - now.rect.left, 640);
    EXPECT_EQ(now.rect.bottom - now.rect.top, 480);
    EXPECT_GE(now.rect.left, 0);
    EXPECT_GE(now.rect.top, 0);
    EXPECT_LE(now.rect.right, 1024);
    EXPECT_LE(now.rect.bottom, 768);
    ASSERT_TRUE(GetClientRect(shown, &client));
    expect_rect(client, RECT{0, 0, 640, 480}, "the window's client area");
    POINT origin{0, 0};
    ASSERT_TRUE(ClientToScreen(shown, &origin));
    EXPECT_EQ(origin.x, now.rect.left) << "pointer positions map into the client area";
    EXPECT_EQ(origin.y, now.rect.top);

    // The fixture destroys only its own window.
    DestroyWindow(shown);
    platform::set_headless_windows(true);
}

}  // namespace
