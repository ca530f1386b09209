/*
 * Answers the Win32 calls about monitors, screen metrics and display contexts from what SDL
 * reports. Monitor queries build a new list through monitors() on each call, and a monitor handle
 * is an index into that list plus a fixed base, so it owns nothing and needs no release. Device
 * contexts are heap objects held in a locked registry: GetDC and CreateDCW add them, ReleaseDC and
 * DeleteDC take them out, and GetDeviceCaps looks a handle up there before reading it. Test hooks
 * replace the primary screen's size and append monitors to the list.
 */
#include "platform/win32/win32_display.h"
#include "platform/win32/win32_input.h"

#include "platform/testing.h"
#include "platform/win32/win32_window.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The DPI is copied in when the context is made, so an existing context keeps its numbers if the
// monitor's density changes later.
struct HDC__ {
    int dpiX = 96;
    int dpiY = 96;
};

namespace {

// The contexts made and not yet released. A handle is looked up here by its pointer value, so a
// stale or foreign one is refused without being dereferenced.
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

// The erase under the lock decides which caller owns the delete: a second release of the same
// handle finds nothing and gets false.
bool destroy_context(HDC dc) {
    context_table& t = contexts();
    {
        std::lock_guard lock(t.lock);
        if (!t.live.erase(dc)) return false;
    }
    delete dc;
    return true;
}

// Compares without regard to ASCII case. A shorter name fails at its terminator, which differs
// from the expected letter, and the last check refuses a longer one such as DISPLAY1.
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

// Zero means no override; primary_screen needs both to be positive before it uses them.
std::atomic<int> g_test_width{0}, g_test_height{0};

struct screen_size {
    int width = 1920;
    int height = 1080;
};

struct monitor_record {
    RECT bounds;
    RECT work;
    UINT dpi;
};

// Guards g_test_monitors alone; the list built from SDL is local to each call.
std::mutex g_monitor_lock;
std::vector<monitor_record> g_test_monitors;

// Handles are small numbers above any pointer-sized test value.
constexpr uintptr_t kFirstMonitor = 0x1000;

// 96 times the display's scale: its density over 96 in quarter steps.
UINT effective_dpi(float density) {
    // Written as a negation so that NaN lands here too, along with zero and negative densities.
    if (!(density > 0.0f)) return 96;
    // A density of 110 gives 4.58 quarters, rounded to 5, so a scale of 1.25 and 120 DPI. A
    // density of 80 rounds to 0.75 and is raised to 1, which is 96 DPI.
    const float scale = std::max(1.0f, std::round(density / 96.0f * 4.0f) / 4.0f);
    return static_cast<UINT>(std::lround(96.0f * scale));
}

// What the display reports: the primary screen's desktop size and every
// display's bounds, usable bounds and DPI (empty when it cannot be asked).
struct display_facts {
    screen_size primary;
    std::vector<monitor_record> monitors;
};

// Asks SDL's running video system.
display_facts read_display() {
    display_facts facts;
    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0) facts.primary = {mode.w, mode.h};
    const int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
        SDL_Rect b{}, u{};
        // A display that does not give its bounds is left out, so positions in the list can differ
        // from SDL's display indexes.
        if (SDL_GetDisplayBounds(i, &b) != 0) continue;
        // Without usable bounds the whole display counts as work area.
        if (SDL_GetDisplayUsableBounds(i, &u) != 0) u = b;
        float hdpi = 0.0f;
        // Zero makes effective_dpi answer 96.
        if (SDL_GetDisplayDPI(i, nullptr, &hdpi, nullptr) != 0) hdpi = 0.0f;
        facts.monitors.push_back(
            {RECT{b.x, b.y, b.x + b.w, b.y + b.h}, RECT{u.x, u.y, u.x + u.w, u.y + u.h}, effective_dpi(hdpi)});
    }
    return facts;
}

// The display's facts. While the window system's video runs they are read
// from it (cheap, and a display plugged in since counts). Before that, the
// video system is started and stopped once, and what it said is kept:
// starting it opens a new connection to the display server, and the
// launcher asks for the monitors once for every mode it lists.
display_facts display() {
    if (platform::headless_windows()) return {};
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) return read_display();
    static std::mutex lock;
    static std::optional<display_facts> kept;
    // Held through the start and stop of the video system, so two first callers cannot both go
    // through it.
    std::lock_guard hold(lock);
    if (!kept) {
        // Filled before the start is tried: if SDL fails, the default facts are kept and later
        // calls do not try again.
        kept.emplace();
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
            *kept = read_display();
            // Balanced, so the window code later starts the video system with its own hints.
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
    }
    return *kept;
}

screen_size primary_screen() {
    if (const int w = g_test_width.load(), h = g_test_height.load(); w > 0 && h > 0) return {w, h};
    return display().primary;
}

