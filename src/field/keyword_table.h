// The keyword table that the material extension file and the field settings
// file share: keywords and value words alike, looked up without regard to
// letter case; a word's index says what it is.
#pragma once

#include <cstdint>

namespace dunvel::field {

constexpr int32_t kKeywordCount = 79;

// The index of `word` (the first match from index 0 up), or -1.
int32_t FindKeyword(const char* word);
const char* KeywordText(int32_t index);

// Index ranges by meaning.
constexpr int32_t kKeyTexture = 0, kKeyMaterial = 1;
constexpr int32_t kFirstFieldKeyword = 51, kLastFieldKeyword = 78;

}  // namespace dunvel::field
