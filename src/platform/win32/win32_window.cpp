#include "platform/win32/win32_window.h"
#include "platform/win32/win32_display.h"
#include "platform/win32/win32_menu.h"
#include "platform/win32/win32_dialog.h"
#include "platform/win32/win32_dialog_driver.h"
#include "platform/win32/window_internal.h"

#include "platform/d3d9/d3d9_backend.h"
#include "platform/input/input_internal.h"
#include "platform/rawinput.h"
#include "platform/win32/win32_input.h"
#include "platform/win32/message_internal.h"
#include "platform/testing.h"
#include "platform/win32/win32_debug.h"
#include "platform/win32/win32_text.h"
#include "platform/win32/win32_time.h"

#include <SDL.h>

namespace platform {
// The modeless dialogs' windows (win32_menu_view.cpp): whether an event was
// theirs alone. The keys pressed over a page of a game window are that
// window's too (its accelerators see them): `keys_to` names it.
bool dialog_view_event(const SDL_Event& e, HWND* keys_to);
}  // namespace platform

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <string>
#include <vector>

namespace platform::windowing {

window_system& ws() {
    static auto* s = new window_system;
    return *s;
}

std::atomic<BYTE> g_modifiers{0};

window_object* find_window(HWND handle) {
    for (auto& w : ws().windows)
        if (w.get() == handle) return w.get();
    return nullptr;
}

}  // namespace platform::windowing

using namespace platform::windowing;

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool window_exists(HWND handle) {
    std::lock_guard lock(ws().lock);
    return find_window(handle) != nullptr;
}

// The SDL window behind a handle, for a device drawing into it; null for a
// handle without one that OpenGL can draw into (headless, child windows, a
// video driver without OpenGL), whose devices render offscreen.
void* sdl_window_of(HWND handle) {
    std::lock_guard lock(ws().lock);
    const window_object* w = find_window(handle);
    return w && w->sdl && (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_OPENGL) ? w->sdl : nullptr;
}

// The machine-wide name of a top-level window class: the class and the
// settings store it would share, so that runs on separate stores (tests) do
// not see each other.
std::string instance_name(const std::string& className) {
    const std::string where = platform::testing::registry_store_path();
    return "dunvel-window:" + lower(className) + ":" + std::to_string(getuid()) + ":" +
           std::to_string(std::hash<std::string>{}(where));
}

// Binds the abstract socket of a class name; -1 when another process holds it.
int bind_instance(const std::string& className) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = instance_name(className);
    const size_t length = std::min(name.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name.data(), length);
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void pump_events();

// The display the session names for its windows and the video driver that
// reaches it; empty when none is named.
std::pair<std::string, const char*> named_display() {
    if (const char* v = std::getenv("DISPLAY"); v && *v) return {v, "x11"};
    if (const char* v = std::getenv("WAYLAND_DISPLAY"); v && *v) return {v, "wayland"};
    return {};
}

// Whether SDL runs on a driver that shows nobody a window though the user
// did not ask for it: where the named display refuses the connection, SDL
// settles on its offscreen driver without a word.
bool unasked_unseen_driver() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0)) return false;
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    return !asked || !std::strstr(asked, driver);
}

std::string& display_failure_text() {
    static std::string why;
    return why;
}

}  // namespace

namespace platform::windowing {

bool sdl_video() {
    window_system& s = ws();
    if (s.headless) return false;
    if (s.sdlVideo) return true;
    // Windows get their OpenGL contexts through EGL, as the headless
    // devices do: a thread that has had an EGL context current cannot make a
    // GLX one current.
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    // An X server resets when its last client leaves (a run just killed
    // may have been that client) and refuses connections while it does:
    // the named display is tried again for a while before the start is
    // told it has none. Meanwhile SDL is asked for that display's own
    // driver only, so that a try does no more than connect: left to
    // choose, each failed try would also start and stop its offscreen
    // driver.
    constexpr Uint32 kDisplayWaitMs = 5000, kRetryEveryMs = 100;
    const auto [display, driver] = named_display();
    bool up = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    display_failure_text().clear();
    if (!display.empty() && (!up || unasked_unseen_driver())) {
        const std::string why = up ? "it refused the connection" : SDL_GetError();
        OutputDebugStringA(("Display: \"" + display + "\" cannot be reached (" + why + "); trying again for up to " +
                            std::to_string(kDisplayWaitMs / 1000) + " s\n")
                               .c_str());
        if (up) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        const bool asked = SDL_GetHint(SDL_HINT_VIDEODRIVER) != nullptr;
        if (!asked) SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
        const Uint32 first = SDL_GetTicks();
        do {
            SDL_Delay(kRetryEveryMs);
            up = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        } while (!up && SDL_GetTicks() - first < kDisplayWaitMs);
        if (!asked) SDL_ResetHint(SDL_HINT_VIDEODRIVER);
        if (!up) {
            display_failure_text() = "the display \"" + display + "\" could not be reached for " +
                                     std::to_string(kDisplayWaitMs / 1000) + " s: " + SDL_GetError();
            OutputDebugStringA(("Display: " + display_failure_text() + "\n").c_str());
            // What SDL makes of it unaided, as on a start without the wait.
            up = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        }
    }
    if (up) {
        s.sdlVideo = true;
        platform::messages::set_event_pump(pump_events);
    }
    return s.sdlVideo;
}

std::string display_failure() { return display_failure_text(); }

}  // namespace platform::windowing

