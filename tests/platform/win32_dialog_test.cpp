// Dialogs and controls by id, and client coordinates of top-level and child windows.
#include "platform/testing.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

LRESULT quiet(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

HWND make_owner() {
    platform::set_headless_windows(true);
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = quiet;
    wc.lpszClassName = "dialogowner";
    (void)RegisterClassExA(&wc);
    return CreateWindowExA(0, "dialogowner", "", WS_CAPTION | WS_SYSMENU, 100, 50, 400, 300, nullptr, nullptr,
                           nullptr, nullptr);
}

TEST(ClientCoordinates, TopLevelAndChildRoundTrip) {
    HWND owner = make_owner();
    ASSERT_NE(owner, nullptr);
    POINT p{0, 0};
    ASSERT_TRUE(ClientToScreen(owner, &p));
    EXPECT_EQ(p.x, 100 + platform::kWindowBorder);
    EXPECT_EQ(p.y, 50 + platform::kWindowBorder + platform::kWindowCaption);
    HWND child = CreateWindowExA(0, "dialogowner", "", WS_CHILD, 30, 40, 50, 50, owner, nullptr, nullptr, nullptr);
    POINT q{5, 6};
    ASSERT_TRUE(ClientToScreen(child, &q));
    EXPECT_EQ(q.x, p.x + 35);
    EXPECT_EQ(q.y, p.y + 46);
    ASSERT_TRUE(ScreenToClient(child, &q));
    EXPECT_EQ(q.x, 5);
    EXPECT_EQ(q.y, 6);
    EXPECT_FALSE(ClientToScreen(nullptr, &q));
    DestroyWindow(child);
    DestroyWindow(owner);
}

struct seen_t {
    std::vector<UINT> messages;
    LPARAM init_param = 0;
};
seen_t g_seen;

INT_PTR probe(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    g_seen.messages.push_back(message);
    if (message == WM_INITDIALOG) {
        g_seen.init_param = lparam;
        return 1;
    }
    if (message == WM_COMMAND && LOWORD(wparam) == IDCANCEL) EndDialog(dialog, 77);
    return 0;
}

TEST(Dialogs, TemplatesControlsLimitsAndTheModalDriver) {
    HWND owner = make_owner();
    platform::dialog_template t{0, 0, 100, 40, WS_POPUP | WS_CAPTION, "", "", 9,
                                {{10, "static", 2, 2, 90, 10, 0, "hello"}, {11, "edit", 2, 14, 90, 10, 0, ""},
                                 {IDCANCEL, "button", 2, 26, 40, 10, 0, "Cancel"}}};
    platform::register_dialog_template(900, t);
    HWND seen_dialog = nullptr;
    platform::testing::set_dialog_driver([&](HWND dialog, WORD id) {
        seen_dialog = dialog;
        EXPECT_EQ(id, 900);
        char buffer[16];
        EXPECT_EQ(GetDlgItemTextA(dialog, 10, buffer, sizeof buffer), 5u);
        EXPECT_STREQ(buffer, "hello");
        SendDlgItemMessageA(dialog, 11, EM_LIMITTEXT, 3, 0);
        SetDlgItemTextA(dialog, 11, "abcdef");
        EXPECT_EQ(GetDlgItemTextA(dialog, 11, buffer, 3), 2u);  // the buffer's size cuts too
        EXPECT_STREQ(buffer, "ab");
        EXPECT_EQ(GetDlgItemTextA(dialog, 11, buffer, sizeof buffer), 3u);
        EXPECT_EQ(GetDlgItemTextA(dialog, 99, buffer, sizeof buffer), 0u);
        EXPECT_STREQ(buffer, "");
        EXPECT_EQ(GetDlgItem(dialog, 99), nullptr);
        RECT r{};
        GetClientRect(dialog, &r);
        EXPECT_EQ(r.right, 100 * platform::kDialogUnitPixels);
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    });
    g_seen = {};
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(900), owner, probe, 1234), 77);
    EXPECT_EQ(g_seen.init_param, 1234);
    EXPECT_EQ(g_seen.messages.front(), WM_INITDIALOG);
    EXPECT_FALSE(IsWindow(seen_dialog));  // gone with its controls

    // Without a driver the dialog is cancelled; an unknown template fails.
    platform::testing::set_dialog_driver(nullptr);
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(900), owner, probe, 0), 77);
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(901), owner, probe, 0), -1);

    MessageBeep(0x10);
    EXPECT_EQ(platform::testing::take_beeps(), (std::vector<UINT>{0x10}));
    DestroyWindow(owner);
}

}  // namespace
