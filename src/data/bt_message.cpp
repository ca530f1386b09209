/*
 * Turns battle-log templates into finished messages by replacing placeholder tags. begin_message
 * must come first: it loads and cleans the template and resets the fill state. The fill functions
 * then choose a tag, a name and a colour, and all end in fill_tag, which hands the insertion to
 * replace_all. The message carries the state between fills: the spans already inserted, which
 * later fills must not search, and the number of item fills, which decides between the two item
 * tags.
 */
#include "data/bt_message.h"

#include "data/bt_text.h"
#include "data/item.h"

#include <string_view>

namespace dunvel::btText {

namespace {

// Indexed by tag_kind_t, so the order here must follow the enum.
constexpr std::u16string_view kTags[kTagKinds] = {u"<unit>", u"<skill>", u"<item>", u"<item2>",
                                                  u"<trap>", u"<num>",   u"<str>",  u"<col>"};

// Every "<w" + one or more characters other than ">" + ">" becomes those
// characters; then every "<" + one of d, s, w, i + at most one character
// other than ">" + ">" is removed. Matches are taken left to right without
// overlap, and replaced text is not scanned again.
std::u16string strip_window_codes(std::u16string_view in) {
    // The first pass only unwraps the w codes. Its result is the input of the second pass, so
    // "<w<d>>" first becomes "<d>" and then vanishes.
    std::u16string kept;
    kept.reserve(in.size());
    for (size_t i = 0; i < in.size();) {
        if (in[i] == u'<' && i + 1 < in.size() && in[i + 1] == u'w') {
            const size_t close = in.find(u'>', i + 2);
            // At least one inner character is required. A bare "<w>" is copied here and removed by
            // the second pass, and a "<w" that is never closed stays as text.
            if (close != std::u16string_view::npos && close > i + 2) {
                kept.append(in.substr(i + 2, close - (i + 2)));
                i = close + 1;
                continue;
            }
        }
        kept.push_back(in[i++]);
    }
    std::u16string out;
    out.reserve(kept.size());
    const std::u16string_view k = kept;
    for (size_t i = 0; i < k.size();) {
        // The length limit keeps the placeholders intact: "<d>" and "<s1>" are removed, but
        // "<skill>" and "<item>" start with the same letters and survive because no ">" follows
        // within two characters of the letter.
        if (k[i] == u'<' && i + 2 < k.size() && std::u16string_view(u"dswi").find(k[i + 1]) != std::u16string_view::npos) {
            if (k[i + 2] == u'>') {
                i += 3;
                continue;
            }
            if (i + 3 < k.size() && k[i + 3] == u'>') {
                i += 4;
                continue;
            }
        }
        out.push_back(k[i++]);
    }
    return out;
}

// Replaces every occurrence of tag in the template's text (outside what
// earlier fills put in) with the literal text, in one pass.
void replace_all(message_t& message, std::u16string_view tag, std::u16string_view with) {
    const std::u16string_view text = message.text;
    // A length that differs from the recorded one means the text was set directly since the last
    // fill, so the old spans no longer describe it.
    if (message.filled_length != text.size()) message.filled.clear();
    std::u16string out;
    std::vector<std::pair<size_t, size_t>> filled;
    bool replaced = false;
    // Copies text[from, to) of the template, filling the tags inside it.
    auto copy_template = [&](size_t from, size_t to) {
        const std::u16string_view part = text.substr(from, to - from);
        size_t i = 0;
        for (size_t at = part.find(tag); at != std::u16string_view::npos; at = part.find(tag, i)) {
            out.append(part.substr(i, at - i));
            // The offset is taken before the append and refers to the new text. Filling "<unit>
            // hits <unit>" with "Al" gives "Al hits Al" and the spans (0, 2) and (8, 2).
            filled.emplace_back(out.size(), with.size());
            out.append(with);
            i = at + tag.size();
            replaced = true;
        }
        out.append(part.substr(i));
    };
    out.reserve(text.size() + with.size());
    size_t from = 0;
    // Only the gaps between earlier spans are searched. The spans themselves are copied unchanged
    // and recorded at their new offsets, which needs them to be in text order. A tag cannot match
    // across the edge of an inserted text either.
    for (const auto& [at, length] : message.filled) {
        copy_template(from, at);
        filled.emplace_back(out.size(), length);
        out.append(text.substr(at, length));
        from = at + length;
    }
    copy_template(from, text.size());
    // When the tag does not occur, the copy is dropped and the text and its spans stay as they
    // were.
    if (replaced) {
        message.text = std::move(out);
        message.filled = std::move(filled);
    }
    message.filled_length = message.text.size();
}

}  // namespace

message_t& begin_message(message_t& message, int32_t id, int32_t variant) {
    message.text = strip_window_codes(to_wide(text_or(2, id, variant)));
    message.item_count = 0;
    message.filled.clear();
    message.filled_length = message.text.size();
    return message;
}

message_t& fill_tag(message_t& message, int32_t kind, const char16_t* text, const char16_t* colour) {
    if (kind < 0 || kind >= kTagKinds) return message;
    std::u16string inserted;
    // Null and empty colours differ: null adds nothing around the text, while an empty one still
    // adds the closing "[]".
    if (colour) inserted = colour;
    if (text) inserted += text;
    if (colour) inserted += u"[]";
    std::u16string_view tag = kTags[kind];
    if (kind == kTagItem) {
        // The count rises with each kTagItem fill, even when the template lacks the tag. Asking
        // for kTagItem2 directly fills "<item2>" without counting.
        if (message.item_count != 0) tag = kTags[kTagItem2];
        ++message.item_count;
    }
    replace_all(message, tag, inserted);
    return message;
}

message_t& fill_tag_colored(message_t& message, int32_t kind, const string_t& text, const char16_t* colour) {
    const std::u16string wide = to_wide(text);
    return fill_tag(message, kind, wide.c_str(), colour);
}

message_t& fill_tag_text_id(message_t& message, int32_t id, const char16_t* colour) {
    return fill_tag_colored(message, kTagUnit, text(1, id), colour);
}

message_t& fill_kind_text(message_t& message, int32_t id) {
    if (id == 10 || id == 20 || id == 30) return fill_tag_colored(message, kTagUnit, text(1, id), kColourLeader);
    return fill_tag_text_id(message, id, kColourUnit);
}

message_t& fill_id_name(message_t& message, uint32_t id) {
    // The top byte is the type, so 0x12000005 fills the skill tag. The whole id, type byte
    // included, is the key for the name.
    const uint32_t type = id >> 24;
    const int32_t key = static_cast<int32_t>(id);
    if (type == 0x00) return fill_kind_text(message, key);
    if (type == 0x01) return fill_tag_colored(message, kTagTrap, text(1, key), kColourTrap);
    if (type == 0x10 || type == 0x12) return fill_tag_colored(message, kTagSkill, text(1, key), kColourSkill);
    if (type >= 0x02 && type <= 0x08) return fill_tag_colored(message, kTagItem, text(1, key), kColourItem);
    return message;
}

static std::u16string decimal(int32_t n) {
    const std::string digits = std::to_string(n);
    // Digits and the minus sign are ASCII, so widening each char gives valid UTF-16.
    return std::u16string(digits.begin(), digits.end());
}

message_t& fill_num(message_t& message, int32_t n) { return fill_tag(message, kTagNum, decimal(n).c_str(), nullptr); }

// The empty but non-null colour makes 30 go in as "30[]".
message_t& fill_amount(message_t& message, int32_t n) { return fill_tag(message, kTagNum, decimal(n).c_str(), u""); }

message_t& fill_col(message_t& message, const char16_t* text) { return fill_tag(message, kTagCol, text, nullptr); }

message_t& fill_text_plain(message_t& message, int32_t id) {
    return fill_tag_colored(message, kTagSkill, text(1, id), kColourSkill);
}

string_t narrow_text(const message_t& message) { return to_engine(message.text); }

}  // namespace dunvel::btText

namespace dunvel::data {

btText::message_t& item_display_name(btText::message_t& message, const item_t& item) {
    string_t name = item.long_name({0, 5, 10, 3, 8, true, true, false});
    // The field is read as a count only for items that are not equipment. Three of a kind get "
    // x3", and a count of 0 is written out too.
    if (!item.is_equipment() && item.count_or_owner != 1)
        name = make_string("%s x%d", name.c_str(), item.count_or_owner);
    // A second call on the same message fills "<item2>", because fill_tag counts item fills.
    return btText::fill_tag_colored(message, btText::kTagItem, name, btText::kColourItem);
}

}  // namespace dunvel::data
