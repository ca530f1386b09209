/*
 * Wraps the Windows services the engine uses: elapsed time, system libraries, code pages, text
 * clean-up, the executable's version data, DPI and thread timers. Facts that hold for the whole
 * run, such as the module path and the version block, are read on first use into function-local
 * statics, and later calls return what was stored, even if the first attempt failed. Some entry
 * points are looked up by name at run time, and a missing one leads to an older way or an empty
 * result. The version texts start from the module path and reach 8-bit form through
 * WStringToMultiByte. The clock and the timer table are process-wide and change later; size texts
 * live in per-thread buffers.
 */
#include "engine/system.h"

#include "engine/registry.h"

#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// ---- Clock -----------------------------------------------------------------

namespace {

// The time source is chosen once, at construction: the performance counter on an NT system with a
// major version above 5 where the counter answers, otherwise GetTickCount. useCounter does not
// change afterwards.
struct process_clock {
    bool useCounter = false;
    double frequency = 0;
    LONGLONG firstCounter = 0;
    DWORD firstTick = 0;
    // True only if timeBeginPeriod succeeded, because each success needs one matching
    // timeEndPeriod, which the destructor makes.
    bool raisedTimerPeriod = false;
    // Not synchronised beyond the atomic itself: two threads may both store.
    std::atomic<double> last{0};

    process_clock() {
        OSVERSIONINFOW version{};
        version.dwOSVersionInfoSize = sizeof version;
        LARGE_INTEGER f{}, c{};
        if (GetVersionExW(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion > 5 &&
            QueryPerformanceFrequency(&f) && f.QuadPart > 0 && QueryPerformanceCounter(&c)) {
            useCounter = true;
            frequency = static_cast<double>(f.QuadPart);
            firstCounter = c.QuadPart;
        } else {
            raisedTimerPeriod = timeBeginPeriod(1) == TIMERR_NOERROR;
        }
        // Taken on both paths, since GetElapsedSeconds falls back to ticks when a later counter
        // read fails.
        firstTick = GetTickCount();
    }

    ~process_clock() {
        if (raisedTimerPeriod) timeEndPeriod(1);
    }
};

// Built on first use, so without a reset the elapsed time counts from the first call that needs
// the clock, not from process start.
process_clock& the_clock() {
    static process_clock clock;
    return clock;
}

}  // namespace

// Moves the start of both time sources to now. The last result must go back to 0 as well, or
// GetElapsedSeconds would keep returning the old, larger time until the new one passed it.
void ResetElapsedClock() {
    process_clock& clock = the_clock();
    LARGE_INTEGER c{};
    if (clock.useCounter && QueryPerformanceCounter(&c)) clock.firstCounter = c.QuadPart;
    clock.firstTick = GetTickCount();
    clock.last.store(0, std::memory_order_relaxed);
}

double GetElapsedSeconds() {
    process_clock& clock = the_clock();
    double elapsed;
    LARGE_INTEGER c{};
    // With a frequency of 10000000, a difference of 25000000 counts gives 2.5 seconds. The tick
    // branch subtracts as DWORD, which carries it over a wrap of the counter: from 0xFFFFFFF0 to
    // 0x00000010 is 0x20, so 0.032 seconds.
    if (clock.useCounter && QueryPerformanceCounter(&c))
        elapsed = static_cast<double>(c.QuadPart - clock.firstCounter) / clock.frequency;
    else
        elapsed = static_cast<double>(GetTickCount() - clock.firstTick) * 0.001;
    const double last = clock.last.load(std::memory_order_relaxed);
    // A reading that is not above the last one returns the last one, so a thread calling this
    // repeatedly does not see time step back between resets.
    if (elapsed > last) {
        clock.last.store(elapsed, std::memory_order_relaxed);
        return elapsed;
    }
    return last;
}

// ---- System libraries ------------------------------------------------------

namespace {

// Loads its library at the first get and frees it at destruction. The name is kept as a pointer,
// so it must outlive the object; the literals passed below do.
class system_library {
public:
    explicit system_library(const char16_t* name) : name_(name) {}
    ~system_library() {
        if (module_) FreeLibrary(module_);
    }
    HMODULE get() {
        // Threads arriving together wait for one load. A failed load also counts as done, so get
        // then keeps returning null without another try.
        std::call_once(once_, [this] { module_ = LoadSystemLibrary(name_); });
        return module_;
    }

private:
    const char16_t* name_;
    std::once_flag once_;
    HMODULE module_ = nullptr;
};

system_library& kernel32() {
    static system_library lib(u"kernel32.dll");
    return lib;
}

system_library& mlang() {
    static system_library lib(u"mlang.dll");
    return lib;
}

system_library& shcore() {
    static system_library lib(u"Shcore.dll");
    return lib;
}

// An entry point of a cached library, looked up once.
template <class Fn> Fn lookup(HMODULE module, const char* name) {
    // Through void (*)(), the generic function pointer type, as the entry point's real type is Fn.
    return module ? reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name))) : nullptr;
}

}  // namespace

