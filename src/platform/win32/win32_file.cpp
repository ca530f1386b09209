/*
 * Carries out the Win32 file calls on POSIX descriptors. A path is turned into a native one, the
 * system call runs, and a failing errno becomes a Win32 code that is also remembered per thread,
 * so error_text can word it exactly. Open files are kernel objects behind handles; create_file
 * makes them and enters checked opens in a process-wide table that settles sharing conflicts and
 * spreads the dirty marks FlushFileBuffers relies on. A folder search takes its whole result at
 * FindFirstFileW, and FindNextFileW walks it. Calls that add, remove or rename entries drop the
 * remembered folder listings afterwards.
 */
#include "platform/win32/win32_file.h"

#include "platform/win32/error_text.h"
#include "platform/win32/file_view.h"
#include "platform/win32/file_hold.h"
#include "platform/win32/file_internal.h"
#include "platform/testing.h"
#include "platform/win32/win32_file_faults.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace platform {

namespace {

// The errno behind the code the calling thread's last failed file call set.
struct errno_behind_t {
    DWORD code = 0;
    int error = 0;
};
// Per thread, as the last error is, so one thread's failure does not change the text another
// reads.
thread_local errno_behind_t g_errno_behind;

DWORD code_from_errno(int error, const std::string& native);

}  // namespace

// Besides translating, it remembers the pair. Several errno values share one code, and error_text
// needs the errno to tell them apart.
DWORD error_from_errno(int error, const std::string& native) {
    const DWORD code = code_from_errno(error, native);
    g_errno_behind = {code, error};
    return code;
}

std::string error_text(DWORD code) {
    // The remembered errno counts only if it produced this very code. After EROFS,
    // ERROR_ACCESS_DENIED is worded as a read-only file system; for a code from elsewhere the
    // switch picks a typical errno.
    int error = g_errno_behind.code == code ? g_errno_behind.error : 0;
    if (error == 0) {
        switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: error = ENOENT; break;
        case ERROR_ACCESS_DENIED: error = EACCES; break;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: error = EEXIST; break;
        case ERROR_DISK_FULL: error = ENOSPC; break;
        case ERROR_TOO_MANY_OPEN_FILES: error = EMFILE; break;
        case ERROR_FILENAME_EXCED_RANGE: error = ENAMETOOLONG; break;
        case ERROR_INVALID_HANDLE: error = EBADF; break;
        case ERROR_INVALID_PARAMETER: error = EINVAL; break;
        case ERROR_NOT_ENOUGH_MEMORY: error = ENOMEM; break;
        case ERROR_NOT_SAME_DEVICE: error = EXDEV; break;
        case ERROR_SHARING_VIOLATION: error = EBUSY; break;
        default: return "error " + std::to_string(code);
        }
    }
    char text[256];
    // This is the GNU form of strerror_r, which returns the message and may leave the buffer
    // unused, so the return value is what counts.
    return strerror_r(error, text, sizeof text);
}

namespace {

DWORD code_from_errno(int error, const std::string& native) {
    switch (error) {
    // Win32 tells a missing file from a missing folder, while ENOENT covers both, so the parent is
    // looked at. For a missing /a/b/c.txt the parent is /a/b: if that is a folder the file is
    // missing, otherwise the path is.
    case ENOENT: {
        std::string parent = native;
        while (!parent.empty() && parent.back() == '/') parent.pop_back();
        size_t cut = parent.rfind('/');
        // A bare name has the current folder as parent, and a name directly under the root has the
        // root, which a plain cut would leave empty.
        parent = cut == std::string::npos ? "." : cut == 0 ? "/" : parent.substr(0, cut);
        struct stat st;
        return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    }
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    default: return ERROR_INVALID_FUNCTION;
    }
}

}  // namespace

// Reads errno, so it must come right after the failing call, before anything that could overwrite
// it. It returns FALSE so that callers can return it directly.
BOOL fail_errno(const std::string& native) {
    SetLastError(error_from_errno(errno, native));
    return FALSE;
}

// 1601-01-01 to 1970-01-01 in seconds.
constexpr int64_t kEpochDelta = 11644473600LL;

