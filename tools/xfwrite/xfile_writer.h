// Writes the binary and compressed X-file encodings from the text one, so
// that content and tests can keep a single readable source of each model.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xfwrite {

// A text X file ("xof 0303txt 0032" …) re-encoded as binary: names, strings,
// GUIDs and punctuation as tokens, runs of integers as integer lists and
// runs of reals as float lists of 32- or 64-bit floats. Empty on a text it
// cannot read (an unterminated string or GUID).
std::vector<uint8_t> to_binary(std::string_view text, bool doubles = false);

// A text or binary X file compressed ("txt " → "tzip", "bin " → "bzip"):
// the decompressed size, then deflate blocks of at most 32 KiB, each primed
// with the block before. Empty when `file` is neither.
std::vector<uint8_t> compress(const std::vector<uint8_t>& file);

}  // namespace xfwrite