std::vector<monitor_record> monitors() {
    std::vector<monitor_record> out;
    // With a test width set, SDL's displays are passed over and the fallback below builds one
    // monitor from primary_screen.
    if (g_test_width.load() <= 0) out = display().monitors;
    // Keeps the list from ever being empty, which monitor_for and the handle of index 0 rely on.
    if (out.empty()) {
        const screen_size primary = primary_screen();
        const RECT r{0, 0, primary.width, primary.height};
        out.push_back({r, r, 96});
    }
    // Test monitors go at the end, so index 0 stays the primary monitor.
    std::lock_guard lock(g_monitor_lock);
    out.insert(out.end(), g_test_monitors.begin(), g_test_monitors.end());
    return out;
}

// Index 0 becomes 0x1000 and index 2 becomes 0x1002; index_of undoes it against a current list.
HMONITOR handle_of(size_t index) { return reinterpret_cast<HMONITOR>(kFirstMonitor + index); }

// The index of a monitor handle among `list`, or -1.
long index_of(HMONITOR monitor, const std::vector<monitor_record>& list) {
    const auto v = reinterpret_cast<uintptr_t>(monitor);
    // The lower bound is tested first because the unsigned subtraction would wrap for a smaller
    // value.
    if (v < kFirstMonitor || v - kFirstMonitor >= list.size()) return -1;
    return static_cast<long>(v - kFirstMonitor);
}

// Area shared by two rectangles, 0 when they only touch. For (0,0)-(100,100) and (50,50)-(200,200)
// it is 50 * 50 = 2500.
long long overlap(const RECT& a, const RECT& b) {
    const long long w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const long long h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

// Squared distance from a rectangle to a monitor (0 when they touch).
long long distance(const RECT& r, const RECT& m) {
    // At most one of the two gaps is positive for proper rectangles. One starting at x 2000 beside
    // a monitor ending at 1920 has dx 80, and with dy 0 the result is 6400.
    const long long dx = std::max<long long>({m.left - r.right, r.left - m.right, 0});
    const long long dy = std::max<long long>({m.top - r.bottom, r.top - m.bottom, 0});
    return dx * dx + dy * dy;
}

// Picks the monitor with the largest overlap and turns to the flags only when no monitor overlaps
// at all.
HMONITOR monitor_for(const RECT& r, DWORD flags) {
    const std::vector<monitor_record> list = monitors();
    long long best = 0;
    long found = -1;
    for (size_t i = 0; i < list.size(); ++i) {
        // An empty rectangle counts as its corner point.
        RECT probe = r;
        if (probe.right <= probe.left) probe.right = probe.left + 1;
        if (probe.bottom <= probe.top) probe.bottom = probe.top + 1;
        const long long area = overlap(probe, list[i].bounds);
        // The strict comparison lets the earlier monitor win a tie, so an even split with the
        // primary one goes to the primary.
        if (area > best) best = area, found = static_cast<long>(i);
    }
    if (found >= 0) return handle_of(static_cast<size_t>(found));
    if (flags == MONITOR_DEFAULTTOPRIMARY) return handle_of(0);
    if (flags == MONITOR_DEFAULTTONEAREST) {
        // Negative means no candidate yet. As the list has at least one entry, the loop always
        // sets found.
        long long nearest = -1;
        for (size_t i = 0; i < list.size(); ++i) {
            const long long d = distance(r, list[i].bounds);
            if (nearest < 0 || d < nearest) nearest = d, found = static_cast<long>(i);
        }
        return handle_of(static_cast<size_t>(found));
    }
    return nullptr;
}

// The DPI is filled in before the handle reaches the caller; a monitor handle that resolves to
// nothing gives 96.
HDC context_for(HMONITOR monitor) {
    HDC dc = make_context();
    dc->dpiX = dc->dpiY = static_cast<int>(platform::monitor_dpi(monitor));
    return dc;
}

}  // namespace

int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXSCREEN: return primary_screen().width;
    case SM_CYSCREEN: return primary_screen().height;
    // The mouse buttons are never swapped by the system here; a wheel is assumed.
    case SM_SWAPBUTTON: return 0;
    case SM_MOUSEWHEELPRESENT: return 1;
    case SM_CXDRAG:
    case SM_CYDRAG: return 4;
    // A maximised window covers the screen; window frames are 4 pixels wide.
    case SM_CXMAXIMIZED: return primary_screen().width;
    case SM_CYMAXIMIZED: return primary_screen().height;
    case SM_CXFRAME:
    case SM_CYFRAME: return 4;
    case SM_CYSMCAPTION: return 18;
    default: return 0;
    }
}

namespace platform::testing {
// Setting both to 0 brings the display's own size and monitors back.
void set_screen_size(int width, int height) {
    g_test_width = width;
    g_test_height = height;
}
}  // namespace platform::testing

