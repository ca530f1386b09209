// Tagged-value helpers of the game-data records: the number encodings the
// records write (each value in the smallest form that reads back unchanged),
// the lookups the loaders make on a read document, and the 64-character
// formatter of record keys.
//
// They sit beside the writer and reader of the format, in the same
// namespace, and add nothing to the format itself.
#pragma once

#include "engine/string.h"
#include "engine/xorshift.h"
#include "klib/kdl_node.h"
#include "klib/kdl_writer.h"

#include <cstdint>
#include <memory>
#include <span>

namespace kdl {

// A 32-bit integer through a pointer: type 4 (signed) or 5 (unsigned) with
// the narrowest width of its own ranges, so 0xFFFFFFFF reads back unchanged.
void put_int_at(writer_t& writer, const int32_t* value);
void put_uint_at(writer_t& writer, const uint32_t* value);

// A double: as an integer when it converts to a 64-bit integer and back
// unchanged; as a 4-byte float when it is not finite or a float holds it
// exactly; otherwise as an 8-byte double.
void put_double(writer_t& writer, double value);
// A float: as an integer when its value is a whole number, else as a 4-byte float.
void put_float(writer_t& writer, float value);

// One map entry: the key as a text, then the value as an unsigned 64-bit integer.
void put_key(writer_t& writer, const dunvel::string_t& key, const uint64_t* value);

// The doubles of a sequence, in order, each written as put_double writes it.
template <class Range, class Project> void put_double_list(writer_t& writer, const Range& range, Project project) {
    for (const auto& entry : range) put_double(writer, static_cast<double>(project(entry)));
}

// The bytes of the binary value stored under key in a map node; empty when
// the node is no map, the key is absent or its value is no binary.
std::span<const uint8_t> map_value_span(const node_t& map, const dunvel::string_t& key);
// The list stored under key in a map node, or null.
[[nodiscard]] const node_t* map_find_map(const node_t& map, const dunvel::string_t& key);

// The node read as a signed 64-bit integer, or the fallback when it is no
// scalar or does not read with success (a text, even "12", gives the fallback).
int64_t read_int64_or(const node_t& node, int64_t fallback) noexcept;

// Reads the list element at cursor into an optional shared generator and
// moves past it; false at the end. A nil element empties the slot (true).
// Otherwise the element is read as a 64-bit integer into the generator's
// state, a generator being made first when the slot is empty; the result
// tells whether the element read with success (an unreadable one leaves an
// empty slot empty).
[[nodiscard]] bool read_pair_list(const node_t*& cursor, const node_t* end,
                    std::shared_ptr<dunvel::Xorshift::xorshift_t<64>>& slot);

}  // namespace kdl

namespace dunvel {

// printf-style formatting (the runtime's dialect) of at most 63 characters
// into target; a longer result is cut there.
string_t& string_format64(string_t& target, const char* format, ...);

}  // namespace dunvel
