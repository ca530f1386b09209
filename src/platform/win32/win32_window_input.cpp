// Keys and the mouse reach a window as the window system reports them or as
// a test injects them: the key state, raw input while a device is
// registered, then the window messages.
#include "platform/win32/window_internal.h"

#include <SDL.h>

#include "platform/input/input_internal.h"
#include "platform/rawinput.h"
#include "platform/testing.h"
#include "platform/win32/message_internal.h"
#include "platform/win32/win32_cursor.h"
#include "platform/win32/win32_input.h"
#include "platform/win32/win32_text.h"

#include <atomic>
#include <mutex>

using namespace platform::windowing;

namespace {

// Reads the key state as it is now, so deliver_scan_code calls it after set_key_state; the other
// way round the key just pressed would be left out. Shift and Ctrl together give 0x04 | 0x08 =
// 0x0C.
BYTE held_modifiers() {
    using platform::input::key_held;
    BYTE m = 0;
    if (key_held(VK_SHIFT)) m |= FSHIFT;
    if (key_held(VK_CONTROL)) m |= FCONTROL;
    if (key_held(VK_MENU)) m |= FALT;
    return m;
}

// Fills the low word of a mouse message's wParam. deliver_mouse_button enters the button in the
// key state first, so a WM_LBUTTONDOWN carries MK_LBUTTON and the matching WM_LBUTTONUP does not.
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

// The lParam is whatever store_raw_record returns for the record. Callers pass the length for the
// device kind, the same value they put in dwSize.
void post_raw(window_object* w, const RAWINPUT& record, size_t size) {
    post_to(w, WM_INPUT, RIM_INPUT, platform::input::store_raw_record(&record, size));
}

// A key given by its USB HID usage: the key state, WM_INPUT while the
// keyboard is registered, then the keyboard message (WM_SYSKEY* while Alt is
// held, as for Alt itself).
// Alt pressed and released with nothing else pressed in between opens the
// menu bar (DefWindowProcA's WM_SYSKEYUP of Alt asks for SC_KEYMENU).
std::atomic<bool> g_alt_alone{false};

// `code` has the scan code in its low byte and the prefix, 0xE0 or 0xE1, in its high byte: right
// Ctrl is 0xE01D. The key state changes before anything is posted.
void deliver_scan_code(window_object* w, uint16_t code, bool down, bool repeat) {
    // Zero stands for no key, and leaves even g_alt_alone as it was.
    if (!code) return;
    // exVk tells left from right (VK_RCONTROL for 0xE01D) and goes to the key state; vk is the key
    // the messages name.
    const UINT exVk = MapVirtualKeyA(code, MAPVK_VSC_TO_VK_EX);
    const BYTE vk = platform::input::message_key(code);
    if (down && vk == VK_MENU) {
        // Auto-repeat must not set the flag again: with Alt held, Tab clears it, and a later
        // repeat of Alt would otherwise make Alt look alone.
        if (!repeat) g_alt_alone = true;
    } else if (down) {
        g_alt_alone = false;
    } else if (vk == VK_MENU) {
        // Takes the flag and clears it in one step. The result also replaces an older one that
        // DefWindowProcA has not used, so only the latest release of Alt counts.
        g_alt_alone_released = g_alt_alone.exchange(false);
    }
    if (exVk) platform::input::set_key_state(static_cast<BYTE>(exVk), down);
    g_modifiers = held_modifiers();
    if (!w) return;
    // When Alt itself is released the key state no longer shows it held. The second half still
    // makes that release a WM_SYSKEYUP, which DefWindowProcA needs to open the menu bar.
    const bool alt = platform::input::key_held(VK_MENU) || (!down && vk == VK_MENU);
    const UINT message = alt ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    const auto raw = platform::input::raw_input_state();
    if (raw.keyboard) {
        RAWINPUT r{};
        r.header.dwType = RIM_TYPEKEYBOARD;
        r.header.dwSize = static_cast<DWORD>(RAWINPUT_KEYBOARD_SIZE);
        r.data.keyboard.MakeCode = static_cast<USHORT>(code & 0xFF);
        // Releasing right Ctrl (0xE01D) gives MakeCode 0x1D with RI_KEY_BREAK | RI_KEY_E0, which
        // is 3.
        r.data.keyboard.Flags = static_cast<USHORT>((down ? 0 : RI_KEY_BREAK) | ((code >> 8) == 0xE0 ? RI_KEY_E0 : 0) |
                                                    ((code >> 8) == 0xE1 ? RI_KEY_E1 : 0));
        // A key without a virtual key is still reported as raw input, with 0xFF, but gets no
        // keyboard message below.
        r.data.keyboard.VKey = vk ? vk : 0xFF;
        r.data.keyboard.Message = message;
        post_raw(w, r, RAWINPUT_KEYBOARD_SIZE);
    }
    if ((raw.keyboard && !raw.keyboard_legacy) || !vk) return;
    // The 1 is the repeat count. Bit 29 says Alt is held, bit 30 that the key was down before, and
    // bit 31 that it is being released, so a release sets both 30 and 31.
    LPARAM lParam = 1 | platform::input::key_data_of(code);
    if (alt) lParam |= LPARAM(1) << 29;
    if (repeat) lParam |= LPARAM(1) << 30;
    if (!down) lParam |= (LPARAM(1) << 30) | (LPARAM(1) << 31);
    post_to(w, message, vk, lParam);
}

}  // namespace

