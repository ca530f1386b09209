// The game's display texts: names of unit kinds, items, skills and traps,
// battle-log message templates and menu and screen texts, looked up by
// {group, id}. Groups in use: 0 menu and screen texts, 1 names of ids, 2
// battle-log templates, 4, 8, 9 and 10 further screen texts, 11 the
// program's own fixed words in the content's language (fixed_text).
//
// The table loads from the tagged data file "btText" on the first lookup and
// stays until reset; a load that fails is not retried before the next reset.
// The file's root maps the decimal text of a group to a map from the decimal
// text of an id to a text, or to a list whose first element is the text and
// whose elements (when there are two or more) are also the id's variants.
//
// Lookups return references to the stored strings, valid until the next
// reset; a miss gives one static empty string. Lookups and reset run on the
// main thread; the load itself is serialised with any other loader.
#pragma once

#include "data/text_source.h"
#include "engine/string.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string_view>
#include <vector>

namespace dunvel::btText {

struct group_t {
    std::map<int32_t, string_t> texts;
    // Only for ids whose entry is a list of two or more values; element 0
    // equals the primary text.
    std::map<int32_t, std::vector<string_t>> variants;
};

// Loads the table when it must be (re)loaded.
void load();
// Empties the table; the next lookup reads the file again.
void reset();

// The primary text of {group, id}, or the empty string.
const string_t& text(int32_t group, int32_t id);
// Variant 0 is the primary text; n >= 1 the id's n-th variant, or the empty
// string when the id has no such variant.
const string_t& text_or(int32_t group, int32_t id, int32_t variant);

// The group of the program's fixed words that content in another language
// may reword, so a screen reads in one language: the camp's and the system
// screens' below; 100 and on the launcher's (app/start/launcher_words.h).
inline constexpr int32_t fixed_words_group = 11;
// The camp's and the system screens' fixed words by their ids.
enum class fixed_word : int32_t {
    tidy_mode_0 = 4,  // the option screen's four tidy modes, 4 to 7
    tidy_help = 8,    // the tidy setting's help (tab-separated lines)
    // The save and load menus.
    save_mode = 20,       // the side rows "save", "load" and "back", 20 to 22
    copy_action = 23,     // the side rows "copy", "move" and "delete", 23 to 25
    page = 26,            // the label beside the page tabs
    no_data = 27,         // an empty slot
    damaged_data = 28,    // a slot whose file cannot be read
    auto_slot = 29,       // the kind of an automatic save
    interrupt_slot = 30,  // the kind of an interrupt save, and its page tab
    choose_copy = 31,     // the guides while copying, moving or deleting, 31 to 35
    load_barred = 36,     // the notices that loading or saving is not allowed now
    save_barred = 37,
    delete_question = 38,  // {0} the slot's number, {1} its title
    copy_question = 39,    // {0}, {1} the source's number and title; {2}, {3} the target's
    // The save flows' boxes.
    notice = 40,  // the caption of a notice
    warning = 41,  // the caption of a warning
    saved = 42,
    loaded = 43,
    save_failed = 44,
    load_failed = 45,
    overwrite_question = 46,  // {0} the game's title, {1} the slot's number, {2} its title
    load_question = 47,       // {0} the slot's title
    save_failed_disk_full = 48,   // a save refused for want of space
    save_failed_unwritable = 49,  // a save refused by its folder
    // The system menu and its questions.
    system_save = 50,  // the rows save, load, settings, back to the title, quit and back, 50 to 55
    full_screen = 56,  // the screen-mode row in a window
    windowed = 57,     // the screen-mode row in full screen
    quit_question = 58,
    title_question = 59,
};
// The content's wording of a fixed word, or `fixed` (code page 932) when the
// content has none.
string_t fixed_text(fixed_word word, const char* fixed);
// The same with its places {0} to {9} filled from `args`, in one pass: a
// filled text is never read again for places, and a place with no argument
// is left empty.
string_t fixed_text(fixed_word word, const char* fixed, std::initializer_list<std::string_view> args);

// The table as it stands, for tests and diagnostics.
const std::map<int32_t, group_t>& table();

// This table as the data layer's text source (data/text_source.h), the
// source's default; and its registration, which puts it back after a test
// put its own in.
data::text_source_i& data_source();
void register_with_data();

}  // namespace dunvel::btText
