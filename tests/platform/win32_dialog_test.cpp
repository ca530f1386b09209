// Dialogs and controls by id, and client coordinates of top-level and child windows.
#include "platform/testing.h"
#include "platform/win32.h"
#include "platform/commctrl.h"
#include "platform/win32/win32_dialog_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

LRESULT quiet(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

// Gives a test its own top-level window, which the test must destroy. The result of registering
// the class is dropped, because several tests call this and the name is already taken after the
// first.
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
    // The window sits at 100, 50. Its client area starts one border further right, and one border
    // plus the caption further down.
    EXPECT_EQ(p.x, 100 + platform::kWindowBorder);
    EXPECT_EQ(p.y, 50 + platform::kWindowBorder + platform::kWindowCaption);
    HWND child = CreateWindowExA(0, "dialogowner", "", WS_CHILD, 30, 40, 50, 50, owner, nullptr, nullptr, nullptr);
    POINT q{5, 6};
    ASSERT_TRUE(ClientToScreen(child, &q));
    // The child has no frame, so its client origin is its position 30, 40 inside the owner. The
    // point 5, 6 in it lies 35, 46 from the owner's client origin.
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
// Global because a dialog procedure has no other way to reach the test; reset before the dialog is
// run.
seen_t g_seen;

// Records each message and ends the dialog on Cancel alone. The 77 comes back from
// DialogBoxParamA, which lets the tests tell an ending through this procedure from any other.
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
    // The driver stands in for the user: it is called from within DialogBoxParamA, while the
    // dialog and its controls exist. It captures locals by reference, so it has to be replaced
    // before they go out of scope.
    platform::testing::set_dialog_driver([&](HWND dialog, WORD id) {
        seen_dialog = dialog;
        EXPECT_EQ(id, 900);
        char buffer[16];
        EXPECT_EQ(GetDlgItemTextA(dialog, 10, buffer, sizeof buffer), 5u);
        EXPECT_STREQ(buffer, "hello");
        SendDlgItemMessageA(dialog, 11, EM_LIMITTEXT, 3, 0);
        // The limit of 3 set above cuts this to three characters. The first read has room for two
        // and a zero, giving "ab"; the second has room for all and returns 3.
        SetDlgItemTextA(dialog, 11, "abcdef");
        EXPECT_EQ(GetDlgItemTextA(dialog, 11, buffer, 3), 2u);  // the buffer's size cuts too
        EXPECT_STREQ(buffer, "ab");
        EXPECT_EQ(GetDlgItemTextA(dialog, 11, buffer, sizeof buffer), 3u);
        // An unknown id returns 0 and also empties the buffer, so the text of the previous read
        // does not linger.
        EXPECT_EQ(GetDlgItemTextA(dialog, 99, buffer, sizeof buffer), 0u);
        EXPECT_STREQ(buffer, "");
        EXPECT_EQ(GetDlgItem(dialog, 99), nullptr);
        RECT r{};
        GetClientRect(dialog, &r);
        // Template sizes are in dialog units and windows are in pixels, so the client width is the
        // template's 100 times the scale.
        EXPECT_EQ(r.right, 100 * platform::kDialogUnitPixels);
        // Goes through the dialog procedure as a press of Cancel would, and that procedure ends
        // the dialog.
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    });
    g_seen = {};
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(900), owner, probe, 1234), 77);
    EXPECT_EQ(g_seen.init_param, 1234);
    EXPECT_EQ(g_seen.messages.front(), WM_INITDIALOG);
    EXPECT_FALSE(IsWindow(seen_dialog));  // gone with its controls

    // Without a driver the dialog is cancelled; an unknown template fails.
    platform::testing::set_dialog_driver(nullptr);
    // Again 77, not some default: the cancelling is sent to the dialog procedure, which picks the
    // result.
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(900), owner, probe, 0), 77);
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(901), owner, probe, 0), -1);

    MessageBeep(0x10);
    EXPECT_EQ(platform::testing::take_beeps(), (std::vector<UINT>{0x10}));
    DestroyWindow(owner);
}

