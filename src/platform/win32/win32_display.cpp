#include "platform/win32/win32_display.h"
#include "platform/win32/win32_input.h"

#include "platform/testing.h"
#include "platform/win32/win32_window.h"

#include <SDL.h>

#include <atomic>
#include <mutex>
#include <set>

struct HDC__ {
    int dpiX = 96;
    int dpiY = 96;
};

namespace {

struct context_table {
    std::mutex lock;
    std::set<HDC> live;
};

context_table& contexts() {
    static context_table t;
    return t;
}

HDC make_context() {
    HDC dc = new HDC__;
    context_table& t = contexts();
    std::lock_guard lock(t.lock);
    t.live.insert(dc);
    return dc;
}

bool destroy_context(HDC dc) {
    context_table& t = contexts();
    {
        std::lock_guard lock(t.lock);
        if (!t.live.erase(dc)) return false;
    }
    delete dc;
    return true;
}

bool is_display_driver(LPCWSTR driver) {
    if (!driver) return false;
    const char16_t* expected = u"display";
    for (; *expected; ++driver, ++expected) {
        char16_t c = *driver;
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
        if (c != *expected) return false;
    }
    return *driver == u'\0';
}

std::atomic<int> g_test_width{0}, g_test_height{0};

struct screen_size {
    int width = 1920;
    int height = 1080;
};

screen_size primary_screen() {
    if (const int w = g_test_width.load(), h = g_test_height.load(); w > 0 && h > 0) return {w, h};
    screen_size size;
    if (platform::headless_windows()) return size;
    const bool started = SDL_WasInit(SDL_INIT_VIDEO) != 0;
    if (!started && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return size;
    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0) size = {mode.w, mode.h};
    // Balanced, so the window code later starts the video system with its own hints.
    if (!started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return size;
}

}  // namespace

int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXSCREEN: return primary_screen().width;
    case SM_CYSCREEN: return primary_screen().height;
    // The mouse buttons are never swapped by the system here; a wheel is assumed.
    case SM_SWAPBUTTON: return 0;
    case SM_MOUSEWHEELPRESENT: return 1;
    default: return 0;
    }
}

namespace platform::testing {
void set_screen_size(int width, int height) {
    g_test_width = width;
    g_test_height = height;
}
}  // namespace platform::testing

HMONITOR MonitorFromWindow(HWND window, DWORD flags) {
    (void)window, (void)flags;
    return nullptr;
}

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFOEXW* info) {
    (void)monitor, (void)info;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

HDC GetDC(HWND window) {
    if (window) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return make_context();
}

int ReleaseDC(HWND window, HDC dc) {
    (void)window;
    return destroy_context(dc) ? 1 : 0;
}

HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const void* devMode) {
    (void)device, (void)output, (void)devMode;
    if (!is_display_driver(driver)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return make_context();
}

BOOL DeleteDC(HDC dc) {
    if (destroy_context(dc)) return TRUE;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

int GetDeviceCaps(HDC dc, int index) {
    context_table& t = contexts();
    std::lock_guard lock(t.lock);
    if (!t.live.count(dc)) return 0;
    switch (index) {
    case LOGPIXELSX: return dc->dpiX;
    case LOGPIXELSY: return dc->dpiY;
    default: return 0;
    }
}
