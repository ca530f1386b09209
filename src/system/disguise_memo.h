// The memo of the text-editor disguise: the file the player keeps in it,
// read as UTF-16 whatever it was saved in.
//
// | file starts with        | read as                                          |
// |-------------------------|--------------------------------------------------|
// | FF FE 00 00 / 00 00 FE FF | UTF-32 LE / BE, each code point as UTF-16 (a unit that is no code point becomes U+FFFD) |
// | EF BB BF                | UTF-8                                            |
// | FF FE                   | UTF-16 LE, the units as they are                 |
// | FE FF                   | UTF-16 BE, each unit's bytes swapped             |
// | anything else           | the ANSI code page                               |
//
// A trailing part of a unit (an odd byte of UTF-16, one to three bytes of
// UTF-32) is dropped. A file that cannot be read gives the empty text.
//
// Main thread only (the file reader's log).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace dunvel::system_menu {

[[nodiscard]] std::u16string decode_disguise_memo(std::span<const uint8_t> bytes);
[[nodiscard]] std::u16string load_disguise_memo(const char16_t* path);

}  // namespace dunvel::system_menu
