// Whole text files read into UTF-16, whatever encoding their writer chose.
//
// ReadTextFileW reads the file (loose or from the archives, engine/archive.h
// LoadFile) and decodes it by its leading signature:
//   EF BB BF     UTF-8 (the signature dropped)
//   FF FE        UTF-16LE (the signature kept as the text's first unit)
//   FE FF        UTF-16 big-endian, byte-swapped (the signature kept)
//   FF FE 00 00 / 00 00 FE FF  UTF-32 LE / BE (the mark dropped), each code
//                point as UTF-16; a value that is no code point gives U+FFFD
//   none         8-bit text of the system code page.
// A missing or unreadable file gives an empty text. A trailing part of a
// unit (an odd byte of UTF-16, one to three bytes of UTF-32) is dropped.
//
// Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

std::u16string ReadTextFileW(const char16_t* path);

namespace dunvel::text_file {
// The decoding of ReadTextFileW over bytes already in memory.
std::u16string decode(std::span<const uint8_t> bytes);
}  // namespace dunvel::text_file
