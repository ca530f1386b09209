/*
 * Finds the user's folders, creates, checks and locks folders, and takes Windows-style paths
 * apart. Overrides kept in one mutex-guarded state win over the environment, which is read afresh
 * on each request, so a change shows at the next call. The Win32 calls hand out backslash paths,
 * while the system calls on a caller's folder work on the result of native_path. Functions that
 * need a folder to be this user's own open it first and then check and use that descriptor instead
 * of the name.
 */
#include "platform/win32/win32_folders.h"

#include "platform/win32/file_internal.h"
#include "platform/win32/folder_lock.h"
#include "platform/testing.h"
#include "platform/win32/win32_file.h"
#include "platform/win32/win32_text.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

struct folder_state {
    std::mutex mutex;
    std::u16string program;    // set_program_folder
    std::u16string documents;  // test overrides
    std::u16string temp;
};

folder_state& folders() {
    static folder_state s;
    return s;
}

// Backslash separators, no trailing separator (but the root stays "\").
std::u16string windows_folder(std::u16string_view folder) {
    std::u16string out(folder);
    // Separators are unified first, so the trimming below looks for one character only: "/tmp//"
    // ends up as "\tmp".
    std::replace(out.begin(), out.end(), u'/', u'\\');
    while (out.size() > 1 && out.back() == u'\\') out.pop_back();
    return out;
}

std::u16string documents_folder() {
    {
        // The lock covers only the override; it is released before the environment is read and the
        // home folder is looked up, which may create a folder.
        std::lock_guard lock(folders().mutex);
        if (!folders().documents.empty()) return folders().documents;
    }
    std::string data = platform::absolute_folder_from_environment("XDG_DATA_HOME");
    if (data.empty()) {
        const std::string home = platform::user_home_folder();
        if (!home.empty()) data = home + "/.local/share";
    }
    // Empty when there is neither a usable variable nor a home folder; SHGetFolderPathW turns that
    // into E_FAIL.
    return data.empty() ? std::u16string() : windows_folder(platform::wide_path(data));
}

std::u16string temp_folder() {
    {
        std::lock_guard lock(folders().mutex);
        if (!folders().temp.empty()) return folders().temp;
    }
    const char* value = std::getenv("TMPDIR");
    // A variable that is set but empty counts as unset.
    return windows_folder(platform::wide_path(value && *value ? value : "/tmp"));
}

size_t length_of(LPCWSTR text) { return std::u16string_view(text).size(); }

}  // namespace

