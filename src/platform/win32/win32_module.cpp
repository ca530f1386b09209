/*
 * Answers module and version queries for a program that has no loadable libraries: loading always
 * fails, and version data exists just for the running executable, built from the constants below.
 * GetFileVersionInfoSizeW gives the size, GetFileVersionInfoW has write_block fill the caller's
 * buffer, and VerQueryValueW reads that buffer through block_reader and hands out pointers into
 * it. Writer and reader rely on the same layout, so a change to one needs the other. The
 * executable's path is read once from /proc/self/exe and kept in Windows form.
 */
#include "platform/win32/win32_module.h"

#include "platform/win32/win32_file.h"
#include "platform/win32/win32_folders.h"

#include <unistd.h>

#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

// ---- The program's version record ------------------------------------------

constexpr WORD kLanguage = 0x0411;  // Japanese
// With the language this forms the table key 0x0411 << 16 | 0x04B0 = 0x041104B0, which a string
// query spells as "041104B0".
constexpr WORD kCodePage = 0x04B0;  // UTF-16

constexpr VS_FIXEDFILEINFO kFixedInfo = {
    0xFEEF04BDu,            // signature
    0x00010000u,            // record version 1.0
    0x00000001u, 0x00000000u,  // file version 0.1.0.0
    0x00000001u, 0x00000000u,  // product version 0.1.0.0
    0x0000003Fu, 0,         // flags mask, flags
    0x00040004u,            // NT, 32-bit Windows
    0x00000001u, 0,         // application
    0, 0,                   // no date
};

struct version_string {
    std::u16string_view name;
    std::u16string_view value;
};

// Sizes and counts are taken from this array, so an entry can be added here alone. The two version
// strings repeat the numbers in kFixedInfo and have to change with them.
constexpr version_string kStrings[] = {
    {u"CompanyName", u"Trelvash developers"},
    {u"FileDescription", u"Trelvash"},
    {u"FileVersion", u"0.1.0.0"},
    {u"InternalName", u"trelvash_27"},
    {u"LegalCopyright", u"Copyright (C) Trelvash developers"},
    {u"ProductName", u"Trelvash"},
    {u"ProductVersion", u"0.1.0.0"},
};

// ---- Block layout ----------------------------------------------------------
// All little-endian DWORD-aligned fields:
//   "DVVR", total size, the fixed record (13 DWORDs), translation count, the
//   translations (WORD language, WORD code page), string count, then per
//   string: table (language << 16 | code page), name length and value length
//   in characters with the zero, the name and the value, each padded to 4 bytes.

constexpr BYTE kMagic[4] = {'D', 'V', 'V', 'R'};
constexpr size_t kFixedOffset = 8;
// 8 + 52 = 60: the translation count is at 60, the one translation at 64, the string count at 68
// and the first string entry at 72.
constexpr size_t kTranslationOffset = kFixedOffset + sizeof(VS_FIXEDFILEINFO);

// Rounds up to a multiple of 4: 26 becomes 28, and 24 stays 24.
constexpr size_t pad4(size_t n) { return (n + 3) & ~size_t{3}; }

// Must add up exactly what write_block writes, since GetFileVersionInfoW checks the caller's
// buffer against this sum alone. The three fours are the translation count, the translation and
// the string count; the 12 is the three-DWORD head of a string.
size_t block_size() {
    size_t n = kTranslationOffset + 4 + 4 + 4;
    for (const auto& s : kStrings) n += 12 + pad4((s.name.size() + 1) * 2) + pad4((s.value.size() + 1) * 2);
    return n;
}

void put32(BYTE* p, DWORD v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

void put16(BYTE* p, WORD v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}

DWORD get32(const BYTE* p) {
    // Each byte is widened before its shift; as a plain int, a high top byte would be shifted into
    // the sign bit.
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
           static_cast<DWORD>(p[3]) << 24;
}

// Returns the padded length, by which the caller moves on. The 12 characters of "InternalName"
// take 24 bytes; with the zero that is 26, padded to 28, so the last 4 bytes are cleared.
size_t put_text(BYTE* p, std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) put16(p + 2 * i, text[i]);
    const size_t bytes = pad4((text.size() + 1) * 2);
    std::memset(p + 2 * text.size(), 0, bytes - 2 * text.size());
    return bytes;
}

