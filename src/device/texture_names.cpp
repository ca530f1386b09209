#include "device/texture_names.h"

#include "platform/win32/win32_text.h"

#include <algorithm>
#include <cstring>

namespace dunvel::device {
namespace {

// The texture path buffer: 32768 bytes with the terminating zero.
constexpr size_t max_path_bytes = 32767;

// Paths are mapped byte by byte for every texture lookup: the code page's
// lead bytes are asked once and remembered.
struct lead_byte_table {
    bool lead[256];
    lead_byte_table() {
        for (unsigned c = 0; c < 256; ++c) lead[c] = IsDBCSLeadByteEx(932, static_cast<BYTE>(c)) != 0;
    }
};

bool is_lead_byte(unsigned char c) {
    static const lead_byte_table table;
    return table.lead[c];
}

// The upper-case form of a double-byte character, or the character itself.
uint16_t upper_double_byte(uint16_t c) {
    if (c >= 0x8281 && c <= 0x829A) return c - 0x21;  // full-width a-z
    if (c >= 0x83BF && c <= 0x83D6) return c - 0x20;  // Greek alpha-omega
    if (c >= 0x8470 && c <= 0x847E) return c - 0x30;  // Cyrillic a-n (with yo)
    if (c >= 0x8480 && c <= 0x8491) return c - 0x31;  // Cyrillic o-ya
    if (c >= 0xEEEF && c <= 0xEEF8) return c - 0xEEEF + 0x8754;  // small Roman numerals
    if (c >= 0xFA40 && c <= 0xFA49) return c - 0xFA40 + 0x8754;
    return c;
}

// Hands each byte of the mapped path (cut at `limit` bytes) to `put`.
template <class Single, class Double, class Put>
void map_bytes(std::string_view path, size_t limit, Single single, Double dbl, Put put) {
    const std::string_view in = path.substr(0, std::min(path.size(), limit));
    for (size_t i = 0; i < in.size(); ++i) {
        const auto c = static_cast<unsigned char>(in[i]);
        if (is_lead_byte(c) && i + 1 < in.size()) {
            const auto t = static_cast<unsigned char>(in[i + 1]);
            const uint16_t mapped = dbl(static_cast<uint16_t>(c << 8 | t));
            put(static_cast<char>(mapped >> 8));
            put(static_cast<char>(mapped & 0xFF));
            ++i;
        } else {
            put(static_cast<char>(single(c)));
        }
    }
}

template <class Single, class Double>
std::string map_path(std::string_view path, size_t limit, Single single, Double dbl) {
    std::string out(std::min(path.size(), limit), '\0');
    size_t at = 0;
    map_bytes(path, limit, single, dbl, [&](char c) { out[at++] = c; });
    return out;
}

unsigned char upper_single(unsigned char c) {
    return static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 0x20 : c);
}

}  // namespace

uint32_t fnv1a32(std::string_view bytes) {
    uint32_t hash = 0x811C9DC5u;
    for (char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

std::string upper_case_path(std::string_view path) {
    return map_path(path, max_path_bytes, upper_single, upper_double_byte);
}

std::string lower_case_path(std::string_view path) {
    return map_path(
        path, path.size(), [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 0x20 : c; },
        [](uint16_t c) { return c; });
}

bool same_texture_path(const char* a, const char* b) {
    if (!a || !b) return a == b;
    // The same bytes are the same path, without mapping either.
    if (std::strcmp(a, b) == 0) return true;
    return upper_case_path(a) == upper_case_path(b);
}

const char* file_name_part(const char* path) {
    if (!path) return nullptr;
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        if (is_lead_byte(static_cast<unsigned char>(*p)) && p[1]) {
            ++p;
        } else if (*p == '\\' || *p == '/' || *p == ':') {
            name = p + 1;
        }
    }
    return name;
}

}  // namespace dunvel::device

uint32_t HashTexturePath(const char* path) {
    if (!path || !*path) return 0;
    // fnv1a32 of upper_case_path(path), without making the string.
    uint32_t hash = 0x811C9DC5u;
    dunvel::device::map_bytes(path, dunvel::device::max_path_bytes, dunvel::device::upper_single,
                              dunvel::device::upper_double_byte, [&](char c) {
                                  hash ^= static_cast<unsigned char>(c);
                                  hash *= 16777619u;
                              });
    return hash;
}