namespace {

// ---- window-system events ----

window_object* window_of_sdl(Uint32 id) {
    for (auto& w : ws().windows)
        if (w->sdl && SDL_GetWindowID(w->sdl) == id) return w.get();
    return nullptr;
}

}  // namespace

namespace platform::windowing {

namespace {
// Set when a repaint was posted: a modal loop then looks for it. Looking
// pumps the window system's events, which the loop otherwise reads itself.
std::atomic<bool> g_repaint_posted{false};
}  // namespace

void post_repaint(uint32_t sdl_id) {
    std::lock_guard lock(ws().lock);
    if (window_object* w = window_of_sdl(sdl_id)) {
        post_to(w, WM_PAINT, 0, 0);
        g_repaint_posted = true;
    }
}

void dispatch_repaints() {
    if (!g_repaint_posted.exchange(false)) return;
    MSG msg{};
    while (PeekMessageA(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) (void)DispatchMessageA(&msg);
}

}  // namespace platform::windowing

namespace {

// Whether the window system shows a window full screen: its client area,
// of the size asked for, stretched over the monitor.
bool full_screen_shown(const window_object& w) {
    return w.sdl && (SDL_GetWindowFlags(w.sdl) & SDL_WINDOW_FULLSCREEN) != 0;
}

// A point in the window system's window, in the client area's pixels.
POINT client_point(const window_object* w, int x, int y) {
    if (!w || !full_screen_shown(*w)) return POINT{x, y};
    int width = 0, height = 0;
    SDL_GetWindowSize(w->sdl, &width, &height);
    if (width <= 0 || height <= 0) return POINT{x, y};
    return POINT{static_cast<LONG>(static_cast<int64_t>(x) * w->width / width),
                 static_cast<LONG>(static_cast<int64_t>(y) * w->height / height)};
}

}  // namespace

namespace platform::windowing {

void post_to(window_object* w, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!w) return;
    MSG m{};
    m.hwnd = w;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = GetTickCount();
    platform::messages::post(w->queue, m);
}

LPARAM point_lparam(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

POINT display_point(POINT screen) {
    std::lock_guard lock(ws().lock);
    for (auto& w : ws().windows) {
        if (w->parent || !full_screen_shown(*w) || w->width <= 0 || w->height <= 0) continue;
        if (screen.x < w->x || screen.y < w->y || screen.x >= w->x + w->width || screen.y >= w->y + w->height)
            continue;
        int x = 0, y = 0, width = 0, height = 0;
        SDL_GetWindowPosition(w->sdl, &x, &y);
        SDL_GetWindowSize(w->sdl, &width, &height);
        return POINT{static_cast<LONG>(x + static_cast<int64_t>(screen.x - w->x) * width / w->width),
                     static_cast<LONG>(y + static_cast<int64_t>(screen.y - w->y) * height / w->height)};
    }
    return screen;
}

POINT screen_point(POINT shown) {
    std::lock_guard lock(ws().lock);
    for (auto& w : ws().windows) {
        if (w->parent || !full_screen_shown(*w)) continue;
        int x = 0, y = 0, width = 0, height = 0;
        SDL_GetWindowPosition(w->sdl, &x, &y);
        SDL_GetWindowSize(w->sdl, &width, &height);
        if (width <= 0 || height <= 0 || shown.x < x || shown.y < y || shown.x >= x + width || shown.y >= y + height)
            continue;
        return POINT{static_cast<LONG>(w->x + static_cast<int64_t>(shown.x - x) * w->width / width),
                     static_cast<LONG>(w->y + static_cast<int64_t>(shown.y - y) * w->height / height)};
    }
    return shown;
}

}  // namespace platform::windowing

namespace {

BOOL place_window(HWND handle, HWND after, int x, int y, int cx, int cy, UINT flags);
RECT frame_of(DWORD style, bool menu, UINT dpi);

// Where a top-level window's client area goes on the screen for a corner
// asked at (x, y): inside the work area of the monitor that holds most of
// it (or the nearest one), its top left corner first where it is larger.
// Where no window manager places windows, nobody else keeps one on the
// screen, and the frame counted around the client area is not drawn.
POINT client_on_screen(int x, int y, int width, int height) {
    const RECT r{x, y, x + width, y + height};
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoA(MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST), &info)) return POINT{x, y};
    const RECT& work = info.rcWork;
    POINT at{x, y};
    at.x = std::max<LONG>(std::min<LONG>(at.x, work.right - width), work.left);
    at.y = std::max<LONG>(std::min<LONG>(at.y, work.bottom - height), work.top);
    return at;
}

