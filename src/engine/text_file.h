// Whole text files read into UTF-16, whatever encoding their writer chose.
//
// ReadTextFileW reads the file (loose or from the archives, engine/archive.h
// LoadFile) and decodes it by its leading signature:
//   EF BB BF     UTF-8 (the signature dropped)
//   FF FE        UTF-16LE (the signature kept as the text's first unit)
//   FE FF        UTF-16 big-endian, byte-swapped (the signature kept)
//   FF FE 00 00 / 00 00 FE FF  a UTF-32 mark: skipped, the rest read as 8-bit
//                text of the system code page
//   none         8-bit text of the system code page.
// A missing or unreadable file gives an empty text. An odd trailing byte of
// a UTF-16 file is dropped.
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
