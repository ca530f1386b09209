// JSON-like text to a tagged-value document: what the kdlwrite tool and the
// tests use to make data files.
//
//   {"name": "スライム", "hp": 30, "rate": -0.5, "drops": [1, 2], "boss": false, "note": null}
//
// - Objects become maps, arrays lists; the root is an object or an array.
// - Texts are 8-bit, code page 932, and pass through byte for byte (a lead
//   byte takes the byte after it along, so a trail byte 0x5C is never an
//   escape). Escapes: \" \\ \/ \b \f \n \r \t, and \uXXXX (with surrogate
//   pairs), which is written in code page 932 and must exist there.
// - Numbers without fraction or exponent are integers: unsigned when not
//   negative, signed when negative, each within 64 bits. Others are
//   floating point (kept in single precision when that holds them exactly).
// - true, false and null as themselves. Keys of an object are texts.
// With a key table, texts of 1 to 255 bytes (keys and values) are stored once
// and referred to by number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kdl {

// The finished document in `out`. False with `error` ("line 2, column 7: ...")
// at the first fault; nesting depth is not limited by the stack.
[[nodiscard]] bool text_to_document(std::string_view text, std::vector<uint8_t>& out, std::string& error, bool key_table = false);

}  // namespace kdl
