// The clipboard of the Win32 stand-in: text only.
//
// Promises:
//   - OpenClipboard succeeds when no one holds it open; EmptyClipboard and
//     SetClipboardData need it open. SetClipboardData(CF_UNICODETEXT, block)
//     takes a global block of UTF-16 text (up to its first zero) and the
//     block is owned by the clipboard from then on (freed here); any other
//     format fails and leaves the block to the caller.
//   - With a display (windows not headless and SDL's video running) the
//     text goes to the desktop's clipboard as UTF-8; in every case the
//     in-process clipboard keeps it, which GetClipboardText reads back.
//
// Main thread only.
#pragma once

#include "platform/win32/win32_global.h"
#include "platform/win32/win32_window.h"

#include <string>

constexpr UINT CF_UNICODETEXT = 13;

BOOL OpenClipboard(HWND owner);
BOOL EmptyClipboard();
// The block on success, null on failure.
HANDLE SetClipboardData(UINT format, HANDLE block);
BOOL CloseClipboard();

namespace platform {
// The text last set on the clipboard (empty after EmptyClipboard).
std::u16string clipboard_text();
}  // namespace platform
