// Window decorations, the notification area and child processes of the
// Win32 stand-in: what the window disguises and the launcher call.
//
// Promises:
//   - LoadIconA answers a handle that stands for the icon resource's id
//     (the same handle for the same id); SetClassLongPtrA / GetClassLongPtrA
//     keep the large and small icon of a window's class (GCLP_HICON,
//     GCLP_HICONSM) as recorded values: SDL windows draw no class icon. The
//     previous value is answered, 0 at first.
//   - AnimateWindow fails (FALSE, ERROR_NOT_SUPPORTED): callers show the
//     window plainly.
//   - Shell_NotifyIconA stands in front of the desktop's status notifier:
//     NIM_ADD shows the icon as a status-notifier item on the session bus
//     (win32_status_notifier.h), whose activation and context menu reach the
//     window as its callback message with WM_LBUTTONUP / WM_RBUTTONUP.
//     Without a session bus or a notifier watcher on it (or, in tests, a
//     fake watcher) NIM_ADD fails and "tray unavailable" is written to the
//     debug output once per process. NIM_MODIFY's tip reaches the bus; added
//     icons are recorded (platform::tray_icons) until NIM_DELETE.
//   - CreateProcessA starts the program named by the command line's first
//     (quoted) word with posix_spawn; the process handle is a waitable
//     object that is signalled when the child ends; the thread handle is a
//     plain handle to close. A missing program fails with
//     ERROR_FILE_NOT_FOUND, one that cannot be run with ERROR_BAD_FORMAT.
//
// Main thread only (CreateProcessA's handles may be waited on anywhere).
#pragma once

#include "platform/win32/win32_window.h"

#include <cstdint>
#include <string>
#include <vector>

struct HICON__;
using HICON = HICON__*;

constexpr int GCLP_HICON = -14, GCLP_HICONSM = -34;
constexpr DWORD AW_ACTIVATE = 0x00020000u, AW_CENTER = 0x00000010u;

HICON LoadIconA(HINSTANCE instance, LPCSTR name);
LONG_PTR SetClassLongPtrA(HWND window, int index, LONG_PTR value);
LONG_PTR GetClassLongPtrA(HWND window, int index);
BOOL AnimateWindow(HWND window, DWORD milliseconds, DWORD flags);

constexpr DWORD NIM_ADD = 0, NIM_MODIFY = 1, NIM_DELETE = 2;
constexpr UINT NIF_MESSAGE = 1, NIF_ICON = 2, NIF_TIP = 4;
struct NOTIFYICONDATAA {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    char szTip[128];
};
BOOL Shell_NotifyIconA(DWORD message, NOTIFYICONDATAA* data);

struct STARTUPINFOA {
    DWORD cb = sizeof(STARTUPINFOA);
};
struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
BOOL CreateProcessA(LPCSTR application, LPSTR command_line, void* process_security, void* thread_security,
                    BOOL inherit_handles, DWORD flags, void* environment, LPCSTR folder, STARTUPINFOA* startup,
                    PROCESS_INFORMATION* information);

namespace platform {
struct tray_icon {
    HWND window;
    UINT id;
    UINT callback_message;
    HICON icon;
    std::string tip;  // code page 932
};
std::vector<tray_icon> tray_icons();
// The resource id a LoadIconA handle stands for (0 for none).
WORD icon_resource_id(HICON icon);
}  // namespace platform

namespace platform::testing {
// A fake notifier watcher: while present, icons are added without the bus.
// Either way the next failed add writes its line again.
void set_tray_watcher(bool present);
}  // namespace platform::testing
