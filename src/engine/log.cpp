#include "engine/log.h"

#include "platform/win32/crt.h"
#include "platform/d3d9/d3d_errors.h"
#include "platform/dsound.h"
#include "platform/win32/file_hold.h"
#include "platform/win32.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <streambuf>
#include <string_view>

std::atomic<int32_t> LogEnabled{1};

namespace {

// Re-entrant, like the critical section it stands for: a write that logs
// while the stream flushes must not deadlock.
std::recursive_mutex& stream_lock() {
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

// Serialises the open-append-close of a line, so that lines of different
// threads all reach the file and only the first one adds the byte-order mark.
std::mutex& file_lock() {
    static auto* lock = new std::mutex;
    return *lock;
}

struct log_path {
    std::mutex lock;
    std::u16string path;
    bool holding = false;
    std::u16string held;
};

constexpr size_t kHeldLimit = 128 * 1024;  // UTF-16 units

// Whether the log file has taken a line, and whether its failing since then
// has been said on standard error; the file lock is held. A log that never
// opened is said by the start-up.
struct file_health {
    bool written = false;
    bool failure_told = false;
};

file_health& health() {
    static auto* h = new file_health;
    return *h;
}

// A log file that stops taking lines (a full disk, a folder gone) is said
// once on standard error, where the player still sees it; once it takes a
// line again, a later failure is said again.
void note_append(const std::u16string& path, bool ok, DWORD error) {
    file_health& h = health();
    if (ok) {
        h.written = true;
        h.failure_told = false;
        return;
    }
    if (!h.written || h.failure_told) return;
    h.failure_told = true;
    std::fprintf(stderr,
                 "trelvash: the log file \"%s\" can no longer be written (%s); its lines are lost until it can.\n",
                 platform::native_path(path).c_str(), GetErrorText(error));
}

// The log file, kept open from one line to the next; the file lock is held
// to use it. It is let go when the log's path changes, when a write fails,
// and when the path no longer leads to it (the file was removed, renamed
// away or replaced), so the next line opens the file the path names, as an
// open per line would.
struct held_file {
    std::u16string path;
    HANDLE handle = INVALID_HANDLE_VALUE;
};

held_file& held_log() {
    static auto* h = new held_file;  // lines may be logged while the process ends
    return *h;
}

void let_go_locked() {
    held_file& h = held_log();
    if (h.handle != INVALID_HANDLE_VALUE) CloseHandle(h.handle);
    h.handle = INVALID_HANDLE_VALUE;
    h.path.clear();
}

// The open log file at `path`, or INVALID_HANDLE_VALUE with the last error
// set; the file lock is held. `size` takes the size of a file that was open
// already, seen where its path was checked, and is -1 for one just opened.
HANDLE log_file_locked(const std::u16string& path, int64_t& size) {
    held_file& h = held_log();
    size = -1;
    if (h.handle != INVALID_HANDLE_VALUE && (h.path != path || !platform::names_open_file(path, h.handle, &size))) {
        let_go_locked();
        size = -1;
    }
    if (h.handle == INVALID_HANDLE_VALUE) {
        h.handle = platform::open_held_append_file(path.c_str());
        if (h.handle != INVALID_HANDLE_VALUE) h.path = path;
    }
    return h.handle;
}

// Appends text to the log file, adding the byte-order mark to an empty one;
// the file lock is held. Each line goes to the system in one write, without
// a buffer of ours in between, so a crash of the program loses no line that
// was logged.
void append_locked(const std::u16string& path, const char16_t* text) {
    int64_t size = -1;
    HANDLE file = log_file_locked(path, size);
    if (file == INVALID_HANDLE_VALUE) {
        note_append(path, false, GetLastError());
        return;
    }
    bool ok = false;
    // Whoever else writes the file (it is emptied at start-up) moves its end;
    // the held file writes at its end, so only an empty file's size matters.
    LARGE_INTEGER end{};
    end.QuadPart = size;
    if (size >= 0 || GetFileSizeEx(file, &end)) {
        // The file lock is held; kept past the statics, as lines may be
        // logged while the process ends.
        static auto* kept = new std::string;
        std::string& bytes = *kept;
        const size_t length = std::char_traits<char16_t>::length(text);
        const size_t mark = end.QuadPart == 0 ? 2 : 0;
        bytes.resize(mark + length * 2);
        char* out = bytes.data();
        if (mark) {
            *out++ = '\xFF';
            *out++ = '\xFE';
        }
        for (size_t i = 0; i < length; ++i) {
            *out++ = static_cast<char>(text[i] & 0xFF);
            *out++ = static_cast<char>(text[i] >> 8);
        }
        DWORD written = 0;
        ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
             written == bytes.size();
    }
    const DWORD error = ok ? 0 : GetLastError();
    if (!ok) let_go_locked();
    note_append(path, ok, error);
}

log_path& the_log_path() {
    static auto* p = new log_path;
    return *p;
}

constexpr size_t kFormatBufferSize = 131072;
constexpr size_t kFormatSize = 131070;
constexpr size_t kFormatCount = 131066;

}  // namespace

namespace dunvel::LOG {

namespace {

// No put area: every character reaches overflow, which appends it to the line
// under the lock; sync hands the finished line to the log.
class logstreambuf : public std::streambuf {
public:
    logstreambuf() { line_.reserve(4096); }
    ~logstreambuf() override { sync(); }

protected:
    int_type overflow(int_type c) override {
        std::lock_guard lock(stream_lock());
        if (!traits_type::eq_int_type(c, traits_type::eof()) && traits_type::to_char_type(c) != '\0')
            line_.push_back(traits_type::to_char_type(c));
        return 0;
    }

