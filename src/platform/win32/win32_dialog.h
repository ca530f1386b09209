// Dialogs and their controls of the Win32 stand-in: a control model of our
// own. Dialog templates are data registered by id (in place of the
// executable's resources); a dialog is a child window of its owner with one
// child window per control, found by control id. The dialog procedure gets
// WM_INITDIALOG, WM_COMMAND, WM_NOTIFY, WM_HSCROLL and whatever else is sent
// to the dialog.
//
// Promises:
//   - DialogBoxParamA makes the dialog and its controls from the template,
//     sends WM_INITDIALOG with the creation parameter, and then runs the
//     modal part: the test driver of platform/testing.h when one is set
//     (it sends the messages a user's actions would), else with a display
//     the controls drawn in a window of their own (platform::RunDialogWindow),
//     else nothing can be typed, so the dialog is cancelled (WM_COMMAND
//     IDCANCEL) as the window system's close box would; so is a dialog whose
//     window was closed before it ended. When the procedure has not called
//     EndDialog after that, the answer is IDCANCEL. The dialog and its
//     controls are destroyed before the answer returns.
//   - CreateDialogParamA makes a modeless child dialog the same way and
//     returns it after WM_INITDIALOG; DestroyWindow on it sends WM_DESTROY
//     to its procedure first (its controls still exist then), then destroys
//     the child dialogs of it and its controls. Destroying a modal dialog
//     does the same.
//   - Controls keep their text as window titles; an edit control clips a
//     text set on it to its limit (EM_LIMITTEXT, 0: 32767 bytes) and tells
//     its dialog EN_UPDATE and EN_CHANGE after every change of its text,
//     whoever made it. Check boxes, combo boxes, trackbars, up-down
//     controls and tab controls answer their messages below; a control
//     procedure may be replaced (SetWindowLongPtrA, GWLP_WNDPROC).
//   - What a user does reaches the controls through the platform::dialog_*
//     calls below (the display's view and the tests' drivers both use them):
//     a disabled or hidden control takes no action.
//   - "tooltips_class32" windows hold one tool's text; such a tip counts as
//     shown once its initial delay has passed since it was made, until its
//     automatic pop-down delay is over or it is destroyed.
//   - MessageBeep only records the beep (platform::testing::take_beeps).
//
// Main thread only.
#pragma once

#include "platform/win32/win32_window.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using DLGPROC = INT_PTR (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_GETFONT = 0x0031;
constexpr UINT WM_DRAWITEM = 0x002B;
constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT EM_GETSEL = 0x00B0;
constexpr UINT EM_SETSEL = 0x00B1;
constexpr UINT EM_LIMITTEXT = 0x00C5;
constexpr UINT MB_ICONHAND = 0x10;

// Notification codes of WM_COMMAND (high word of wParam).
constexpr WORD BN_CLICKED = 0, CBN_SELCHANGE = 1, EN_CHANGE = 0x0300, EN_UPDATE = 0x0400;
// Buttons and check boxes.
constexpr UINT BM_GETCHECK = 0x00F0, BM_SETCHECK = 0x00F1;
constexpr UINT BST_UNCHECKED = 0, BST_CHECKED = 1;
// Combo boxes (drop-down lists); CB_ERR for no item.
constexpr UINT CB_ADDSTRING = 0x0143, CB_DELETESTRING = 0x0144, CB_GETCOUNT = 0x0146, CB_GETCURSEL = 0x0147;
constexpr UINT CB_GETLBTEXT = 0x0148, CB_GETLBTEXTLEN = 0x0149, CB_INSERTSTRING = 0x014A, CB_RESETCONTENT = 0x014B;
constexpr UINT CB_FINDSTRING = 0x014C, CB_SETCURSEL = 0x014E, CB_GETITEMDATA = 0x0150, CB_SETITEMDATA = 0x0151;
constexpr UINT CB_FINDSTRINGEXACT = 0x0158, CB_GETDROPPEDWIDTH = 0x015F, CB_SETDROPPEDWIDTH = 0x0160;
constexpr LRESULT CB_ERR = -1;
// Trackbars: WM_HSCROLL to the dialog with the trackbar as lParam.
constexpr UINT TBM_GETPOS = WM_USER, TBM_GETRANGEMIN = WM_USER + 1, TBM_GETRANGEMAX = WM_USER + 2;
constexpr UINT TBM_SETPOS = WM_USER + 5, TBM_SETRANGE = WM_USER + 6, TBM_SETRANGEMIN = WM_USER + 7;
constexpr UINT TBM_SETRANGEMAX = WM_USER + 8, TBM_SETTICFREQ = WM_USER + 20;
constexpr WORD TB_THUMBPOSITION = 4, TB_THUMBTRACK = 5, TB_ENDTRACK = 8;
// Up-down controls: the range's low end is the down arrow's limit.
constexpr UINT UDM_SETRANGE = WM_USER + 101, UDM_GETRANGE = WM_USER + 102;
// Tab controls.
constexpr UINT TCM_GETITEMCOUNT = 0x1304, TCM_INSERTITEMA = 0x1307, TCM_GETCURSEL = 0x130B, TCM_SETCURSEL = 0x130C;
constexpr UINT TCIF_TEXT = 0x0001;
constexpr UINT TCN_SELCHANGE = static_cast<UINT>(-551);
struct TCITEMA {
    UINT mask;
    DWORD dwState, dwStateMask;
    LPSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
};
struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};
// Tooltips.
inline constexpr char TOOLTIPS_CLASSA[] = "tooltips_class32";
constexpr DWORD TTS_ALWAYSTIP = 0x01, TTS_NOPREFIX = 0x02, TTS_BALLOON = 0x40;
constexpr UINT TTF_SUBCLASS = 0x0010;
constexpr UINT TTM_SETDELAYTIME = WM_USER + 3, TTM_ADDTOOLA = WM_USER + 4, TTM_SETMAXTIPWIDTH = WM_USER + 24;
constexpr WPARAM TTDT_AUTOPOP = 2, TTDT_INITIAL = 3;
struct TOOLINFOA {
    UINT cbSize;
    UINT uFlags;
    HWND hwnd;
    UINT_PTR uId;
    RECT rect;
    HINSTANCE hinst;
    LPSTR lpszText;
    LPARAM lParam;
    void* lpReserved;
};
constexpr int SM_CYVSCROLL = 20;
// WM_DRAWITEM's record for an owner-drawn control.
struct DRAWITEMSTRUCT {
    UINT CtlType, CtlID, itemID, itemAction, itemState;
    HWND hwndItem;
    HDC hDC;
    RECT rcItem;
    ULONG_PTR itemData;
};

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC procedure, LPARAM param);
BOOL EndDialog(HWND dialog, INT_PTR result);
HWND GetDlgItem(HWND dialog, int id);
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
// Copies at most size - 1 bytes and a terminator; the number of bytes copied
// (0 and an empty buffer when the control does not exist).
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL MessageBeep(UINT type);
HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC procedure, LPARAM param);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
int GetDlgCtrlID(HWND control);
// The keyboard focus of the dialogs (recorded; the views show it).
HWND SetFocus(HWND window);
HWND GetFocus();