// After a move: when the monitor that holds the window has another DPI, the
// window takes it (its frame scales, the client area stays) and hears
// WM_DPICHANGED, sent to it, or posted when it comes from the window system.
void notice_dpi_change(HWND handle, bool post) {
    UINT dpi = 0;
    window_object* target = nullptr;
    {
        std::lock_guard lock(ws().lock);
        window_object* w = find_window(handle);
        if (!w || (w->style & WS_CHILD)) return;
        const RECT f = frame_of(w->style, w->menu, w->dpi);
        const RECT r{w->x, w->y, w->x + f.left + w->width + f.right, w->y + f.top + w->height + f.bottom};
        const UINT now = platform::monitor_dpi(MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST));
        if (now == w->dpi) return;
        w->dpi = now;
        w->suggested = r;
        dpi = now;
        target = w;
    }
    const WPARAM both = MAKEWPARAM(static_cast<WORD>(dpi), static_cast<WORD>(dpi));
    if (post) post_to(target, WM_DPICHANGED, both, reinterpret_cast<LPARAM>(&target->suggested));
    else SendMessageA(handle, WM_DPICHANGED, both, reinterpret_cast<LPARAM>(&target->suggested));
}

void pump_sdl_events() {
    window_system& s = ws();
    std::lock_guard lock(s.lock);
    if (!s.sdlVideo) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        // The windows of modeless dialogs take their own events.
        HWND keys_to = nullptr;
        if (platform::dialog_view_event(e, &keys_to)) continue;
        switch (e.type) {
            case SDL_WINDOWEVENT: {
                window_object* w = window_of_sdl(e.window.windowID);
                if (!w) break;
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) post_to(w, WM_CLOSE, 0, 0);
                if (e.window.event == SDL_WINDOWEVENT_EXPOSED) platform::windowing::post_repaint(e.window.windowID);
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
                    s.active = w;
                    // Focus that comes with a held button came from a click.
                    const bool click = SDL_GetMouseState(nullptr, nullptr) != 0;
                    post_to(w, WM_ACTIVATE, click ? WA_CLICKACTIVE : WA_ACTIVE, 0);
                    post_to(w, WM_ACTIVATEAPP, 1, 0);
                }
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                    if (s.active == w) s.active = nullptr;
                    post_to(w, WM_ACTIVATE, WA_INACTIVE, 0);
                    post_to(w, WM_ACTIVATEAPP, 0, 0);
                }
                if (e.window.event == SDL_WINDOWEVENT_MINIMIZED) {
                    w->minimised = true;
                    post_to(w, WM_SIZE, SIZE_MINIMIZED, 0);
                }
                if (e.window.event == SDL_WINDOWEVENT_MOVED || e.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED) {
                    // The window system moved it (the user dragged it):
                    // the corner follows, and maybe the DPI.
                    int cx = 0, cy = 0;
                    SDL_GetWindowPosition(w->sdl, &cx, &cy);
                    const RECT f = frame_of(w->style, w->menu, w->dpi);
                    w->x = cx - f.left;
                    w->y = cy - f.top;
                    notice_dpi_change(w, true);
                }
                if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_RESTORED) {
                    w->minimised = false;
                    // Full screen, the client area keeps the size asked for:
                    // the monitor shows it stretched.
                    if (!full_screen_shown(*w)) SDL_GetWindowSize(w->sdl, &w->width, &w->height);
                    post_to(w, WM_SIZE, SIZE_RESTORED, point_lparam(w->width, w->height));
                }
                break;
            }
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                deliver_key(keys_to ? find_window(keys_to) : window_of_sdl(e.key.windowID), e.key.keysym.scancode,
                            e.type == SDL_KEYDOWN, e.key.repeat != 0);
                break;
            case SDL_TEXTINPUT:
                // Only single-byte characters become WM_CHAR; the input method's
                // text has its own message in the shell.
                for (const char* c = e.text.text; *c; ++c)
                    if (static_cast<unsigned char>(*c) < 0x80)
                        post_to(window_of_sdl(e.text.windowID), WM_CHAR, static_cast<unsigned char>(*c), 1);
                break;
            case SDL_MOUSEMOTION: {
                window_object* w = window_of_sdl(e.motion.windowID);
                const POINT at = client_point(w, e.motion.x, e.motion.y);
                deliver_mouse_motion(w, at.x, at.y, e.motion.xrel, e.motion.yrel);
                break;
            }
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                window_object* w = window_of_sdl(e.button.windowID);
                const POINT at = client_point(w, e.button.x, e.button.y);
                deliver_mouse_button(w, e.button.button, e.type == SDL_MOUSEBUTTONDOWN, at.x, at.y);
                break;
            }
            case SDL_MOUSEWHEEL:
                deliver_mouse_wheel(window_of_sdl(e.wheel.windowID),
                                    (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y) *
                                        WHEEL_DELTA);
                break;
            case SDL_QUIT:
                for (auto& w : s.windows)
                    if (!w->parent && !w->foreign) post_to(w.get(), WM_CLOSE, 0, 0);
                break;
            default:
                break;
        }
    }
}