// Builds a full path into the system directory, so a library of the same name beside the program
// or in the current directory is not picked up. The returned handle belongs to the caller;
// system_library frees the ones it loads.
HMODULE LoadSystemLibrary(const char16_t* fileName) {
    if (!fileName || !*fileName) {
        SetLastError(ERROR_BAD_ARGUMENTS);
        return nullptr;
    }
    // Without a buffer the call returns the size with the terminating zero, with one the length
    // without it. A path of 19 characters gives 20, then 19, so a length of needed or more means
    // it did not fit.
    const UINT needed = GetSystemDirectoryW(nullptr, 0);
    if (needed == 0) return nullptr;
    std::u16string path(needed, u'\0');
    const UINT length = GetSystemDirectoryW(path.data(), needed);
    if (length == 0 || length >= needed) return nullptr;
    path.resize(length);
    path += u'\\';
    path += fileName;
    // The altered search path makes the library's own dependencies be looked for from its
    // directory, and needs the absolute path built above.
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

HMODULE GetKernel32Module() { return kernel32().get(); }
HMODULE GetMLangModule() { return mlang().get(); }

BOOL SetSafeDllDirectory(const char* path) {
    using set_dll_directory_t = BOOL (*)(const char*);
    // Looked up once and kept. Where the entry point is missing the function returns 0, which
    // looks the same as a failed call.
    static const auto setDllDirectory = lookup<set_dll_directory_t>(GetKernel32Module(), "SetDllDirectoryA");
    return setDllDirectory ? setDllDirectory(path) : 0;
}

// ---- Code pages ------------------------------------------------------------

namespace {

// MLang's converters for code pages the system converter does not handle.
using unicode_to_multibyte_t = HRESULT (*)(DWORD* mode, DWORD encoding, const char16_t* src, INT* srcLength,
                                           char* dst, INT* dstLength);
using multibyte_to_unicode_t = HRESULT (*)(DWORD* mode, DWORD encoding, const char* src, INT* srcLength,
                                           char16_t* dst, INT* dstLength);

int length_of(const char16_t* text) {
    int n = 0;
    while (text[n]) ++n;
    return n;
}

// With length -1 the converters count the terminating zero; the result does not keep it.
template <class S> void drop_terminator(S& s, int length) {
    if (length == -1 && !s.empty() && s.back() == 0) s.pop_back();
}

}  // namespace

// Measures, then converts with ten bytes of slack. Length -1 means text ends at its terminating
// zero; any other length needs no terminator. If the system converter rejects its parameters,
// MLang gets a try. Other failures give an empty string, which the caller cannot tell from an
// empty text.
std::string WStringToMultiByte(UINT codePage, const char16_t* text, int length) {
    if (!text || length == 0) return {};
    const int needed = WideCharToMultiByte(codePage, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (needed >= 1) {
        std::string out(static_cast<size_t>(needed) + 10, '\0');
        const int n = WideCharToMultiByte(codePage, 0, text, length, out.data(), needed + 10, nullptr, nullptr);
        out.resize(static_cast<size_t>(n > 0 ? n : 0));
        drop_terminator(out, length);
        return out;
    }
    // Read directly after the failed call, before another system call can replace the error code.
    if (GetLastError() != ERROR_INVALID_PARAMETER) return {};

    static const auto convert = lookup<unicode_to_multibyte_t>(GetMLangModule(), "ConvertINetUnicodeToMultiByte");
    if (!convert) return {};
    // MLang is given an actual code page number, so symbolic values such as CP_ACP are resolved
    // first.
    const UINT realCodePage = GetCodePageInfo(codePage);
    // Counted without the terminating zero, which is why this path has nothing to drop at the end.
    const int units = length == -1 ? length_of(text) : length;
    DWORD mode = 0;
    INT srcLength = units, dstLength = 0;
    if (FAILED(convert(&mode, realCodePage, text, &srcLength, nullptr, &dstLength)) || dstLength < 1) return {};
    std::string out(static_cast<size_t>(dstLength) + 10, '\0');
    // The mode and both lengths are passed by address and may have been changed by the measuring
    // call, so they are set again before the real one.
    mode = 0;
    srcLength = units;
    dstLength += 10;
    if (FAILED(convert(&mode, realCodePage, text, &srcLength, out.data(), &dstLength))) return {};
    out.resize(static_cast<size_t>(dstLength));
    return out;
}

// The reverse of WStringToMultiByte, in the same two passes. The first converter comes from the
// caller and is called with the parameters of MultiByteToWideChar; it must report failure through
// the last error, as only ERROR_INVALID_PARAMETER leads on to MLang.
std::u16string MultiByteToWString(const char* text, int length, multibyte_converter_t converter, UINT codePage) {
    if (!text || length == 0 || !converter) return {};
    const int needed = converter(codePage, 0, text, length, nullptr, 0);
    if (needed >= 1) {
        std::u16string out(static_cast<size_t>(needed) + 10, u'\0');
        const int n = converter(codePage, 0, text, length, out.data(), needed + 10);
        out.resize(static_cast<size_t>(n > 0 ? n : 0));
        drop_terminator(out, length);
        return out;
    }
    if (GetLastError() != ERROR_INVALID_PARAMETER) return {};

    static const auto convert = lookup<multibyte_to_unicode_t>(GetMLangModule(), "ConvertINetMultiByteToUnicode");
    if (!convert) return {};
    const UINT realCodePage = GetCodePageInfo(codePage);
    const int bytes = length == -1 ? static_cast<int>(std::strlen(text)) : length;
    DWORD mode = 0;
    INT srcLength = bytes, dstLength = 0;
    if (FAILED(convert(&mode, realCodePage, text, &srcLength, nullptr, &dstLength)) || dstLength < 1) return {};
    std::u16string out(static_cast<size_t>(dstLength) + 10, u'\0');
    mode = 0;
    srcLength = bytes;
    dstLength += 10;
    if (FAILED(convert(&mode, realCodePage, text, &srcLength, out.data(), &dstLength))) return {};
    out.resize(static_cast<size_t>(dstLength));
    return out;
}

// Turns a symbolic code page into the number in force at the moment of the call. A plain number
// comes back as given, and so does a symbolic one that GetCPInfoExW cannot describe.
UINT GetCodePageInfo(UINT codePage) {
    switch (codePage) {
    case CP_ACP: return GetACP();
    case CP_OEMCP: return GetOEMCP();
    case CP_MACCP:
    case CP_THREAD_ACP:
    case CP_SYMBOL: {
        CPINFOEXW info{};
        return GetCPInfoExW(codePage, 0, &info) ? info.CodePage : codePage;
    }
    default: return codePage;
    }
}

// ---- Text helpers ----------------------------------------------------------

namespace {

// Any negative length, not just -1, measures to the terminating zero. Null gives an empty view, so
// the helpers below accept it. The view borrows the caller's text.
std::u16string_view view_of(const char16_t* text, int length) {
    if (!text || length == 0) return {};
    return {text, static_cast<size_t>(length < 0 ? length_of(text) : length)};
}

// The \s class of ECMAScript regular expressions.
bool is_regex_space(char16_t c) {
    switch (c) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0020: case 0x00A0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF: return true;
    default: return c >= 0x2000 && c <= 0x200A;
    }
}

}  // namespace

// The second loop stops at begin, so a text of white space alone leaves begin equal to end and
// gives an empty string. White space between words is kept.
std::u16string TrimWhitespace(const char16_t* text, int length) {
    const std::u16string_view s = view_of(text, length);
    size_t begin = 0, end = s.size();
    while (begin < end && is_regex_space(s[begin])) ++begin;
    while (end > begin && is_regex_space(s[end - 1])) --end;
    return std::u16string(s.substr(begin, end - begin));
}

// A \r\n pair, a lone \r and a lone \n each become one \r\n, so a second pass changes nothing. The
// order \n\r is not a pair and gives two line breaks.
std::u16string NormalizeNewlines(const char16_t* text, int length) {
    const std::u16string_view s = view_of(text, length);
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == u'\r') {
            if (i + 1 < s.size() && s[i + 1] == u'\n') ++i;
            out += u"\r\n";
        } else if (s[i] == u'\n') {
            out += u"\r\n";
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// Control characters that count as white space become one space each, a \r\n pair becomes a single
// space, and other control characters vanish: a, \r\n, b, tab, 0x01, c gives "a b c". If the
// system cannot classify the text, it comes back unchanged.
std::u16string StripControlChars(const char16_t* text, int length) {
    const std::u16string_view s = view_of(text, length);
    std::unique_ptr<WORD[]> types(new WORD[s.size() + 1]);
    if (s.empty() || !GetStringTypeExW(MAKELANGID(0x11, 0x01), CT_CTYPE1, s.data(), static_cast<int>(s.size()),
                                       types.get()))
        return std::u16string(s);
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (!(types[i] & C1_CNTRL)) {
            out.push_back(s[i]);
        } else if (s[i] == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') {
            out.push_back(u' ');
            ++i;
        } else if (types[i] & C1_SPACE) {
            out.push_back(u' ');
        }
    }
    return out;
}

namespace {

constexpr size_t kSizeBuffers = 4;
constexpr size_t kSizeBufferLength = 32;

// A ring of buffers for each thread, shared by both size formatters. A returned pointer keeps its
// text until the fourth later call on the same thread, so up to four sizes can appear in one
// printf.
struct size_texts {
    char text[kSizeBuffers][kSizeBufferLength];
    size_t index = 0;
};

char* next_size_buffer() {
    thread_local size_texts buffers;
    buffers.index = (buffers.index + 1) % kSizeBuffers;
    return buffers.text[buffers.index];
}

// Divides by 1024 while it can and keeps only the last remainder, which gives two decimals, cut
// and not rounded. 1572864 becomes 1536 with remainder 0, then 1 with remainder 512; 512 * 100 /
// 1024 is 50, so the text is "1.50MB". Bytes and KB print whole, so 1536 gives "1KB".
void format_size(char* out, size_t capacity, uint64_t bytes) {
    static const char* const units[] = {"byte", "KB", "MB", "GB", "TB", "PB", "EB"};
    size_t unit = 0;
    uint64_t remainder = 0;
    // Stops at the last unit, so the largest 64-bit count prints as "15.99EB".
    while (bytes >= 1024 && unit + 1 < std::size(units)) {
        remainder = bytes % 1024;
        bytes /= 1024;
        ++unit;
    }
    if (unit < 2)
        std::snprintf(out, capacity, "%llu%s", static_cast<unsigned long long>(bytes), units[unit]);
    else
        std::snprintf(out, capacity, "%llu.%02llu%s", static_cast<unsigned long long>(bytes),
                      static_cast<unsigned long long>(remainder * 100 / 1024), units[unit]);
}

}  // namespace

const char* FormatByteSize(uint64_t bytes) {
    char* out = next_size_buffer();
    format_size(out, kSizeBufferLength, bytes);
    return out;
}

const char* FormatSignedByteSize(int64_t bytes) {
    char* out = next_size_buffer();
    if (bytes >= 0) {
        format_size(out, kSizeBufferLength, static_cast<uint64_t>(bytes));
    } else {
        // The sign takes the first place of the buffer, so the formatter gets one byte less. The
        // lowest int64_t has the magnitude 2^63 and prints as "-8.00EB".
        out[0] = '-';
        // Negated in unsigned arithmetic, so that the most negative count has a magnitude too.
        format_size(out + 1, kSizeBufferLength - 1, uint64_t{0} - static_cast<uint64_t>(bytes));
    }
    return out;
}

// Reads exactly 128 bytes and does not stop at a zero, so the block must hold that many.
uint32_t Crc32Block128(const void* block) {
    return static_cast<uint32_t>(crc32(0L, static_cast<const Bytef*>(block), 128));
}

uint64_t GetTotalPhysicalMemory() {
    MEMORYSTATUSEX status{};
    // The call fails unless the structure's size is filled in first.
    status.dwLength = sizeof status;
    if (GlobalMemoryStatusEx(&status)) return status.ullTotalPhys;
    MEMORYSTATUS old{};
    old.dwLength = sizeof old;
    GlobalMemoryStatus(&old);
    return old.dwTotalPhys;
}

// ---- The executable --------------------------------------------------------

namespace {

// Room for the longest path Windows handles, 32767 characters, and its terminating zero.
constexpr DWORD kModulePathLength = 32768;

// The version data of the running executable. The fixed record, like the other results of
// VerQueryValueW, points into block, so block must live as long as they are used. Without a
// version resource both members stay null, and translations and query find nothing.
struct version_resource {
    std::unique_ptr<BYTE[]> block;
    const VS_FIXEDFILEINFO* fixed = nullptr;

    version_resource() {
        const std::u16string& path = GetModulePath();
        DWORD handle = 0;
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
        if (size == 0) return;
        block.reset(new BYTE[size]);
        if (!GetFileVersionInfoW(path.c_str(), handle, size, block.get())) {
            block.reset();
            return;
        }
        LPVOID root = nullptr;
        UINT length = 0;
        if (VerQueryValueW(block.get(), u"\\", &root, &length) && length >= sizeof(VS_FIXEDFILEINFO))
            fixed = static_cast<const VS_FIXEDFILEINFO*>(root);
    }

    // The (language, code page) pairs of "\VarFileInfo\Translation".
    std::vector<std::pair<WORD, WORD>> translations() const {
        std::vector<std::pair<WORD, WORD>> pairs;
        LPVOID data = nullptr;
        UINT length = 0;
        if (!block || !VerQueryValueW(block.get(), u"\\VarFileInfo\\Translation", &data, &length)) return pairs;
        const auto* bytes = static_cast<const BYTE*>(data);
        // Four bytes make a pair, low byte first: 09 04 E4 04 gives language 0x0409 and code page
        // 0x04E4. A tail of fewer than four bytes is ignored.
        for (UINT i = 0; i + 4 <= length; i += 4)
            pairs.emplace_back(static_cast<WORD>(bytes[i] | bytes[i + 1] << 8),
                               static_cast<WORD>(bytes[i + 2] | bytes[i + 3] << 8));
        return pairs;
    }

    // Both numbers go into the key as four hex digits, so 0x0409 and 0x04E4 select the table
    // 040904e4. out is written only on success, which lets callers keep an earlier text.
    bool query(WORD language, WORD codePage, const char16_t* name, std::u16string& out) const {
        const std::u16string key = platform::format(u"\\StringFileInfo\\%04x%04x\\%s", language, codePage, name);
        LPVOID data = nullptr;
        UINT length = 0;
        if (!block || !VerQueryValueW(block.get(), key.c_str(), &data, &length) || length == 0) return false;
        std::u16string text(length, u'\0');
        // For string values the length counts characters, not bytes, hence the multiplication. It
        // includes the terminating zero, so the copy is cut at the first zero found.
        std::memcpy(text.data(), data, length * sizeof(char16_t));
        const size_t end = text.find(u'\0');
        if (end != std::u16string::npos) text.resize(end);
        out = std::move(text);
        return true;
    }
};

const version_resource& the_version_resource() {
    static const version_resource resource;
    return resource;
}

std::string to_thread_code_page(const std::u16string& text) {
    return WStringToMultiByte(CP_THREAD_ACP, text.data(), static_cast<int>(text.size()));
}

}  // namespace

const std::u16string& GetModulePath() {
    static const std::u16string path = [] {
        std::u16string buffer(kModulePathLength, u'\0');
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), kModulePathLength);
        // A path that does not fit makes the call return the whole buffer size; the last place
        // then held the zero and is dropped. A failed call returns 0 and leaves the path empty.
        buffer.resize(n < kModulePathLength ? n : kModulePathLength - 1);
        return buffer;
    }();
    return path;
}

