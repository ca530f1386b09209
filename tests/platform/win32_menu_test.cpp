// The menu model, window placement with frames and the shell's open hook.
#include "platform/testing.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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

}  // namespace
