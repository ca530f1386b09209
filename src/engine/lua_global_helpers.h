// The global utility functions every script state gets once "_global" has
// loaded: file and folder listing (`_find_file`, `_find_dir`), the text-input
// request (`_input_text`, `_inputed_text`), argument utilities (`_argc`,
// `_argv`, `_reduce`, `_nil_coalescing`), the text cleaner
// (`_remove_no_print_char`) and the number class tests (`IsFinite`,
// `IsInfinite`, `IsNaN`).
//
// Promises:
//   - A listing is a table of names at keys 1, 2, ... in the file search's
//     order; hidden entries are left out, and so are folders from
//     `_find_file`, files and "." and ".." from `_find_dir`; a failed search
//     gives an empty table.
//   - One text input is pending at a time; `_inputed_text` takes it (1 and
//     the entered text when confirmed, 0 and the request's text otherwise) or
//     answers -2 when there is none.
//   - A missing text argument counts as an empty text.
//
// Main thread only, inside script calls.
#pragma once

#include <string>
#include <string_view>

struct lua_State;

namespace dunvel::lua {

// Stores the twelve functions as globals of `state`.
void RegisterGlobalHelpers(lua_State* state);

// The cleaner of `_remove_no_print_char` over engine text: control characters
// removed (a CR LF pair and the other space controls become one space); with
// `strip`, a leading run of the signs "*", "@", "+", "!" and "&" with an
// optional "+" or "-" and one character goes; then every tag of letters and
// digits in square or curly brackets.
[[nodiscard]] std::string remove_no_print_char(std::string_view text, bool strip);

// Forgets the pending text input (tests).
void reset_pending_text_input();

}  // namespace dunvel::lua