    int sync() override {
        std::lock_guard lock(stream_lock());
        if (line_.empty()) return 0;
        if (LogEnabled.load()) WideLogText(line_.c_str());
        line_.clear();
        return 0;
    }

private:
    std::string line_;
};

struct log_stream {
    logstreambuf buffer;
    std::ostream stream{&buffer};
};

// The stream outlives every static object, so that a destructor running at
// exit can still log; this object flushes a pending partial line at exit.
struct stream_at_exit {
    stream_at_exit() { get_logstream(); }
    ~stream_at_exit() { get_logstream().flush(); }
} g_streamAtExit;

}  // namespace

std::ostream& get_logstream() {
    static auto* s = new log_stream;
    return s->stream;
}

std::ostream& end_line(std::ostream& stream) {
    // A failed insertion (a null text) must not silence the log for good.
    if (!stream) stream.clear();
    stream.put('\r');
    stream.put('\n');
    stream.flush();
    return stream;
}

namespace {

// A source path as the compiler gave it (__FILE__) becomes its path inside
// the project. The compiler sees a source by its absolute path or, through a
// compiler cache with a base folder, relative to the build folder; this file
// was compiled the same way, so its own path shows the prefix to drop.
std::string_view project_path(std::string_view path) {
    constexpr std::string_view own = __FILE__;
    constexpr std::string_view inside = "src/engine/log.cpp";
    static_assert(own.ends_with(inside));
    constexpr std::string_view root = own.substr(0, own.size() - inside.size());
    if (!root.empty() && path.starts_with(root)) return path.substr(root.size());
    // Relative to the build folder, which lies inside the project.
    while (path.starts_with("../") || path.starts_with("./")) path.remove_prefix(path[1] == '/' ? 2 : 3);
    return path;
}

std::ostream& start_line(const char* sourcePath, const char* kind) {
    std::ostream& s = get_logstream();
    if (!s) s.clear();
    return s << project_path(sourcePath ? sourcePath : "") << '(' << -1 << kind;
}

}  // namespace

std::ostream& error_line(const char* sourcePath) { return start_line(sourcePath, "): error: "); }
std::ostream& warning_line(const char* sourcePath) { return start_line(sourcePath, "): warning: "); }

}  // namespace dunvel::LOG

void DebugPrintA(const char* format, ...) {
    if (!LogEnabled.load() || !format) return;
    // Per-thread buffers: no allocation per line, and no 384 KB stack frame
    // on threads with small stacks.
    thread_local std::unique_ptr<char[]> text(new char[kFormatBufferSize]);
    thread_local std::unique_ptr<char16_t[]> wide(new char16_t[kFormatSize]);
    va_list args;
    va_start(args, format);
    _vsnprintf_s(text.get(), kFormatSize, kFormatCount, format, args);
    va_end(args);
    const size_t n = std::strlen(text.get());
    std::memcpy(text.get() + n, "\r\n", 3);
    if (MultiByteToWideChar(CP_THREAD_ACP, 0, text.get(), -1, wide.get(), static_cast<int>(kFormatSize)) <= 0) return;
    WriteLogText(wide.get());
}

void DebugPrintW(const char16_t* format, ...) {
    if (!LogEnabled.load() || !format) return;
    thread_local std::unique_ptr<char16_t[]> text(new char16_t[kFormatBufferSize]);
    va_list args;
    va_start(args, format);
    _vsnwprintf_s(text.get(), kFormatSize, kFormatCount, format, args);
    va_end(args);
    size_t n = 0;
    while (text[n]) ++n;
    text[n] = u'\r';
    text[n + 1] = u'\n';
    text[n + 2] = u'\0';
    WriteLogText(text.get());
}

void LogTextIfEnabled(const char* text) {
    if (LogEnabled.load()) WideLogText(text);
}

void WideLogText(const char* text) {
    if (!text || !*text) return;
    const int n = MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, nullptr, 0);
    if (n <= 0) return;
    std::u16string wide(static_cast<size_t>(n), u'\0');
    if (MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, wide.data(), n) <= 0) return;
    WriteLogText(wide.c_str());
}

