/*
 * Answers a set of Win32 shell calls with POSIX process calls, a status notifier item per tray
 * icon, and values recorded in memory. Class values, icon records and bus items share one state
 * object behind a single mutex. An icon is matched by its window and id together: an add creates
 * the bus item first and the record after it, and a delete removes both. Work that may block, such
 * as opening or destroying a bus item, is done with the mutex released. Starting a process uses
 * none of that state and leaves a detached thread waiting for the child.
 */
#include "platform/win32/win32_shell_window.h"

#include "platform/win32/win32_debug.h"
#include "platform/win32/win32_file.h"
#include "platform/win32/win32_handle.h"
#include "platform/win32/win32_status_notifier.h"
#include "platform/win32/win32_thread.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

// POSIX leaves the declaration of this variable to the program; CreateProcessA passes it on, so a
// child gets this process's environment.
extern char** environ;

namespace {

// Every member is read and written with the lock held. An entry in icons without a partner in
// items was added while the watcher flag was set.
struct shell_state {
    std::mutex lock;
    std::map<std::pair<HWND, int>, LONG_PTR> class_values;
    std::vector<platform::tray_icon> icons;
    // The icons shown on the session bus, by window and id (none while the
    // fake watcher stands in).
    std::map<std::pair<HWND, UINT>, std::unique_ptr<platform::status_notifier_item>> items;
    bool watcher = false;
    bool unavailable_logged = false;
};

// Built on first use, so calls made during static initialisation of other files find it ready.
shell_state& ss() {
    static shell_state s;
    return s;
}

// Icon handles are the resource id moved into the pointer's upper range, so
// that a handle never looks like null and the id can be read back.
constexpr uintptr_t kIconBase = uintptr_t{0x1C0} << 16;

// The command line's first word: quoted, or up to the first space.
std::string first_word(const char* line) {
    std::string text = line ? line : "";
    if (!text.empty() && text[0] == '"') {
        const size_t end = text.find('"', 1);
        // An opening quote without a closing one takes the rest of the line. For "a b" c the
        // closing quote is at 4, so three characters from 1 give a b.
        return text.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    }
    return text.substr(0, text.find(' '));
}

}  // namespace

HICON LoadIconA(HINSTANCE, LPCSTR name) {
    const uintptr_t id = reinterpret_cast<uintptr_t>(name);
    // The name must be an integer resource id from 1 to 0xFFFF; a pointer to real text lies above
    // that range and is refused without being read.
    if (id == 0 || id > 0xFFFF) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HICON>(kIconBase | id);
}

LONG_PTR SetClassLongPtrA(HWND window, int index, LONG_PTR value) {
    if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard guard(ss().lock);
    // A first use creates the slot as 0, which is then the previous value answered. The reference
    // is used only under the lock.
    LONG_PTR& slot = ss().class_values[{window, index}];
    return std::exchange(slot, value);
}

LONG_PTR GetClassLongPtrA(HWND window, int index) {
    std::lock_guard guard(ss().lock);
    // Looks up with find, so that asking for a value that was never set adds no entry.
    auto it = ss().class_values.find({window, index});
    return it == ss().class_values.end() ? 0 : it->second;
}

BOOL AnimateWindow(HWND, DWORD, DWORD) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

BOOL Shell_NotifyIconA(DWORD message, NOTIFYICONDATAA* data) {
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::unique_lock guard(ss().lock);
    auto& icons = ss().icons;
    auto same = [&](const platform::tray_icon& i) { return i.window == data->hWnd && i.id == data->uID; };
    const std::pair<HWND, UINT> key{data->hWnd, data->uID};
    switch (message) {
        case NIM_ADD: {
            if (std::any_of(icons.begin(), icons.end(), same)) return FALSE;
            platform::tray_icon icon{data->hWnd, data->uID, data->uCallbackMessage, data->hIcon, {}};
            // The tip may fill all of szTip without a terminator, so the length is bounded by the
            // array.
            if (data->uFlags & NIF_TIP) icon.tip.assign(data->szTip, strnlen(data->szTip, sizeof data->szTip));
            if (!ss().watcher) {
                // The bus may take a moment to answer: the lock is not held meanwhile.
                guard.unlock();
                auto item = platform::status_notifier_item::open(data->hWnd, data->uID, data->uCallbackMessage, icon.tip);
                guard.lock();
                // Another thread may have added the same window and id while the lock was free, so
                // the duplicate check is repeated. The flag for the debug line is set only when
                // opening failed, not for a duplicate.
                if (!item || std::any_of(icons.begin(), icons.end(), same)) {
                    const bool first = !item && !std::exchange(ss().unavailable_logged, true);
                    guard.unlock();
                    // Destroyed after unlocking, because ending an item has to stop its thread.
                    item.reset();
                    if (first) OutputDebugStringA("tray unavailable\n");
                    SetLastError(ERROR_NOT_SUPPORTED);
                    return FALSE;
                }
                ss().items[key] = std::move(item);
            }
            icons.push_back(std::move(icon));
            return TRUE;
        }
        case NIM_MODIFY: {
            auto it = std::find_if(icons.begin(), icons.end(), same);
            if (it == icons.end()) return FALSE;
            // A new icon changes the record only; the bus item is not told.
            if (data->uFlags & NIF_ICON) it->icon = data->hIcon;
            if (data->uFlags & NIF_TIP) {
                it->tip.assign(data->szTip, strnlen(data->szTip, sizeof data->szTip));
                // Icons added under the fake watcher have no item, and then only the record
                // changes.
                if (auto item = ss().items.find(key); item != ss().items.end()) item->second->set_tip(it->tip);
            }
            return TRUE;
        }
        case NIM_DELETE: {
            const auto before = icons.size();
            std::erase_if(icons, same);
            // Takes ownership out of the map, so that the item outlives the erase and is destroyed
            // once the lock is released.
            std::unique_ptr<platform::status_notifier_item> gone;
            if (auto item = ss().items.find(key); item != ss().items.end()) {
                gone = std::move(item->second);
                ss().items.erase(item);
            }
            const bool removed = icons.size() != before;
            guard.unlock();
            gone.reset();  // off the bus, its thread stopped
            return removed;
        }
        default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
    }
}