// The file name without its last extension: C:\games\tool.v2.exe gives tool.v2, as only the part
// from the last dot is cut.
const std::u16string& GetModuleTitle() {
    static const std::u16string title = [] {
        const std::u16string& path = GetModulePath();
        const size_t slash = path.find_last_of(u"\\/");
        std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
        const size_t dot = name.rfind(u'.');
        if (dot != std::u16string::npos) name.resize(dot);
        return name;
    }();
    return title;
}

// Points into the static version resource, so the caller must not free it. Null when the
// executable has no fixed version record.
const VS_FIXEDFILEINFO* GetModuleVersion() { return the_version_resource().fixed; }

std::u16string GetVersionString(const char16_t* name) {
    if (!name) return {};
    const version_resource& resource = the_version_resource();
    std::u16string text;
    // Languages are asked in stored order and the first that has the name wins, even if its text
    // is empty.
    for (const auto& [language, codePage] : resource.translations())
        if (resource.query(language, codePage, name, text)) return text;
    return {};
}

// The static string keeps the returned pointer valid and fixes the text in the thread code page of
// the first call. A missing or empty description falls back to the module title.
const char* GetFileDescription() {
    static const std::string text = [] {
        std::u16string wide = GetVersionString(u"FileDescription");
        return to_thread_code_page(wide.empty() ? GetModuleTitle() : wide);
    }();
    return text.c_str();
}

