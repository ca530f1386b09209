// The mdl3 consistency check, split so that it can run on an image that has
// not been swapped yet: the header check validates the section table and
// keeps it, the data check reads every value through that table. Neither
// writes to the image. The byte swaps in place are here too.
#pragma once

#include "morph2d/core/mdl_format.h"

namespace morph2d::core {

// A mdl image as the checks and the model layout read it: offsets and counts
// as validated by the header check, values through the view's byte order.
struct mdl_access {
    image_view view{};
    uint32_t version = 1;
    std::array<uint32_t, kSectionCount> offset{};
    std::array<int32_t, kCountEntries> counts{};

    int32_t count(int n) const { return counts[static_cast<size_t>(n)]; }
    size_t at(int k, int64_t item, uint32_t bytes) const {
        return offset[static_cast<size_t>(k)] + static_cast<size_t>(item) * bytes;
    }
    int32_t i(int k, int64_t item) const { return view.i32(at(k, item, 4)); }
    float f(int k, int64_t item) const { return view.f32(at(k, item, 4)); }
    uint16_t h(int k, int64_t item) const { return view.u16(at(k, item, 2)); }
    const uint8_t* bytes(int k, int64_t item, uint32_t size) const { return view.base + at(k, item, size); }
};

// The magic, "MDL3".
bool has_magic(const uint8_t* image);

// Validates the section table of an image of at least kHeaderEnd bytes whose
// version is 1..4 (0 is read as 1); fills `out` on success.
bool check_header(const image_view& view, uint32_t version, mdl_access& out);
// Validates every value the Core and its model instances read.
bool check_data(const mdl_access& mdl);

// Reverses the 160 section offsets.
void swap_header(uint8_t* image);
// Reverses every multi-byte value of the sections in use; `mdl` holds the
// validated table and host-order counts.
void swap_data(uint8_t* image, const mdl_access& mdl);

}  // namespace morph2d::core