TEST(Dialogs, LabelsAreDrawnWithoutMnemonics) {
    struct Case {
        std::string text, shown;
    };
    // A bracketed mnemonic such as "(&R)" vanishes with its brackets, while a plain one loses only
    // the ampersand. A doubled ampersand becomes one, and one at the very end stays. "(&)" names
    // no letter, so its brackets remain.
    const Case cases[] = {
        {"解像度(&R)", "解像度"},  {"詳細表示(&V)", "詳細表示"}, {"&Open", "Open"}, {"Save && quit", "Save & quit"},
        {"(&A) first", " first"}, {"plain", "plain"},           {"trailing &", "trailing &"}, {"(&)", "()"},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::label_without_mnemonic(c.text), c.shown) << c.text;
}

// A modal dialog shows over the middle of its owner's client area (the
// part the game draws in), kept on the screen, and its owner has the
// keyboard again once it is gone.
TEST(Dialogs, AModalDialogIsCentredOverItsOwnerWhichGetsTheKeyboardBack) {
    // A fixed screen size makes the clamped positions below predictable; it is put back to 0, 0 at
    // the end.
    platform::testing::set_screen_size(1280, 720);
    HWND owner = make_owner();  // at 100, 50: its client area from 103, 76, 394 x 271
    RECT client{};
    ASSERT_TRUE(GetClientRect(owner, &client));
    ASSERT_EQ(client.right, 400 - 2 * platform::kWindowBorder);
    ASSERT_EQ(client.bottom, 300 - 2 * platform::kWindowBorder - platform::kWindowCaption);
    platform::dialog_template t{0, 0, 100, 40, WS_POPUP | WS_CAPTION, "", "", 9,
                                {{IDCANCEL, "button", 2, 26, 40, 10, 0, "Cancel"}}};
    platform::register_dialog_template(902, t);
    // Only the left and top of the wanted rectangle are compared; the size is checked separately.
    struct Case {
        POINT owner_at;
        RECT want;
    };
    // The dialog is 200 x 80 pixels. Over the first owner it lands at 103 + 97 = 200 and 76 + 95 =
    // 171. Over the second, centring would give 1200, 721, which runs off the screen, so it is
    // pulled back to 1080, 640.
    const Case cases[] = {
        {{100, 50}, {103 + (394 - 200) / 2, 76 + (271 - 80) / 2, 0, 0}},
        {{1100, 600}, {1280 - 200, 720 - 80, 0, 0}},  // kept on the screen
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(SetWindowPos(owner, nullptr, c.owner_at.x, c.owner_at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
        RECT placed{};
        platform::testing::set_dialog_driver([&](HWND dialog, WORD) {
            (void)GetWindowRect(dialog, &placed);
            // The dialog's own window takes the focus while it shows.
            platform::testing::set_active_window(nullptr);
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
        });
        EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(902), owner, probe, 0), 77);
        EXPECT_EQ(placed.left, c.want.left) << c.owner_at.x;
        EXPECT_EQ(placed.top, c.want.top) << c.owner_at.x;
        EXPECT_EQ(placed.right - placed.left, 200);
        // The driver cleared the active window while the dialog was up, so the owner can only be
        // active here because closing the dialog made it so.
        EXPECT_EQ(GetActiveWindow(), owner);
    }
    // Without an owner (the launcher before the game's window exists) it
    // shows in the middle of the screen, never above or left of it.
    RECT alone{};
    platform::testing::set_dialog_driver([&](HWND dialog, WORD) {
        (void)GetWindowRect(dialog, &alone);
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    });
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(902), nullptr, probe, 0), 77);
    EXPECT_EQ(alone.left, (1280 - 200) / 2);
    EXPECT_EQ(alone.top, (720 - 80) / 2);
    platform::testing::set_dialog_driver(nullptr);
    DestroyWindow(owner);
    platform::testing::set_screen_size(0, 0);
}