const char* GetProductName() {
    static const std::string text = [] {
        std::u16string wide = GetVersionString(u"ProductName");
        return to_thread_code_page(wide.empty() ? GetModuleTitle() : wide);
    }();
    return text.c_str();
}

const char* GetCompanyName() {
    static const std::string text = [] {
        std::u16string wide = GetVersionString(u"CompanyName");
        // The fallback here is a constant already in 8-bit form, so it is used without conversion.
        return wide.empty() ? std::string(dunvel::kMakerKeyName) : to_thread_code_page(wide);
    }();
    return text.c_str();
}

VersionStrings GetVersionStrings() {
    const version_resource& resource = the_version_resource();
    VersionStrings strings;
    // Unlike GetVersionString, this does not stop at the first match: when several languages hold
    // a text, the last one stays.
    for (const auto& [language, codePage] : resource.translations()) {
        resource.query(language, codePage, u"FileDescription", strings.fileDescription);
        resource.query(language, codePage, u"LegalCopyright", strings.legalCopyright);
    }
    if (const VS_FIXEDFILEINFO* fixed = resource.fixed) {
        // Taken from the product version, two 16-bit parts to a DWORD: 0x00020005 gives major 2
        // and minor 5. The low word of the second DWORD is not reported.
        strings.major = HIWORD(fixed->dwProductVersionMS);
        strings.minor = LOWORD(fixed->dwProductVersionMS);
        strings.build = HIWORD(fixed->dwProductVersionLS);
    }
    return strings;
}