void pump_events() {
    pump_sdl_events();
    platform::draw_modeless_dialogs();
}

LRESULT dispatch_window(const MSG* msg) {
    WNDPROC proc = nullptr;
    {
        std::lock_guard lock(ws().lock);
        window_object* w = find_window(msg->hwnd);
        if (!w || w->foreign) return 0;
        proc = w->proc;
    }
    return proc ? proc(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
}

void install_hooks() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::messages::install_window_hooks(window_exists, dispatch_window);
        platform::d3d9::set_sdl_window_resolver(sdl_window_of);
    });
}

// The frame around the client area: fixed metrics of the layer, scaled by
// the DPI; a captioned window has a thin border, a caption and maybe a menu bar.
RECT frame_of(DWORD style, bool menu, UINT dpi) {
    const auto scale = [dpi](int v) { return static_cast<LONG>((v * static_cast<int>(dpi) + 48) / 96); };
    RECT r{0, 0, 0, 0};
    if ((style & WS_CAPTION) == WS_CAPTION) {
        r.left = r.right = r.bottom = scale(platform::kWindowBorder);
        r.top = scale(platform::kWindowBorder + platform::kWindowCaption);
    }
    if (menu) r.top += scale(platform::kWindowMenuBar);
    return r;
}

std::string class_key(LPCSTR name) {
    if (reinterpret_cast<uintptr_t>(name) <= 0xFFFF) return "#" + std::to_string(reinterpret_cast<uintptr_t>(name));
    return lower(name);
}

}  // namespace

