// The menu model, window placement with frames and the shell's open hook.
#include "platform/testing.h"
#include "platform/win32.h"
#include "platform/win32/menu_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace win32_menu_test {

HMENU sample() {
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    HMENU deep = CreatePopupMenu();
    AppendMenuA(deep, MF_STRING, 300, "deep");
    AppendMenuA(file, MF_POPUP, reinterpret_cast<UINT_PTR>(deep), "sub");
    AppendMenuA(file, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(file, MF_STRING, 100, "open");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "file");
    AppendMenuA(bar, MF_STRING, 200, "help");
    return bar;
}

std::string text_of(HMENU menu, UINT item, UINT flags) {
    char buffer[64] = {};
    GetMenuStringA(menu, item, buffer, sizeof buffer, flags);
    return buffer;
}

TEST(MenuModel, LookupsByCommandReachSubmenusByPositionDoNot) {
    HMENU bar = sample();
    EXPECT_EQ(text_of(bar, 300, MF_BYCOMMAND), "deep");
    EXPECT_EQ(text_of(bar, 1, MF_BYPOSITION), "help");
    EXPECT_EQ(GetMenuState(bar, 2, MF_BYPOSITION), kMenuStateMissing);
    EXPECT_EQ(GetMenuItemID(GetSubMenu(bar, 0), 1), 0u);  // the separator
    EXPECT_EQ(GetMenuItemID(GetSubMenu(bar, 0), 0), static_cast<UINT>(-1));

    EXPECT_EQ(CheckMenuItem(bar, 300, MF_BYCOMMAND | MF_CHECKED), 0u);
    EXPECT_EQ(EnableMenuItem(bar, 300, MF_BYCOMMAND | MF_GRAYED), 0);
    EXPECT_EQ(GetMenuState(bar, 300, MF_BYCOMMAND), MF_CHECKED | MF_GRAYED);
    EXPECT_EQ(EnableMenuItem(bar, 300, MF_BYCOMMAND | MF_ENABLED), static_cast<BOOL>(MF_GRAYED));
    EXPECT_EQ(GetMenuState(bar, 300, MF_BYCOMMAND), MF_CHECKED);  // the check stays
    EXPECT_EQ(CheckMenuItem(bar, 999, MF_BYCOMMAND), static_cast<DWORD>(-1));

    EXPECT_TRUE(ModifyMenuA(bar, 100, MF_BYCOMMAND | MF_STRING, 101, "opened"));
    EXPECT_EQ(text_of(bar, 101, MF_BYCOMMAND), "opened");
    EXPECT_TRUE(RemoveMenu(bar, 101, MF_BYCOMMAND));
    EXPECT_EQ(GetMenuItemCount(GetSubMenu(bar, 0)), 2);
    EXPECT_FALSE(RemoveMenu(bar, 101, MF_BYCOMMAND));
    EXPECT_TRUE(DestroyMenu(bar));
    EXPECT_FALSE(IsMenu(bar));
}

TEST(MenuModel, LoadedMenusAreIndependentCopiesAndPopupsPickThroughTheHook) {
    platform::register_menu_resource(77, sample());
    HMENU a = LoadMenuA(nullptr, MAKEINTRESOURCEA(77));
    HMENU b = LoadMenuA(nullptr, MAKEINTRESOURCEA(77));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, a);
    RemoveMenu(a, 300, MF_BYCOMMAND);
    EXPECT_EQ(text_of(b, 300, MF_BYCOMMAND), "deep");
    EXPECT_EQ(LoadMenuA(nullptr, MAKEINTRESOURCEA(78)), nullptr);

    std::vector<HMENU> shown;
    platform::testing::set_popup_menu_pick([&](HMENU m) {
        shown.push_back(m);
        return 200u;
    });
    EXPECT_EQ(TrackPopupMenuEx(b, TPM_RETURNCMD, 0, 0, nullptr, nullptr), 200);
    EXPECT_EQ(shown, std::vector<HMENU>{b});
    platform::testing::set_popup_menu_pick(nullptr);
    EXPECT_EQ(TrackPopupMenuEx(b, TPM_RETURNCMD, 0, 0, nullptr, nullptr), 0);
    DestroyMenu(a);
    DestroyMenu(b);
}

LRESULT quiet_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcA(window, message, wparam, lparam);
}

// Alt pressed and released alone opens the window's menu bar as a pop-up:
// the window hears SC_KEYMENU, the menu loop with every submenu's
// WM_INITMENUPOPUP, and the chosen command; Alt held while another key goes
// down opens nothing.
std::vector<UINT> g_menu_messages;