BOOL CreateProcessA(LPCSTR application, LPSTR command_line, void*, void*, BOOL, DWORD, void*, LPCSTR,
                    STARTUPINFOA*, PROCESS_INFORMATION* information) {
    if (!information) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string program = application ? std::string(application) : first_word(command_line);
    std::u16string wide;
    for (unsigned char c : program) wide.push_back(static_cast<char16_t>(c));  // the tool names are ASCII
    const std::string native = platform::native_path(wide);
    struct stat st {};
    // A folder or other non-regular file counts as missing, as does an empty name.
    if (program.empty() || ::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // The child's first argument is the native path, not the word as the caller wrote it. The
    // first word of the command line is skipped below even when application names the program.
    std::vector<std::string> words{native};
    if (command_line) {
        std::string rest = command_line;
        if (!rest.empty() && rest[0] == '"') {
            const size_t end = rest.find('"', 1);
            rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
        } else {
            const size_t space = rest.find(' ');
            rest = space == std::string::npos ? std::string() : rest.substr(space);
        }
        size_t i = 0;
        while (i < rest.size()) {
            while (i < rest.size() && rest[i] == ' ') ++i;
            const size_t start = i;
            while (i < rest.size() && rest[i] != ' ') ++i;
            // Trailing spaces leave i equal to start, so no empty argument is made: from tool -a
            // b the rest gives -a and b.
            if (i > start) words.push_back(rest.substr(start, i - start));
        }
    }
    std::vector<char*> argv;
    // The pointers refer into the strings of words, which must not change until the spawn has
    // returned.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, native.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        SetLastError(ERROR_BAD_FORMAT);
        return FALSE;
    }
    // A manual-reset event: once the child has ended it stays signalled, so later waits return at
    // once too.
    HANDLE ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread([pid, ended] {
        int status = 0;
        // Waiting also reaps the child, so no zombie remains. An interrupted wait is repeated; any
        // other failure leaves the loop, and the event is still set.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        (void)SetEvent(ended);
    }).detach();
    information->hProcess = ended;
    // Created already signalled, so a wait on the thread handle does not block.
    information->hThread = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    information->dwProcessId = static_cast<DWORD>(pid);
    information->dwThreadId = 0;
    return TRUE;
}

namespace platform {

// Answers a copy taken under the lock, which later adds and deletes do not touch.
std::vector<tray_icon> tray_icons() {
    std::lock_guard guard(ss().lock);
    return ss().icons;
}

WORD icon_resource_id(HICON icon) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(icon);
    // The upper bits must equal the base exactly: 0x01C00065 gives 101, while null or a foreign
    // handle gives 0.
    if ((value & ~uintptr_t{0xFFFF}) != kIconBase) return 0;
    return static_cast<WORD>(value & 0xFFFF);
}

}  // namespace platform

namespace platform::testing {

// Setting the flag keeps the icons already recorded. Clearing it drops those that have no bus
// item.
void set_tray_watcher(bool present) {
    std::lock_guard guard(ss().lock);
    ss().watcher = present;
    ss().unavailable_logged = false;
    // The fake watcher's icons go with it; those on the bus stay until deleted.
    if (!present)
        std::erase_if(ss().icons, [](const platform::tray_icon& i) { return !ss().items.contains({i.window, i.id}); });
}

}  // namespace platform::testing