namespace platform::windowing {

std::atomic<bool> g_alt_alone_released{false};

void deliver_key(window_object* w, int usage, bool down, bool repeat) {
    deliver_scan_code(w, platform::input::scan_code_of_usage(usage), down, repeat);
}

// The null window ends deliver_scan_code once the key state and g_modifiers are updated, so no
// message is posted.
void deliver_modal_key(int usage, bool down) {
    if (!down) deliver_key(nullptr, usage, false, false);
}

namespace {
// The pointer is where the window's event says, on the screen too.
void note_pointer(window_object* w, int x, int y) {
    POINT at{x, y};
    // ClientToScreen rewrites the point in place; if it fails, the position noted last stays.
    if (ClientToScreen(w, &at)) platform::note_pointer_position(at);
}
}  // namespace

void deliver_mouse_motion(window_object* w, int x, int y, int dx, int dy) {
    if (!w) return;
    note_pointer(w, x, y);
    const auto raw = platform::input::raw_input_state();
    // Raw input carries the relative motion and WM_MOUSEMOVE the position, so an event with no
    // relative motion posts only the latter.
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

void deliver_mouse_button(window_object* w, int button, bool down, int x, int y) {
    // A click while Alt is held means Alt was not alone. This comes before the checks below, so a
    // press without a window counts too.
    if (down) g_alt_alone = false;
    struct button_info {
        BYTE vk;
        USHORT rawDown, rawUp;
        UINT messageDown, messageUp;
        // Both X buttons share one pair of messages; this value tells them apart in the high word
        // of wParam.
        WORD xbutton;
    };
    static constexpr button_info kButtons[] = {
        {VK_LBUTTON, RI_MOUSE_LEFT_BUTTON_DOWN, RI_MOUSE_LEFT_BUTTON_UP, WM_LBUTTONDOWN, WM_LBUTTONUP, 0},
        {VK_MBUTTON, RI_MOUSE_MIDDLE_BUTTON_DOWN, RI_MOUSE_MIDDLE_BUTTON_UP, WM_MBUTTONDOWN, WM_MBUTTONUP, 0},
        {VK_RBUTTON, RI_MOUSE_RIGHT_BUTTON_DOWN, RI_MOUSE_RIGHT_BUTTON_UP, WM_RBUTTONDOWN, WM_RBUTTONUP, 0},
        {VK_XBUTTON1, RI_MOUSE_BUTTON_4_DOWN, RI_MOUSE_BUTTON_4_UP, WM_XBUTTONDOWN, WM_XBUTTONUP, XBUTTON1},
        {VK_XBUTTON2, RI_MOUSE_BUTTON_5_DOWN, RI_MOUSE_BUTTON_5_UP, WM_XBUTTONDOWN, WM_XBUTTONUP, XBUTTON2},
    };
    // Keeps the index below within the five rows, as numbering starts at 1.
    if (button < 1 || button > 5) return;
    const button_info& b = kButtons[button - 1];
    // Must come before mouse_key_flags, which reads it back, and before the window check, so that
    // a button let go outside a known window does not stay held.
    platform::input::set_key_state(b.vk, down);
    if (!w) return;
    note_pointer(w, x, y);
    const auto raw = platform::input::raw_input_state();
    if (raw.mouse) {
        RAWINPUT r{};
        r.header.dwType = RIM_TYPEMOUSE;
        r.header.dwSize = static_cast<DWORD>(RAWINPUT_MOUSE_SIZE);
        r.data.mouse.usButtonFlags = down ? b.rawDown : b.rawUp;
        post_raw(w, r, RAWINPUT_MOUSE_SIZE);
    }
    if (raw.mouse && !raw.mouse_legacy) return;
    // Button 5 pressed with nothing else held gives 0x20040: XBUTTON2 in the high word and
    // MK_XBUTTON2 in the low one.
    const WPARAM wParam = mouse_key_flags() | (static_cast<WPARAM>(b.xbutton) << 16);
    post_to(w, down ? b.messageDown : b.messageUp, wParam, point_lparam(x, y));
}

void deliver_mouse_wheel(window_object* w, int delta) {
    if (!w || delta == 0) return;
    const auto raw = platform::input::raw_input_state();
    // Keeps the sign as 16-bit two's complement: a delta of -120 becomes 0xFF88, which both the
    // raw record and the high word of WM_MOUSEWHEEL's wParam carry.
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

}  // namespace platform::windowing

void keybd_event(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR) {
    uint16_t code = scan;
    // Puts the code in the form deliver_scan_code takes: scan 0x1D with the extended flag becomes
    // 0xE01D.
    if (code != 0 && (flags & KEYEVENTF_EXTENDEDKEY)) code |= 0xE000;
    // The virtual key matters only when no scan code is given. One that maps to no scan code
    // leaves 0, which deliver_scan_code ignores.
    if (code == 0) code = static_cast<uint16_t>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC_EX));
    std::lock_guard lock(ws().lock);
    deliver_scan_code(find_window(ws().active), code, (flags & KEYEVENTF_KEYUP) == 0, false);
}

namespace platform {

BYTE key_modifiers() { return g_modifiers.load(); }

}  // namespace platform

namespace platform::testing {

// Sets the modifiers but not the key state, so the next key delivered overwrites them with what is
// really held.
void set_key_modifiers(BYTE modifiers) { g_modifiers = modifiers; }

void inject_key(HWND window, int usage, bool down, bool repeat) {
    std::lock_guard lock(ws().lock);
    deliver_key(find_window(window), usage, down, repeat);
}

void inject_modal_key(int usage, bool down) { deliver_modal_key(usage, down); }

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
    // Posts the record whether or not a device is registered, and leaves the key state alone.
    // Nothing is stored when the window is not found.
    if (window_object* w = find_window(window)) post_to(w, WM_INPUT, RIM_INPUT, platform::input::store_raw_record(record, size));
}

void reset_input() {
    platform::input::clear_key_state();
    platform::input::clear_raw_input();
    reset_key_name_texts();
    fail_raw_input_registration(false);
    // This is a copy that only a delivered key refreshes, so clearing the key state alone would
    // leave old modifiers in it.
    g_modifiers = 0;
}

}  // namespace platform::testing
