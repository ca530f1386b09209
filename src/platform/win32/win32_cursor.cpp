#include "platform/win32/win32_cursor.h"

#include "platform/win32/file_internal.h"
#include "platform/win32/win32_text.h"
#include "platform/win32/window_internal.h"

#include <SDL.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

extern char** environ;

struct HCURSOR__ {};

namespace {

HCURSOR__ g_arrow;
HCURSOR g_current = &g_arrow;
POINT g_pointer_position{0, 0};
std::mutex g_hook_lock;
std::function<void(const std::string&)> g_open_hook;

bool video() { return !platform::headless_windows() && SDL_WasInit(SDL_INIT_VIDEO) != 0; }


// How long the opener is given to say that it could not open a target: the
// answer is then 31 (no program takes it), as where the opener is missing;
// one still at work after that counts as having handed the target on.
constexpr int kOpenerAnswerMs = 1500;

HINSTANCE open_target(const std::string& target) {
    if (target.empty()) return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(2));
    {
        std::lock_guard lock(g_hook_lock);
        if (g_open_hook) {
            g_open_hook(target);
            return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(42));
        }
    }
    pid_t pid = 0;
    char program[] = "xdg-open";
    std::string copy = target;
    char* argv[] = {program, copy.data(), nullptr};
    const auto refused = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(31));  // no program takes it
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return refused;
    // The opener answers at once when no program takes the target (or the
    // one that does could not start): that is a failure the caller can tell
    // the user about. One still running after a moment has handed the
    // target on (some openers wait for the program they started).
    for (int waited = 0; waited < kOpenerAnswerMs; waited += 20) {
        int status = 0;
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(42))
                                                                  : refused;
        if (ended < 0) return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(42));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Reaped in the background so no zombie stays behind.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(42));
}

}  // namespace

HCURSOR LoadCursorA(HINSTANCE, LPCSTR name) { return name == IDC_ARROW ? &g_arrow : nullptr; }

HCURSOR SetCursor(HCURSOR cursor) {
    const HCURSOR was = g_current;
    g_current = cursor;
    if (video()) SDL_ShowCursor(cursor ? SDL_ENABLE : SDL_DISABLE);
    return was;
}

BOOL GetCursorPos(POINT* point) {
    if (!point) return FALSE;
    if (video() && !SDL_GetMouseFocus()) {
        int x = 0, y = 0;
        SDL_GetGlobalMouseState(&x, &y);
        *point = platform::windowing::screen_point(POINT{x, y});
    } else {
        // Over a window of ours the pointer is where its latest event said:
        // the window system's global answer can lag behind it (an X server
        // without raw motion events keeps reporting an old position).
        *point = g_pointer_position;
    }
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    g_pointer_position = POINT{x, y};
    if (video()) {
        const POINT shown = platform::windowing::display_point(POINT{x, y});
        SDL_WarpMouseGlobal(shown.x, shown.y);
    }
    return TRUE;
}

// Addresses go to the opener as they are; file paths become native paths.
std::string target_of(std::u16string_view file) {
    if (file.find(u"://") != std::u16string_view::npos) return platform::narrowed(std::u16string(file).c_str(), CP_UTF8);
    return platform::to_native_text(file);
}

HINSTANCE ShellExecuteA(HWND, LPCSTR, LPCSTR file, LPCSTR, LPCSTR, int) {
    if (!file) return open_target("");
    const int n = MultiByteToWideChar(932, 0, file, -1, nullptr, 0);
    std::u16string wide(static_cast<size_t>(std::max(n, 1)), u'\0');
    if (n > 0) MultiByteToWideChar(932, 0, file, -1, wide.data(), n);
    wide.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
    return open_target(target_of(wide));
}

HINSTANCE ShellExecuteW(HWND, LPCWSTR, LPCWSTR file, LPCWSTR, LPCWSTR, int) {
    return open_target(file ? target_of(file) : std::string());
}

namespace platform {

HCURSOR current_cursor() { return g_current; }

void note_pointer_position(POINT screen) { g_pointer_position = screen; }

}  // namespace platform

namespace platform::testing {

void set_shell_open_hook(std::function<void(const std::string& target)> hook) {
    std::lock_guard lock(g_hook_lock);
    g_open_hook = std::move(hook);
}

void set_cursor_position(int x, int y) { g_pointer_position = POINT{x, y}; }

}  // namespace platform::testing
