/*
 * Builds full file paths from numbered kinds and wraps the file handle that opens them. A Make or
 * Format call takes the state lock, looks the kind up in the narrow or wide table, joins the
 * cached base folder, the formatted pattern and the default extension, and moves to the fallback
 * kind when the file is not found. The two tables number their kinds independently: 3 is a
 * document in one and a scratch file in the other. RegisterPathTables has to run first, because
 * with empty tables a path comes out empty. _CFile shares none of this state and takes finished
 * paths.
 */
#include "engine/path.h"

#include "engine/archive.h"
#include "engine/log.h"
#include "platform/win32/crt.h"
#include "platform/win32/win32_file.h"
#include "platform/win32/win32_folders.h"
#include "platform/win32/win32_module.h"
#include "platform/win32/win32_text.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

constexpr int32_t kNone = -1;

// A fallback index is another id in this same table. Kind 8 with "hit" tries sound\hit.ogg and,
// when that is not found, becomes kind 9 and gives sound\hit.wav. A chain has to end in a record
// with kNone, or the building loop would not stop for a missing file.
const PathKindRecord<char> kNarrowKinds[] = {
    {0, 0, "%s", nullptr, kNone},
    {1, 0, "music\\bgm%02da", ".wav", kNone},
    {2, 0, "movie\\%s", ".avi", kNone},
    {3, 0, "doc\\%s", nullptr, kNone},
    {4, 0, "data\\%s", ".dat", kNone},
    {5, 0, "sprite\\%s", ".spr", kNone},
    {6, 0, "script\\%s", ".scb", kNone},
    {7, 0, "script\\%s", ".lua", kNone},
    {8, 0, "sound\\%s", ".ogg", 9},
    {9, 0, "sound\\%s", ".wav", kNone},
    {10, 0, "voice\\%s", ".ogg", 11},
    {11, 0, "voice\\%s", ".wav", kNone},
    {12, 0, "shader\\%s", ".fxo", 13},
    {13, 0, "shader\\%s", ".fx", kNone},
    {14, 0, "articulated\\%s", ".srpj", 15},
    {15, 0, "articulated\\%s", ".bpj", kNone},
    {16, 0, "model\\%s", ".morph.json", kNone},
    {17, 0, "bmp\\%s", ".png", 18},
    {18, 0, "bmp\\%s", ".jpg", kNone},
    {19, 0, "bmp\\effect\\%s", ".png", kNone},
    {20, 0, "mesh\\%s", ".x", kNone},
    {21, 0, "mesh\\map\\%s", ".x", kNone},
    {22, 0, "mesh\\map\\%sway", ".x", kNone},
    {23, 0, "mesh\\map\\%splane", ".x", kNone},
    {24, 0, "mesh\\obj\\%s", ".x", kNone},
    {25, 0, "mesh\\enemy\\%s", ".x", kNone},
    {26, 0, "mesh\\effect\\%s", ".x", kNone},
    {27, 0, "mesh\\bmd\\%s", ".bmd", kNone},
    {-1, 0, nullptr, nullptr, kNone},
};

const PathKindRecord<char16_t> kWideKinds[] = {
    {0, 1, u"%s", nullptr, kNone},
    {1, 1, u"save\\save%03d", u".dat", kNone},
    {2, 3, u"save\\save%03d", u".dat", kNone},
    // Downloads and other scratch files of the program's: in the user's own
    // product folder, never in a temporary folder other users can write to.
    {3, 1, u"%s\\%s", u".tmp", kNone},
    {4, 1, u"edit\\%s", nullptr, kNone},
    {-1, 0, nullptr, nullptr, kNone},
};

constexpr const char16_t* kProductId = u"trelvash_27";
// Applies to the formatted pattern alone, before the base folder and the extension are joined;
// longer output is cut here.
constexpr int kFormatLimit = 1024;  // the most characters one pattern may produce

struct path_state {
    // Recursive because holders call back into locking functions: SetLogFile calls FormatPathW,
    // and path building calls base_folder.
    std::recursive_mutex lock;
    std::unordered_map<int32_t, const PathKindRecord<char>*> tableA;
    std::unordered_map<int32_t, const PathKindRecord<char16_t>*> tableW;
    std::u16string subFolder1;
    std::u16string subFolder3;
    std::array<std::u16string, 4> base;
    std::array<bool, 4> known{};
    // The base folders in the narrow code page, with the wide text each was
    // converted from: a narrow path is built for most files the game opens.
    std::array<std::string, 4> narrow_base;
    // Compared with the current base on each use, so a recomputed folder is converted again
    // without anyone having to clear the narrow cache.
    std::array<std::u16string, 4> narrow_from;
    std::array<bool, 4> narrow_known{};
    // Atomic so that PathTablesVersion can read it without waiting for a path being built under
    // the lock.
    std::atomic<uint32_t> version{0};
};

