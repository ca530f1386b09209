#include "platform/win32/win32_window.h"
#include "platform/win32/win32_display.h"
#include "platform/win32/win32_menu.h"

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

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <string>
#include <vector>

struct HWND__ {};
struct HACCEL__ {};

namespace {

struct window_class {
    std::string name;
    WNDPROC proc;
    HINSTANCE instance;
    UINT style;
};

struct window_object : HWND__ {
    std::string className, title;
    WNDPROC proc = nullptr;
    void* queue = nullptr;
    HWND parent = nullptr;
    DWORD style = 0, exStyle = 0;
    int x = 0, y = 0;            // top-left corner of the window, screen pixels
    int width = 0, height = 0;   // client area
    bool menu = false, topmost = false;
    bool visible = false, minimised = false, foreign = false;
    UINT dpi = 96;        // of the monitor that holds the window; its frame scales with it
    RECT suggested{};     // the rectangle WM_DPICHANGED points to
    SDL_Window* sdl = nullptr;
    int instanceSocket = -1;
};

struct accel_table : HACCEL__ {
    std::vector<ACCEL> entries;
};

struct window_system {
    std::recursive_mutex lock;
    std::map<std::string, window_class> classes;  // lower-case names
    std::vector<std::unique_ptr<window_object>> windows;
    std::map<WORD, std::vector<ACCEL>> acceleratorResources;
    bool headless = false;
    bool sdlVideo = false;
    HWND active = nullptr;
    HWND foreground = nullptr;
    platform::testing::message_box_answer_t answer = nullptr;
    std::vector<platform::testing::message_box_record> boxes;
};

window_system& ws() {
    static auto* s = new window_system;
    return *s;
}

std::atomic<BYTE> g_modifiers{0};

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

window_object* find_window(HWND handle) {
    for (auto& w : ws().windows)
        if (w.get() == handle) return w.get();
    return nullptr;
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

bool sdl_video() {
    window_system& s = ws();
    if (s.headless) return false;
    // Windows get their OpenGL contexts through EGL, as the headless
    // devices do: a thread that has had an EGL context current cannot make a
    // GLX one current.
    if (!s.sdlVideo) SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    if (!s.sdlVideo && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
        s.sdlVideo = true;
        platform::messages::set_event_pump(pump_events);
    }
    return s.sdlVideo;
}

// ---- window-system events ----

window_object* window_of_sdl(Uint32 id) {
    for (auto& w : ws().windows)
        if (w->sdl && SDL_GetWindowID(w->sdl) == id) return w.get();
    return nullptr;
}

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

// SDL shows UTF-8; narrow text of the program is code page 932.
std::string display_text(const char* text) {
    if (!text) return {};
    const int n = static_cast<int>(std::strlen(text));
    if (n == 0) return {};
    const int wide = MultiByteToWideChar(932, 0, text, n, nullptr, 0);
    if (wide <= 0) return text;
    std::u16string w(static_cast<size_t>(wide), u'\0');
    MultiByteToWideChar(932, 0, text, n, w.data(), wide);
    const int bytes = WideCharToMultiByte(65001, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(std::max(bytes, 0)), '\0');
    if (bytes > 0) WideCharToMultiByte(65001, 0, w.data(), wide, out.data(), bytes, nullptr, nullptr);
    return out;
}

LPARAM point_lparam(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

// ---- keys and mouse, from the window system or a test ----

BYTE held_modifiers() {
    using platform::input::key_held;
    BYTE m = 0;
    if (key_held(VK_SHIFT)) m |= FSHIFT;
    if (key_held(VK_CONTROL)) m |= FCONTROL;
    if (key_held(VK_MENU)) m |= FALT;
    return m;
}

WPARAM mouse_key_flags() {
    using platform::input::key_held;
    WPARAM flags = 0;
    if (key_held(VK_LBUTTON)) flags |= MK_LBUTTON;
    if (key_held(VK_RBUTTON)) flags |= MK_RBUTTON;
    if (key_held(VK_SHIFT)) flags |= MK_SHIFT;
    if (key_held(VK_CONTROL)) flags |= MK_CONTROL;
    if (key_held(VK_MBUTTON)) flags |= MK_MBUTTON;
    if (key_held(VK_XBUTTON1)) flags |= MK_XBUTTON1;
    if (key_held(VK_XBUTTON2)) flags |= MK_XBUTTON2;
    return flags;
}

void post_raw(window_object* w, const RAWINPUT& record, size_t size) {
    post_to(w, WM_INPUT, RIM_INPUT, platform::input::store_raw_record(&record, size));
}

// A key given by its USB HID usage: the key state, WM_INPUT while the
// keyboard is registered, then the keyboard message (WM_SYSKEY* while Alt is
// held, as for Alt itself).
// Alt pressed and released with nothing else pressed in between opens the
// menu bar (DefWindowProcA's WM_SYSKEYUP of Alt asks for SC_KEYMENU).
std::atomic<bool> g_alt_alone{false}, g_alt_alone_released{false};

void deliver_scan_code(window_object* w, uint16_t code, bool down, bool repeat) {
    if (!code) return;
    const UINT exVk = MapVirtualKeyA(code, MAPVK_VSC_TO_VK_EX);
    const BYTE vk = platform::input::message_key(code);
    if (down && vk == VK_MENU) {
        if (!repeat) g_alt_alone = true;
    } else if (down) {
        g_alt_alone = false;
    } else if (vk == VK_MENU) {
        g_alt_alone_released = g_alt_alone.exchange(false);
    }
    if (exVk) platform::input::set_key_state(static_cast<BYTE>(exVk), down);
    g_modifiers = held_modifiers();
    if (!w) return;
    const bool alt = platform::input::key_held(VK_MENU) || (!down && vk == VK_MENU);
    const UINT message = alt ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    const auto raw = platform::input::raw_input_state();
    if (raw.keyboard) {
        RAWINPUT r{};
        r.header.dwType = RIM_TYPEKEYBOARD;
        r.header.dwSize = static_cast<DWORD>(RAWINPUT_KEYBOARD_SIZE);
        r.data.keyboard.MakeCode = static_cast<USHORT>(code & 0xFF);
        r.data.keyboard.Flags = static_cast<USHORT>((down ? 0 : RI_KEY_BREAK) | ((code >> 8) == 0xE0 ? RI_KEY_E0 : 0) |
                                                    ((code >> 8) == 0xE1 ? RI_KEY_E1 : 0));
        r.data.keyboard.VKey = vk ? vk : 0xFF;
        r.data.keyboard.Message = message;
        post_raw(w, r, RAWINPUT_KEYBOARD_SIZE);
    }
    if ((raw.keyboard && !raw.keyboard_legacy) || !vk) return;
    LPARAM lParam = 1 | platform::input::key_data_of(code);
    if (alt) lParam |= LPARAM(1) << 29;
    if (repeat) lParam |= LPARAM(1) << 30;
    if (!down) lParam |= (LPARAM(1) << 30) | (LPARAM(1) << 31);
    post_to(w, message, vk, lParam);
}

void deliver_key(window_object* w, int usage, bool down, bool repeat) {
    deliver_scan_code(w, platform::input::scan_code_of_usage(usage), down, repeat);
}

void deliver_mouse_motion(window_object* w, int x, int y, int dx, int dy) {
    if (!w) return;
    const auto raw = platform::input::raw_input_state();
    if (raw.mouse && (dx || dy)) {
        RAWINPUT r{};
        r.header.dwType = RIM_TYPEMOUSE;
        r.header.dwSize = static_cast<DWORD>(RAWINPUT_MOUSE_SIZE);
        r.data.mouse.usFlags = MOUSE_MOVE_RELATIVE;
        r.data.mouse.lLastX = dx;
        r.data.mouse.lLastY = dy;
        post_raw(w, r, RAWINPUT_MOUSE_SIZE);
    }
    if (!raw.mouse || raw.mouse_legacy) post_to(w, WM_MOUSEMOVE, mouse_key_flags(), point_lparam(x, y));
}

// Buttons as the window system numbers them: 1 left, 2 middle, 3 right,
// 4 and 5 the X buttons.
void deliver_mouse_button(window_object* w, int button, bool down, int x, int y) {
    if (down) g_alt_alone = false;
    struct button_info {
        BYTE vk;
        USHORT rawDown, rawUp;
        UINT messageDown, messageUp;
        WORD xbutton;
    };
    static constexpr button_info kButtons[] = {
        {VK_LBUTTON, RI_MOUSE_LEFT_BUTTON_DOWN, RI_MOUSE_LEFT_BUTTON_UP, WM_LBUTTONDOWN, WM_LBUTTONUP, 0},
        {VK_MBUTTON, RI_MOUSE_MIDDLE_BUTTON_DOWN, RI_MOUSE_MIDDLE_BUTTON_UP, WM_MBUTTONDOWN, WM_MBUTTONUP, 0},
        {VK_RBUTTON, RI_MOUSE_RIGHT_BUTTON_DOWN, RI_MOUSE_RIGHT_BUTTON_UP, WM_RBUTTONDOWN, WM_RBUTTONUP, 0},
        {VK_XBUTTON1, RI_MOUSE_BUTTON_4_DOWN, RI_MOUSE_BUTTON_4_UP, WM_XBUTTONDOWN, WM_XBUTTONUP, XBUTTON1},
        {VK_XBUTTON2, RI_MOUSE_BUTTON_5_DOWN, RI_MOUSE_BUTTON_5_UP, WM_XBUTTONDOWN, WM_XBUTTONUP, XBUTTON2},
    };
    if (button < 1 || button > 5) return;
    const button_info& b = kButtons[button - 1];
    platform::input::set_key_state(b.vk, down);
    if (!w) return;
    const auto raw = platform::input::raw_input_state();
    if (raw.mouse) {
        RAWINPUT r{};
        r.header.dwType = RIM_TYPEMOUSE;
        r.header.dwSize = static_cast<DWORD>(RAWINPUT_MOUSE_SIZE);
        r.data.mouse.usButtonFlags = down ? b.rawDown : b.rawUp;
        post_raw(w, r, RAWINPUT_MOUSE_SIZE);
    }
    if (raw.mouse && !raw.mouse_legacy) return;
    const WPARAM wParam = mouse_key_flags() | (static_cast<WPARAM>(b.xbutton) << 16);
    post_to(w, down ? b.messageDown : b.messageUp, wParam, point_lparam(x, y));
}

void deliver_mouse_wheel(window_object* w, int delta) {
    if (!w || delta == 0) return;
    const auto raw = platform::input::raw_input_state();
    const auto data = static_cast<WORD>(static_cast<int16_t>(delta));
    if (raw.mouse) {
        RAWINPUT r{};
        r.header.dwType = RIM_TYPEMOUSE;
        r.header.dwSize = static_cast<DWORD>(RAWINPUT_MOUSE_SIZE);
        r.data.mouse.usButtonFlags = RI_MOUSE_WHEEL;
        r.data.mouse.usButtonData = data;
        post_raw(w, r, RAWINPUT_MOUSE_SIZE);
    }
    if (!raw.mouse || raw.mouse_legacy) post_to(w, WM_MOUSEWHEEL, MAKEWPARAM(static_cast<WORD>(mouse_key_flags()), data), 0);
}

BOOL place_window(HWND handle, HWND after, int x, int y, int cx, int cy, UINT flags);
RECT frame_of(DWORD style, bool menu, UINT dpi);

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

void pump_events() {
    window_system& s = ws();
    std::lock_guard lock(s.lock);
    if (!s.sdlVideo) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_WINDOWEVENT: {
                window_object* w = window_of_sdl(e.window.windowID);
                if (!w) break;
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) post_to(w, WM_CLOSE, 0, 0);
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
                    SDL_GetWindowSize(w->sdl, &w->width, &w->height);
                    post_to(w, WM_SIZE, SIZE_RESTORED, point_lparam(w->width, w->height));
                }
                break;
            }
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                deliver_key(window_of_sdl(e.key.windowID), e.key.keysym.scancode, e.type == SDL_KEYDOWN,
                            e.key.repeat != 0);
                break;
            case SDL_TEXTINPUT:
                // Only single-byte characters become WM_CHAR; the input method's
                // text has its own message in the shell.
                for (const char* c = e.text.text; *c; ++c)
                    if (static_cast<unsigned char>(*c) < 0x80)
                        post_to(window_of_sdl(e.text.windowID), WM_CHAR, static_cast<unsigned char>(*c), 1);
                break;
            case SDL_MOUSEMOTION:
                deliver_mouse_motion(window_of_sdl(e.motion.windowID), e.motion.x, e.motion.y, e.motion.xrel,
                                     e.motion.yrel);
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                deliver_mouse_button(window_of_sdl(e.button.windowID), e.button.button,
                                     e.type == SDL_MOUSEBUTTONDOWN, e.button.x, e.button.y);
                break;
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
        w->dpi = platform::monitor_dpi(MonitorFromRect(nullptr, MONITOR_DEFAULTTOPRIMARY));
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
            for (const Uint32 flags : {Uint32(SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL), Uint32(SDL_WINDOW_HIDDEN)}) {
                w->sdl = SDL_CreateWindow(w->title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          w->width, w->height, flags);
                if (w->sdl) break;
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

BOOL GetWindowRect(HWND handle, RECT* rect) {
    std::lock_guard lock(ws().lock);
    window_object* w = find_window(handle);
    if (!w || !rect) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const RECT f = frame_of(w->style, w->menu, w->dpi);
    *rect = RECT{w->x, w->y, w->x + f.left + w->width + f.right, w->y + f.top + w->height + f.bottom};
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
        // The full-screen style (borderless and maximised) covers the display;
        // any other style is a window again.
        const bool full = (w->style & WS_POPUP) && (w->style & WS_MAXIMIZE);
        SDL_SetWindowFullscreen(w->sdl, full ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        if (!(flags & SWP_NOSIZE)) SDL_SetWindowSize(w->sdl, std::max(w->width, 1), std::max(w->height, 1));
        if (!(flags & SWP_NOMOVE)) {
            const RECT f = frame_of(w->style, w->menu, w->dpi);
            SDL_SetWindowPosition(w->sdl, w->x + f.left, w->y + f.top);
        }
        SDL_SetWindowBordered(w->sdl, (w->style & WS_POPUP) ? SDL_FALSE : SDL_TRUE);
        SDL_SetWindowAlwaysOnTop(w->sdl, w->topmost ? SDL_TRUE : SDL_FALSE);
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

void platform::set_window_has_menu(HWND handle, bool menu) {
    std::lock_guard lock(ws().lock);
    if (window_object* w = find_window(handle)) {
        const RECT before = frame_of(w->style, w->menu, w->dpi);
        w->menu = menu;
        const RECT after = frame_of(w->style, w->menu, w->dpi);
        w->y += before.top - after.top;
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
    if (w->sdl) SDL_RaiseWindow(w->sdl);
    return TRUE;
}

HWND GetForegroundWindow() {
    std::lock_guard lock(ws().lock);
    if (ws().foreground && find_window(ws().foreground)) return ws().foreground;
    return ws().active;
}

BOOL InvalidateRect(HWND, const RECT*, BOOL) { return TRUE; }

void keybd_event(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR) {
    uint16_t code = scan;
    if (code != 0 && (flags & KEYEVENTF_EXTENDEDKEY)) code |= 0xE000;
    if (code == 0) code = static_cast<uint16_t>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC_EX));
    std::lock_guard lock(ws().lock);
    deliver_scan_code(find_window(ws().active), code, (flags & KEYEVENTF_KEYUP) == 0, false);
}

HWND GetActiveWindow() {
    std::lock_guard lock(ws().lock);
    return ws().active;
}

BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
    return PeekMessageW(msg, window, filterMin, filterMax, remove);
}

BOOL GetMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax) {
    return GetMessageW(msg, window, filterMin, filterMax);
}

BOOL TranslateMessage(const MSG* msg) {
    // Characters come from the window system's text events; a virtual window
    // gets them for the keys that type one by themselves.
    if (!msg || msg->message != WM_KEYDOWN) return FALSE;
    {
        std::lock_guard lock(ws().lock);
        window_object* w = find_window(msg->hwnd);
        if (!w || w->sdl) return FALSE;
    }
    const WPARAM vk = msg->wParam;
    WPARAM ch = 0;
    if (vk >= 'A' && vk <= 'Z') ch = (g_modifiers & FSHIFT) ? vk : vk - 'A' + 'a';
    else if ((vk >= '0' && vk <= '9') || vk == 0x20 || vk == 0x0D || vk == 0x08 || vk == 0x1B) ch = vk;
    if (!ch) return FALSE;
    return PostMessageA(msg->hwnd, WM_CHAR, ch, msg->lParam);
}

LRESULT DispatchMessageA(const MSG* msg) { return DispatchMessageW(msg); }

BOOL PostMessageA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard lock(ws().lock);
    window_object* w = find_window(handle);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (w->foreign) return TRUE;
    post_to(w, message, wParam, lParam);
    return TRUE;
}

LRESULT SendMessageA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc = nullptr;
    {
        std::lock_guard lock(ws().lock);
        window_object* w = find_window(handle);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (w->foreign) return 0;
        if (w->queue != platform::messages::current_queue()) {
            post_to(w, message, wParam, lParam);
            return 0;
        }
        proc = w->proc;
    }
    return proc(handle, message, wParam, lParam);
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_CLOSE: DestroyWindow(window); break;
        case WM_SYSKEYUP:
            if (wParam == VK_MENU && g_alt_alone_released.exchange(false))
                SendMessageA(window, WM_SYSCOMMAND, SC_KEYMENU, 0);
            break;
        case WM_SYSCOMMAND:
            if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageA(window, WM_CLOSE, 0, 0);
            if ((wParam & 0xFFF0) == SC_KEYMENU)
                if (HMENU bar = GetMenu(window)) platform::TrackMenuBar(window, bar);
            break;
        default: break;
    }
    return 0;
}

