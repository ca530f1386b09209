// printf-family formatting with the Windows runtime's dialect, for narrow and
// UTF-16 text. The dialect differs from glibc's, so format strings never reach
// glibc as they are:
//   - `l` is 32 bits (LONG, DWORD); `ll`, `I64` are 64 bits; `I32` is 32 bits;
//     `I`, `z`, `t`, `j` are pointer-sized;
//   - in a narrow format `%s` takes char* and `%S`/`%ls`/`%ws` take char16_t*;
//     in a wide format `%s` takes char16_t* and `%S`/`%hs` take char*;
//     the other side is converted through the thread code page (932);
//   - a null string prints "(null)"; `%p` prints 16 upper-case hex digits;
//   - `%n` is never honoured (its argument is consumed and nothing written).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

constexpr size_t _TRUNCATE = static_cast<size_t>(-1);

using errno_t = int;
constexpr errno_t EINVAL_CRT = 22;  // the runtime's EINVAL
constexpr errno_t ERANGE_CRT = 34;  // the runtime's ERANGE
constexpr size_t _MAX_DRIVE = 3;
constexpr size_t _MAX_DIR = 256;
constexpr size_t _MAX_FNAME = 256;
constexpr size_t _MAX_EXT = 256;

// Count of characters the output needs, without the terminating zero; -1 for a
// null format.
int _vscprintf(const char* format, va_list args);
int _vscwprintf(const char16_t* format, va_list args);

// Writes at most `count` characters. Returns the length when it fits (a zero
// follows only when there is room), -1 when the output was cut.
int _vsnprintf(char* buffer, size_t count, const char* format, va_list args);
int _vsnwprintf(char16_t* buffer, size_t count, const char16_t* format, va_list args);

// Writes at most min(count, size - 1) characters and always a terminating zero.
// Returns the length, or -1 when the output was cut (count == _TRUNCATE or the
// text is longer than count) or the buffer is unusable.
int _vsnprintf_s(char* buffer, size_t size, size_t count, const char* format, va_list args);
int _vsnwprintf_s(char16_t* buffer, size_t size, size_t count, const char16_t* format, va_list args);

int _snprintf_s(char* buffer, size_t size, size_t count, const char* format, ...);
int _snwprintf_s(char16_t* buffer, size_t size, size_t count, const char16_t* format, ...);

namespace platform {
// The Windows runtime's rand: state = state * 214013 + 2531011 (mod 2^32),
// result bits 16-30 of the new state, 0 to 32767. glibc's rand draws another
// sequence, and schedules that depend on these draws must repeat. One state
// per thread, starting at 1; crt_srand sets the calling thread's state.
constexpr int CRT_RAND_MAX = 0x7fff;
int crt_rand();
void crt_srand(unsigned int seed);

// The whole formatted text.
std::string vformat(const char* format, va_list args);
std::u16string vformat(const char16_t* format, va_list args);
std::string format(const char* format, ...);
std::u16string format(const char16_t* format, ...);
}  // namespace platform

// Splits a path into drive ("C:"), folder (up to and including the last '\'
// or '/'), base name and extension (from the last '.' of the name). Steps are
// double-byte aware in the ANSI code page, so the trail byte 0x5C of a
// double-byte character is no separator. Any output may be null with size 0.
// 0 on success; ERANGE_CRT (all outputs emptied) when a part does not fit;
// EINVAL_CRT for a null path.
errno_t _splitpath_s(const char* path, char* drive, size_t driveSize, char* dir, size_t dirSize, char* fname,
                     size_t fnameSize, char* ext, size_t extSize);
// Joins the parts: a drive gets its ':' when it lacks one, a folder its '\'
// (unless it ends in a separator, double-byte aware), an extension its '.'.
// 0 on success; ERANGE_CRT (output emptied) when it does not fit.
errno_t _makepath_s(char* path, size_t size, const char* drive, const char* dir, const char* fname, const char* ext);