// A modeless page with a check box, a combo box, a trackbar and an edit.
struct page_seen_t {
    // Message and wparam of each notification, in order of arrival.
    std::vector<std::pair<UINT, WPARAM>> notes;
    bool controls_at_destroy = false;
};
page_seen_t g_page;

INT_PTR page_probe(HWND page, UINT message, WPARAM wparam, LPARAM) {
    if (message == WM_COMMAND || message == WM_HSCROLL) g_page.notes.emplace_back(message, wparam);
    // Looks the control up while the page is being destroyed: it must still exist and still hold
    // its check mark. The null test comes first, so a missing control simply counts as false.
    if (message == WM_DESTROY) g_page.controls_at_destroy = GetDlgItem(page, 21) != nullptr && IsDlgButtonChecked(page, 21);
    return 0;
}

WNDPROC g_previous = nullptr;
int g_subclassed = 0;
// Stands in for a control's own procedure. It counts pointer moves and passes everything on to the
// procedure it replaced, so the control keeps working.
LRESULT counting(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_MOUSEMOVE) ++g_subclassed;
    return CallWindowProcA(g_previous, w, m, wp, lp);
}

TEST(DialogControls, PagesControlsAndTheirNotifications) {
    HWND owner = make_owner();
    platform::dialog_template t{1, 14, 100, 60, WS_CHILD, "", "", 9,
                                {{21, "check", 0, 0, 40, 10, 0, "box"},
                                 {22, "combo", 0, 12, 40, 40, 0, ""},
                                 {23, "trackbar", 0, 30, 40, 10, 0, ""},
                                 {24, "edit", 0, 44, 40, 10, 0, ""}}};
    platform::register_dialog_template(910, t);
    // Cleared before the page is created, so that the notes hold this page's messages and no
    // others.
    g_page = {};
    HWND page = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(910), owner, page_probe, 0);
    ASSERT_NE(page, nullptr);
    HWND check = GetDlgItem(page, 21);
    EXPECT_TRUE(platform::dialog_click(page, 21));
    EXPECT_EQ(IsDlgButtonChecked(page, 21), BST_CHECKED);
    // The items get the indices 0 and 1 in the order they are added, so the data 77 below belongs
    // to "bc".
    for (const char* item : {"a", "bc"}) SendDlgItemMessageA(page, 22, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    SendDlgItemMessageA(page, 22, CB_SETITEMDATA, 1, 77);
    EXPECT_TRUE(platform::dialog_choose(page, 22, 1));
    // There are two items, so index 2 is refused, and the choice of item 1 stands for the check
    // that follows.
    EXPECT_FALSE(platform::dialog_choose(page, 22, 2));
    EXPECT_EQ(SendDlgItemMessageA(page, 22, CB_GETITEMDATA, SendDlgItemMessageA(page, 22, CB_GETCURSEL, 0, 0), 0), 77);
    SendDlgItemMessageA(page, 23, TBM_SETRANGE, TRUE, MAKELPARAM(0, 4));
    // The range is 0 to 4, so 9 is held at 4, both in the position and in the notification.
    EXPECT_TRUE(platform::dialog_slide(page, 23, 9));
    EXPECT_EQ(SendDlgItemMessageA(page, 23, TBM_GETPOS, 0, 0), 4);
    // A disabled control refuses the user's input, and the page hears nothing of it.
    EnableWindow(GetDlgItem(page, 23), FALSE);
    EXPECT_FALSE(platform::dialog_slide(page, 23, 1));
    EXPECT_TRUE(platform::dialog_type(page, 24, "7"));
    // The list is compared whole, so it also proves what is absent: the refused choice and slide,
    // and the messages the test itself sent to fill the controls, notify nobody. One slide gives
    // two notes, the position and then the end of the movement.
    const std::vector<std::pair<UINT, WPARAM>> expected = {
        {WM_COMMAND, MAKEWPARAM(21, BN_CLICKED)},       {WM_COMMAND, MAKEWPARAM(22, CBN_SELCHANGE)},
        {WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, 4)}, {WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0)},
        {WM_COMMAND, MAKEWPARAM(24, EN_UPDATE)},        {WM_COMMAND, MAKEWPARAM(24, EN_CHANGE)}};
    EXPECT_EQ(g_page.notes, expected);

    // A subclassed control sees the pointer first; the capture steers it.
    g_previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(check, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&counting)));
    RECT r{};
    ASSERT_TRUE(GetWindowRect(check, &r));
    // One pixel inside the corner is enough to hit the control; 500 pixels away misses it.
    platform::dialog_pointer_moved(POINT{r.left + 1, r.top + 1});
    EXPECT_EQ(g_subclassed, 1);
    platform::dialog_pointer_moved(POINT{r.left - 500, r.top - 500});
    EXPECT_EQ(g_subclassed, 1);
    // With the capture set, the same faraway position now reaches the control, so the count rises
    // to 2.
    SetCapture(check);
    platform::dialog_pointer_moved(POINT{r.left - 500, r.top - 500});
    EXPECT_EQ(g_subclassed, 2);
    ReleaseCapture();

    // Destroying the page: its procedure sees its controls, then they go.
    DestroyWindow(page);
    EXPECT_TRUE(g_page.controls_at_destroy);
    EXPECT_FALSE(IsWindow(check));
    DestroyWindow(owner);
}