namespace platform {

// One control of a dialog template, in dialog units.
struct dialog_item_template {
    int id;               // -1: none
    // "static", "edit", "button", "check", "group", "combo", "trackbar",
    // "updown", "tab", "frame" (an owner-drawn picture)
    std::string klass;
    int x, y, cx, cy;
    DWORD style;
    std::string text;     // code page 932
};
struct dialog_template {
    int x, y, cx, cy;
    DWORD style;
    std::string caption;
    std::string font;     // UTF-8 face name
    int point_size;
    std::vector<dialog_item_template> items;
};
// Keeps a template as the resource `id` (replacing one of that id).
void register_dialog_template(WORD id, dialog_template tmpl);

// Adds a control to a dialog after it was made (a control a procedure makes
// at run time), `pixels` in the dialog's client area; it joins the dialog's
// template so that the views draw it. Null when `dialog` is none of ours.
HWND dialog_add_control(HWND dialog, const dialog_item_template& item, RECT pixels);

// Shows the dialog's controls in a window of their own while a display
// exists (buttons send WM_COMMAND, edits keep their control's text) until
// `ended` answers true or the window is closed; false at once, showing
// nothing, headless or without a display.
bool RunDialogWindow(HWND dialog, const dialog_template& tmpl, const std::function<bool()>& ended);
// A control's label as drawn: the keyboard mnemonics are Windows' and mean
// nothing here, so "解像度(&R)" shows as "解像度", "&Open" as "Open", and
// "&&" as "&". UTF-8 or code page 932 alike ('&', '(' and ')' are ASCII and
// never a trail byte of a double-byte character there).
std::string label_without_mnemonic(const std::string& text);
// Dialog units to pixels of this layer: 2 horizontal, 2 vertical per unit.
inline constexpr int kDialogUnitPixels = 2;

// Handles the messages posted to the dialogs (the modal loop's part); the
// user-action calls below run it after their own messages.
void dialog_pump();

// ---- what a user does ----
// Each answers false, doing nothing, when the control is missing, disabled
// or hidden, or is of another kind.
// A push button or a check box (toggled first) is clicked: BN_CLICKED.
bool dialog_click(HWND dialog, int id);
// An item of a combo box (CBN_SELCHANGE) or a tab (TCN_SELCHANGE) is chosen.
bool dialog_choose(HWND dialog, int id, int index);
// A trackbar's thumb is dragged to `position` (held to the range): WM_HSCROLL.
bool dialog_slide(HWND dialog, int id, int position);
// The thumb is held and moved to `position` without being let go:
// WM_HSCROLL TB_THUMBTRACK; dialog_slide lets it go.
bool dialog_track(HWND dialog, int id, int position);
// An edit's text is typed over; the caret ends after it.
bool dialog_type(HWND dialog, int id, const std::string& text);
// The pointer moved to a screen position: WM_MOUSEMOVE (client position) to
// the window holding the capture, else to the control under it.
void dialog_pointer_moved(POINT screen);

// The dialogs that exist, oldest first (the views draw the modeless pages
// with their parents).
std::vector<HWND> dialog_windows();
// The template id of a dialog made by this model; 0 for any other window.
WORD dialog_template_id(HWND dialog);
// The template a dialog was made from (an empty template for any other window).
dialog_template dialog_template_of(HWND dialog);
// The control kind of a dialog control ("" for any other window).
std::string dialog_control_kind(HWND control);
// Items (code page 932) and selection of a combo box or a tab control.
std::vector<std::string> dialog_control_items(HWND control);
int dialog_control_selection(HWND control);
// A trackbar's range and position.
struct slider_state {
    int low = 0, high = 0, position = 0;
};
slider_state dialog_slider(HWND control);
// The texts of the tooltips shown now (code page 932).
std::vector<std::string> shown_tooltips();

}  // namespace platform
