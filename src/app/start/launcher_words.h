// The launcher's fixed words in the game's language: the start dialog with
// its tabs and buttons, the settings page's labels, lists and help texts,
// its questions and messages, the start-up's network question, and the
// settings dialog the game opens with its pages and their lists, and the
// update's and the screenshot upload's dialogs and questions. The
// program's own words are Japanese; content in another language words them
// in its text table, each by the id `Words()` gives it.
//
// The wording reaches the launcher through a hook, which the program's
// registration fills from the content's text table; with none, or where the
// content has no wording, the Japanese word stands. A word is asked for only
// once the archives are mounted (when a dialog or question is shown), never
// while templates are registered at start-up: a table read too early would
// stay empty. (The settings dialog registers its templates as it opens.)
//
// Main thread only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

namespace dunvel::launcher_words {

// The content's wording of the word `id` (code page 932), or empty.
using wording_t = std::string (*)(int32_t id);
// Installs the wording (null: none) and returns the one it replaces.
wording_t set_wording(wording_t wording);

// One fixed word: its id in the content's table and the program's Japanese
// text (UTF-8).
struct entry_t {
    int32_t id;
    const char* japanese;
};
// Every fixed word of the launcher, in the order of their ids.
std::span<const entry_t> Words();

// The word whose Japanese text is `japanese` (UTF-8) in the game's language,
// as UTF-8; `japanese` itself when the content words it not, or when it is
// none of the launcher's words.
std::string Word(const char* japanese);
// The same in code page 932, as the dialogs' controls take it.
std::string WordSjis(const char* japanese);
// A word with its places {0} to {9} filled from `args` (code page 932), in
// one pass.
std::string WordSjis(const char* japanese, std::initializer_list<std::string> args);

// The caption of a notice box ("お知らせ", code page 932) in the game's
// language: the content's word for a notice, which the system screens'
// notices share, not the start dialog's tab of the same Japanese name
// (the tab names the news page).
inline constexpr int32_t kNoticeCaptionId = 40;
std::string NoticeCaptionSjis();

}  // namespace dunvel::launcher_words
