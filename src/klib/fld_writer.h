// Writing fixed-record files (layout in klib/fld.h), and the table
// description text that the fldwrite tool and the tests turn into them.
//
// Description text (8-bit, code page 932: a lead byte takes the byte after it
// along, so a trail byte 0x5C is never an escape):
//
//   # skills: id, power, name, four bytes of padding, order
//   id:i32  power:f32  name:text[16]  :pad[4]  order:i32
//   101     1.5        "Fire"                  0
//   -7      0.25       "Ice\x21"               0x10
//
// - '#' outside quotes starts a comment; blank lines are skipped.
// - The first other line declares a record's fields in file order, each
//   "name:type" (the name is optional and only shows in error messages).
//   Types: i8 u8 i16 u16 i32 u32 i64 u64 (integers), f32 (single precision),
//   f64 (double precision),
//   text[N] (N bytes: the text, then zero bytes), pad[N] (N zero bytes).
// - Every further line is one record: one value for each field but pad,
//   separated by white space. Integers are decimal with an optional sign, or
//   0x and hexadecimal digits; a value outside the type's range is an error.
//   f32 and f64 values are decimal numbers. Texts are in double quotes with the
//   escapes \" \\ and \xNN, at most N bytes (no terminator needed at N).
// Every field is written little-endian at its offset, without alignment; the
// record size is the sum of the field sizes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kdl {

// A FLD1 image: the header (file size, element size, element count as
// given) and the record bytes as they are. The header says what the caller
// says, so tests can write inconsistent files too.
std::vector<uint8_t> make_fld1(std::span<const uint8_t> records, uint32_t element_size, uint32_t element_count);
// The same with the count of whole records in `records`.
std::vector<uint8_t> make_fld1(std::span<const uint8_t> records, uint32_t element_size);
// A FLD0 image: the header and the record bytes.
std::vector<uint8_t> make_fld0(std::span<const uint8_t> records);

struct fld_table_text_t {
    uint32_t element_size = 0;
    uint32_t element_count = 0;
    std::vector<uint8_t> records;
};

// Reads a description. False with `error` ("line 3: ...") at the first fault.
[[nodiscard]] bool parse_fld_text(std::string_view text, fld_table_text_t& out, std::string& error);
// A description straight to a FLD1 image.
[[nodiscard]] bool fld_text_to_file(std::string_view text, std::vector<uint8_t>& out, std::string& error);

}  // namespace kdl