namespace platform {

// A relative value counts as unset, because what it names would change with the current directory.
std::string absolute_folder_from_environment(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? std::string(value) : std::string();
}

std::string user_home_folder() {
    std::string home = absolute_folder_from_environment("HOME");
    if (!home.empty()) return home;
    // getpwuid answers with storage that later calls may overwrite, so the folder is copied into
    // the returned string at once.
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') return pw->pw_dir;
    // A folder in the shared temporary folder must be this user's alone: made
    // here with mode 700, or found as a real folder of ours with that mode.
    const std::string own = "/tmp/trelvash-" + std::to_string(::getuid());
    // A folder that exists already is not a failure yet; the checks below decide whether it can be
    // used.
    if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return {};
    struct stat st;
    // lstat does not follow a link, so a link under this name fails the folder test. Any
    // permission for group or others refuses the folder: mode 0750 leaves 050 after the mask.
    if (::lstat(own.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0)
        return {};
    return own;
}

void set_program_folder(std::u16string_view folder) {
    std::lock_guard lock(folders().mutex);
    folders().program = folder.empty() ? std::u16string() : windows_folder(folder);
}

std::u16string program_folder() {
    std::lock_guard lock(folders().mutex);
    return folders().program;
}

bool private_folder(std::u16string_view folder) {
    // A view need not end with a zero, which native_path's pointer argument requires, hence the
    // copy.
    const std::u16string wide(folder);
    const std::string native = native_path(wide.c_str());
    if (native.empty()) return false;
    const size_t slash = native.find_last_of('/');
    // A folder directly under the root has its only slash at 0, and a bare name has none; neither
    // has a parent to create.
    if (slash != std::string::npos && slash > 0) {
        std::u16string parent = wide;
        // The cut only writes a zero into the buffer and leaves parent.size() as it was, so
        // emptiness is tested on the first character. A failure to create the parents is not
        // reported here: the open below then fails.
        if (PathRemoveFileSpecW(parent.data()) && parent.c_str()[0]) (void)SHCreateDirectoryExW(nullptr, parent.c_str(), nullptr);
    }
    // The result matters only for the listings. An existing folder makes mkdir fail, and the open
    // below tells that apart from a real failure.
    if (::mkdir(native.c_str(), 0700) == 0) forget_folder_listings();
    // Opened without following a link, then checked through that descriptor,
    // so that what is checked is what was opened.
    const int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
    // Mode 0755 leaves 055 after the mask and is narrowed; a folder that cannot be narrowed is
    // refused.
    if (ok && (st.st_mode & 077) != 0) ok = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return ok;
}

// Tries for the lock without waiting. state_ becomes held or busy; when the folder cannot be
// opened or is not this user's, it keeps its initial value and fd_ is -1.
folder_lock::folder_lock(std::u16string_view folder) {
    const std::string native = native_path(std::u16string(folder).c_str());
    if (native.empty()) return;
    fd_ = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) return;
    struct stat st;
    if (::fstat(fd_, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    // Only EWOULDBLOCK, a lock held through another open of the folder, counts as busy. Other
    // failures, such as a file system without flock, count as held, so that the folder stays
    // usable there.
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) {
        state_ = state_t::held;
        return;
    }
    ::close(fd_);
    // Keeps the destructor from closing the same number again, which by then may belong to another
    // file.
    fd_ = -1;
    state_ = state_t::busy;
}

folder_lock::~folder_lock() {
    // Closing the holder's descriptor releases its lock.
    if (fd_ >= 0) ::close(fd_);
}

void folder_lock::remove_own_files() const {
    if (state_ != state_t::held) return;
    // The listing gets a descriptor of its own: closing it must not end the
    // lock, which stays with this holder's.
    const int listed = ::dup(fd_);
    if (listed < 0) return;
    // On success the listing owns `listed` and closedir closes it; on failure it must be closed by
    // hand.
    DIR* listing = ::fdopendir(listed);
    if (!listing) {
        ::close(listed);
        return;
    }
    bool removed = false;
    while (const dirent* entry = ::readdir(listing)) {
        struct stat file;
        // Looked up relative to the locked folder and without following links, so a link shows as
        // a link and is skipped as not regular, like "." and "..".
        if (::fstatat(fd_, entry->d_name, &file, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(file.st_mode) || file.st_uid != ::getuid()) continue;
        // unlinkat stands first in the || so that it runs for each file; the other way round,
        // deleting would stop after the first success.
        removed = ::unlinkat(fd_, entry->d_name, 0) == 0 || removed;
    }
    ::closedir(listing);
    if (removed) forget_folder_listings();
}

void remove_own_files(std::u16string_view folder) {
    // The named object keeps the lock until the deleting is done. If another holder has the
    // folder, nothing is deleted.
    const folder_lock lock(folder);
    lock.remove_own_files();
}

namespace testing {

void set_documents_folder(std::u16string_view folder) {
    std::lock_guard lock(folders().mutex);
    folders().documents = folder.empty() ? std::u16string() : windows_folder(folder);
}

void set_temp_folder(std::u16string_view folder) {
    std::lock_guard lock(folders().mutex);
    folders().temp = folder.empty() ? std::u16string() : windows_folder(folder);
}

}  // namespace testing
}  // namespace platform

DWORD GetTempPathW(DWORD size, LPWSTR out) {
    std::u16string path = temp_folder();
    if (path.empty() || path.back() != u'\\') path.push_back(u'\\');
    // `size` must also hold the terminating zero. For "\tmp\" a size of 5 returns 6 and writes
    // nothing; a size of 6 copies the text and returns 5.
    if (!out || size <= path.size()) return static_cast<DWORD>(path.size() + 1);
    std::copy(path.begin(), path.end(), out);
    out[path.size()] = 0;
    return static_cast<DWORD>(path.size());
}

HRESULT SHGetFolderPathW(HWND, int folder, HANDLE, DWORD, LPWSTR out) {
    if (folder != CSIDL_PERSONAL || !out) return E_INVALIDARG;
    std::u16string path = documents_folder();
    // The longest path that fits is MAX_PATH - 1 characters, as the zero takes the last place.
    if (path.empty() || path.size() >= MAX_PATH) return E_FAIL;
    std::copy(path.begin(), path.end(), out);
    out[path.size()] = 0;
    return S_OK;
}

int SHCreateDirectoryExW(HWND, LPCWSTR path, const SECURITY_ATTRIBUTES*) {
    if (!path || !*path) return ERROR_BAD_PATHNAME;
    std::string native = platform::native_path(path);
    struct stat st;
    if (::stat(native.c_str(), &st) == 0) return ERROR_ALREADY_EXISTS;
    // Every prefix that ends before a separator, then the whole path.
    for (size_t i = 1; i <= native.size(); ++i) {
        // "/a/b" is tried as "/a" and then "/a/b"; starting at 1 skips the empty prefix before the
        // leading slash.
        if (i < native.size() && native[i] != '/') continue;
        std::string prefix = native.substr(0, i);
        const bool made = ::mkdir(prefix.c_str(), 0777) == 0;
        if (made) platform::forget_folder_listings();
        if (made || errno == EEXIST) {
            // EEXIST is also the answer when a file bears the name, so the prefix must prove to be
            // a folder. stat follows links, so a link to a folder will do.
            if (::stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
            continue;
        }
        DWORD error = platform::error_from_errno(errno, prefix);
        return error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : static_cast<int>(error);
    }
    return ERROR_SUCCESS;
}

LPSTR PathFindExtensionA(LPCSTR path) {
    if (!path) return nullptr;
    const char* dot = nullptr;
    const char* p = path;
    while (*p) {
        // A dot before a separator belongs to a folder name and is forgotten: "a.b\c" has no
        // extension, "x.tar.gz" has ".gz".
        if (*p == '\\' || *p == '/') {
            dot = nullptr;
        } else if (*p == '.') {
            dot = p;
        }
        // A two-byte character is stepped over whole, since its second byte can equal '\' (0x5C),
        // as in 0x83 0x5C. A lead byte just before the end advances by one, so the loop still
        // meets the zero.
        p += (IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(*p)) && p[1]) ? 2 : 1;
    }
    return const_cast<LPSTR>(dot ? dot : p);
}

LPWSTR PathFindExtensionW(LPCWSTR path) {
    if (!path) return nullptr;
    const char16_t* dot = nullptr;
    const char16_t* p = path;
    for (; *p; ++p) {
        if (platform::is_separator(*p)) dot = nullptr;
        else if (*p == u'.') dot = p;
    }
    return const_cast<LPWSTR>(dot ? dot : p);
}

BOOL PathIsUNCW(LPCWSTR path) { return path && path[0] == u'\\' && path[1] == u'\\'; }

BOOL PathIsRelativeA(LPCSTR path) {
    if (!path || !*path) return TRUE;
    if (path[0] == '\\' || path[0] == '/') return FALSE;
    // path[1] lies within the text, at worst on its zero, because path[0] is known not to be zero.
    return path[1] == ':' ? FALSE : TRUE;
}

BOOL PathIsRelativeW(LPCWSTR path) {
    if (!path || !*path) return TRUE;
    if (platform::is_separator(path[0])) return FALSE;
    return path[1] == u':' ? FALSE : TRUE;
}

LPWSTR PathCombineW(LPWSTR out, LPCWSTR folder, LPCWSTR file) {
    if (!out || (!folder && !file)) return nullptr;
    // Built in a string of its own, so `out` may be the same buffer as `folder` or `file`.
    std::u16string result;
    if (file && !PathIsRelativeW(file)) {
        result = file;
    } else {
        result = folder ? folder : u"";
        if (file && *file) {
            if (!result.empty() && !platform::is_separator(result.back())) result.push_back(u'\\');
            result += file;
        }
    }
    if (result.size() >= MAX_PATH) {
        out[0] = 0;
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    std::copy(result.begin(), result.end(), out);
    out[result.size()] = 0;
    return out;
}

BOOL PathRemoveFileSpecW(LPWSTR path) {
    if (!path) return FALSE;
    size_t n = length_of(path);
    // `cut` ends on the last separator; if it stays at n there is none, and the whole text is the
    // component to remove. With a trailing separator only that one goes: "a\b\" becomes "a\b".
    size_t cut = n;
    for (size_t i = 0; i < n; ++i)
        if (platform::is_separator(path[i])) cut = i;
    if (cut == n) {
        if (n == 0) return FALSE;
        path[0] = 0;
        return TRUE;
    }
    // The root keeps its separator.
    path[cut == 0 ? 1 : cut] = 0;
    return TRUE;
}
