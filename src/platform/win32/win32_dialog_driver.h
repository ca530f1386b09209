// Who plays the user of modal dialogs (DialogBoxParamA) when nobody sits at
// them: a headless run presses their default buttons, tests script their
// answers. The driver is called once a dialog has had WM_INITDIALOG, with the
// dialog and its template id, and sends what a user's actions would. Without
// a driver, a modal dialog on a headless run is cancelled.
#pragma once

#include "platform/win32/win32_base.h"

#include <functional>
#include <string>
#include <vector>

namespace platform {

using dialog_driver_t = std::function<void(HWND dialog, WORD template_id)>;
void set_dialog_driver(dialog_driver_t driver);
// The driver set now (empty: none).
dialog_driver_t dialog_driver();
// Whether a dialog of the model has ended (EndDialog was called, or it is
// gone): a driver that waits for the dialog's own work watches it.
bool dialog_ended(HWND dialog);

// The modeless dialogs made over a window that is neither a dialog nor a
// control (a game window's own pages and tool windows), shown now, oldest
// first. While a display exists each is drawn in a window of its own, as a
// modal dialog is, while the program's messages are pumped: a template
// with WS_CHILD covers the dialog's place over its parent, borderless, and
// the keys pressed there reach the game window too; any other keeps its
// caption and counts its position on the screen. Closing such a window
// sends the dialog WM_CLOSE.
std::vector<HWND> modeless_dialog_windows();
// One frame of those windows (made, moved, drawn or dropped as the dialogs
// come and go); nothing headless or without a display. The message pump
// calls it, at most about sixty times a second.
void draw_modeless_dialogs();
// Why the last modal dialog's window (RunDialogWindow) showed nothing, as
// the window system said it (UTF-8); empty after one that was shown.
std::string dialog_window_failure();

}  // namespace platform