path_state& state() {
    static path_state* s = new path_state;  // threads may build paths while the process ends
    return *s;
}

struct thread_buffers {
    char narrow[8][kPathBufferSize];
    char16_t wide[8][kPathBufferSize];
    int narrowIndex = 0;
    int wideIndex = 0;
};

thread_buffers& buffers() {
    thread_local std::unique_ptr<thread_buffers> b;
    // Default-initialised: the buffers are written before they are read, and
    // zeroing them would make all 780 KB resident on every thread that builds
    // a path.
    if (!b) b = std::unique_ptr<thread_buffers>(new thread_buffers);
    return *b;
}

bool ends_with_separator(const std::u16string& s) { return !s.empty() && (s.back() == u'\\' || s.back() == u'/'); }

// Gives the text a backslash at both ends, since it is appended directly to the documents folder:
// "Maker\Game" becomes "\Maker\Game\", and an empty name becomes a single "\".
std::u16string sub_folder_text(std::u16string_view sub) {
    if (sub.empty()) return u"\\";
    std::u16string text;
    if (sub.front() != u'\\') text.push_back(u'\\');
    text.append(sub);
    if (text.back() != u'\\') text.push_back(u'\\');
    return text;
}

std::u16string documents_folder() {
    char16_t buf[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, buf))) return {};
    return buf;
}

// Under the path lock.
std::u16string compute_base(int index) {
    path_state& s = state();
    std::u16string folder;
    switch (index) {
    case 0: {
        std::vector<char16_t> buf(32768);
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        // A truncated result returns the full buffer size, 32768, so the index is held to 32767,
        // the last element.
        buf[std::min<size_t>(n, buf.size() - 1)] = 0;
        PathRemoveFileSpecW(buf.data());
        folder = buf.data();
        break;
    }
    case 1: folder = documents_folder() + s.subFolder1; break;
    case 2: {
        std::vector<char16_t> buf(32768);
        DWORD n = GetTempPathW(static_cast<DWORD>(buf.size()), buf.data());
        // When the buffer is too small the call returns the size it needs instead of a length, so
        // such a value must not be used to read the buffer.
        folder.assign(buf.data(), n < buf.size() ? n : 0);
        break;
    }
    case 3: folder = documents_folder() + s.subFolder3; break;
    default: return {};
    }
    if (!ends_with_separator(folder)) folder.push_back(u'\\');
    return folder;
}

// The index is not checked here and must be 0 to 3. The reference points into the shared state,
// and a later recomputation overwrites the text, so callers hold the lock for as long as they use
// it.
const std::u16string& base_folder(int index) {
    path_state& s = state();
    std::lock_guard lock(s.lock);
    if (!s.known[index]) {
        s.base[index] = compute_base(index);
        s.known[index] = true;
    }
    return s.base[index];
}

size_t narrow_length(const char* s) { return std::strlen(s); }

// Under the path lock: base_folder(index) converted as the narrow paths
// take it (at most kPathBufferSize - 1 bytes; empty when it does not fit).
const std::string& narrow_base_folder(int index) {
    path_state& s = state();
    const std::u16string& base = base_folder(index);
    if (!s.narrow_known[index] || s.narrow_from[index] != base) {
        std::string narrow(kPathBufferSize, '\0');
        const int n = base.empty() ? 0
                                   : WideCharToMultiByte(CP_ACP, 0, base.data(), static_cast<int>(base.size()),
                                                         narrow.data(), static_cast<int>(kPathBufferSize - 1),
                                                         nullptr, nullptr);
        // With an explicit source length the conversion writes no terminator, so n is exactly the
        // number of bytes to keep; 0 means that it failed or did not fit.
        narrow.resize(n > 0 ? static_cast<size_t>(n) : 0);
        s.narrow_base[index] = std::move(narrow);
        s.narrow_from[index] = base;
        s.narrow_known[index] = true;
    }
    return s.narrow_base[index];
}