LRESULT menu_recording_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_SYSCOMMAND) g_menu_messages.push_back(static_cast<UINT>(wparam));
    if (message == WM_ENTERMENULOOP || message == WM_INITMENUPOPUP || message == WM_EXITMENULOOP)
        g_menu_messages.push_back(message);
    if (message == WM_COMMAND) g_menu_messages.push_back(0x10000 + LOWORD(static_cast<DWORD>(wparam)));
    return DefWindowProcA(window, message, wparam, lparam);
}

TEST(MenuModel, AltAloneOpensTheMenuBar) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = menu_recording_proc;
    wc.lpszClassName = "alt_menu_test";
    ASSERT_NE(RegisterClassExA(&wc), 0);
    HWND window = CreateWindowExA(0, "alt_menu_test", "", WS_CAPTION | WS_SYSMENU, 0, 0, 320, 240, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    HMENU bar = sample();
    SetMenu(window, bar);
    std::vector<HMENU> shown;
    platform::testing::set_popup_menu_pick([&](HMENU m) {
        shown.push_back(m);
        return 300u;
    });
    const auto pump = [] {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    };
    constexpr int kLeftAlt = 0xE2, kA = 0x04;

    g_menu_messages.clear();
    platform::testing::inject_key(window, kLeftAlt, true);
    platform::testing::inject_key(window, kLeftAlt, false);
    pump();
    EXPECT_EQ(g_menu_messages, (std::vector<UINT>{static_cast<UINT>(SC_KEYMENU), WM_ENTERMENULOOP, WM_INITMENUPOPUP,
                                                  WM_EXITMENULOOP, 0x10000 + 300}));
    EXPECT_EQ(shown, std::vector<HMENU>{bar});

    g_menu_messages.clear();
    platform::testing::inject_key(window, kLeftAlt, true);
    platform::testing::inject_key(window, kA, true);
    platform::testing::inject_key(window, kA, false);
    platform::testing::inject_key(window, kLeftAlt, false);
    pump();
    EXPECT_TRUE(g_menu_messages.empty());

    // Without a menu bar, Alt alone opens nothing.
    SetMenu(window, nullptr);
    g_menu_messages.clear();
    platform::testing::inject_key(window, kLeftAlt, true);
    platform::testing::inject_key(window, kLeftAlt, false);
    pump();
    EXPECT_EQ(g_menu_messages, std::vector<UINT>{static_cast<UINT>(SC_KEYMENU)});

    platform::testing::set_popup_menu_pick(nullptr);
    DestroyWindow(window);
    DestroyMenu(bar);
    UnregisterClassA("alt_menu_test", nullptr);
}

