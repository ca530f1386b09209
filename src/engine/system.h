// Small services the whole program shares: the process clock, loading of
// system libraries from the system folder only, conversion between UTF-16 and
// any code page, text clean-up helpers, byte-size texts, the executable's name
// and version resource, monitor DPI, and thread timers serviced by the message
// loop of the thread that starts them.
//
// Everything is set up lazily on first use (thread-safe) and kept for the rest
// of the run. Failures give empty texts, null or 96 DPI; nothing here logs.
#pragma once

#include "platform/win32.h"

#include <cstdint>
#include <string>

// ---- Clock -----------------------------------------------------------------

// Seconds since the first call, from the performance counter (the millisecond
// tick on systems without a usable one). Never smaller than the value it
// returned before: a clock that steps back repeats the last value.
double GetElapsedSeconds();
// For tests and replays that run the program again in one process: the
// elapsed seconds start again from 0 at the clock's current reading, as at
// the program's start.
void ResetElapsedClock();

// ---- System libraries ------------------------------------------------------

// Loads `fileName` from the system folder only, never from the executable's
// or the current folder. A null or empty name gives null with
// ERROR_BAD_ARGUMENTS.
HMODULE LoadSystemLibrary(const char16_t* fileName);
// "kernel32.dll" and "mlang.dll", each loaded once (null when missing).
HMODULE GetKernel32Module();
HMODULE GetMLangModule();
// SetDllDirectoryA of kernel32, or 0 when the system lacks it.
BOOL SetSafeDllDirectory(const char* path);

// ---- Code pages ------------------------------------------------------------

// Length -1: up to the terminating zero. A null text or length 0 gives an
// empty text without calling the converter; so does any failure. A code page
// the system converter does not know goes through MLang when it is there.
std::string WStringToMultiByte(UINT codePage, const char16_t* text, int length);
using multibyte_converter_t = int (*)(UINT codePage, DWORD flags, LPCSTR src, int srcLength, LPWSTR dst,
                                      int dstLength);
// `converter` is MultiByteToWideChar at every call site.
std::u16string MultiByteToWString(const char* text, int length, multibyte_converter_t converter, UINT codePage);
// The real number of a code page: 0 the ANSI one, 1 the OEM one, 2, 3 and 42
// as the system reports them; anything else (or a failed lookup) unchanged.
UINT GetCodePageInfo(UINT codePage);

// ---- Text helpers (length -1: up to the terminating zero) ------------------

// Without leading and trailing white space (the \s class of regular
// expressions, ideographic space included).
std::u16string TrimWhitespace(const char16_t* text, int length);
// Every CR LF, lone CR and lone LF becomes CR LF.
std::u16string NormalizeNewlines(const char16_t* text, int length);
// Control characters removed: one that is white space becomes a space (a CR LF
// pair one space), the others are dropped. Unchanged when the characters
// cannot be classified.
std::u16string StripControlChars(const char16_t* text, int length);

// "512byte", "3KB", "1.50MB" ... "EB": whole numbers up to KB, two (truncated)
// decimals from MB on. The text lives in one of four per-thread buffers and
// stays valid until the same thread has formatted four more sizes.
[[nodiscard]] const char* FormatByteSize(uint64_t bytes);
// The same with a leading "-" for negative counts.
[[nodiscard]] const char* FormatSignedByteSize(int64_t bytes);

// The standard (reflected, zlib/PNG) CRC-32 of exactly 128 bytes.
uint32_t Crc32Block128(const void* block);

// Total physical memory in bytes.
uint64_t GetTotalPhysicalMemory();

// ---- The executable --------------------------------------------------------

const std::u16string& GetModulePath();
// The file name without its extension.
const std::u16string& GetModuleTitle();
// The fixed version record, or null when the executable has none.
[[nodiscard]] const VS_FIXEDFILEINFO* GetModuleVersion();
// A string of the version resource, from the first translation that has it;
// empty when none has.
std::u16string GetVersionString(const char16_t* name);
// In the thread code page. The description and product name fall back to the
// module title, the company name to the maker key name.
[[nodiscard]] const char* GetFileDescription();
[[nodiscard]] const char* GetProductName();
[[nodiscard]] const char* GetCompanyName();

struct VersionStrings {
    std::u16string fileDescription;
    std::u16string legalCopyright;
    // Product version: high and low word of the most significant half, high
    // word of the least significant half. 0 without a fixed record.
    WORD major = 0;
    WORD minor = 0;
    WORD build = 0;
};
VersionStrings GetVersionStrings();

// ---- DPI -------------------------------------------------------------------

struct MonitorDpi {
    UINT x;
    UINT y;
};
// The monitor's effective DPI, else the logical pixels per inch of the
// window's (or the screen's) device context, else 96.
MonitorDpi GetMonitorDpi(HMONITOR monitor, HWND window);

struct DpiScale {
    float x;
    float y;
};
// The DPI of the window's monitor divided by 96.
DpiScale GetWindowDpiScale(HWND window);

// ---- Thread timers ---------------------------------------------------------

using thread_timer_callback_t = void (*)(UINT_PTR id, void* context);
// Starts a 10 ms timer of the calling thread; its message loop calls
// callback(id, context) at each tick. 0 on failure (ERROR_INVALID_PARAMETER
// for a null callback).
UINT_PTR StartThreadTimer(thread_timer_callback_t callback, void* context);
// Erases the id and kills the timer under the same lock: a tick of `id` that
// is dispatched afterwards (even one already taken from the queue) is ignored.
void StopThreadTimer(UINT_PTR id);