// Under the path lock. `out` holds kPathBufferSize characters.
void build_path_a(char* out, int32_t kind, va_list args) {
    path_state& s = state();
    for (;;) {
        // Cleared on each pass, so a fallback to an unregistered kind also ends in an empty text
        // and not in the path that was just rejected.
        out[0] = 0;
        auto it = s.tableA.find(kind);
        if (it == s.tableA.end()) return;
        const PathKindRecord<char>& rec = *it->second;
        const std::string& base = narrow_base_folder(rec.base);
        size_t len = base.size();
        // Cannot overrun: narrow_base_folder yields at most kPathBufferSize - 1 bytes, which
        // leaves room for the terminator.
        std::memcpy(out, base.data(), len);
        out[len] = 0;
        va_list copy;
        // Formatting consumes the argument list, and a fallback pass needs the same arguments
        // again, so each pass works on a copy.
        va_copy(copy, args);
        char piece[kFormatLimit + 1];
        int written = _vsnprintf(piece, kFormatLimit, rec.pattern, copy);
        va_end(copy);
        // The formatter writes no terminator when the output fills the limit and returns a
        // negative value when it is longer. Five characters end at piece[5]; 1024 or 2000
        // characters both end at piece[1024], the extra element.
        piece[written < 0 ? kFormatLimit : written] = 0;
        std::strncat(out + len, piece, kPathBufferSize - 1 - len);
        // Tests the finished path, so an extension supplied by the caller wins: kind 8 with
        // "hit.wav" stays sound\hit.wav and gets no ".ogg".
        if (rec.extension && *PathFindExtensionA(out) == 0) {
            len = narrow_length(out);
            std::strncat(out + len, rec.extension, kPathBufferSize - 1 - len);
        }
        // Existence is tested only when there is another kind to try; the last candidate is
        // returned whether or not the file exists, which lets callers build paths for files yet to
        // be created.
        if (rec.fallback < 0 || FindFileA(out, nullptr, nullptr)) return;
        kind = rec.fallback;
    }
}

void build_path_w(char16_t* out, int32_t kind, va_list args) {
    path_state& s = state();
    for (;;) {
        out[0] = 0;
        auto it = s.tableW.find(kind);
        if (it == s.tableW.end()) return;
        const PathKindRecord<char16_t>& rec = *it->second;
        std::u16string text = base_folder(rec.base);
        va_list copy;
        va_copy(copy, args);
        char16_t piece[kFormatLimit + 1];
        int written = _vsnwprintf(piece, kFormatLimit, rec.pattern, copy);
        va_end(copy);
        piece[written < 0 ? kFormatLimit : written] = 0;
        text += piece;
        if (rec.extension && *PathFindExtensionW(text.c_str()) == 0) text += rec.extension;
        // The cut comes after the extension is added, so an overlong path loses its end, extension
        // included.
        if (text.size() > kPathBufferSize - 1) text.resize(kPathBufferSize - 1);
        std::copy(text.begin(), text.end(), out);
        out[text.size()] = 0;
        if (rec.fallback < 0 || FindFile(out, nullptr, nullptr)) return;
        kind = rec.fallback;
    }
}

}  // namespace

void RegisterPathTables(const char16_t* subFolder) {
    path_state& s = state();
    std::lock_guard lock(s.lock);
    for (const auto* r = kNarrowKinds; r->id != -1; ++r) s.tableA[r->id] = r;
    for (const auto* r = kWideKinds; r->id != -1; ++r) s.tableW[r->id] = r;
    s.subFolder1 = sub_folder_text(subFolder ? subFolder : u"");
    // Only folders 1 and 3 are built from a sub-folder text; the cached program and temporary
    // folders stay valid.
    s.known[1] = false;
    s.subFolder3 = sub_folder_text(u"");
    s.known[3] = false;
    ++s.version;
}

void ResetPathTables() {
    path_state& s = state();
    std::lock_guard lock(s.lock);
    s.tableA.clear();
    s.tableW.clear();
    s.subFolder1.clear();
    s.subFolder3.clear();
    s.known = {};
    ++s.version;
}

uint32_t PathTablesVersion() { return state().version.load(); }

// The arguments are not checked against the pattern, so their number and types must match the
// kind: narrow kind 1 takes an int, the others here take one narrow string.
const char* MakePathA(int32_t kind, ...) {
    path_state& s = state();
    std::lock_guard lock(s.lock);
    thread_buffers& b = buffers();
    // Steps through the eight buffers and wraps from 7 to 0; the mask works only while the count
    // is a power of two.
    b.narrowIndex = (b.narrowIndex + 1) & 7;
    char* out = b.narrow[b.narrowIndex];
    va_list args;
    va_start(args, kind);
    build_path_a(out, kind, args);
    va_end(args);
    return out;
}