TEST(WindowPlacement, FramesStylesAndTheTopmostBand) {
    platform::set_headless_windows(true);
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = quiet_proc;
    wc.lpszClassName = "placementtest";
    ASSERT_TRUE(RegisterClassExA(&wc));
    constexpr DWORD style = WS_CAPTION | WS_SYSMENU;
    RECT want{0, 0, 640, 480};
    ASSERT_TRUE(AdjustWindowRectEx(&want, style, FALSE, 0));
    EXPECT_EQ(want.left, -platform::kWindowBorder);
    EXPECT_EQ(want.top, -(platform::kWindowBorder + platform::kWindowCaption));
    HWND w = CreateWindowExA(0, "placementtest", "", style, 10, 20, want.right - want.left, want.bottom - want.top,
                             nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    RECT client{}, outer{};
    GetClientRect(w, &client);
    GetWindowRect(w, &outer);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    EXPECT_EQ(outer.left, 10);
    EXPECT_EQ(outer.right - outer.left, want.right - want.left);

    // A menu bar adds to the frame; the client area keeps its size.
    HMENU bar = CreateMenu();
    SetMenu(w, bar);
    GetClientRect(w, &client);
    GetWindowRect(w, &outer);
    EXPECT_EQ(client.bottom, 480);
    EXPECT_EQ(outer.bottom - outer.top, want.bottom - want.top + platform::kWindowMenuBar);

    // Borderless and topmost: the window is the client area.
    SetWindowLongA(w, GWL_STYLE, static_cast<LONG>(WS_POPUP));
    SetMenu(w, nullptr);
    SetWindowPos(w, HWND_TOPMOST, 0, 0, 1280, 720, SWP_FRAMECHANGED);
    GetClientRect(w, &client);
    GetWindowRect(w, &outer);
    EXPECT_EQ(client.right, 1280);
    EXPECT_EQ(outer.left, 0);
    EXPECT_TRUE(GetWindowLongA(w, GWL_EXSTYLE) & WS_EX_TOPMOST);
    SetWindowPos(w, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_FALSE(GetWindowLongA(w, GWL_EXSTYLE) & WS_EX_TOPMOST);
    GetClientRect(w, &client);
    EXPECT_EQ(client.right, 1280);

    // At 192 DPI the frame doubles.
    RECT big{0, 0, 100, 100};
    AdjustWindowRectExForDpi(&big, style, TRUE, 0, 192);
    EXPECT_EQ(big.top, -2 * (platform::kWindowBorder + platform::kWindowCaption + platform::kWindowMenuBar));

    SetForegroundWindow(w);
    EXPECT_EQ(GetForegroundWindow(), w);
    DestroyWindow(w);
    DestroyMenu(bar);
    UnregisterClassA("placementtest", nullptr);
    platform::set_headless_windows(false);
}

TEST(ShellOpen, TheHookReceivesTheTarget) {
    std::vector<std::string> opened;
    platform::testing::set_shell_open_hook([&](const std::string& t) { opened.push_back(t); });
    EXPECT_GT(reinterpret_cast<uintptr_t>(ShellExecuteA(nullptr, nullptr, "https://a.example/", nullptr, nullptr, 1)),
              32u);
    ShellExecuteW(nullptr, u"open", u"\\tmp\\ss", nullptr, nullptr, 1);
    EXPECT_EQ(opened, (std::vector<std::string>{"https://a.example/", "/tmp/ss"}));
    platform::testing::set_shell_open_hook(nullptr);
}

// The keys' walk through an open menu, on a menu bar shaped like a game's:
// a file menu with a submenu, a greyed row and separators, then a view menu.
HMENU walk_sample() {
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    HMENU load = CreatePopupMenu();
    AppendMenuA(load, MF_STRING, 10, "slot &1");
    AppendMenuA(load, MF_STRING, 11, "slot &2");
    AppendMenuA(file, MF_POPUP, reinterpret_cast<UINT_PTR>(load), "&Load");
    AppendMenuA(file, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(file, MF_STRING | MF_GRAYED, 20, "Quick &load");
    AppendMenuA(file, MF_STRING, 21, "Quick &save");
    AppendMenuA(file, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(file, MF_STRING, 22, "E&xit\tAlt+F4");
    HMENU view = CreatePopupMenu();
    AppendMenuA(view, MF_STRING, 30, "&Full screen");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(view), "&View");
    return bar;
}

TEST(MenuWalk, KeysMoveOpenCloseAndChoose) {
    HMENU bar = walk_sample();
    struct Case {
        std::vector<UINT> keys;
        bool done;
        UINT chosen;
        std::vector<int> rows;  // the row taken in each open column
    };
    const Case cases[] = {
        {{}, false, 0, {0}},                                          // the first row is taken at once
        {{VK_DOWN}, false, 0, {1}},                                   // the next menu of the bar
        {{VK_DOWN, VK_DOWN}, false, 0, {0}},                          // wrapping around
        {{VK_UP}, false, 0, {1}},
        {{VK_RIGHT}, false, 0, {0, 0}},                               // a submenu opens, its first row taken
        {{VK_RETURN, VK_DOWN}, false, 0, {0, 3}},                     // separators and greyed rows are passed over
        {{VK_RETURN, VK_DOWN, VK_RETURN}, true, 21, {0, 3}},          // quick save
        {{VK_RETURN, VK_UP, VK_RETURN}, true, 22, {0, 5}},            // wrapping upwards to the last row
        {{VK_RETURN, VK_RETURN, VK_DOWN, VK_RETURN}, true, 11, {0, 0, 1}},  // a submenu in a submenu
        {{VK_RETURN, VK_RIGHT, VK_LEFT}, false, 0, {0, 0}},           // Left closes the innermost column
        {{VK_RETURN, VK_ESCAPE, VK_DOWN}, false, 0, {1}},             // as Escape does
        {{VK_ESCAPE}, true, 0, {0}},                                  // Escape on the bar ends the walk
        {{VK_RETURN, VK_MENU}, true, 0, {0, 0}},                      // as Alt does anywhere
        {{'F', 'S'}, true, 21, {0, 3}},                               // mnemonics
        {{'F', 'L'}, false, 0, {0, 0, 0}},                            // "&Load", not the greyed "Quick &load"
        {{VK_LEFT, VK_RIGHT, VK_DOWN, 'X'}, true, 22, {0, 5}},
    };
    for (const Case& c : cases) {
        platform::menu_walk walk(bar);
        for (UINT k : c.keys) walk.key(k);
        std::string keys;
        for (UINT k : c.keys) keys += std::to_string(k) + " ";
        EXPECT_EQ(walk.done(), c.done) << keys;
        EXPECT_EQ(walk.chosen(), c.chosen) << keys;
        std::vector<int> rows;
        for (const auto& column : walk.columns()) rows.push_back(column.row);
        EXPECT_EQ(rows, c.rows) << keys;
    }
    DestroyMenu(bar);
}

// The pointer: over a submenu's row it opens that submenu in a column of its
// own beside the row (the row of the column before that opened it); over
// another row the deeper columns close; a click chooses a command.
TEST(MenuWalk, ThePointerOpensEachSubmenuInAColumnOfItsOwn) {
    HMENU bar = walk_sample();
    platform::menu_walk walk(bar);
    walk.hover(0, 0);
    ASSERT_EQ(walk.columns().size(), 2u);
    EXPECT_EQ(walk.columns()[1].menu, GetSubMenu(bar, 0));
    EXPECT_EQ(walk.columns()[1].opener, 0);
    walk.hover(1, 0);
    ASSERT_EQ(walk.columns().size(), 3u);
    EXPECT_EQ(walk.columns()[2].menu, GetSubMenu(GetSubMenu(bar, 0), 0));
    walk.hover(1, 2);  // greyed: nothing changes
    EXPECT_EQ(walk.columns().size(), 3u);
    walk.hover(1, 3);
    EXPECT_EQ(walk.columns().size(), 2u);
    EXPECT_EQ(walk.columns()[1].row, 3);
    walk.hover(0, 1);
    ASSERT_EQ(walk.columns().size(), 2u);
    EXPECT_EQ(walk.columns()[1].menu, GetSubMenu(bar, 1));
    EXPECT_EQ(walk.columns()[1].opener, 1);
    walk.click(1, 0);
    EXPECT_TRUE(walk.done());
    EXPECT_EQ(walk.chosen(), 30u);
    DestroyMenu(bar);
}

// Alt opens the bar at the client area's corner; the test's keys walk it to
// the command, and the window has the keyboard back once the menu is gone.
TEST(MenuWalk, AltThenKeysReachACommandAndTheWindowKeepsTheKeyboard) {
    platform::set_headless_windows(true);
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = menu_recording_proc;
    wc.lpszClassName = "menu_walk_test";
    ASSERT_NE(RegisterClassExA(&wc), 0);
    HWND window = CreateWindowExA(0, "menu_walk_test", "", WS_CAPTION | WS_SYSMENU, 40, 30, 320, 240, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    HMENU bar = walk_sample();
    SetMenu(window, bar);
    // The menu's own window takes the focus from the game's while it shows.
    platform::testing::set_active_window(nullptr);
    platform::testing::set_menu_keys({VK_RETURN, VK_DOWN, VK_RETURN});
    g_menu_messages.clear();
    constexpr int kLeftAlt = 0xE2;
    platform::testing::inject_key(window, kLeftAlt, true);
    platform::testing::inject_key(window, kLeftAlt, false);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    ASSERT_FALSE(g_menu_messages.empty());
    EXPECT_EQ(g_menu_messages.back(), 0x10000u + 21);
    EXPECT_EQ(GetActiveWindow(), window);
    EXPECT_EQ(GetForegroundWindow(), window);
    // Keys of the window system go to the active window again.
    keybd_event(VK_DOWN, 0, 0, 0);
    keybd_event(VK_DOWN, 0, KEYEVENTF_KEYUP, 0);
    bool down_seen = false;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) down_seen |= m.hwnd == window && m.message == WM_KEYDOWN && m.wParam == VK_DOWN;
    EXPECT_TRUE(down_seen);
    // Keys that run out leave the menu closed with nothing chosen.
    platform::testing::set_menu_keys({VK_RETURN});
    g_menu_messages.clear();
    EXPECT_TRUE(platform::TrackMenuBar(window, bar));
    EXPECT_EQ(g_menu_messages, (std::vector<UINT>{WM_ENTERMENULOOP, WM_INITMENUPOPUP, WM_INITMENUPOPUP, WM_EXITMENULOOP}));
    DestroyWindow(window);
    DestroyMenu(bar);
    UnregisterClassA("menu_walk_test", nullptr);
    platform::set_headless_windows(false);
}

}  // namespace win32_menu_test
