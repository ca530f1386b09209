// The window stand-in's messages: the narrow calls, the characters of typed
// keys, posting and sending to a window, and the default handling.
#include "platform/win32/win32_window.h"

#include "platform/win32/win32_input.h"
#include "platform/win32/win32_menu.h"
#include "platform/win32/message_internal.h"
#include "platform/win32/window_internal.h"

#include <mutex>

using namespace platform::windowing;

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
        // A window with an SDL window gets its characters from text events; making them here too
        // would type each one twice.
        if (!w || w->sdl) return FALSE;
    }
    const WPARAM vk = msg->wParam;
    WPARAM ch = 0;
    // Virtual keys of letters equal their capitals: 0x41 without Shift becomes 0x41 - 0x41 + 0x61,
    // an 'a'. Shift is read as it stands now, not as it was when the key was posted.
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
    // A foreign window reports success, but nothing is posted to it.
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
        // Copied out so that the procedure runs after this function has let go of the lock; a
        // handler may take long or open a modal window.
        proc = w->proc;
    }
    return proc(handle, message, wParam, lParam);
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_CLOSE: DestroyWindow(window); break;
        case WM_SYSKEYUP:
            // The key is tested first, so the release of another key does not use up the flag. The
            // command goes through SendMessageA, which lets the window's own procedure handle
            // SC_KEYMENU before it comes back here.
            if (wParam == VK_MENU && g_alt_alone_released.exchange(false))
                SendMessageA(window, WM_SYSCOMMAND, SC_KEYMENU, 0);
            break;
        case WM_SYSCOMMAND:
            // The low four bits of a system command are reserved for the system and are masked
            // off: 0xF063 still counts as SC_CLOSE, 0xF060.
            if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageA(window, WM_CLOSE, 0, 0);
            if ((wParam & 0xFFF0) == SC_KEYMENU)
                if (HMENU bar = GetMenu(window)) platform::TrackMenuBar(window, bar);
            break;
        default: break;
    }
    return 0;
}
