// Reading tagged-value documents (format in kdl_format.h): the document into
// a node tree, and one scalar at a tag position into a number, a truth value,
// a byte view or its text.
//
// Nothing here throws on bad data or reads outside [begin, end): a field or
// text that would run past the end makes that value's read fail, a broken
// document yields the nodes read before the fault.
#pragma once

#include "engine/string.h"
#include "klib/kdl_node.h"

#include <cstdint>
#include <span>
#include <utility>

namespace kdl {

// Reads a document into a tree; an empty or unreadable buffer gives the empty
// node. With lower_keys, map keys are lower-cased byte by byte (A-Z only).
// The tree's scalars point into the buffer, which must outlive them.
node_t deserialize(const uint8_t* begin, const uint8_t* end, bool lower_keys = false);

// Scalar readers at the tag byte at pos. Each gives {value, success}; a text
// or key reference is parsed as a decimal number (none gives 0) but reported
// as a failure, so that callers with a default use their default.
std::pair<bool, bool> read_bool(const uint8_t* pos, const uint8_t* end, const key_table_t* keys = nullptr) noexcept;
std::pair<int32_t, bool> read_int(const uint8_t* pos, const uint8_t* end, const key_table_t* keys = nullptr) noexcept;
// With raw set, reads the field after any tag as an unsigned number (the
// length field of a text or binary).
std::pair<uint32_t, bool> read_uint(const uint8_t* pos, const uint8_t* end, const key_table_t* keys = nullptr,
                                    bool raw = false) noexcept;
std::pair<int64_t, bool> read_int64(const uint8_t* pos, const uint8_t* end,
                                    const key_table_t* keys = nullptr) noexcept;
std::pair<uint64_t, bool> read_uint64(const uint8_t* pos, const uint8_t* end,
                                      const key_table_t* keys = nullptr) noexcept;
std::pair<double, bool> read_double(const uint8_t* pos, const uint8_t* end,
                                    const key_table_t* keys = nullptr) noexcept;
// The bytes of a binary value (type 10 only).
std::pair<std::span<const uint8_t>, bool> read_binary(const uint8_t* pos, const uint8_t* end) noexcept;
// The scalar text: numbers in decimal, texts and key references as they are,
// a list or map as the dump of the container read from pos.
std::pair<dunvel::string_t, bool> to_string(const uint8_t* pos, const uint8_t* end, const key_table_t* keys = nullptr);

// Where the value after the one at pos starts: past the tag and its field,
// and past the payload of a text or binary; a list or map tag is passed alone
// (its contents follow inline). Never beyond end.
[[nodiscard]] const uint8_t* skip(const uint8_t* pos, const uint8_t* end) noexcept;

// Stores a scalar's signed 64-bit value in target when it reads with success;
// otherwise leaves target alone and gives false (a text holding a number too).
[[nodiscard]] bool read_int64_into(int64_t& target, const node_t& node) noexcept;

}  // namespace kdl