// Needs block_size() writable bytes, aligned for a DWORD because the fixed record is constructed
// in place; GetFileVersionInfoW checks both first.
void write_block(BYTE* out) {
    const size_t size = block_size();
    std::memset(out, 0, size);
    std::memcpy(out, kMagic, 4);
    put32(out + 4, static_cast<DWORD>(size));
    // Callers read the fixed record in place through a VS_FIXEDFILEINFO pointer.
    new (out + kFixedOffset) VS_FIXEDFILEINFO(kFixedInfo);
    BYTE* p = out + kTranslationOffset;
    put32(p, 1);
    put16(p + 4, kLanguage);
    put16(p + 6, kCodePage);
    p += 8;
    put32(p, static_cast<DWORD>(std::size(kStrings)));
    p += 4;
    for (const auto& s : kStrings) {
        put32(p, static_cast<DWORD>(kLanguage) << 16 | kCodePage);
        put32(p + 4, static_cast<DWORD>(s.name.size() + 1));
        put32(p + 8, static_cast<DWORD>(s.value.size() + 1));
        p += 12;
        p += put_text(p, s.name);
        p += put_text(p, s.value);
    }
}

// ---- Paths -----------------------------------------------------------------

std::u16string windows_separators(std::u16string path) {
    for (auto& c : path)
        if (c == u'/') c = u'\\';
    return path;
}

const std::u16string& executable_path() {
    static const std::u16string path = [] {
        std::vector<char> buf(4096);
        for (;;) {
            const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
            if (n < 0) return std::u16string();
            // readlink cuts a long path silently and adds no zero. A result that fills the buffer
            // may be cut, so it is read again with twice the room.
            if (static_cast<size_t>(n) < buf.size()) return platform::windows_path(std::string_view(buf.data(), n));
            buf.resize(buf.size() * 2);
        }
    }();
    // Kept for the life of the process, including the empty string that stands for a failed read.
    return path;
}

// The program's own path as the program sees it: inside the content folder it
// was given (set_program_folder), so base folder 0 is that folder.
std::u16string module_path() {
    const std::u16string& exe = executable_path();
    const std::u16string folder = platform::program_folder();
    if (folder.empty() || exe.empty()) return exe;
    const size_t slash = exe.find_last_of(u'\\');
    // Only the file name is kept from the real path; without a backslash the whole string is the
    // name.
    return folder + u'\\' + exe.substr(slash == std::u16string::npos ? 0 : slash + 1);
}

constexpr std::u16string_view kSystemDirectory = u"\\usr\\lib";

bool is_executable(LPCWSTR fileName) {
    // An empty executable path has to be refused here, or an empty file name would compare equal
    // to it.
    if (!fileName || executable_path().empty()) return false;
    const std::u16string name = windows_separators(fileName);
    // Both the real path and the one GetModuleFileNameW reports are accepted. Slashes may lean
    // either way, but the case must match.
    return name == executable_path() || name == module_path();
}

// ---- Sub-block lookup ------------------------------------------------------