INT_PTR quiet_probe(HWND, UINT, WPARAM, LPARAM) { return 0; }

TEST(DialogControls, ListViewsKeepColumnsAndRowsAndTheToolWindowsAreListed) {
    HWND owner = make_owner();
    // The listed window is a popup with a caption. The second template is a child without
    // controls, used first as a page inside the tool and later as a modal dialog.
    platform::register_dialog_template(912, {0, 0, 100, 60, WS_POPUP | WS_CAPTION, "Tool", "", 9,
                                             {{30, "listview", 0, 0, 100, 60, 0, ""}}});
    platform::register_dialog_template(913, {0, 0, 50, 30, WS_CHILD, "", "", 9, {}});
    HWND tool = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(912), owner, quiet_probe, 0);
    ASSERT_NE(tool, nullptr);
    // The tool is its parent, so it is not listed separately and has to disappear when the tool is
    // destroyed.
    HWND page_over_tool = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(913), tool, quiet_probe, 0);
    ASSERT_NE(page_over_tool, nullptr);
    EXPECT_EQ(platform::modeless_dialog_windows(), std::vector<HWND>{tool}) << "pages of dialogs are drawn with them";

    HWND list = GetDlgItem(tool, 30);
    // Writable arrays, because the text fields of these structures are pointers to non-const char.
    char name[] = "Name", wide[] = "Wide";
    LVCOLUMNA column{LVCF_TEXT | LVCF_WIDTH, 0, 120, name, 0, 0};
    EXPECT_EQ(SendMessageA(list, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column)), 0);
    column = {LVCF_TEXT | LVCF_WIDTH, 0, 80, wide, 0, 1};
    EXPECT_EQ(SendMessageA(list, LVM_INSERTCOLUMNA, 9, reinterpret_cast<LPARAM>(&column)), 1) << "past the end appends";
    char a[] = "a", b[] = "b", x[] = "x";
    // Asks for row 5 of an empty list and gets row 0: a row past the end is appended, as with
    // columns.
    LVITEMA item{LVIF_TEXT, 5, 0, 0, 0, a, 0, 0, 0};
    EXPECT_EQ(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)), 0);
    item.pszText = b;
    item.iItem = 0;
    EXPECT_EQ(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)), 0) << "inserted before a";
    // The row comes from wparam, not from the structure: its iItem is 0, yet the text goes to row
    // 1. The 1 in the structure is the column.
    item = {LVIF_TEXT, 0, 1, 0, 0, x, 0, 0, 0};
    EXPECT_EQ(SendMessageA(list, LVM_SETITEMTEXTA, 1, reinterpret_cast<LPARAM>(&item)), TRUE);
    EXPECT_EQ(SendMessageA(list, LVM_SETITEMTEXTA, 2, reinterpret_cast<LPARAM>(&item)), FALSE) << "no such row";
    EXPECT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 2);
    // Room for one character and its terminator; the returned length leaves the terminator out.
    char got[2] = {};
    item = {LVIF_TEXT, 1, 0, 0, 0, got, 2, 0, 0};
    EXPECT_EQ(SendMessageA(list, LVM_GETITEMTEXTA, 1, reinterpret_cast<LPARAM>(&item)), 1);
    EXPECT_STREQ(got, "a");

    const platform::list_view_state state = platform::dialog_list_view(list);
    ASSERT_EQ(state.columns.size(), 2u);
    EXPECT_EQ(state.columns[0].text, "Name");
    EXPECT_EQ(state.columns[1].width, 80);
    // Row "b" was never given text in the second column and has a single cell, so code that reads
    // the rows must not expect a cell for each column.
    EXPECT_EQ(state.rows, (std::vector<std::vector<std::string>>{{"b"}, {"a", "x"}}));
    EXPECT_EQ(SendMessageA(list, LVM_DELETEALLITEMS, 0, 0), TRUE);
    EXPECT_TRUE(platform::dialog_list_view(list).rows.empty());

    // Hiding takes the window off the list although it still exists.
    ShowWindow(tool, SW_HIDE);
    EXPECT_TRUE(platform::modeless_dialog_windows().empty()) << "hidden";
    DestroyWindow(tool);
    EXPECT_FALSE(IsWindow(page_over_tool));
    HWND modal_over_owner = nullptr;
    // Ends the dialog directly, because its procedure ignores every message and would not react to
    // Cancel.
    platform::set_dialog_driver([&](HWND dialog, WORD) {
        modal_over_owner = dialog;
        EXPECT_TRUE(platform::modeless_dialog_windows().empty()) << "a modal dialog has its own loop";
        EndDialog(dialog, 1);
    });
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(913), owner, quiet_probe, 0), 1);
    platform::set_dialog_driver(nullptr);
    // Shows that the driver ran; otherwise the expectation inside it would have passed unseen.
    EXPECT_NE(modal_over_owner, nullptr);
    DestroyWindow(owner);
}