const char16_t* MakePathW(int32_t kind, ...) {
    path_state& s = state();
    std::lock_guard lock(s.lock);
    thread_buffers& b = buffers();
    b.wideIndex = (b.wideIndex + 1) & 7;
    char16_t* out = b.wide[b.wideIndex];
    va_list args;
    va_start(args, kind);
    build_path_w(out, kind, args);
    va_end(args);
    return out;
}

char* FormatPathA(char* out, int32_t kind, ...) {
    std::lock_guard lock(state().lock);
    va_list args;
    va_start(args, kind);
    build_path_a(out, kind, args);
    va_end(args);
    return out;
}

char16_t* FormatPathW(char16_t* out, int32_t kind, ...) {
    std::lock_guard lock(state().lock);
    va_list args;
    va_start(args, kind);
    build_path_w(out, kind, args);
    va_end(args);
    return out;
}

const char* MakePathFromWide(int32_t kind, const char16_t* name) {
    std::string narrow;
    if (name) {
        // A source length of -1 makes n include the terminator: "abc" in a single-byte code page
        // gives 4. A null name or a failed conversion ends up as an empty name.
        int n = WideCharToMultiByte(CP_THREAD_ACP, 0, name, -1, nullptr, 0, nullptr, nullptr);
        narrow.assign(n > 0 ? static_cast<size_t>(n) : 1, '\0');
        if (n > 0) WideCharToMultiByte(CP_THREAD_ACP, 0, name, -1, narrow.data(), n, nullptr, nullptr);
    }
    return MakePathA(kind, narrow.c_str());
}

// Only the text is made, not the folder or the file. "patch" ends in trelvash_27\patch.tmp, while
// "patch.zip" keeps its own extension. `out` must hold kPathBufferSize characters.
char16_t* MakeTempFilePath(char16_t* out, const char* name) {
    std::u16string wide;
    if (name) {
        int n = MultiByteToWideChar(CP_THREAD_ACP, 0, name, -1, nullptr, 0);
        wide.assign(n > 0 ? static_cast<size_t>(n) : 1, u'\0');
        if (n > 0) MultiByteToWideChar(CP_THREAD_ACP, 0, name, -1, wide.data(), n);
    }
    return FormatPathW(out, 3, kProductId, wide.c_str());
}

std::u16string GetModuleDirectory() { return GetBaseFolder(0); }

std::u16string GetBaseFolder(int index) {
    if (index < 0 || index > 3) return {};
    std::lock_guard lock(state().lock);
    // Copied while the lock is held, so the caller's text is unaffected when the folders are
    // registered again.
    return base_folder(index);
}

std::u16string SetLogFile() {
    std::lock_guard lock(state().lock);
    // Test and set happen under one hold of the lock, so two threads calling this cannot both
    // choose the path. A path that is already set is kept.
    if (GetLogFilePath().empty()) {
        std::u16string name = platform::format(u"%s.log", kProductId);
        std::vector<char16_t> out(kPathBufferSize);
        FormatPathW(out.data(), 0, name.c_str());
        SetLogFilePath(out.data());
    }
    return GetLogFilePath();
}

// ---- _CFile ----

int _CFile::open(const char16_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    // Releases an earlier file first, so one object can be reused and a failed open leaves it
    // closed.
    close();
    HANDLE h = CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
    // A missing folder reports this code, while a missing file in an existing folder reports a
    // different one and is not retried. Read-only opens never create folders.
    if (h == INVALID_HANDLE_VALUE && (access & GENERIC_WRITE) && GetLastError() == ERROR_PATH_NOT_FOUND && path) {
        std::vector<char16_t> folder(path, path + std::char_traits<char16_t>::length(path) + 1);
        // A bare file name leaves no folder to create. The result is ignored because the second
        // CreateFileW decides the outcome and supplies the error.
        if (PathRemoveFileSpecW(folder.data()) && folder[0]) SHCreateDirectoryExW(nullptr, folder.data(), nullptr);
        h = CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
    }
    if (h == INVALID_HANDLE_VALUE) {
        error_ = GetLastError();
        return 0;
    }
    handle_ = h;
    access_ = access;
    error_ = 0;
    return 1;
}

int _CFile::seek(int64_t offset) {
    LARGE_INTEGER to;
    to.QuadPart = offset;
    if (!SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN)) {
        error_ = GetLastError();
        return 0;
    }
    return 1;
}

void _CFile::close() {
    if (!handle_) return;
    // Flushing requires a handle with write access, which is why open keeps the access flags.
    if (access_ & GENERIC_WRITE) FlushFileBuffers(handle_);
    CloseHandle(handle_);
    handle_ = nullptr;
    access_ = 0;
}