char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool same_name(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Empty parts are dropped, so "\" gives no parts and "\VarFileInfo\Translation" gives two. The
// parts are views into the caller's text and must not outlive it.
std::vector<std::u16string_view> split_path(std::u16string_view path) {
    std::vector<std::u16string_view> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(u'\\', start);
        if (end == std::u16string_view::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Exactly eight hex digits in either case, so the shifts fill the DWORD without losing a digit. On
// failure the table may hold a partial value.
bool parse_table(std::u16string_view text, DWORD& table) {
    if (text.size() != 8) return false;
    table = 0;
    for (char16_t c : text) {
        c = lower(c);
        DWORD digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else
            return false;
        table = table << 4 | digit;
    }
    return true;
}

// A bounds-checked view over a block made by GetFileVersionInfoW.
class block_reader {
public:
    explicit block_reader(const BYTE* block) : block_(block) {
        // Without the magic the size stays 0 and valid() is false. The size comes from the block
        // itself, so at least its first 8 bytes must be readable.
        if (std::memcmp(block, kMagic, 4) == 0) size_ = get32(block + 4);
    }
    // Call this before the readers below: it guarantees the fixed record and the translation count
    // lie within the size, and keeps their subtractions from wrapping.
    bool valid() const { return size_ >= kTranslationOffset + 4; }

    bool fixed(LPVOID* out, UINT* length) const {
        *out = const_cast<BYTE*>(block_ + kFixedOffset);
        *length = sizeof(VS_FIXEDFILEINFO);
        return true;
    }

    bool translations(LPVOID* out, UINT* length) const {
        const DWORD count = get32(block_ + kTranslationOffset);
        // Divides the room left instead of multiplying the count, which could overflow. The length
        // given back is in bytes, 4 for one translation.
        if (count > (size_ - kTranslationOffset - 4) / 4) return false;
        *out = const_cast<BYTE*>(block_ + kTranslationOffset + 4);
        *length = count * 4;
        return true;
    }

    bool string(DWORD table, std::u16string_view name, LPVOID* out, UINT* length) const {
        size_t p = kTranslationOffset + 4 + 4 * static_cast<size_t>(get32(block_ + kTranslationOffset));
        if (p + 4 > size_) return false;
        const DWORD count = get32(block_ + p);
        p += 4;
        for (DWORD i = 0; i < count; ++i) {
            if (p + 12 > size_) return false;
            const DWORD entryTable = get32(block_ + p);
            const size_t nameChars = get32(block_ + p + 4);
            const size_t valueChars = get32(block_ + p + 8);
            p += 12;
            const size_t nameBytes = pad4(nameChars * 2), valueBytes = pad4(valueChars * 2);
            // The order matters: the name is known to fit before its size is subtracted to test
            // the value. Zero lengths are refused because the count includes the closing zero, and
            // nameChars - 1 below would wrap.
            if (nameChars == 0 || valueChars == 0 || nameBytes > size_ - p || valueBytes > size_ - p - nameBytes)
                return false;
            const auto* entryName = reinterpret_cast<const char16_t*>(block_ + p);
            if (entryTable == table && same_name({entryName, nameChars - 1}, name)) {
                *out = const_cast<BYTE*>(block_ + p + nameBytes);
                *length = static_cast<UINT>(valueChars);
                return true;
            }
            p += nameBytes + valueBytes;
        }
        return false;
    }

private:
    const BYTE* block_;
    size_t size_ = 0;
};

}  // namespace

HMODULE LoadLibraryW(LPCWSTR fileName) { return LoadLibraryExW(fileName, nullptr, 0); }

// Fails for any name; the error only tells a missing name from a library that was not found.
HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD flags) {
    (void)file, (void)flags;
    SetLastError(fileName && *fileName ? ERROR_MOD_NOT_FOUND : ERROR_INVALID_PARAMETER);
    return nullptr;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    (void)module, (void)procName;
    // LoadLibraryExW never gives out a module, so no handle passed here can be a loaded one.
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

BOOL FreeLibrary(HMODULE module) {
    (void)module;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
    // Only null, the program itself, is known as a module.
    if (module) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    const std::u16string path = module_path();
    if (path.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    if (!fileName || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Equal is already too small, as the zero needs a place: a 10-character path needs a size of
    // 11. The cut text is still terminated, and returning the full size tells the caller it was
    // cut.
    if (path.size() >= size) {
        std::memcpy(fileName, path.data(), (size - 1) * sizeof(char16_t));
        fileName[size - 1] = u'\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(fileName, path.data(), path.size() * sizeof(char16_t));
    fileName[path.size()] = u'\0';
    // Clears an older error, so a caller that checks the last error does not take a full result
    // for a cut one.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}

UINT GetSystemDirectoryW(LPWSTR buffer, UINT size) {
    const UINT needed = static_cast<UINT>(kSystemDirectory.size() + 1);
    // The two results count differently: too small a buffer gets the size needed with the zero, 9
    // here, while success gives the 8 characters copied.
    if (!buffer || size < needed) return needed;
    std::memcpy(buffer, kSystemDirectory.data(), kSystemDirectory.size() * sizeof(char16_t));
    buffer[kSystemDirectory.size()] = u'\0';
    return needed - 1;
}

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle) {
    if (handle) *handle = 0;
    if (!is_executable(fileName)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return 0;
    }
    return static_cast<DWORD>(block_size());
}

BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD size, LPVOID data) {
    (void)handle;
    // The block holds DWORD fields that callers read through pointers, so a misaligned buffer is
    // refused before anything is written.
    if (!data || reinterpret_cast<uintptr_t>(data) % alignof(DWORD) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!is_executable(fileName)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    if (size < block_size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    write_block(static_cast<BYTE*>(data));
    return TRUE;
}

// The results point into the caller's block and are valid only as long as it is. No part of the
// path asks for the fixed record, two for the translations, three for a string.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length) {
    if (!block || !subBlock || !buffer || !length) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *buffer = nullptr;
    *length = 0;
    const block_reader reader(static_cast<const BYTE*>(block));
    if (!reader.valid()) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return FALSE;
    }
    const auto parts = split_path(subBlock);
    bool found = false;
    DWORD table = 0;
    if (parts.empty())
        found = reader.fixed(buffer, length);
    else if (parts.size() == 2 && same_name(parts[0], u"VarFileInfo") && same_name(parts[1], u"Translation"))
        found = reader.translations(buffer, length);
    else if (parts.size() == 3 && same_name(parts[0], u"StringFileInfo") && parse_table(parts[1], table))
        found = reader.string(table, parts[2], buffer, length);
    // Both outputs are cleared again, so a failed query leaves null and 0 behind.
    if (!found) {
        *buffer = nullptr;
        *length = 0;
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    return TRUE;
}

namespace platform {

// The real location on disk, not the path in the program folder that module_path reports.
std::string executable_file() { return native_path(executable_path()); }

}  // namespace platform