void WriteLogText(const char16_t* text) {
    if (!text || !*text) return;
    // Logging a failure must not change the error the caller is about to read.
    const DWORD savedError = GetLastError();
    OutputDebugStringW(text);
    std::u16string path;
    {
        log_path& p = the_log_path();
        std::lock_guard lock(p.lock);
        path = p.path;
        if (p.holding && path.empty()) {
            const std::u16string_view line(text);
            if (p.held.size() + line.size() <= kHeldLimit) p.held += line;
        }
    }
    if (!path.empty()) {
        std::lock_guard lock(file_lock());
        append_locked(path, text);
    }
    SetLastError(savedError);
}

namespace {

struct error_name {
    HRESULT code;
    const char* name;
};

#define DV_ERROR_NAME(code) {code, #code}
constexpr error_name kErrorNames[] = {
    DV_ERROR_NAME(D3DOK_NOAUTOGEN),
    DV_ERROR_NAME(S_NOT_RESIDENT),
    DV_ERROR_NAME(S_RESIDENT_IN_SHARED_MEMORY),
    DV_ERROR_NAME(S_PRESENT_MODE_CHANGED),
    DV_ERROR_NAME(S_PRESENT_OCCLUDED),
    DV_ERROR_NAME(E_NOTIMPL),
    DV_ERROR_NAME(E_NOINTERFACE),
    DV_ERROR_NAME(E_FAIL),
    DV_ERROR_NAME(E_OUTOFMEMORY),
    DV_ERROR_NAME(E_INVALIDARG),
    DV_ERROR_NAME(D3DERR_OUTOFVIDEOMEMORY),
    DV_ERROR_NAME(D3DERR_WASSTILLDRAWING),
    DV_ERROR_NAME(D3DXFERR_BADOBJECT),
    DV_ERROR_NAME(D3DXFERR_BADVALUE),
    DV_ERROR_NAME(D3DXFERR_BADTYPE),
    DV_ERROR_NAME(D3DXFERR_NOTFOUND),
    DV_ERROR_NAME(D3DXFERR_NOTDONEYET),
    DV_ERROR_NAME(D3DXFERR_FILENOTFOUND),
    DV_ERROR_NAME(D3DXFERR_RESOURCENOTFOUND),
    DV_ERROR_NAME(D3DXFERR_BADRESOURCE),
    DV_ERROR_NAME(D3DXFERR_BADFILETYPE),
    DV_ERROR_NAME(D3DXFERR_BADFILEVERSION),
    DV_ERROR_NAME(D3DXFERR_BADFILEFLOATSIZE),
    DV_ERROR_NAME(D3DXFERR_BADFILE),
    DV_ERROR_NAME(D3DXFERR_PARSEERROR),
    DV_ERROR_NAME(D3DXFERR_BADARRAYSIZE),
    DV_ERROR_NAME(D3DXFERR_BADDATAREFERENCE),
    DV_ERROR_NAME(D3DXFERR_NOMOREOBJECTS),
    DV_ERROR_NAME(D3DXFERR_NOMOREDATA),
    DV_ERROR_NAME(D3DXFERR_BADCACHEFILE),
    DV_ERROR_NAME(D3DERR_WRONGTEXTUREFORMAT),
    DV_ERROR_NAME(D3DERR_UNSUPPORTEDCOLOROPERATION),
    DV_ERROR_NAME(D3DERR_UNSUPPORTEDCOLORARG),
    DV_ERROR_NAME(D3DERR_UNSUPPORTEDALPHAOPERATION),
    DV_ERROR_NAME(D3DERR_UNSUPPORTEDALPHAARG),
    DV_ERROR_NAME(D3DERR_TOOMANYOPERATIONS),
    DV_ERROR_NAME(D3DERR_CONFLICTINGTEXTUREFILTER),
    DV_ERROR_NAME(D3DERR_UNSUPPORTEDFACTORVALUE),
    DV_ERROR_NAME(D3DERR_CONFLICTINGRENDERSTATE),
    DV_ERROR_NAME(D3DERR_UNSUPPORTEDTEXTUREFILTER),
    DV_ERROR_NAME(D3DERR_CONFLICTINGTEXTUREPALETTE),
    DV_ERROR_NAME(D3DERR_DRIVERINTERNALERROR),
    DV_ERROR_NAME(D3DERR_NOTFOUND),
    DV_ERROR_NAME(D3DERR_MOREDATA),
    DV_ERROR_NAME(D3DERR_DEVICELOST),
    DV_ERROR_NAME(D3DERR_DEVICENOTRESET),
    DV_ERROR_NAME(D3DERR_NOTAVAILABLE),
    DV_ERROR_NAME(D3DERR_INVALIDDEVICE),
    DV_ERROR_NAME(D3DERR_INVALIDCALL),
    DV_ERROR_NAME(D3DERR_DRIVERINVALIDCALL),
    DV_ERROR_NAME(D3DERR_DEVICEREMOVED),
    DV_ERROR_NAME(D3DERR_DEVICEHUNG),
    DV_ERROR_NAME(D3DERR_UNSUPPORTEDOVERLAY),
    DV_ERROR_NAME(D3DERR_UNSUPPORTEDOVERLAYFORMAT),
    DV_ERROR_NAME(D3DERR_CANNOTPROTECTCONTENT),
    DV_ERROR_NAME(D3DERR_UNSUPPORTEDCRYPTO),
    DV_ERROR_NAME(D3DERR_PRESENT_STATISTICS_DISJOINT),
    DV_ERROR_NAME(D3DXERR_CANNOTMODIFYINDEXBUFFER),
    DV_ERROR_NAME(D3DXERR_INVALIDMESH),
    DV_ERROR_NAME(D3DXERR_CANNOTATTRSORT),
    DV_ERROR_NAME(D3DXERR_SKINNINGNOTSUPPORTED),
    DV_ERROR_NAME(D3DXERR_TOOMANYINFLUENCES),
    DV_ERROR_NAME(D3DXERR_INVALIDDATA),
    DV_ERROR_NAME(D3DXERR_LOADEDMESHASNODATA),
    DV_ERROR_NAME(D3DXERR_DUPLICATENAMEDFRAGMENT),
    DV_ERROR_NAME(D3DXERR_CANNOTREMOVELASTITEM),
    DV_ERROR_NAME(DSERR_ALLOCATED),
    DV_ERROR_NAME(DSERR_CONTROLUNAVAIL),
    DV_ERROR_NAME(DSERR_INVALIDCALL),
    DV_ERROR_NAME(DSERR_PRIOLEVELNEEDED),
    DV_ERROR_NAME(DSERR_BADFORMAT),
    DV_ERROR_NAME(DSERR_NODRIVER),
    DV_ERROR_NAME(DSERR_BUFFERLOST),
};
#undef DV_ERROR_NAME

constexpr size_t kErrorSlots = 16;
constexpr size_t kErrorSlotLength = 1024;

// Fixed slots: a pointer handed out stays readable for the whole run, its
// text only changes when the slot comes round again.
struct error_ring {
    std::mutex lock;
    char slots[kErrorSlots][kErrorSlotLength] = {};
    size_t index = 0;
};

const char* store(char* slot, std::string_view text) {
    const size_t n = std::min(text.size(), kErrorSlotLength - 1);
    std::memcpy(slot, text.data(), n);
    slot[n] = '\0';
    return slot;
}

error_ring& the_error_ring() {
    static auto* ring = new error_ring;
    return *ring;
}

std::string narrow_text(const char16_t* text, int length) {
    const int n = WideCharToMultiByte(CP_THREAD_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_THREAD_ACP, 0, text, length, out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace

const char* GetErrorText(DWORD code) {
    error_ring& ring = the_error_ring();
    std::lock_guard lock(ring.lock);
    ring.index = (ring.index + 1) % kErrorSlots;
    char* slot = ring.slots[ring.index];

    LPWSTR systemText = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        MAKELANGID(0x11, 0x01), reinterpret_cast<LPWSTR>(&systemText), 0, nullptr);
    if (length > 0 && systemText) {
        const std::string text = narrow_text(systemText, static_cast<int>(length));
        LocalFree(systemText);
        return store(slot, text);
    }

    if (code == 0) return store(slot, "success");
    for (const auto& e : kErrorNames)
        if (static_cast<DWORD>(e.code) == code) return store(slot, e.name);
    return store(slot, platform::format("0x%08x", code));
}

void SetLogFilePath(const std::u16string& path) {
    std::lock_guard fileLock(file_lock());
    log_path& p = the_log_path();
    std::lock_guard lock(p.lock);
    if (p.path != path) {
        health() = file_health{};
        let_go_locked();
    }
    p.path = path;
}

std::u16string GetLogFilePath() {
    log_path& p = the_log_path();
    std::lock_guard lock(p.lock);
    return p.path;
}

void HoldLogLines(bool on) {
    log_path& p = the_log_path();
    std::lock_guard lock(p.lock);
    p.holding = on;
    p.held.clear();
}

void ReleaseHeldLogLines() {
    const DWORD savedError = GetLastError();
    std::lock_guard fileLock(file_lock());
    std::u16string path, held;
    {
        log_path& p = the_log_path();
        std::lock_guard lock(p.lock);
        path = p.path;
        held.swap(p.held);
        p.holding = false;
    }
    if (!path.empty() && !held.empty()) append_locked(path, held.c_str());
    SetLastError(savedError);
}
