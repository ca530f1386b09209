/*
 * Looks up a fixed screen word through `btText::fixed_text`, first turning the UTF-16 `fixed` into
 * engine text that lives until the call returns, and hands back a `std::string`.
 */
#include "system/system_words.h"

#include "engine/string.h"

namespace dunvel::system_menu {

std::string word(fixed_word which, std::u16string_view fixed) {
    return btText::fixed_text(which, to_engine(fixed).str().c_str()).str();
}

std::string word(fixed_word which, std::u16string_view fixed, std::initializer_list<std::string_view> args) {
    return btText::fixed_text(which, to_engine(fixed).str().c_str(), args).str();
}

fixed_word word_after(fixed_word first, int offset) { return fixed_word(int32_t(first) + offset); }

}  // namespace dunvel::system_menu
