// Texts of the data that carry conversions for a name or a number ("%s",
// "%d", "%x" for an icon code, with flags and a width): filled in here, one argument per
// conversion, so that data never reaches a printf-style formatter. "%%" is
// a percent sign; a conversion without an argument gives nothing; anything
// this filler does not know is copied as it stands.
#pragma once

#include "engine/string.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <variant>

namespace dunvel::btText {

using text_arg_t = std::variant<std::string, int64_t>;

string_t fill_text(const string_t& format, std::initializer_list<text_arg_t> args);

}  // namespace dunvel::btText