HACCEL CreateAcceleratorTableA(const ACCEL* entries, int count) {
    if (!entries || count <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* table = new accel_table;
    table->entries.assign(entries, entries + count);
    return table;
}

HACCEL LoadAcceleratorsA(HINSTANCE, LPCSTR name) {
    window_system& s = ws();
    std::lock_guard lock(s.lock);
    const auto id = reinterpret_cast<uintptr_t>(name);
    auto it = id <= 0xFFFF ? s.acceleratorResources.find(static_cast<WORD>(id)) : s.acceleratorResources.end();
    if (it == s.acceleratorResources.end()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return CreateAcceleratorTableA(it->second.data(), static_cast<int>(it->second.size()));
}

BOOL DestroyAcceleratorTable(HACCEL table) {
    delete static_cast<accel_table*>(table);
    return table ? TRUE : FALSE;
}

int TranslateAcceleratorA(HWND window, HACCEL table, MSG* msg) {
    if (!table || !msg || !window) return 0;
    if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return 0;
    const BYTE held = g_modifiers.load() & (FSHIFT | FCONTROL | FALT);
    for (const ACCEL& a : static_cast<accel_table*>(table)->entries) {
        if (!(a.fVirt & FVIRTKEY) || a.key != msg->wParam) continue;
        if ((a.fVirt & (FSHIFT | FCONTROL | FALT)) != held) continue;
        SendMessageA(window, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
        return 1;
    }
    return 0;
}

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    const UINT buttons = type & 0xF;
    int answer = buttons == MB_YESNO || buttons == MB_YESNOCANCEL ? IDYES : IDOK;
    window_system& s = ws();
    bool shown = false;
    if (sdl_video()) {
        std::vector<SDL_MessageBoxButtonData> list;
        if (buttons == MB_YESNO || buttons == MB_YESNOCANCEL) {
            list.push_back({SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, "Yes"});
            list.push_back({0, IDNO, "No"});
            if (buttons == MB_YESNOCANCEL) list.push_back({SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDCANCEL, "Cancel"});
        } else {
            list.push_back({SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDOK, "OK"});
            if (buttons == MB_OKCANCEL) list.push_back({SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDCANCEL, "Cancel"});
        }
        const Uint32 flags = (type & 0xF0) == MB_ICONSTOP      ? SDL_MESSAGEBOX_ERROR
                             : (type & 0xF0) == MB_ICONWARNING ? SDL_MESSAGEBOX_WARNING
                                                               : SDL_MESSAGEBOX_INFORMATION;
        const std::string shownCaption = display_text(caption), shownText = display_text(text);
        const SDL_MessageBoxData data{flags, nullptr, shownCaption.c_str(), shownText.c_str(),
                                      static_cast<int>(list.size()), list.data(), nullptr};
        int pressed = 0;
        if (SDL_ShowMessageBox(&data, &pressed) == 0) {
            answer = pressed;
            shown = true;
        }
    }
    if (!shown) {
        platform::testing::message_box_answer_t hook;
        {
            std::lock_guard lock(s.lock);
            hook = s.answer;
        }
        if (hook) answer = hook(text ? text : "", caption ? caption : "", type);
    }
    {
        std::lock_guard lock(s.lock);
        s.boxes.push_back({text ? text : "", caption ? caption : "", type, answer});
    }
    const std::string line = std::string("MessageBox: ") + (caption ? caption : "") + ": " + (text ? text : "") +
                             " -> " + std::to_string(answer) + "\n";
    OutputDebugStringA(line.c_str());
    return answer;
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

void register_accelerator_resource(WORD id, const ACCEL* entries, int count) {
    std::lock_guard lock(ws().lock);
    ws().acceleratorResources[id].assign(entries, entries + std::max(count, 0));
}

BYTE key_modifiers() { return g_modifiers.load(); }

}  // namespace platform

namespace platform::testing {

void set_message_box_answer(message_box_answer_t answer) {
    std::lock_guard lock(ws().lock);
    ws().answer = answer;
}

std::vector<message_box_record> take_message_boxes() {
    std::lock_guard lock(ws().lock);
    return std::exchange(ws().boxes, {});
}

void set_key_modifiers(BYTE modifiers) { g_modifiers = modifiers; }

void inject_key(HWND window, int usage, bool down, bool repeat) {
    std::lock_guard lock(ws().lock);
    deliver_key(find_window(window), usage, down, repeat);
}

void inject_mouse_motion(HWND window, int x, int y, int dx, int dy) {
    std::lock_guard lock(ws().lock);
    deliver_mouse_motion(find_window(window), x, y, dx, dy);
}

void inject_mouse_button(HWND window, int button, bool down, int x, int y) {
    std::lock_guard lock(ws().lock);
    deliver_mouse_button(find_window(window), button, down, x, y);
}

void inject_mouse_wheel(HWND window, int delta) {
    std::lock_guard lock(ws().lock);
    deliver_mouse_wheel(find_window(window), delta);
}

void inject_raw_input(HWND window, const void* record, size_t size) {
    std::lock_guard lock(ws().lock);
    if (window_object* w = find_window(window)) post_to(w, WM_INPUT, RIM_INPUT, platform::input::store_raw_record(record, size));
}

void set_active_window(HWND window) {
    std::lock_guard lock(ws().lock);
    ws().active = window;
}

void reset_input() {
    platform::input::clear_key_state();
    platform::input::clear_raw_input();
    reset_key_name_texts();
    fail_raw_input_registration(false);
    g_modifiers = 0;
}

}  // namespace platform::testing
