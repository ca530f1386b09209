// Dialogs and their controls of the Win32 stand-in: a control model of our
// own. Dialog templates are data registered by id (in place of the
// executable's resources); a dialog is a child window of its owner with one
// child window per control, found by control id. The dialog procedure gets
// WM_INITDIALOG, WM_COMMAND and whatever else is sent to the dialog.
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
//   - Controls keep their text as window titles; an edit control clips a
//     text set on it to its limit (EM_LIMITTEXT, 0: 32767 bytes).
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
constexpr UINT EM_LIMITTEXT = 0x00C5;
constexpr UINT MB_ICONHAND = 0x10;

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC procedure, LPARAM param);
BOOL EndDialog(HWND dialog, INT_PTR result);
HWND GetDlgItem(HWND dialog, int id);
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
// Copies at most size - 1 bytes and a terminator; the number of bytes copied
// (0 and an empty buffer when the control does not exist).
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL MessageBeep(UINT type);

namespace platform {

// One control of a dialog template, in dialog units.
struct dialog_item_template {
    int id;               // -1: none
    std::string klass;    // "static", "edit", "button"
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

// Shows the dialog's controls in a window of their own while a display
// exists (buttons send WM_COMMAND, edits keep their control's text) until
// `ended` answers true or the window is closed; false at once, showing
// nothing, headless or without a display.
bool RunDialogWindow(HWND dialog, const dialog_template& tmpl, const std::function<bool()>& ended);
// Dialog units to pixels of this layer: 2 horizontal, 2 vertical per unit.
inline constexpr int kDialogUnitPixels = 2;

}  // namespace platform
