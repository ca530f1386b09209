// Monitors and device contexts of the Win32 stand-in, as far as DPI queries
// need them.
//
// Promises:
//   - Monitors are SDL's displays: their bounds, usable bounds and a DPI
//     that is 96 times the display's scale (its physical density over 96,
//     in quarter steps, at least 1). Headless runs, and machines where the
//     display cannot be asked, have one primary monitor of the primary
//     screen's size (1920 x 1080) at 96 DPI; a test hook adds more monitors
//     beside it. The first monitor is the primary one, at the origin.
//   - MonitorFromRect/Point/Window take the monitor that holds the most of
//     the rectangle (the point; the window's rectangle); with none, the
//     flags decide: null, the primary monitor, or the nearest one.
//     GetMonitorInfoW fails with ERROR_INVALID_HANDLE for a handle that is no
//     monitor; device names are "\\.\DISPLAY<n>" from 1.
//   - GetDC(null) is a context for the primary monitor; GetDC(window) a
//     context for the monitor that holds the window (null for a handle that
//     is no window). CreateDCW gives a display context for the driver
//     "DISPLAY" (any case): for the monitor of that device name, else the
//     primary one; it fails with ERROR_INVALID_PARAMETER for any other driver.
//   - GetSystemMetrics answers the primary screen's size (SM_CXSCREEN,
//     SM_CYSCREEN) from the desktop mode of SDL's first display; headless
//     runs, and machines where the display cannot be asked, have a screen
//     of 1920 x 1080. A maximised window is the screen's size
//     (SM_CXMAXIMIZED, SM_CYMAXIMIZED), a frame 4 pixels (SM_CXFRAME,
//     SM_CYFRAME). Other indexes answer 0.
//   - A display context answers its monitor's DPI for LOGPIXELSX and
//     LOGPIXELSY; other indexes answer 0.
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

constexpr DWORD MONITORINFOF_PRIMARY = 0x00000001;

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
HMONITOR MonitorFromPoint(POINT point, DWORD flags);
HMONITOR MonitorFromWindow(HWND window, DWORD flags);
BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFOEXW* info);
struct MONITORINFO {
    DWORD cbSize;  // sizeof(MONITORINFO)
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
};
// The same facts without the device name.
BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info);

namespace platform {
// The monitor's DPI (96 for a handle that is no monitor).
UINT monitor_dpi(HMONITOR monitor);
// The monitor of display adapter `adapter` (adapters are the monitors in
// order), or null.
HMONITOR monitor_of_adapter(UINT adapter);
// How many monitors (display adapters) there are; at least 1.
UINT monitor_count();
}  // namespace platform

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
constexpr int SM_CXFRAME = 32;
constexpr int SM_CYFRAME = 33;
constexpr int SM_CXMAXIMIZED = 61;
constexpr int SM_CYMAXIMIZED = 62;
constexpr int SM_CYSMCAPTION = 51;  // a tool window's caption: 18 pixels
int GetSystemMetrics(int index);