ATOM RegisterClassExA(const WNDCLASSEXA* wc) {
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    install_hooks();
    window_system& s = ws();
    std::lock_guard lock(s.lock);
    const std::string key = class_key(wc->lpszClassName);
    if (s.classes.count(key)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    s.classes[key] = {wc->lpszClassName, wc->lpfnWndProc, wc->hInstance, wc->style};
    return static_cast<ATOM>(0xC000 + s.classes.size());
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
    window_system& s = ws();
    std::lock_guard lock(s.lock);
    if (!className || !s.classes.erase(class_key(className))) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    return TRUE;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, void* menu, HINSTANCE instance, void* param) {
    install_hooks();
    window_system& s = ws();
    std::unique_lock lock(s.lock);
    auto cls = className ? s.classes.find(class_key(className)) : s.classes.end();
    if (cls == s.classes.end()) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    auto w = std::make_unique<window_object>();
    w->className = cls->second.name;
    w->title = title ? title : "";
    w->proc = cls->second.proc;
    w->queue = platform::messages::current_queue();
    w->parent = parent;
    w->style = style;
    w->exStyle = exStyle;
    w->menu = menu != nullptr && !(style & WS_CHILD);
    w->topmost = (exStyle & WS_EX_TOPMOST) != 0;
    // The size asked for is the window's; only the client area is kept.
    if (x != CW_USEDEFAULT && y != CW_USEDEFAULT) {
        const RECT asked{x, y, x + (width == CW_USEDEFAULT ? 0 : width), y + (height == CW_USEDEFAULT ? 0 : height)};
        w->dpi = platform::monitor_dpi(MonitorFromRect(&asked, MONITOR_DEFAULTTONEAREST));
    } else {
        w->dpi = platform::monitor_dpi(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
    }
    const RECT frame = frame_of(style, w->menu, w->dpi);
    w->x = x == CW_USEDEFAULT ? 0 : x;
    w->y = y == CW_USEDEFAULT ? 0 : y;
    w->width = width == CW_USEDEFAULT ? 640 : std::max(width - frame.left - frame.right, 0);
    w->height = height == CW_USEDEFAULT ? 480 : std::max(height - frame.top - frame.bottom, 0);
    if (!parent) {
        w->instanceSocket = bind_instance(w->className);
        if (!(style & WS_CHILD) && sdl_video() && w->width > 0 && w->height > 0) {
            // A device draws into the window through OpenGL; a video driver
            // without it still gets a window for its events.
            // A window without a position asked for is centred; either way
            // the corner kept is where the window system has it, so that
            // pointer positions on the screen map into the client area.
            const POINT on_screen = client_on_screen(w->x + frame.left, w->y + frame.top, w->width, w->height);
            const int at_x = x == CW_USEDEFAULT ? int(SDL_WINDOWPOS_CENTERED) : int(on_screen.x);
            const int at_y = y == CW_USEDEFAULT ? int(SDL_WINDOWPOS_CENTERED) : int(on_screen.y);
            for (const Uint32 flags : {Uint32(SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL), Uint32(SDL_WINDOW_HIDDEN)}) {
                w->sdl = SDL_CreateWindow(w->title.c_str(), at_x, at_y, w->width, w->height, flags);
                if (w->sdl) break;
            }
            if (w->sdl) {
                int cx = 0, cy = 0;
                SDL_GetWindowPosition(w->sdl, &cx, &cy);
                w->x = cx - frame.left;
                w->y = cy - frame.top;
            }
        }
    }
    if (style & WS_VISIBLE) {
        w->visible = true;
        if (w->sdl) SDL_ShowWindow(w->sdl);
    }
    HWND handle = w.get();
    const WNDPROC proc = w->proc;
    s.windows.push_back(std::move(w));
    lock.unlock();

    CREATESTRUCTA create{param, instance, nullptr, parent, height, width, 0, 0, static_cast<LONG>(style),
                         title, className, 0};
    if (proc(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(handle);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return handle;
}

HWND FindWindowA(LPCSTR className, LPCSTR title) {
    if (!className) return nullptr;
    window_system& s = ws();
    std::lock_guard lock(s.lock);
    const std::string key = lower(className);
    bool heldHere = false;
    for (auto& w : s.windows) {
        if (w->foreign || w->parent || lower(w->className) != key) continue;
        if (!title || w->title == title) return w.get();
        heldHere = heldHere || w->instanceSocket >= 0;
    }
    // Another process of this user may hold the class's name.
    if (heldHere) return nullptr;
    const int fd = bind_instance(className);
    if (fd >= 0) {
        close(fd);
        return nullptr;
    }
    for (auto& w : s.windows)
        if (w->foreign && lower(w->className) == key) return w.get();
    auto foreign = std::make_unique<window_object>();
    foreign->className = className;
    foreign->title = title ? title : "";
    foreign->foreign = true;
    HWND handle = foreign.get();
    s.windows.push_back(std::move(foreign));
    return handle;
}

BOOL DestroyWindow(HWND handle) {
    window_system& s = ws();
    WNDPROC proc = nullptr;
    {
        std::lock_guard lock(s.lock);
        window_object* w = find_window(handle);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (!w->foreign) proc = w->proc;
    }
    if (proc) proc(handle, WM_DESTROY, 0, 0);
    std::lock_guard lock(s.lock);
    auto it = std::find_if(s.windows.begin(), s.windows.end(), [&](auto& w) { return w.get() == handle; });
    if (it == s.windows.end()) return TRUE;  // destroyed from its own WM_DESTROY
    if ((*it)->sdl) {
        platform::d3d9::sdl_window_closing((*it)->sdl);
        SDL_DestroyWindow((*it)->sdl);
    }
    if ((*it)->instanceSocket >= 0) close((*it)->instanceSocket);
    if (s.active == handle) s.active = nullptr;
    if (s.capture == handle) s.capture = nullptr;
    s.windows.erase(it);
    platform::messages::drop_window_messages(handle);
    return TRUE;
}

BOOL IsWindow(HWND handle) { return window_exists(handle) ? TRUE : FALSE; }

BOOL ShowWindow(HWND handle, int command) {
    std::lock_guard lock(ws().lock);
    window_object* w = find_window(handle);
    if (!w) return FALSE;
    const BOOL wasVisible = w->visible ? TRUE : FALSE;
    w->visible = command != SW_HIDE;
    if (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED)
        w->minimised = true;
    else if (command != SW_SHOWNA && command != SW_HIDE)
        w->minimised = false;
    // Showing a top-level window activates it; hiding or minimising the
    // active one leaves no window active.
    if (!w->parent && !w->foreign) {
        if (command == SW_SHOW || command == SW_SHOWNORMAL) ws().active = handle;
        else if (ws().active == handle) ws().active = nullptr;
    }
    if (w->sdl) {
        if (command == SW_HIDE) SDL_HideWindow(w->sdl);
        else if (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED) SDL_MinimizeWindow(w->sdl);
        else if (command == SW_RESTORE) SDL_RestoreWindow(w->sdl);
        else SDL_ShowWindow(w->sdl);
    }
    return wasVisible;
}

BOOL IsWindowVisible(HWND handle) {
    std::lock_guard lock(ws().lock);
    window_object* w = find_window(handle);
    return w && w->visible ? TRUE : FALSE;
}

BOOL IsIconic(HWND handle) {
    std::lock_guard lock(ws().lock);
    window_object* w = find_window(handle);
    return w && w->minimised ? TRUE : FALSE;
}

BOOL GetClientRect(HWND handle, RECT* rect) {
    std::lock_guard lock(ws().lock);
    window_object* w = find_window(handle);
    if (!w || !rect) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = RECT{0, 0, w->width, w->height};
    return TRUE;
}

namespace {
bool client_origin(HWND handle, POINT& origin);
}  // namespace

BOOL GetWindowRect(HWND handle, RECT* rect) {
    std::lock_guard lock(ws().lock);
    window_object* w = find_window(handle);
    if (!w || !rect) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const RECT f = frame_of(w->style, w->menu, w->dpi);
    int x = w->x, y = w->y;
    // A child's position counts in its parent's client area.
    if (w->parent && (w->style & WS_CHILD)) {
        POINT origin{0, 0};
        if (client_origin(w->parent, origin)) x += origin.x, y += origin.y;
    }
    *rect = RECT{x, y, x + f.left + w->width + f.right, y + f.top + w->height + f.bottom};
    return TRUE;
}

namespace {
// The screen position of a window's client origin; false for no window.
bool client_origin(HWND handle, POINT& origin) {
    const window_object* w = find_window(handle);
    if (!w) return false;
    if (w->parent && (w->style & WS_CHILD)) {
        if (!client_origin(w->parent, origin)) origin = POINT{0, 0};
        origin.x += w->x;
        origin.y += w->y;
        return true;
    }
    const RECT f = frame_of(w->style, w->menu, 96);
    origin = POINT{w->x + f.left, w->y + f.top};
    return true;
}
}  // namespace

BOOL ClientToScreen(HWND handle, POINT* point) {
    std::lock_guard lock(ws().lock);
    POINT origin{};
    if (!point || !client_origin(handle, origin)) return FALSE;
    point->x += origin.x;
    point->y += origin.y;
    return TRUE;
}

BOOL ScreenToClient(HWND handle, POINT* point) {
    std::lock_guard lock(ws().lock);
    POINT origin{};
    if (!point || !client_origin(handle, origin)) return FALSE;
    point->x -= origin.x;
    point->y -= origin.y;
    return TRUE;
}

BOOL SetWindowTextA(HWND handle, LPCSTR text) {
    std::lock_guard lock(ws().lock);
    window_object* w = find_window(handle);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    w->title = text ? text : "";
    return TRUE;
}

int GetWindowTextA(HWND handle, LPSTR buffer, int size) {
    std::lock_guard lock(ws().lock);
    const window_object* w = find_window(handle);
    if (!w || !buffer || size <= 0) return 0;
    const size_t n = std::min(w->title.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, w->title.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

int GetWindowTextLengthA(HWND handle) {
    std::lock_guard lock(ws().lock);
    const window_object* w = find_window(handle);
    return w ? static_cast<int>(w->title.size()) : 0;
}

BOOL SetWindowPos(HWND handle, HWND after, int x, int y, int cx, int cy, UINT flags) {
    const BOOL placed = place_window(handle, after, x, y, cx, cy, flags);
    if (placed) notice_dpi_change(handle, false);
    return placed;
}

namespace {

// The full-screen style: borderless and maximised.
bool full_screen_style(DWORD style) { return (style & WS_POPUP) && (style & WS_MAXIMIZE); }

// Shows a top-level window as its style and place say, after a call that
// moved it, sized it or renewed its frame. The full-screen style covers the
// whole monitor its corner is on, the client area stretched over it as a
// display mode of the client's size would show it. The window is put there
// before it is called full screen, for where no window manager takes the
// request; where one does, it changes nothing. Any other style is a window
// again, at its client size, kept inside the work area.
void show_placement(window_object& w, bool moves, bool sizes) {
    const bool was_full = (SDL_GetWindowFlags(w.sdl) & SDL_WINDOW_FULLSCREEN) != 0;
    if (full_screen_style(w.style)) {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (!GetMonitorInfoA(MonitorFromPoint(POINT{w.x, w.y}, MONITOR_DEFAULTTONEAREST), &info)) return;
        const RECT& m = info.rcMonitor;
        int x = 0, y = 0, width = 0, height = 0;
        SDL_GetWindowPosition(w.sdl, &x, &y);
        SDL_GetWindowSize(w.sdl, &width, &height);
        if (was_full && x == m.left && y == m.top && width == m.right - m.left && height == m.bottom - m.top) return;
        if (was_full) SDL_SetWindowFullscreen(w.sdl, 0);
        SDL_SetWindowBordered(w.sdl, SDL_FALSE);
        SDL_SetWindowPosition(w.sdl, m.left, m.top);
        SDL_SetWindowSize(w.sdl, m.right - m.left, m.bottom - m.top);
        SDL_SetWindowFullscreen(w.sdl, SDL_WINDOW_FULLSCREEN_DESKTOP);
        return;
    }
    if (was_full) SDL_SetWindowFullscreen(w.sdl, 0);
    SDL_SetWindowBordered(w.sdl, (w.style & WS_POPUP) ? SDL_FALSE : SDL_TRUE);
    if (sizes || was_full) SDL_SetWindowSize(w.sdl, std::max(w.width, 1), std::max(w.height, 1));
    // The corner kept is where the window went, so that pointer positions
    // map into the client area.
    const RECT f = frame_of(w.style, w.menu, w.dpi);
    const POINT at = client_on_screen(w.x + f.left, w.y + f.top, w.width, w.height);
    if (moves || was_full || at.x != w.x + f.left || at.y != w.y + f.top) SDL_SetWindowPosition(w.sdl, at.x, at.y);
    w.x = at.x - f.left;
    w.y = at.y - f.top;
}

BOOL place_window(HWND handle, HWND after, int x, int y, int cx, int cy, UINT flags) {
    std::lock_guard lock(ws().lock);
    window_object* w = find_window(handle);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!(flags & SWP_NOZORDER)) {
        if (after == HWND_TOPMOST) w->topmost = true;
        if (after == HWND_NOTOPMOST) w->topmost = false;
        w->exStyle = w->topmost ? (w->exStyle | WS_EX_TOPMOST) : (w->exStyle & ~WS_EX_TOPMOST);
    }
    if (!(flags & SWP_NOMOVE)) {
        w->x = x;
        w->y = y;
    }
    if (!(flags & SWP_NOSIZE)) {
        const RECT f = frame_of(w->style, w->menu, w->dpi);
        w->width = std::max(cx - f.left - f.right, 0);
        w->height = std::max(cy - f.top - f.bottom, 0);
    }
    if (w->sdl) {
        if (!(flags & SWP_NOZORDER)) SDL_SetWindowAlwaysOnTop(w->sdl, w->topmost ? SDL_TRUE : SDL_FALSE);
        // A call that only sets the z order leaves the window where and as it
        // is shown: a new style shows with a move, a resize or a new frame.
        const bool moves = !(flags & SWP_NOMOVE), sizes = !(flags & SWP_NOSIZE);
        if (moves || sizes || (flags & SWP_FRAMECHANGED)) show_placement(*w, moves, sizes);
    }
    return TRUE;
}

}  // namespace

LONG GetWindowLongA(HWND handle, int index) {
    std::lock_guard lock(ws().lock);
    window_object* w = find_window(handle);
    if (!w) return 0;
    if (index == GWL_STYLE) return static_cast<LONG>(w->style);
    if (index == GWL_EXSTYLE) return static_cast<LONG>(w->exStyle);
    return 0;
}

LONG SetWindowLongA(HWND handle, int index, LONG value) {
    std::lock_guard lock(ws().lock);
    window_object* w = find_window(handle);
    if (!w) return 0;
    DWORD* slot = index == GWL_STYLE ? &w->style : index == GWL_EXSTYLE ? &w->exStyle : nullptr;
    if (!slot) return 0;
    const LONG was = static_cast<LONG>(*slot);
    // The client area keeps its place on the screen; the frame changes around it.
    const RECT before = frame_of(w->style, w->menu, w->dpi);
    *slot = static_cast<DWORD>(value);
    if (index == GWL_EXSTYLE) w->topmost = (w->exStyle & WS_EX_TOPMOST) != 0;
    const RECT after = frame_of(w->style, w->menu, w->dpi);
    w->x += before.left - after.left;
    w->y += before.top - after.top;
    return was;
}

LONG_PTR GetWindowLongPtrA(HWND handle, int index) {
    std::lock_guard lock(ws().lock);
    window_object* w = find_window(handle);
    if (!w) return 0;
    if (index == GWLP_WNDPROC) return reinterpret_cast<LONG_PTR>(w->proc);
    if (index == GWLP_USERDATA) return w->userdata;
    if (index == GWL_STYLE) return static_cast<LONG>(w->style);
    if (index == GWL_EXSTYLE) return static_cast<LONG>(w->exStyle);
    return 0;
}

LONG_PTR SetWindowLongPtrA(HWND handle, int index, LONG_PTR value) {
    if (index == GWL_STYLE || index == GWL_EXSTYLE) return SetWindowLongA(handle, index, static_cast<LONG>(value));
    std::lock_guard lock(ws().lock);
    window_object* w = find_window(handle);
    if (!w) return 0;
    if (index == GWLP_WNDPROC) {
        if (!value) return 0;
        return reinterpret_cast<LONG_PTR>(std::exchange(w->proc, reinterpret_cast<WNDPROC>(value)));
    }
    if (index == GWLP_USERDATA) return std::exchange(w->userdata, value);
    return 0;
}

LRESULT CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return procedure ? procedure(window, message, wParam, lParam) : 0;
}

HWND SetParent(HWND handle, HWND parent) {
    std::lock_guard lock(ws().lock);
    window_object* w = find_window(handle);
    if (!w || (parent && !find_window(parent))) return nullptr;
    return std::exchange(w->parent, parent);
}

HWND GetParent(HWND handle) {
    std::lock_guard lock(ws().lock);
    window_object* w = find_window(handle);
    return w ? w->parent : nullptr;
}

BOOL EnableWindow(HWND handle, BOOL enable) {
    std::lock_guard lock(ws().lock);
    window_object* w = find_window(handle);
    if (!w) return FALSE;
    const bool was = w->disabled;
    w->disabled = !enable;
    return was ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND handle) {
    std::lock_guard lock(ws().lock);
    window_object* w = find_window(handle);
    return w && !w->disabled ? TRUE : FALSE;
}

HWND SetCapture(HWND handle) {
    std::lock_guard lock(ws().lock);
    if (!find_window(handle)) return nullptr;
    return std::exchange(ws().capture, handle);
}

BOOL ReleaseCapture() {
    std::lock_guard lock(ws().lock);
    ws().capture = nullptr;
    return TRUE;
}

HWND GetCapture() {
    std::lock_guard lock(ws().lock);
    return ws().capture;
}

void platform::set_window_has_menu(HWND handle, bool menu) {
    std::lock_guard lock(ws().lock);
    if (window_object* w = find_window(handle)) {
        const RECT before = frame_of(w->style, w->menu, w->dpi);
        w->menu = menu;
        const RECT after = frame_of(w->style, w->menu, w->dpi);
        w->y += before.top - after.top;
    }
}

void platform::return_focus(HWND owner) {
    std::lock_guard lock(ws().lock);
    window_object* w = find_window(owner);
    while (w && w->parent && (w->style & WS_CHILD)) w = find_window(w->parent);
    if (!w || w->foreign) return;
    ws().active = w;
    ws().foreground = w;
    if (w->sdl && w->visible) {
        SDL_RaiseWindow(w->sdl);
        (void)SDL_SetWindowInputFocus(w->sdl);
    }
}

BOOL AdjustWindowRectExForDpi(RECT* rect, DWORD style, BOOL menu, DWORD, UINT dpi) {
    if (!rect) return FALSE;
    const RECT f = frame_of(style, menu != FALSE, dpi ? dpi : 96);
    rect->left -= f.left;
    rect->top -= f.top;
    rect->right += f.right;
    rect->bottom += f.bottom;
    return TRUE;
}

BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle) {
    return AdjustWindowRectExForDpi(rect, style, menu, exStyle, 96);
}

BOOL SetForegroundWindow(HWND handle) {
    std::lock_guard lock(ws().lock);
    window_object* w = find_window(handle);
    if (!w) return FALSE;
    ws().foreground = handle;
    if (w->sdl) {
        SDL_RaiseWindow(w->sdl);
        // The foreground window takes the keyboard: where no window manager
        // hands it over, a window shown again in another style has lost it.
        if (w->visible) (void)SDL_SetWindowInputFocus(w->sdl);
    }
    return TRUE;
}

HWND GetForegroundWindow() {
    std::lock_guard lock(ws().lock);
    if (ws().foreground && find_window(ws().foreground)) return ws().foreground;
    return ws().active;
}

BOOL InvalidateRect(HWND, const RECT*, BOOL) { return TRUE; }

HWND GetActiveWindow() {
    std::lock_guard lock(ws().lock);
    return ws().active;
}


namespace platform {

void set_headless_windows(bool on) {
    std::lock_guard lock(ws().lock);
    ws().headless = on;
}

bool headless_windows() {
    std::lock_guard lock(ws().lock);
    return ws().headless;
}

namespace {
// Set from a signal handler: a lock-free flag, no lock.
std::atomic<bool> g_modal_loops_ended{false};
static_assert(std::atomic<bool>::is_always_lock_free);
}  // namespace

void end_modal_loops(bool end) { g_modal_loops_ended.store(end); }

bool modal_loops_ended() { return g_modal_loops_ended.load(); }

}  // namespace platform

namespace platform::testing {

void set_active_window(HWND window) {
    std::lock_guard lock(ws().lock);
    ws().active = window;
}

shown_window window_shown(HWND window) {
    std::lock_guard lock(ws().lock);
    const window_object* w = find_window(window);
    if (!w || !w->sdl) return {};
    int x = 0, y = 0, width = 0, height = 0;
    SDL_GetWindowPosition(w->sdl, &x, &y);
    SDL_GetWindowSize(w->sdl, &width, &height);
    return {RECT{x, y, x + width, y + height}, full_screen_shown(*w)};
}

}  // namespace platform::testing
