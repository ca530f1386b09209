// Two small dialogs of the shell's main window: the about box (template 110,
// menu command "バージョン情報(&A)") and the notice that switching between
// window and full screen failed (template 112).
//
// The about box shows "<description> Ver.<major>.<minor, two digits><revision
// letter>", the rights holder's line of the version resource and, while the
// player is logged in to the web service, the login name. The failure notice
// answers the button chosen: 1 or 2 go on without switching, 7 quits.
//
// Main thread only.
#pragma once

#include "platform/win32.h"

#include <string>

namespace dunvel::shell_dialogs {

inline constexpr WORD kAboutTemplate = 110, kModeSwitchFailedTemplate = 112;

INT_PTR AboutDlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
// Parameter: non-zero when the switch to window mode failed.
INT_PTR ModeSwitchFailedDlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// The text of the about box's static 1200 (UTF-8).
std::string AboutText();
// "a" for revision 1, "b" for 2 ...; empty for 0.
std::string RevisionLetter(unsigned revision);

// Opens the dialogs over the main window.
void ShowAboutBox();
int ShowModeSwitchFailed(LPARAM window_mode_failed);

// A parameter of the web-service login ("nickname"), UTF-8; false when the
// player is not logged in or the login has no such parameter. The login's
// own lookup (app/net/login.h) unless another is registered; without one
// nobody is logged in. Returns the previous lookup.
using login_param_fn = bool (*)(const char* name, std::string* value);
login_param_fn set_login_param_lookup(login_param_fn lookup);
// The registered lookup's answer for `name`; false without a lookup.
bool GetLoginParam(const char* name, std::string* value);

void RegisterShellDialogTemplates();

}  // namespace dunvel::shell_dialogs