namespace platform::testing {
// A dpi of 0 stands for 96. Appending leaves the handles of the monitors before it unchanged.
void add_monitor(monitor_rect bounds, monitor_rect work, unsigned dpi) {
    std::lock_guard lock(g_monitor_lock);
    g_test_monitors.push_back({RECT{bounds.left, bounds.top, bounds.right, bounds.bottom},
                               RECT{work.left, work.top, work.right, work.bottom}, dpi ? dpi : 96});
}
void clear_monitors() {
    std::lock_guard lock(g_monitor_lock);
    g_test_monitors.clear();
}
}  // namespace platform::testing

namespace platform {

UINT monitor_dpi(HMONITOR monitor) {
    const std::vector<monitor_record> list = monitors();
    const long i = index_of(monitor, list);
    return i >= 0 ? list[static_cast<size_t>(i)].dpi : 96;
}

UINT monitor_count() { return static_cast<UINT>(std::max<size_t>(monitors().size(), 1)); }

HMONITOR monitor_of_adapter(UINT adapter) {
    return adapter < monitors().size() ? handle_of(adapter) : nullptr;
}

}  // namespace platform

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags) {
    if (!rect) return nullptr;
    return monitor_for(*rect, flags);
}

// Right and bottom edges are exclusive, so a point becomes a rectangle of one pixel.
HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
    return monitor_for(RECT{point.x, point.y, point.x + 1, point.y + 1}, flags);
}

HMONITOR MonitorFromWindow(HWND window, DWORD flags) {
    RECT r{};
    // With no window rectangle there is nothing to measure from, so the nearest flag gives the
    // primary monitor as well.
    if (!GetWindowRect(window, &r)) return flags == MONITOR_DEFAULTTONULL ? nullptr : handle_of(0);
    return monitor_for(r, flags);
}

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFOEXW* info) {
    const std::vector<monitor_record> list = monitors();
    const long i = index_of(monitor, list);
    if (i < 0 || !info) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const monitor_record& m = list[static_cast<size_t>(i)];
    info->rcMonitor = m.bounds;
    info->rcWork = m.work;
    info->dwFlags = i == 0 ? MONITORINFOF_PRIMARY : 0;
    const std::string name = "\\\\.\\DISPLAY" + std::to_string(i + 1);
    // Clearing the whole array first, and copying at most CCHDEVICENAME - 1 characters, keeps the
    // name terminated.
    std::fill(std::begin(info->szDevice), std::end(info->szDevice), u'\0');
    for (size_t k = 0; k < name.size() && k + 1 < CCHDEVICENAME; ++k) info->szDevice[k] = static_cast<char16_t>(name[k]);
    return TRUE;
}

BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info) {
    MONITORINFOEXW wide{};
    wide.cbSize = sizeof wide;
    if (!info || !GetMonitorInfoW(monitor, &wide)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    info->rcMonitor = wide.rcMonitor;
    info->rcWork = wide.rcWork;
    info->dwFlags = wide.dwFlags;
    return TRUE;
}

HDC GetDC(HWND window) {
    if (!window) return context_for(handle_of(0));
    RECT r{};
    if (!GetWindowRect(window, &r)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return context_for(monitor_for(r, MONITOR_DEFAULTTONEAREST));
}

int ReleaseDC(HWND window, HDC dc) {
    (void)window;
    return destroy_context(dc) ? 1 : 0;
}

HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const void* devMode) {
    (void)output, (void)devMode;
    if (!is_display_driver(driver)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // "\\.\DISPLAY<n>": the n-th monitor; anything else the primary one.
    size_t index = 0;
    if (device) {
        const std::u16string name(device);
        const std::u16string prefix = u"\\\\.\\DISPLAY";
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) {
            size_t n = 0;
            // The bound on n ends the parse before it can overflow: DISPLAY12345 stops at 1234.
            // DISPLAY2 gives n = 2 and so index 1, while 0 or a number past the last monitor
            // leaves the primary one.
            for (size_t k = prefix.size(); k < name.size() && name[k] >= u'0' && name[k] <= u'9' && n < 1000; ++k)
                n = n * 10 + static_cast<size_t>(name[k] - u'0');
            if (n >= 1 && n <= monitors().size()) index = n - 1;
        }
    }
    return context_for(handle_of(index));
}

BOOL DeleteDC(HDC dc) {
    if (destroy_context(dc)) return TRUE;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

int GetDeviceCaps(HDC dc, int index) {
    context_table& t = contexts();
    // Held while the fields are read, so another thread cannot delete the context between the
    // lookup and the read.
    std::lock_guard lock(t.lock);
    if (!t.live.count(dc)) return 0;
    switch (index) {
    case LOGPIXELSX: return dc->dpiX;
    case LOGPIXELSY: return dc->dpiY;
    default: return 0;
    }
}