// ---- DPI -------------------------------------------------------------------

namespace {

constexpr UINT kDefaultDpi = 96;

// Effective DPI, the one the user's scale setting gives.
constexpr int kEffectiveDpi = 0;
using get_dpi_for_monitor_t = HRESULT (*)(HMONITOR monitor, int kind, UINT* x, UINT* y);

MonitorDpi context_dpi(HDC dc) {
    return {static_cast<UINT>(GetDeviceCaps(dc, LOGPIXELSX)), static_cast<UINT>(GetDeviceCaps(dc, LOGPIXELSY))};
}

}  // namespace

// Asks GetDpiForMonitor first, then the window's device context, then a context made for the
// monitor's device. Without a monitor or a window, the screen's context is read. 96 is the answer
// when no source gives one.
MonitorDpi GetMonitorDpi(HMONITOR monitor, HWND window) {
    if (monitor) {
        static const auto getDpiForMonitor = lookup<get_dpi_for_monitor_t>(shcore().get(), "GetDpiForMonitor");
        UINT x = 0, y = 0;
        if (getDpiForMonitor && SUCCEEDED(getDpiForMonitor(monitor, kEffectiveDpi, &x, &y))) return {x, y};
    }
    if (window || !monitor) {
        HWND owner = window;
        HDC dc = window ? GetDC(window) : nullptr;
        if (!dc) {
            // ReleaseDC must name the window the context came from, so owner becomes null together
            // with the switch to the screen's context.
            owner = nullptr;
            dc = GetDC(nullptr);
        }
        if (dc) {
            const MonitorDpi dpi = context_dpi(dc);
            ReleaseDC(owner, dc);
            return dpi;
        }
        // With a monitor given there is still the device route below.
        if (!monitor) return {kDefaultDpi, kDefaultDpi};
    }
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info)) return {kDefaultDpi, kDefaultDpi};
    HDC dc = CreateDCW(u"DISPLAY", info.szDevice, nullptr, nullptr);
    if (!dc) return {kDefaultDpi, kDefaultDpi};
    const MonitorDpi dpi = context_dpi(dc);
    // Made by CreateDCW, so it is ended with DeleteDC and not with ReleaseDC.
    DeleteDC(dc);
    return dpi;
}

