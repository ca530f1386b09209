// What the window layer's sources share: the window objects and the state
// of the window system (win32_window.cpp), key and mouse delivery
// (win32_window_input.cpp), accelerator tables (win32_accelerator.cpp) and
// message boxes (win32_message_box.cpp), and the dialog and menu views
// (win32_menu_view.cpp) that start its video. Only those sources include this.
#pragma once

#include "platform/testing.h"
#include "platform/win32/win32_window.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct HWND__ {};
struct HACCEL__ {};
struct SDL_Window;

namespace platform::windowing {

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
    bool disabled = false;  // EnableWindow(FALSE)
    LONG_PTR userdata = 0;  // GWLP_USERDATA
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
    HWND capture = nullptr;  // SetCapture
    platform::testing::message_box_answer_t answer = nullptr;
    std::vector<platform::testing::message_box_record> boxes;
};

// The one window system of the process; take its lock around any use.
window_system& ws();
// The modifier keys held, as FSHIFT, FCONTROL and FALT bits.
extern std::atomic<BYTE> g_modifiers;

window_object* find_window(HWND handle);
// Starts the window system's video on first use; false when headless or unavailable.
bool sdl_video();
// Why the display the session names could not be reached when the video was
// started (empty when it was, or when none is named).
std::string display_failure();
void post_to(window_object* w, UINT message, WPARAM wParam, LPARAM lParam);
LPARAM point_lparam(int x, int y);
// Where a screen point shows on the display: inside a window shown full
// screen, where its stretched client area puts it; elsewhere the point itself.
POINT display_point(POINT screen);
// The other way: the screen point a point on the display shows.
POINT screen_point(POINT shown);

// Keys by USB HID usage and the mouse, from the window system or a test;
// a null window changes the key state only.
void deliver_key(window_object* w, int usage, bool down, bool repeat);
void deliver_mouse_motion(window_object* w, int x, int y, int dx, int dy);
// Buttons as the window system numbers them: 1 left, 2 middle, 3 right,
// 4 and 5 the X buttons.
void deliver_mouse_button(window_object* w, int button, bool down, int x, int y);
void deliver_mouse_wheel(window_object* w, int delta);
// A key the window system reports while a modal window of the platform (a
// dialog, a message box, a menu) takes every event: a press belongs to the
// modal window alone, but a release reaches the key state, or a key let go
// there (the Enter that opened a dialog) would stay held for the game.
void deliver_modal_key(int usage, bool down);
// A window the window system uncovered (a closed message box lay over it)
// gets WM_PAINT, posted, as its owner must draw it again: `sdl_id` is the
// window system's number of it (none of ours: nothing). A modal window of
// the platform takes every event and dispatches no other window's messages,
// so it hands the posted repaints on itself (dispatch_repaints), or the
// box's picture would stay on the screen beside the modal window.
void post_repaint(uint32_t sdl_id);
void dispatch_repaints();
// Set when Alt was released with nothing else pressed since it went down.
extern std::atomic<bool> g_alt_alone_released;

}  // namespace platform::windowing
