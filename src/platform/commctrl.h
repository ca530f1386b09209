// Common controls beyond the dialog model's own (platform/win32/win32_dialog.h).
#pragma once

#include "platform/win32/win32_window.h"

// Progress bars (control kind "progress"): the range's ends are unsigned
// 16-bit in PBM_SETRANGE; PBM_SETPOS holds the position to the range and
// answers the previous one. The numbers are shared with the trackbar's
// messages: the control's kind tells them apart.
constexpr UINT PBM_SETRANGE = WM_USER + 1, PBM_SETPOS = WM_USER + 2, PBM_SETSTEP = WM_USER + 4, PBM_GETPOS = WM_USER + 8;

// An edit that loses the keyboard focus (SetFocus to another window) tells
// its dialog EN_KILLFOCUS in a WM_COMMAND.
constexpr WORD EN_KILLFOCUS = 0x0200;
