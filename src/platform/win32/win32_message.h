// Message queues and timers of the Win32 stand-in.
//
// Each thread has its own queue, made on first use. A queue carries the
// messages posted to the thread's windows (platform/win32/win32_window.h), the
// quit request and timers, in that order of precedence. Calls naming a
// window that does not exist fail with ERROR_INVALID_WINDOW_HANDLE.
//
// Promises:
//   - SetTimer(null, id, elapse, proc) starts a thread timer of the calling
//     thread and returns its id: a new process-wide id, or `id` itself when
//     that is already a timer of this thread, which is then restarted with the
//     new period and procedure. Periods are clamped to 10 ms ..
//     0x7FFFFFFF ms. KillTimer(null, id) stops it from any thread.
//   - A due timer shows up as one WM_TIMER (hwnd null, wParam the id, lParam
//     the procedure, time the tick count) when its thread looks at its queue,
//     after every posted message and the quit request; it is never queued
//     twice. Removing the message starts the next period. DispatchMessageW
//     of a WM_TIMER with a procedure calls it with (null, WM_TIMER, id, tick),
//     even when the timer was killed after the message was taken.
//   - GetMessageW waits for the next message; under the virtual clock
//     (platform/testing.h) it steps the clock to the next due timer instead.
//     It returns 0 for WM_QUIT, which is delivered whatever the filter is.
//   - SetTimer(window, id, ...) starts (or restarts) the timer `id` of a
//     window; its WM_TIMER names the window and `id`, goes to the window
//     procedure when it has no procedure of its own, and ends with the
//     window (KillTimer(window, id) stops it earlier).
//   - A thread's timers end with the thread.
#pragma once

#include "platform/win32/win32_base.h"

constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

using TIMERPROC = void (*)(HWND window, UINT message, UINT_PTR id, DWORD tick);

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_TIMER = 0x0113;

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

constexpr UINT USER_TIMER_MINIMUM = 0x0000000A;
constexpr UINT USER_TIMER_MAXIMUM = 0x7FFFFFFF;

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND window, UINT_PTR id);

// window null: any message of the thread; (HWND)-1: messages without a window.
BOOL PeekMessageW(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT remove);
// 1 for a message, 0 for WM_QUIT, -1 on error.
BOOL GetMessageW(MSG* msg, HWND window, UINT filterMin, UINT filterMax);
LRESULT DispatchMessageW(const MSG* msg);
void PostQuitMessage(int exitCode);
