/*
 * Steps a double down to its neighbour, turns polar coordinates into x and y, and wraps vsnprintf
 * so that failure and cut-off text both come back as -1.
 */
#include "ui/hud_math.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace dunvel {

double nextdown(double x) noexcept {
    if (std::isnan(x) || x == -std::numeric_limits<double>::infinity()) return x;
    if (x == 0.0) return -std::numeric_limits<double>::denorm_min();
    // Doubles of one sign are ordered like their bit patterns, so one unit is one step; +infinity
    // gives the largest finite double.
    uint64_t bits = std::bit_cast<uint64_t>(x);
    // Negative values grow in magnitude, positive ones shrink.
    bits = x < 0.0 ? bits + 1 : bits - 1;
    return std::bit_cast<double>(bits);
}

std::pair<float, float> polar_to_xy(float angle, float radius) noexcept {
    return {std::cos(angle) * radius, std::sin(angle) * radius};
}

int vsprintf_core(char* buffer, size_t count, const char* format, va_list arguments) noexcept {
    if (!buffer || count == 0 || !format) return -1;
    const int written = std::vsnprintf(buffer, count, format, arguments);
    if (written < 0) {
        buffer[0] = '\0';
        return -1;
    }
    // vsnprintf returns the full length needed: 32 characters into a buffer of 32 leave no room
    // for the zero and give -1.
    return static_cast<size_t>(written) < count ? written : -1;
}

}  // namespace dunvel
