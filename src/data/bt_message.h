// Composing battle-log messages from the templates of text group 2.
//
// A message begins from a template (message-window codes removed: a w-tag
// "<w...>" leaves its inner text, the d, s, w and i tags of at most one
// further character vanish), then fills replace its placeholder tags one
// kind at a time, in the order the caller resolves them, and narrow_text
// hands the result to the battle log:
//
//   message_t m;
//   narrow_text(fill_num(fill_kind_text(begin_message(m, 15, 0), unit), 30));
//
// A fill replaces every occurrence of its tag in the template's own text with
// the text exactly as given (names wrapped in their colour code and "[]");
// inserted text is never read as a pattern, a format or a tag of a later
// fill, so a message is at most its template plus one name per tag, and
// messages have no length limit.
#pragma once

#include "engine/string.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dunvel::btText {

// Placeholder kinds and their tags.
enum tag_kind_t : int32_t {
    kTagUnit = 0,   // "<unit>"
    kTagSkill = 1,  // "<skill>"
    kTagItem = 2,   // "<item>", then "<item2>" for every later item fill
    kTagItem2 = 3,  // "<item2>"
    kTagTrap = 4,   // "<trap>"
    kTagNum = 5,    // "<num>"
    kTagStr = 6,    // "<str>"
    kTagCol = 7,    // "<col>"
    kTagKinds = 8,
};

struct message_t {
    std::u16string text;
    int32_t item_count = 0;  // item fills so far
    // Where fills put their text (offset, length), in text order. They hold
    // for a text of filled_length units: a text set directly is all template.
    std::vector<std::pair<size_t, size_t>> filled;
    size_t filled_length = 0;
};

// Colour codes of names in messages.
inline constexpr char16_t kColourUnit[] = u"[ff8000]";
inline constexpr char16_t kColourLeader[] = u"[80ffff]";  // unit kinds 10, 20 and 30
inline constexpr char16_t kColourTrap[] = u"[40ff40]";
inline constexpr char16_t kColourSkill[] = u"[ff80ff]";
inline constexpr char16_t kColourItem[] = u"[ffff40]";

// Starts message over from template {2, id, variant}.
message_t& begin_message(message_t& message, int32_t id, int32_t variant);

// Replaces every tag of kind with text (null: empty), wrapped as colour, text,
// "[]" when a colour is given. Kind kTagItem fills "<item>" the first time
// and "<item2>" after that. A kind of 8 or more changes nothing.
message_t& fill_tag(message_t& message, int32_t kind, const char16_t* text, const char16_t* colour);
message_t& fill_tag_colored(message_t& message, int32_t kind, const string_t& text, const char16_t* colour);
// "<unit>" with the name of id (text group 1).
message_t& fill_tag_text_id(message_t& message, int32_t id, const char16_t* colour);
// "<unit>" with the name of a unit kind in its colour.
message_t& fill_kind_text(message_t& message, int32_t id);
// The tag that suits the id's type byte, with its name: unit kinds (0x00),
// traps (0x01), skills (0x10, 0x12), items (0x02 to 0x08); other ids change
// nothing.
message_t& fill_id_name(message_t& message, uint32_t id);
// "<num>" with n in decimal.
message_t& fill_num(message_t& message, int32_t n);
// "<num>" with n in decimal closed by "[]", as the amounts of the battle log.
message_t& fill_amount(message_t& message, int32_t n);
// "<col>" with text (null: empty), uncoloured.
message_t& fill_col(message_t& message, const char16_t* text);
// "<skill>" with the name of id in the skill colour, whatever the id's type.
message_t& fill_text_plain(message_t& message, int32_t id);

// The message as engine text, as the battle log takes it.
string_t narrow_text(const message_t& message);

}  // namespace dunvel::btText

namespace dunvel::data {
struct item_t;

// Fills the message's item tag with a stack's battle-log name in the item
// colour: its long name with icon and level, and " x<count>" for a stack of
// other than one.
btText::message_t& item_display_name(btText::message_t& message, const item_t& item);
}  // namespace dunvel::data
