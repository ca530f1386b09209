// Monitors and device contexts of the Win32 stand-in, as far as DPI queries
// need them.
//
// Promises:
//   - The layer has no monitors: MonitorFromWindow returns null whatever
//     the flags, and GetMonitorInfoW fails with ERROR_INVALID_HANDLE.
//   - GetDC(null) is a context for the screen; the layer keeps no contexts
//     of windows, so GetDC(window) returns null. CreateDCW gives a
//     display context for the driver "DISPLAY" (any case) and fails with
//     ERROR_INVALID_PARAMETER for any other driver.
//   - GetSystemMetrics answers the primary screen's size (SM_CXSCREEN,
//     SM_CYSCREEN) from the desktop mode of SDL's first display; headless
//     runs, and machines where the display cannot be asked, have a screen
//     of 1920 x 1080. Other indexes answer 0.
//   - Every display context answers 96 for LOGPIXELSX and LOGPIXELSY, the
//     density of a display at 100 % scale; other indexes answer 0.
#pragma once

#include "platform/win32/win32_base.h"

constexpr DWORD MONITOR_DEFAULTTONULL = 0x00000000;
constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 0x00000001;
constexpr DWORD MONITOR_DEFAULTTONEAREST = 0x00000002;

constexpr DWORD CCHDEVICENAME = 32;

struct MONITORINFOEXW {
    DWORD cbSize;  // sizeof(MONITORINFOEXW)
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
    WCHAR szDevice[CCHDEVICENAME];
};

HMONITOR MonitorFromWindow(HWND window, DWORD flags);
BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFOEXW* info);

constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;

HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
// `devMode` is not read: display contexts take the display's own mode.
HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const void* devMode);
BOOL DeleteDC(HDC dc);
int GetDeviceCaps(HDC dc, int index);

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
int GetSystemMetrics(int index);
