// Window regions of the Win32 stand-in. Our windows are rectangles that SDL
// shows whole, so a region is kept only for what the callers use it for: a
// region of at most one pixel, which makes a window seem gone, hides it; a
// null region shows again a window that a region hid.
//
// Promises:
//   - A window takes ownership of the region SetWindowRgn gave it (it is
//     freed with the next one or with the window); a failed call leaves the
//     region to the caller, who frees it with DeleteRgn.
//   - SetWindowRgn fails on a window or region that does not exist.
#pragma once

#include "platform/win32/win32_window.h"

struct HRGN__;
using HRGN = HRGN__*;

HRGN CreateRectRgn(int left, int top, int right, int bottom);
// Frees a region that no window owns; FALSE for anything else.
BOOL DeleteRgn(HRGN region);
// Nonzero on success.
int SetWindowRgn(HWND window, HRGN region, BOOL redraw);
