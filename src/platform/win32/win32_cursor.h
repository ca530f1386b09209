// The mouse cursor and the shell's "open" of the Win32 stand-in.
//
// Promises:
//   - SetCursor shows the system cursor of the handle (LoadCursorA with
//     IDC_ARROW: the arrow) or hides it (null); the previous cursor is
//     answered. With a display the SDL cursor follows; headless it is only
//     recorded (platform::current_cursor).
//   - GetCursorPos answers the pointer's screen position: SDL's global mouse
//     state with a display, else where the last pointer event the windows
//     were given (or SetCursorPos, or a test) put it.
//   - ShellExecuteA/W hand a file, folder or address to the desktop's opener
//     ("xdg-open") in the background; a test hook receives them instead.
//     Addresses ("scheme://...") pass unchanged; file paths become native
//     paths (backslashes turn into slashes). Narrow texts are code page 932.
//     The answer is a value above 32 when the hand-off started.
#pragma once

#include "platform/win32/win32_window.h"

#include <functional>
#include <string>

struct HCURSOR__;
using HCURSOR = HCURSOR__*;

inline LPCSTR const IDC_ARROW = reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(32512));

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
HCURSOR SetCursor(HCURSOR cursor);
BOOL GetCursorPos(POINT* point);
BOOL SetCursorPos(int x, int y);

HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR folder, int show);
HINSTANCE ShellExecuteW(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR folder, int show);

namespace platform {

// The cursor SetCursor set last (null: hidden).
HCURSOR current_cursor();
// A pointer event happened at this screen position: GetCursorPos answers it
// while there is no display.
void note_pointer_position(POINT screen);

}  // namespace platform

namespace platform::testing {

// Receives what ShellExecute would open (UTF-8) in place of the opener;
// empty: the opener runs.
void set_shell_open_hook(std::function<void(const std::string& target)> hook);
// The pointer position GetCursorPos answers without a display.
void set_cursor_position(int x, int y);

}  // namespace platform::testing
