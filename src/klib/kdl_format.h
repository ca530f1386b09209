// The tagged binary value format shared by the writer and the reader.
//
// A document is an optional key table (first byte 0x00, then entries of a
// length byte 1-255 and that many bytes, then 0x00) followed by one root
// value. A value is a tag byte (bits 0-3 the type, bits 4-6 the width code,
// bit 7 the close bit), a little-endian field of 0, 1, 2, 4 or 8 bytes for
// width codes 0-4 (5-7 are invalid), and for texts and binaries that many
// payload bytes. A list or map tag opens a container; its values follow
// inline until a close: a byte 0x80, or, when another value follows, that
// value's tag with bit 7 set, so one byte both closes and starts the next.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kdl {

enum type_t : uint8_t {
    kNone = 0,  // only in the pure close byte 0x80
    kNil = 1,
    kFalse = 2,
    kTrue = 3,
    kInt = 4,
    kUInt = 5,
    kReal = 6,
    kText = 7,
    kList = 8,
    kMap = 9,
    kBinary = 10,
    kKeyRef = 11,  // an entry of the key table, standing for its text
};

constexpr uint8_t kCloseBit = 0x80;
constexpr uint8_t kClose = 0x80;

constexpr uint8_t tag_type(uint8_t tag) { return tag & 0x0F; }
constexpr uint8_t tag_width(uint8_t tag) { return (tag >> 4) & 7; }
[[nodiscard]] constexpr bool width_valid(uint8_t width) { return width <= 4; }
// Bytes of the field that follows a tag of this width code; none for the invalid codes.
constexpr size_t field_size(uint8_t width) { return width == 0 ? 0 : width <= 4 ? size_t{1} << (width - 1) : 0; }

}  // namespace kdl
