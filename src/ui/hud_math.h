// Small number and formatting helpers of the heads-up display.
//
// The formatting helpers take the program's own format strings (never text
// read from data) with the C library's conversions; each writes within the
// buffer it is given and always ends it with a zero.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <utility>

namespace dunvel {

// The next double below x: NaN and -infinity stay, 0 (either sign) gives the
// negative smallest subnormal.
[[nodiscard]] double nextdown(double x) noexcept;

// (cos(angle) x radius, sin(angle) x radius) in single precision.
[[nodiscard]] std::pair<float, float> polar_to_xy(float angle, float radius) noexcept;

template <class T> [[nodiscard]] constexpr T square(T x) noexcept { return x * x; }

// printf-style formatting into `count` characters (the zero included): the
// characters written, or -1 when the format fails or the text does not fit
// (the buffer then holds what fitted).
int vsprintf_core(char* buffer, size_t count, const char* format, va_list arguments) noexcept;

// The same into a whole array, whose size is the limit.
template <size_t N> int format_to_buffer(char (&buffer)[N], const char* format, ...) noexcept {
    va_list arguments;
    va_start(arguments, format);
    const int written = vsprintf_core(buffer, N, format, arguments);
    va_end(arguments);
    return written;
}

// At most 32 characters, the zero included.
inline constexpr size_t format_short_limit = 32;
template <size_t N> int format_short(char (&buffer)[N], const char* format, ...) noexcept {
    static_assert(N >= format_short_limit, "a short text needs 32 characters of room");
    va_list arguments;
    va_start(arguments, format);
    const int written = vsprintf_core(buffer, format_short_limit, format, arguments);
    va_end(arguments);
    return written;
}

}  // namespace dunvel