FILETIME filetime_from(const timespec& t) {
    // A FILETIME counts 100-nanosecond ticks from 1601. Unix time 0 becomes 11644473600 * 10000000
    // = 116444736000000000, and nanoseconds are divided by 100, dropping the rest.
    uint64_t v = static_cast<uint64_t>((static_cast<int64_t>(t.tv_sec) + kEpochDelta) * 10000000LL + t.tv_nsec / 100);
    return {static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}

uint64_t filetime_value(const FILETIME& t) {
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

bool is_separator(char16_t c) { return c == u'\\' || c == u'/'; }


}  // namespace platform

using platform::fail_errno;

namespace {

// Opens of one file (device and inode) by handles of this process, for the
// sharing check.
struct open_record {
    DWORD access;
    DWORD share;
    // Written (through any handle of this process) since this handle's last flush.
    std::atomic<bool> dirty{false};
};

// Several opens of one file share a key, hence the multimap. It holds plain pointers into live
// file_object instances, which take themselves out in their destructor.
struct share_table {
    std::mutex mutex;
    std::multimap<std::pair<dev_t, ino_t>, open_record*> opens;
};

share_table& shares() {
    // Allocated and never freed, so a handle destroyed while the process's statics are torn down
    // still finds the table.
    static share_table* t = new share_table;
    return *t;
}

// Checked both ways: the newcomer's access must be allowed by the holder's share mode, and the
// holder's access by the newcomer's. A reader that shares only reading blocks a later writer, and
// a new open that shares only reading fails while a writer is open.
bool conflicts(const open_record& a, const open_record& b) {
    auto denies = [](const open_record& holder, const open_record& asker) {
        return ((asker.access & GENERIC_READ) && !(holder.share & FILE_SHARE_READ)) ||
               ((asker.access & GENERIC_WRITE) && !(holder.share & FILE_SHARE_WRITE));
    };
    return denies(a, b) || denies(b, a);
}

// Owns the descriptor and, once registered, an entry in the share table that points at its own
// record_. The object must therefore stay at one address for as long as it is registered.
class file_object final : public platform::kernel_object {
public:
    file_object(int fd, dev_t dev, ino_t ino, DWORD access, DWORD share)
        : fd_(fd), key_(dev, ino), record_{access, share, {}} {}
    ~file_object() override {
        // An open that was refused, or made without checks, has no entry to remove.
        if (registered_) {
            auto& t = shares();
            std::lock_guard lock(t.mutex);
            auto [first, last] = t.opens.equal_range(key_);
            for (auto it = first; it != last; ++it) {
                // Other handles on the same file have the same key, so the entry is found by the
                // record's address.
                if (it->second == &record_) {
                    t.opens.erase(it);
                    break;
                }
            }
        }
        ::close(fd_);
    }

    // Registers the open unless it conflicts with another; false then.
    bool register_open() {
        // The check and the insertion happen under one lock; otherwise two conflicting opens could
        // both pass the check.
        auto& t = shares();
        std::lock_guard lock(t.mutex);
        auto [first, last] = t.opens.equal_range(key_);
        for (auto it = first; it != last; ++it)
            if (conflicts(*it->second, record_)) return false;
        t.opens.emplace(key_, &record_);
        registered_ = true;
        return true;
    }

    int fd() const { return fd_; }
    // The device and inode of the file as opened.
    const std::pair<dev_t, ino_t>& identity() const { return key_; }
    DWORD access() const { return record_.access; }
    // Whether anything was written since the last flush: a flush of a clean
    // file costs no second trip to the disk. A write marks every handle of
    // this process on the file, since a flush puts the whole file on disk.
    void mark_dirty() {
        // Set directly first, because an unregistered handle is not in the table and would be
        // missed by the loop.
        record_.dirty.store(true);
        if (!registered_) return;
        auto& t = shares();
        std::lock_guard lock(t.mutex);
        auto [first, last] = t.opens.equal_range(key_);
        for (auto it = first; it != last; ++it) it->second->dirty.store(true);
    }
    // Reads and clears in one step, so a write that marks the file afterwards is not lost.
    bool take_dirty() { return record_.dirty.exchange(false); }

private:
    int fd_;
    std::pair<dev_t, ino_t> key_;
    open_record record_;
    bool registered_ = false;
};

std::shared_ptr<file_object> file_of(HANDLE h) { return platform::object_as<file_object>(h); }

int open_mode(DWORD access) {
    if ((access & GENERIC_READ) && (access & GENERIC_WRITE)) return O_RDWR;
    if (access & GENERIC_WRITE) return O_WRONLY;
    // Also the mode for an access of 0, as used to query a file; ReadFile still refuses such a
    // handle by its recorded access.
    return O_RDONLY;
}

bool stat_path(const std::string& native, struct statx& st) {
    return ::statx(AT_FDCWD, native.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &st) == 0;
}

FILETIME filetime_of(const statx_timestamp& t) {
    timespec ts{static_cast<time_t>(t.tv_sec), static_cast<long>(t.tv_nsec)};
    return platform::filetime_from(ts);
}

DWORD attributes_of(const struct statx& st) {
    // A folder reports this attribute alone, so its write permission is never shown as read-only.
    if (S_ISDIR(st.stx_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    DWORD a = FILE_ATTRIBUTE_ARCHIVE;
    // Judged by the owner's write bit, the one SetFileAttributesW restores when it clears the
    // attribute.
    if (!(st.stx_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
    return a;
}

bool fill_find_data(const std::string& native, std::u16string_view name, WIN32_FIND_DATAW& data) {
    struct statx st;
    // Follows a symbolic link first, so a link is described by its target; a dangling link falls
    // back to the facts of the link itself.
    if (!stat_path(native, st) &&
        ::statx(AT_FDCWD, native.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return false;
    // cFileName needs room for the terminator, so a name of MAX_PATH characters or more cannot be
    // stored.
    if (name.size() >= MAX_PATH) return false;
    data = {};
    data.dwFileAttributes = attributes_of(st);
    // A name beginning with a dot is this platform's hidden entry.
    if (!name.empty() && name.front() == u'.' && name != u"." && name != u"..")
        data.dwFileAttributes |= FILE_ATTRIBUTE_HIDDEN;
    data.ftLastWriteTime = filetime_of(st.stx_mtime);
    data.ftLastAccessTime = filetime_of(st.stx_atime);
    // Not every file system records a birth time; the last write time then takes its place.
    data.ftCreationTime = (st.stx_mask & STATX_BTIME) ? filetime_of(st.stx_btime) : data.ftLastWriteTime;
    uint64_t size = S_ISDIR(st.stx_mode) ? 0 : st.stx_size;
    data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(size);
    std::copy(name.begin(), name.end(), data.cFileName);
    data.cFileName[name.size()] = 0;
    return true;
}

// The result of one search, taken in full when it starts: files that come or go later do not
// change it. next is the index FindNextFileW hands out next.
class find_object final : public platform::kernel_object {
public:
    std::vector<WIN32_FIND_DATAW> entries;
    size_t next = 0;
};

bool has_wildcard(std::u16string_view s) { return s.find_first_of(u"*?") != std::u16string_view::npos; }

bool matches_name(std::u16string_view pattern, const std::u16string& name) {
    if (platform::match_pattern(pattern, name)) return true;
    // A name without a dot is tried again with one at its end, so README is also compared as
    // README. and a pattern that demands a dot, such as *.*, can accept it.
    return name.find(u'.') == std::u16string::npos && platform::match_pattern(pattern, name + u".");
}

// Gives /a for /a/b, the root for /a, and the current folder for a name without a slash.
std::string folder_of(const std::string& native) {
    size_t cut = native.rfind('/');
    return cut == std::string::npos ? std::string(".") : cut == 0 ? std::string("/") : native.substr(0, cut);
}

// A new or renamed entry is durable only once its folder is on disk, which syncing the file alone
// does not ensure. This is a best effort: a folder that cannot be opened is passed over.
void sync_folder(const std::string& native) {
    int fd = ::open(folder_of(native).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Copies `from` into a new file beside `to` and renames it over `to` (or next
// to it when `replace` is false and `to` exists). Keeps the source's times;
// the source is removed unless `keep_source`.
bool copy_over(const std::string& from, const std::string& to, bool replace, bool sync, bool keep_source = false) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return fail_errno(from);
    struct stat st;
    ::fstat(in, &st);
    // The copy is built in the target's folder because rename works only within one file system.
    // Readers of the target then see either the old file or the complete new one, never a part.
    std::string tmp = folder_of(to) + "/.move-XXXXXX";
    // mkostemp writes the chosen name into tmp, which the rename and the cleanup below use.
    int out = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (out < 0) {
        ::close(in);
        return fail_errno(to);
    }
    bool ok = true;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        // A write may take fewer bytes than offered, so the rest of the buffer is offered again
        // until it is all out.
        for (ssize_t done = 0; done < n && ok;) {
            ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
        if (!ok) break;
    }
    // Taken now, since the calls that follow may change errno.
    DWORD error = ok ? 0 : platform::error_from_errno(errno, to);
    ::fchmod(out, st.st_mode & 07777);
    // Set after the last write, because each write moves the modification time.
    timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
    // The content must be on disk before the name leads to it; otherwise a crash after the rename
    // could leave an incomplete file under the target's name.
    if (ok && sync) ::fsync(out);
    ::close(in);
    ::close(out);
    if (ok) {
        // RENAME_NOREPLACE has the kernel refuse an existing target in the same step, so a file
        // that appears during the copy is not overwritten.
        int r = replace ? ::rename(tmp.c_str(), to.c_str())
                        : ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
        if (r != 0) {
            ok = false;
            error = errno == EEXIST ? ERROR_ALREADY_EXISTS : platform::error_from_errno(errno, to);
        }
    }
    // On failure the target and the source are left as they were; only the temporary file is
    // removed.
    if (!ok) {
        ::unlink(tmp.c_str());
        SetLastError(error);
        return false;
    }
    if (!keep_source) ::unlink(from.c_str());
    return true;
}

// An open without sharing is exclusive against other processes too: it holds
// a whole-file lock that another such open cannot take. The lock is taken on
// the file the name leads to now; when the name was removed or replaced
// between the open and the lock, the lock guards nothing and the open fails.
bool lock_exclusively(int fd, const std::string& native, const struct stat& opened) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno != EWOULDBLOCK;  // no locks here: nothing to guard
    // Device and inode together identify a file, so a name that now leads to a different pair was
    // replaced after the open.
    struct stat now;
    return ::stat(native.c_str(), &now) == 0 && now.st_dev == opened.st_dev && now.st_ino == opened.st_ino;
}

}  // namespace

namespace {

// CreateFileW; `checked` false leaves the handle out of the sharing checks.
HANDLE create_file(LPCWSTR path, DWORD access, DWORD share, DWORD disposition, DWORD flagsAndAttributes,
                   bool checked) {
    // TRUNCATE_EXISTING without write access is refused up front, as the file could not be emptied
    // through such a descriptor.
    if (!path || disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
        (disposition == TRUNCATE_EXISTING && !(access & GENERIC_WRITE))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Lets a test fail the call before the disk is touched.
    if (platform::injected_file_failure(platform::testing::file_call::create, path)) return INVALID_HANDLE_VALUE;
    std::string native = platform::native_path(path);
    if (native.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    int mode = open_mode(access) | O_CLOEXEC;
    bool existed = true;
    int fd = -1;
    switch (disposition) {
    case CREATE_NEW:
        // O_EXCL makes the existence test and the creation one step; an existing file gives
        // EEXIST, reported as ERROR_FILE_EXISTS.
        fd = ::open(native.c_str(), mode | O_CREAT | O_EXCL, 0666);
        existed = false;
        break;
    case OPEN_EXISTING:
    case TRUNCATE_EXISTING: fd = ::open(native.c_str(), mode); break;
    default:  // CREATE_ALWAYS, OPEN_ALWAYS: tell an existing file from a new one
        // Each turn tries a plain open, then an exclusive create. If another process creates the
        // file in between, the create fails with EEXIST and the next turn opens it. Eight turns
        // bound the case where the file keeps appearing and vanishing.
        for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
            fd = ::open(native.c_str(), mode);
            if (fd >= 0 || errno != ENOENT) break;
            fd = ::open(native.c_str(), mode | O_CREAT | O_EXCL, 0666);
            // False only once the exclusive create succeeded, which proves that this call made the
            // file.
            existed = fd < 0;
            if (fd < 0 && errno != EEXIST) break;
        }
        break;
    }
    if (fd < 0) {
        fail_errno(native);
        return INVALID_HANDLE_VALUE;
    }
    if (!existed) platform::forget_folder_listings();
    struct stat st;
    // Opening a folder for reading succeeds on POSIX, so folders have to be turned away here.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (share == 0 && !lock_exclusively(fd, native, st)) {
        ::close(fd);
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    // From here the object owns the descriptor, so the early returns below close it by dropping
    // the object.
    auto file = std::make_shared<file_object>(fd, st.st_dev, st.st_ino, access, share);
    if (checked && !file->register_open()) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    // Emptied only after the sharing checks and not with O_TRUNC at the open, so an open that is
    // refused leaves the content intact.
    if (existed && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) && ::ftruncate(fd, 0) != 0) {
        fail_errno(native);
        return INVALID_HANDLE_VALUE;
    }
    // A new or emptied file is itself a change a flush must make durable.
    if (!existed || disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) file->mark_dirty();
    if (flagsAndAttributes & FILE_FLAG_RANDOM_ACCESS) ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    if (flagsAndAttributes & FILE_FLAG_SEQUENTIAL_SCAN) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // The last error is set on success too: it is how a caller of CREATE_ALWAYS or OPEN_ALWAYS
    // learns that the file was already there.
    SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                          : ERROR_SUCCESS);
    return platform::make_handle(file);
}

}  // namespace

// The security attributes and the template handle are ignored; handles made here take part in the
// sharing checks.
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, SECURITY_ATTRIBUTES*, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE) {
    return create_file(path, access, share, disposition, flagsAndAttributes, true);
}

// Reads until the request is filled or the file ends. Reaching the end is a success with a smaller
// count: asking for 100 bytes with 30 left returns TRUE and 30, and the next call returns TRUE and
// 0.
BOOL ReadFile(HANDLE h, LPVOID buffer, DWORD toRead, LPDWORD read, OVERLAPPED* overlapped) {
    if (read) *read = 0;
    auto file = file_of(h);
    if (!file) return FALSE;
    // Overlapped requests are not supported and are refused, as is a null buffer unless nothing is
    // asked for.
    if (overlapped || (!buffer && toRead)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!(file->access() & GENERIC_READ)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    DWORD done = 0;
    while (done < toRead) {
        ssize_t n = ::read(file->fd(), static_cast<char*>(buffer) + done, toRead - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Bytes read before the error are still reported, since the file position has moved
            // past them.
            if (read) *read = done;
            SetLastError(platform::error_from_errno(errno, {}));
            return FALSE;
        }
        if (n == 0) break;
        done += static_cast<DWORD>(n);
    }
    if (read) *read = done;
    return TRUE;
}

// Writes at the descriptor's current position until everything is out, and marks the file dirty as
// soon as anything has been written, even when the call then fails.
BOOL WriteFile(HANDLE h, LPCVOID buffer, DWORD toWrite, LPDWORD written, OVERLAPPED* overlapped) {
    if (written) *written = 0;
    auto file = file_of(h);
    if (!file) return FALSE;
    if (overlapped || (!buffer && toWrite)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!(file->access() & GENERIC_WRITE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // The test hook for a full disk; an empty write still succeeds, as it needs no space.
    if (toWrite && platform::file_writes_fail()) {
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    DWORD done = 0;
    while (done < toWrite) {
        ssize_t n = ::write(file->fd(), static_cast<const char*>(buffer) + done, toWrite - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (written) *written = done;
            // A write that takes nothing yet reports no error leaves no errno to translate, so it
            // counts as a full disk.
            SetLastError(n < 0 ? platform::error_from_errno(errno, {}) : ERROR_DISK_FULL);
            if (done) file->mark_dirty();
            return FALSE;
        }
        done += static_cast<DWORD>(n);
    }
    if (done) file->mark_dirty();
    if (written) *written = done;
    return TRUE;
}

// Works out the absolute target first and seeks once, so a move that is refused leaves the
// position where it was.
BOOL SetFilePointerEx(HANDLE h, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD method) {
    auto file = file_of(h);
    if (!file) return FALSE;
    int64_t base = 0;
    if (method == FILE_CURRENT) {
        base = ::lseek(file->fd(), 0, SEEK_CUR);
    } else if (method == FILE_END) {
        struct stat st;
        base = ::fstat(file->fd(), &st) == 0 ? st.st_size : -1;
    } else if (method != FILE_BEGIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (base < 0) return fail_errno({});
    // From position 100 a distance of -150 gives -50, which is ERROR_NEGATIVE_SEEK. A target past
    // the end of the file is allowed.
    int64_t target = base + distance.QuadPart;
    if (target < 0 || (distance.QuadPart > 0 && target < base)) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return FALSE;
    }
    if (::lseek(file->fd(), target, SEEK_SET) < 0) return fail_errno({});
    if (newPosition) newPosition->QuadPart = target;
    // SetFilePointer's callers need this: a valid low half can equal INVALID_SET_FILE_POINTER, and
    // only the last error tells the two apart.
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

DWORD SetFilePointer(HANDLE h, LONG distance, LONG* distanceHigh, DWORD method) {
    LARGE_INTEGER d, moved;
    if (distanceHigh) {
        uint64_t high = static_cast<uint32_t>(*distanceHigh);
        // The low half goes through an unsigned type, or its sign would flood the high half. High
        // -1 with low -10 joins to 0xFFFFFFFFFFFFFFF6, which is -10.
        d.QuadPart = static_cast<int64_t>((high << 32) | static_cast<uint32_t>(distance));
    } else {
        // Without a high half the distance is a signed 32-bit number and is widened with its sign,
        // so it can still move backwards.
        d.QuadPart = distance;
    }
    if (!SetFilePointerEx(h, d, &moved, method)) return INVALID_SET_FILE_POINTER;
    if (distanceHigh) *distanceHigh = moved.u.HighPart;
    return moved.u.LowPart;
}

BOOL GetFileSizeEx(HANDLE h, LARGE_INTEGER* size) {
    auto file = file_of(h);
    if (!file) return FALSE;
    struct stat st;
    if (::fstat(file->fd(), &st) != 0) return fail_errno({});
    size->QuadPart = st.st_size;
    return TRUE;
}

DWORD GetFileSize(HANDLE h, LPDWORD sizeHigh) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size)) return INVALID_FILE_SIZE;
    if (sizeHigh) *sizeHigh = static_cast<DWORD>(size.u.HighPart);
    // A size whose low half is 0xFFFFFFFF looks like INVALID_FILE_SIZE, so success has to be
    // visible in the last error.
    SetLastError(ERROR_SUCCESS);
    return size.u.LowPart;
}

BOOL FlushFileBuffers(HANDLE h) {
    auto file = file_of(h);
    if (!file) return FALSE;
    if (!(file->access() & GENERIC_WRITE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Cleared before the sync rather than after it: a write that arrives during the sync sets the
    // mark again and is covered by the next flush.
    if (!file->take_dirty()) return TRUE;
    if (::fsync(file->fd()) == 0) return TRUE;
    // The data may not have reached the disk, so the mark goes back and a later flush tries again.
    file->mark_dirty();
    return fail_errno({});
}

// Builds folder, up to three prefix characters, a hexadecimal number and .tmp. Folder C:\T with
// prefix abcd and number 0x1A gives C:\T\abc1A.tmp. A nonzero unique only forms the name; with 0 a
// free number is searched for and the empty file is created.
UINT GetTempFileNameW(LPCWSTR folder, LPCWSTR prefix, UINT unique, LPWSTR out) {
    if (!folder || !out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string dir = folder;
    std::string nativeDir = platform::native_path(dir.empty() ? u"." : dir);
    struct stat st;
    if (::stat(nativeDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return 0;
    }
    std::u16string head = dir;
    if (!head.empty() && !platform::is_separator(head.back())) head.push_back(u'\\');
    for (int i = 0; prefix && prefix[i] && i < 3; ++i) head.push_back(prefix[i]);

    auto name_for = [&](UINT number) {
        // Callers pass at most 0xFFFF, so four digits and the terminator fit.
        char hex[8];
        std::snprintf(hex, sizeof hex, "%X", number);
        std::u16string name = head;
        for (const char* p = hex; *p; ++p) name.push_back(static_cast<char16_t>(*p));
        return name + u".tmp";
    };
    auto store = [&](const std::u16string& name) {
        // The output buffer is taken to hold MAX_PATH characters, including the terminator.
        if (name.size() >= MAX_PATH) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return false;
        }
        std::copy(name.begin(), name.end(), out);
        out[name.size()] = 0;
        return true;
    };

    // Only the low 16 bits count, so 0x12345 yields 2345 in the name and as the result. Whether
    // such a file exists is not checked.
    if (unique != 0) return store(name_for(unique & 0xFFFF)) ? unique & 0xFFFF : 0;

    // Shared by all calls in the process. The start mixes process id and clock, so processes
    // running together are likely to begin at different numbers.
    static std::atomic<UINT> counter{static_cast<UINT>(
        (::getpid() ^ std::chrono::steady_clock::now().time_since_epoch().count()) & 0xFFFF)};
    for (int attempt = 0; attempt < 0x10000; ++attempt) {
        UINT number = counter++ & 0xFFFF;
        // 0 is the failure result, so it cannot serve as a number.
        if (number == 0) continue;
        std::u16string name = name_for(number);
        std::string native = platform::native_path(name);
        // The exclusive create claims the name in one step; when another file already holds it,
        // the next number is tried.
        int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            fail_errno(native);
            return 0;
        }
        ::close(fd);
        platform::forget_folder_listings();
        // The caller would never learn this name, so the file just made is removed again.
        if (!store(name)) {
            ::unlink(native.c_str());
            return 0;
        }
        return number;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
    if (!from || !to) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (platform::injected_file_failure(platform::testing::file_call::move, from, to)) return FALSE;
    std::string src = platform::native_path(from);
    std::string dst = platform::native_path(to);
    bool replace = flags & MOVEFILE_REPLACE_EXISTING;
    struct stat target;
    // Checked beforehand because rename would replace an empty folder when the source is a folder
    // as well.
    if (replace && ::stat(dst.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    int r = replace ? ::rename(src.c_str(), dst.c_str())
                    : ::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE);
    // rename cannot cross file systems. With MOVEFILE_COPY_ALLOWED the move becomes a copy
    // followed by removal of the source; write-through then also syncs the copied data.
    if (r != 0 && errno == EXDEV) {
        if (!(flags & MOVEFILE_COPY_ALLOWED)) {
            SetLastError(ERROR_NOT_SAME_DEVICE);
            return FALSE;
        }
        if (!copy_over(src, dst, replace, flags & MOVEFILE_WRITE_THROUGH)) return FALSE;
        r = 0;
    }
    if (r != 0) {
        if (errno == EEXIST) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return FALSE;
        }
        // A missing source is reported as such, whatever the target's state.
        return fail_errno(platform::exists_native(src) ? dst : src);
    }
    platform::forget_folder_listings();
    // The target's folder is synced first, so that a crash in between is less likely to leave the
    // file under neither name. Within one folder a single sync covers both changes.
    if (flags & MOVEFILE_WRITE_THROUGH) {
        sync_folder(dst);
        if (folder_of(src) != folder_of(dst)) sync_folder(src);
    }
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR path) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (platform::injected_file_failure(platform::testing::file_call::remove, path)) return FALSE;
    std::string native = platform::native_path(path);
    struct stat st;
    // Uses lstat so that a link to a folder is not taken for the folder; the unlink below then
    // removes the link and not what it leads to.
    if (::lstat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (::unlink(native.c_str()) != 0) return fail_errno(native);
    platform::forget_folder_listings();
    return TRUE;
}

BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists) {
    if (!from || !to) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (platform::injected_file_failure(platform::testing::file_call::copy, from, to)) return FALSE;
    const std::string src = platform::native_path(from);
    const std::string dst = platform::native_path(to);
    struct stat st;
    if (::stat(src.c_str(), &st) != 0) return fail_errno(src);
    if (S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    struct stat target;
    if (::stat(dst.c_str(), &target) == 0) {
        if (failIfExists) {
            SetLastError(ERROR_FILE_EXISTS);
            return FALSE;
        }
        // The same device and inode mean that both paths lead to one file, perhaps through a link,
        // and a file is not copied onto itself.
        if (S_ISDIR(target.st_mode) || (st.st_dev == target.st_dev && st.st_ino == target.st_ino)) {
            SetLastError(S_ISDIR(target.st_mode) ? ERROR_ACCESS_DENIED : ERROR_SHARING_VIOLATION);
            return FALSE;
        }
    }
    // Passing failIfExists on closes the gap after the check above: a target that appears
    // meanwhile is still refused. The copy is not synced, and the source stays.
    if (!copy_over(src, dst, !failIfExists, false, true)) {
        // Gives that late refusal the same code as the early check.
        if (GetLastError() == ERROR_ALREADY_EXISTS) SetLastError(ERROR_FILE_EXISTS);
        return FALSE;
    }
    platform::forget_folder_listings();
    return TRUE;
}

// Only the read-only attribute has an effect; it is kept in the file's write bits. Setting it
// turns mode 0644 into 0444, and clearing it gives write permission back to the owner alone, 0444
// to 0644.
BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (platform::injected_file_failure(platform::testing::file_call::attributes, path)) return FALSE;
    const std::string native = platform::native_path(path);
    struct stat st;
    if (::stat(native.c_str(), &st) != 0) return fail_errno(native);
    // On a folder the write bits govern creating and deleting entries, so the call succeeds and
    // changes nothing.
    if (S_ISDIR(st.st_mode)) return TRUE;
    mode_t mode = st.st_mode & 07777;
    if (attributes & FILE_ATTRIBUTE_READONLY) mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else mode |= S_IWUSR;
    return ::chmod(native.c_str(), mode) == 0 ? TRUE : fail_errno(native);
}

BOOL CreateDirectoryW(LPCWSTR path, SECURITY_ATTRIBUTES*) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string native = platform::native_path(path);
    if (::mkdir(native.c_str(), 0777) == 0) {
        platform::forget_folder_listings();
        return TRUE;
    }
    // Handled apart from fail_errno, which would report ERROR_FILE_EXISTS.
    if (errno == EEXIST) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    if (errno == ENOENT) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    return fail_errno(native);
}

DWORD GetFileAttributesW(LPCWSTR path) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    std::string native = platform::native_path(path);
    struct statx st;
    if (!stat_path(native, st)) {
        fail_errno(native);
        return INVALID_FILE_ATTRIBUTES;
    }
    return attributes_of(st);
}

HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data) {
    if (!pattern || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::u16string_view text = pattern;
    // Splits at the last separator of either kind: C:\d\*.txt becomes folder C:\d and pattern
    // *.txt. A separator at the very start is kept, so \*.txt searches the root and not the
    // current folder.
    size_t cut = text.find_last_of(u"\\/");
    std::u16string_view last = cut == std::u16string_view::npos ? text : text.substr(cut + 1);
    std::u16string dir(cut == std::u16string_view::npos ? std::u16string_view{} : text.substr(0, cut == 0 ? 1 : cut));
    if (last.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto find = std::make_shared<find_object>();
    // Without a wildcard there is one candidate and no folder is read. The name reported is the
    // last part of the native path, which may be spelled otherwise than the caller wrote it.
    if (!has_wildcard(last)) {
        DWORD missing = 0;
        std::string native = platform::native_path_known(text, &missing);
        if (missing) {
            // No system call failed here, so ENOENT is recorded by hand for error_text to word.
            platform::g_errno_behind = {missing, ENOENT};
            SetLastError(missing);
            return INVALID_HANDLE_VALUE;
        }
        size_t slash = native.rfind('/');
        std::u16string name = platform::wide_path(slash == std::string::npos ? native : native.substr(slash + 1));
        WIN32_FIND_DATAW one;
        if (!fill_find_data(native, name, one)) {
            fail_errno(native);
            return INVALID_HANDLE_VALUE;
        }
        find->entries.push_back(one);
    } else {
        std::string nativeDir = dir.empty() ? std::string(".") : platform::native_path(dir);
        DIR* d = ::opendir(nativeDir.c_str());
        if (!d) {
            SetLastError(errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        std::vector<std::pair<std::u16string, WIN32_FIND_DATAW>> found;
        while (dirent* e = ::readdir(d)) {
            std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            std::u16string wide = platform::wide_path(name);
            if (!matches_name(last, wide)) continue;
            WIN32_FIND_DATAW entry;
            std::string native = nativeDir + (nativeDir.back() == '/' ? "" : "/") + std::string(name);
            // An entry that vanished since it was read, or whose name is too long for the
            // structure, is left out without failing the search.
            if (!fill_find_data(native, wide, entry)) continue;
            // The upper-case name serves only as the sort key; the entry keeps its own spelling.
            platform::to_upper(wide);
            found.emplace_back(std::move(wide), entry);
        }
        ::closedir(d);
        if (found.empty()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        // Name order without regard to case; names that differ only in case by their bytes.
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
            if (a.first != b.first) return a.first < b.first;
            return std::u16string_view(a.second.cFileName) < std::u16string_view(b.second.cFileName);
        });
        for (auto& f : found) find->entries.push_back(f.second);
    }
    *data = find->entries[0];
    // Entry 0 goes out with this call, so FindNextFileW starts at the second.
    find->next = 1;
    return platform::make_handle(find);
}

BOOL FindNextFileW(HANDLE h, WIN32_FIND_DATAW* data) {
    auto find = platform::object_as<find_object>(h);
    if (!find) return FALSE;
    if (find->next >= find->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *data = find->entries[find->next++];
    return TRUE;
}

BOOL FindClose(HANDLE h) {
    // Checks the kind of object first, so that a file handle passed by mistake is not closed.
    if (!platform::object_as<find_object>(h)) return FALSE;
    return CloseHandle(h);
}

LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
    uint64_t x = platform::filetime_value(*a), y = platform::filetime_value(*b);
    return x < y ? -1 : x > y ? 1 : 0;
}

namespace platform {

// Follows links in the last part of the path until it reaches something that is not a link. A name
// that does not exist is returned as it is, so a link to a file not yet made still resolves; a
// chain that is too long gives an empty string.
std::string final_native_path(const std::string& path) {
    std::string native = path;
    // Forty links is where the kernel gives up on a chain as well.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st;
        if (::lstat(native.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return native;
        // One byte more than the link's length: a result that fills the buffer shows that the link
        // grew in between, and it is refused as cut short.
        std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(native.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<size_t>(n) >= target.size()) return {};
        std::string next(target.data(), static_cast<size_t>(n));
        // A relative target counts from the link's own folder: /a/link leading to b becomes /a/b.
        native = next.front() == '/' ? next : folder_of(native) + "/" + next;
    }
    return {};
}

std::u16string final_file_path(std::u16string_view path) {
    const std::string native = native_path(path);
    const std::string final = final_native_path(native);
    if (final.empty()) return {};
    // Without a link the caller's own spelling is returned, not one converted there and back.
    return final == native ? std::u16string(path) : windows_path(final);
}

// Opens or creates a file for appending outside the sharing table, so it neither blocks nor is
// blocked by other opens in this process. The last error tells an existing file from a new one, as
// with CreateFileW.
HANDLE open_held_append_file(LPCWSTR path) {
    const HANDLE h = create_file(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS, 0, false);
    if (h == INVALID_HANDLE_VALUE) return h;
    // Every write goes to the end the file has when it is made, wherever
    // another writer left that end, without a seek before it.
    const DWORD opened = GetLastError();
    // The open's last error was saved above because the calls from here on may change it; it is
    // put back before the return.
    auto file = file_of(h);
    const int flags = file ? ::fcntl(file->fd(), F_GETFL) : -1;
    if (flags < 0 || ::fcntl(file->fd(), F_SETFL, flags | O_APPEND) != 0) {
        fail_errno({});
        // Kept across CloseHandle, which may set a last error of its own.
        const DWORD error = GetLastError();
        CloseHandle(h);
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(opened);
    return h;
}

// Tells whether the path still leads to the file behind the handle, for instance after the file
// was renamed or deleted and made anew. size is written only when it does.
bool names_open_file(std::u16string_view path, HANDLE h, int64_t* size) {
    auto file = file_of(h);
    if (!file) return false;
    // The open file keeps its inode: a path that leads to that inode leads to
    // the file, which still has a name then. A path that is there as written
    // resolves to itself (no name can have come into a folder without moving
    // its time, which voids any spelling remembered for it), so for the log's
    // lines one look at the path answers.
    const auto& [device, inode] = file->identity();
    struct stat named;
    // The log asks about the same path line after line: its spelling for the
    // system is made once. Kept past the statics, as lines may be logged
    // while the process ends.
    struct spelling {
        std::mutex lock;
        std::u16string path;
        std::string written;
    };
    static auto* last = new spelling;
    std::string written;
    {
        std::lock_guard guard(last->lock);
        if (path != last->path) {
            last->written = to_native_text(path);
            last->path = path;
        }
        // Copied out under the lock, so the file system is asked without holding up other threads.
        written = last->written;
    }
    bool same = false;
    if (!written.empty() && ::stat(written.c_str(), &named) == 0) {
        same = named.st_dev == device && named.st_ino == inode;
    } else {
        // The path as written led nowhere, so the full lookup is done, which may find another
        // spelling.
        const std::string native = native_path(path);
        same = ::stat(native.c_str(), &named) == 0 && named.st_dev == device && named.st_ino == inode;
    }
    if (same && size) *size = named.st_size;
    return same;
}

// Gives the open file the permission bits of the file at like. If that file is missing or is not a
// regular file there is nothing to copy, and the call succeeds without a change.
BOOL keep_file_permissions(LPCWSTR like, HANDLE h) {
    auto file = file_of(h);
    if (!file || !like) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string native = native_path(like);
    struct stat st;
    if (::stat(native.c_str(), &st) != 0) return errno == ENOENT ? TRUE : fail_errno(native);
    if (!S_ISREG(st.st_mode)) return TRUE;
    return ::fchmod(file->fd(), st.st_mode & 07777) == 0 ? TRUE : fail_errno(native);
}

const void* map_file(HANDLE h, uint64_t* size) {
    *size = 0;
    auto file = file_of(h);
    if (!file || !(file->access() & GENERIC_READ)) return nullptr;
    struct stat st;
    // An empty file gives null as well, since mmap refuses a length of 0; size stays 0 then.
    if (::fstat(file->fd(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return nullptr;
    // The mapping does not depend on the descriptor, so the view outlives the handle and must be
    // released with unmap_file.
    void* view = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, file->fd(), 0);
    if (view == MAP_FAILED) return nullptr;
    *size = static_cast<uint64_t>(st.st_size);
    return view;
}

// size must be the value map_file stored, or part of the view would stay mapped; a null view is
// ignored.
void unmap_file(const void* view, uint64_t size) {
    if (view) ::munmap(const_cast<void*>(view), static_cast<size_t>(size));
}

}  // namespace platform
