/*
 * Keeps one in-process clipboard text behind a mutex and copies new text to the desktop through
 * SDL. The open flag gates the other calls: open, optionally empty, set, then close.
 */
#include "platform/win32/win32_clipboard.h"

#include "platform/win32/win32_text.h"

#include <SDL.h>

#include <mutex>

namespace {

struct clipboard_state {
    std::mutex lock;
    bool open = false;
    std::u16string text;
};

clipboard_state& cs() {
    static clipboard_state s;
    return s;
}


}  // namespace

BOOL OpenClipboard(HWND) {
    std::lock_guard guard(cs().lock);
    if (cs().open) return FALSE;
    cs().open = true;
    return TRUE;
}

BOOL EmptyClipboard() {
    std::lock_guard guard(cs().lock);
    if (!cs().open) return FALSE;
    cs().text.clear();
    return TRUE;
}

// On failure the block is not freed and stays with the caller; on success the returned handle only
// signals that the text was taken.
HANDLE SetClipboardData(UINT format, HANDLE block) {
    std::u16string text;
    {
        std::lock_guard guard(cs().lock);
        if (!cs().open || format != CF_UNICODETEXT || !block) return nullptr;
        const SIZE_T bytes = GlobalSize(block);
        const auto* units = static_cast<const char16_t*>(GlobalLock(block));
        if (!units) return nullptr;
        // Stops at the first zero or at the end of the block, so text without a terminator is not
        // read past its size; an odd last byte is dropped by bytes / 2.
        for (SIZE_T i = 0; i < bytes / 2 && units[i]; ++i) text.push_back(units[i]);
        (void)GlobalUnlock(block);
        cs().text = text;
    }
    (void)GlobalFree(block);
    // Runs after the lock is released, working from the local copy of the text.
    if (!platform::headless_windows() && SDL_WasInit(SDL_INIT_VIDEO) != 0) (void)SDL_SetClipboardText(platform::narrowed(text.c_str(), CP_UTF8).c_str());
    return block;
}

BOOL CloseClipboard() {
    std::lock_guard guard(cs().lock);
    if (!cs().open) return FALSE;
    cs().open = false;
    return TRUE;
}

namespace platform {
std::u16string clipboard_text() {
    std::lock_guard guard(cs().lock);
    return cs().text;
}
}  // namespace platform