DpiScale GetWindowDpiScale(HWND window) {
    // A window outside all monitors gives a null monitor, and its own device context is read
    // instead. 96 DPI gives the scale 1.0 and 144 gives 1.5.
    const MonitorDpi dpi = GetMonitorDpi(MonitorFromWindow(window, MONITOR_DEFAULTTONULL), window);
    return {static_cast<float>(dpi.x) / 96.0f, static_cast<float>(dpi.y) / 96.0f};
}

// ---- Thread timers ---------------------------------------------------------

namespace {

struct timer_entry {
    thread_timer_callback_t callback;
    void* context;
};

// Finds callback and context by timer id, since the system's timer procedure receives no context
// pointer. The lock guards the map, not the callbacks.
struct timer_table {
    std::mutex lock;
    std::map<UINT_PTR, timer_entry> timers;
};

timer_table& the_timers() {
    // Not deleted anywhere, so the table and its mutex still exist for timer calls made during
    // static destruction.
    static auto* table = new timer_table;
    return *table;
}

// Copies the entry and gives up the lock before the call, so a callback can start timers or stop
// its own; with the lock held, that would lock the mutex twice on one thread.
void common_timer_proc(HWND, UINT, UINT_PTR id, DWORD) {
    timer_table& table = the_timers();
    timer_entry entry;
    {
        std::lock_guard lock(table.lock);
        auto it = table.timers.find(id);
        // A tick already queued when its timer was stopped can still arrive; its entry is gone, so
        // it is ignored.
        if (it == table.timers.end()) return;
        entry = it->second;
    }
    entry.callback(id, entry.context);
}

}  // namespace

// The timer belongs to the calling thread and repeats, 10 ms apart at the earliest, only while
// that thread dispatches messages. context must stay valid while the timer runs. Returns 0 for a
// null callback or when no timer could be made.
UINT_PTR StartThreadTimer(thread_timer_callback_t callback, void* context) {
    if (!callback) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    timer_table& table = the_timers();
    std::lock_guard lock(table.lock);
    const UINT_PTR id = SetTimer(nullptr, 0, 10, common_timer_proc);
    if (id) table.timers[id] = {callback, context};
    return id;
}

// To be called on the thread that started the timer, since a timer without a window belongs to
// that thread. KillTimer does not remove ticks already queued; erasing the entry is what silences
// them.
void StopThreadTimer(UINT_PTR id) {
    timer_table& table = the_timers();
    std::lock_guard lock(table.lock);
    table.timers.erase(id);
    KillTimer(nullptr, id);
}
