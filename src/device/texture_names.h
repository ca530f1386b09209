// The name rules of textures and of the texture file cache.
//
// Texture paths are compared without regard to letter case: they are
// upper-cased (ASCII letters, and double-byte Shift-JIS letters as whole
// characters: full-width Latin, Greek, Cyrillic, small Roman numerals) and
// hashed with FNV-1a, so two spellings of one path share a hash and compare
// equal. The cache keys paths lower-cased instead (ASCII letters only). Both
// step over the trail byte of a double-byte character, so a trail byte that
// looks like an ASCII letter is never changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dunvel::device {

// FNV-1a, 32 bits (offset basis 0x811C9DC5, prime 16777619).
uint32_t fnv1a32(std::string_view bytes);

// The path upper-cased as texture names compare (at most 32767 bytes).
std::string upper_case_path(std::string_view path);
// The path lower-cased as the texture file cache keys it.
std::string lower_case_path(std::string_view path);

// Two texture paths name one texture.
[[nodiscard]] bool same_texture_path(const char* a, const char* b);

// The file-name part of a path: what follows the last '\\', '/' or ':'
// (a trail byte of a double-byte character is never a separator).
[[nodiscard]] const char* file_name_part(const char* path);

}  // namespace dunvel::device

// 0 for a null or empty path; else FNV-1a of the upper-cased path.
uint32_t HashTexturePath(const char* path);