TEST(DialogControls, TooltipsShowAfterTheirDelay) {
    // With the virtual clock the delays are stepped through exactly, without waiting for them.
    platform::testing::use_virtual_clock(true);
    HWND owner = make_owner();
    platform::dialog_template t{0, 0, 50, 20, WS_CHILD, "", "", 9, {{31, "static", 0, 0, 20, 10, 0, "x"}}};
    platform::register_dialog_template(911, t);
    HWND page = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(911), owner, page_probe, 0);
    // The tooltip is created with the static control as its owner, and the same control is named
    // below as the tool it describes.
    HWND tip = CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, GetDlgItem(page, 31), nullptr, nullptr, nullptr);
    ASSERT_NE(tip, nullptr);
    char text[] = "help";
    TOOLINFOA tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = GetDlgItem(page, 31);
    tool.lpszText = text;
    SendMessageA(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
    // Delays are in milliseconds: the tip appears after 300 and goes away 1000 later.
    SendMessageA(tip, TTM_SETDELAYTIME, TTDT_INITIAL, 300);
    SendMessageA(tip, TTM_SETDELAYTIME, TTDT_AUTOPOP, 1000);
    EXPECT_TRUE(platform::shown_tooltips().empty());
    // The clock is stepped in nanoseconds, so this is exactly the initial delay of 300 ms; the
    // next step is the 1000 ms for which the tip stays up.
    platform::testing::step_clock(300'000'000);
    EXPECT_EQ(platform::shown_tooltips(), std::vector<std::string>{"help"});
    platform::testing::step_clock(1000'000'000);
    EXPECT_TRUE(platform::shown_tooltips().empty());
    DestroyWindow(tip);
    DestroyWindow(page);
    DestroyWindow(owner);
    // The clock is shared by the whole process, so it goes back to real time for the tests that
    // follow.
    platform::testing::use_virtual_clock(false);
}

}  // namespace
