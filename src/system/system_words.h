// The system screens' fixed words (the save and load menus, the system menu,
// their questions and message boxes) as engine text (code page 932): the
// content's wording when it has one, so each screen reads in the game's
// language, else the program's own Japanese.
#pragma once

#include "data/bt_text.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace dunvel::system_menu {

using btText::fixed_word;

std::string word(fixed_word which, std::u16string_view fixed);
// With the places {0} to {9} filled from `args` (engine text).
std::string word(fixed_word which, std::u16string_view fixed, std::initializer_list<std::string_view> args);
// The word after `first` by `offset`, for the runs of related words.
fixed_word word_after(fixed_word first, int offset);

}  // namespace dunvel::system_menu
