// The mdl3 image layout as the Core reads it: the section table by version,
// a bounds-unaware reader over an image in either byte order (callers check
// ranges first), and the side block that a revived image gets.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace morph2d::core {

constexpr uint32_t kHeaderOffsetTable = 64;  // 160 section offsets
constexpr uint32_t kOffsetTableEntries = 160;
constexpr uint32_t kHeaderEnd = 1280;  // sections start here or later
constexpr int kSectionCount = 137;
constexpr int kCountEntries = 32;
constexpr uint32_t kIdBytes = 64;

enum class element : uint8_t {
    fixed,    // section 0 (counts, 32 x 4 bytes) and 1 (canvas, 64 bytes)
    word,     // 4-byte int, float or flag
    half,     // 16-bit
    byte,     // 8-bit
    id,       // 64 bytes of text
    pointer,  // a 4-byte slot per item, never read
};

struct section_info {
    uint8_t since;     // first version that has the section
    int8_t count;      // index into the counts table, -1 for the fixed sections
    element kind;
};

extern const std::array<section_info, kSectionCount> kSections;

// Bytes per item of a section kind (fixed sections are handled apart).
constexpr uint32_t item_size(element kind) {
    switch (kind) {
        case element::word:
        case element::pointer: return 4;
        case element::half: return 2;
        case element::byte: return 1;
        case element::id: return kIdBytes;
        case element::fixed: return 0;
    }
    return 0;
}

// Sections in use by a version: 0-100, 101 from version 2, 102-136 in version 4.
constexpr int last_section(uint32_t version) { return version >= 4 ? 136 : version >= 2 ? 101 : 100; }

// Reads values of an image that may be in the other byte order. No range
// checks: the caller has checked the offsets.
struct image_view {
    const uint8_t* base;
    size_t size;
    bool swap;

    uint32_t u32(size_t at) const {
        uint32_t v;
        std::memcpy(&v, base + at, 4);
        return swap ? __builtin_bswap32(v) : v;
    }
    int32_t i32(size_t at) const { return static_cast<int32_t>(u32(at)); }
    float f32(size_t at) const { return std::bit_cast<float>(u32(at)); }
    uint16_t u16(size_t at) const {
        uint16_t v;
        std::memcpy(&v, base + at, 2);
        return swap ? __builtin_bswap16(v) : v;
    }
};

// True when an image whose endianness flag is `flag` is not in host order.
constexpr bool needs_swap(uint8_t flag) {
    const bool big = flag != 0;
    return big != (std::endian::native == std::endian::big);
}
constexpr uint8_t host_flag() { return std::endian::native == std::endian::big ? 1 : 0; }

// What a revived image carries beside itself: its pointer table and the
// pointer arrays that stand in for the image's 4-byte pointer slots.
struct mdl_side {
    uint8_t* image = nullptr;
    uint32_t size = 0;
    uint32_t version = 0;  // as read: 0 is read as 1
    std::array<uint8_t*, kSectionCount> table{};
    std::array<int32_t, kCountEntries> counts{};
    std::vector<const char*> part_ids, deformer_ids, drawable_ids, parameter_ids, glue_ids;
    std::vector<const float*> uvs;
    std::vector<const uint16_t*> indices;
    std::vector<const int32_t*> masks;

    template <typename T>
    T* section(int k) const { return reinterpret_cast<T*>(table[static_cast<size_t>(k)]); }
};

// The side block of a revived image, or null when `mdl` is not one.
const mdl_side* find_mdl(const void* mdl);

}  // namespace morph2d::core
