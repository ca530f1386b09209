/*
 * Parses JSON-style text in code page 932 and writes it as a tagged-value document through
 * writer_t. The run method keeps the open containers on an explicit stack and calls item for each
 * value; a nested container pushes a frame instead of recursing, so depth does not consume the
 * call stack. Scalars go to the writer of the innermost frame as soon as they are read. Errors
 * pass through fail, which records a message with the position, and out is filled only once the
 * whole text has parsed.
 */
#include "klib/kdl_text.h"

#include "klib/kdl_writer.h"
#include "platform/win32/win32_text.h"

#include <charconv>
#include <optional>

namespace kdl {

namespace {

constexpr UINT kTextCodePage = 932;

// Lead bytes of two-byte characters in code page 932; these ranges belong to kTextCodePage and
// must change with it.
bool lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

class parser_t {
public:
    // Keeps only a view, so the text must outlive the parser.
    explicit parser_t(std::string_view text) : text_(text) {}

    bool run(std::vector<uint8_t>& out, bool key_table);
    const std::string& error() const { return error_; }

private:
    // An open object or array. The root's writer is root_, the others own a
    // nested scope that closes when the frame goes.
    struct frame_t {
        bool is_map;
        std::optional<writer_t> scope;
        // With after_comma this decides what may follow: after an item a comma or the closing
        // bracket, after a comma only another item.
        bool had_item = false;
        bool after_comma = false;
    };

    bool fail(const std::string& why);
    void skip_space() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r' || text_[pos_] == '\n'))
            ++pos_;
    }
    bool at(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
    // Needs at least one open frame. The bottom frame has no scope of its own, hence the switch to
    // root_.
    writer_t& current() { return frames_.size() == 1 ? *root_ : *frames_.back().scope; }

    bool item();  // one value (after the key, in a map) of the innermost container
    bool string(std::string& out);
    bool unicode_escape(std::string& out);
    bool hex4(uint32_t& out);
    bool number();
    bool literal();

    std::string_view text_;
    size_t pos_ = 0;
    std::string error_;
    std::optional<writer_t> root_;  // declared before frames_: nested scopes close first
    std::vector<frame_t> frames_;
};

bool parser_t::fail(const std::string& why) {
    size_t line = 1, column = 1;
    for (size_t i = 0; i < pos_ && i < text_.size(); ++i) {
        if (text_[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    error_ = "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + why;
    return false;
}

bool parser_t::run(std::vector<uint8_t>& out, bool key_table) {
    skip_space();
    if (at('{'))
        root_.emplace(writer_t::new_map_document(key_table));
    else if (at('['))
        root_.emplace(writer_t::new_list_document(key_table));
    else
        return fail(pos_ == text_.size() ? "no document" : "the root must be an object or an array");
    // Must come before the bracket is passed, because at('{') still looks at it.
    frames_.push_back({at('{'), std::nullopt});
    ++pos_;
    while (!frames_.empty()) {
        frame_t& f = frames_.back();
        const char close = f.is_map ? '}' : ']';
        skip_space();
        if (f.had_item && !f.after_comma) {
            if (at(',')) {
                ++pos_;
                f.after_comma = true;
                continue;
            }
            if (!at(close)) return fail(std::string("expected ',' or '") + close + "'");
            ++pos_;
            frames_.pop_back();
            continue;
        }
        // A bracket right after a comma is not taken as the end, so "[1,]" goes on to item and
        // fails there, while "[]" closes here.
        if (at(close) && !f.after_comma) {
            ++pos_;
            frames_.pop_back();
            continue;
        }
        f.had_item = true;
        f.after_comma = false;
        // item may push to frames_ and reallocate it, leaving f dangling; the flags are therefore
        // set before the call and f is not used after it.
        if (!item()) return false;
    }
    skip_space();
    if (pos_ != text_.size()) return fail("text after the end of the document");
    // By now popping the frames has destroyed every nested scope, so only the root writer is left
    // to finish.
    root_->finish(out);
    return true;
}

bool parser_t::item() {
    if (frames_.back().is_map) {
        if (!at('"')) return fail("expected a key in double quotes");
        std::string key;
        if (!string(key)) return false;
        current().put_string(key.data(), static_cast<int>(key.size()));
        skip_space();
        if (!at(':')) return fail("expected ':'");
        ++pos_;
        skip_space();
    }
    if (pos_ == text_.size()) return fail("expected a value");
    const char c = text_[pos_];
    if (c == '{' || c == '[') {
        ++pos_;
        // The scope is opened on the enclosing writer before the push, since current() names the
        // new frame afterwards.
        writer_t scope = c == '{' ? writer_t::open_map(current()) : writer_t::open_list(current());
        frames_.push_back({c == '{', std::move(scope)});
        return true;
    }
    if (c == '"') {
        std::string value;
        if (!string(value)) return false;
        current().put_string(value.data(), static_cast<int>(value.size()));
        return true;
    }
    if (c == '-' || (c >= '0' && c <= '9')) return number();
    return literal();
}

// Expects pos_ on the opening quote and leaves it after the closing one. Line breaks and other
// control bytes inside the quotes are kept as they are.
bool parser_t::string(std::string& out) {
    ++pos_;  // the opening quote
    for (;;) {
        if (pos_ >= text_.size()) return fail("unfinished text");
        const char c = text_[pos_++];
        if (c == '"') return true;
        // Both bytes are copied together because the second may equal a backslash: in 0x83 0x5C
        // the 0x5C is half a character, not an escape.
        if (lead_byte(static_cast<unsigned char>(c)) && pos_ < text_.size()) {
            out.push_back(c);
            out.push_back(text_[pos_++]);
            continue;
        }
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (pos_ >= text_.size()) return fail("unfinished text");
        switch (const char e = text_[pos_++]) {
        case '"':
        case '\\':
        case '/': out.push_back(e); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u':
            if (!unicode_escape(out)) return false;
            break;
        // Steps back so the reported column is that of the escape letter.
        default: --pos_; return fail(std::string("unknown escape \\") + e);
        }
    }
}

bool parser_t::hex4(uint32_t& out) {
    if (text_.size() - pos_ < 4) return fail("expected four hexadecimal digits");
    const char* first = text_.data() + pos_;
    const auto r = std::from_chars(first, first + 4, out, 16);
    // The end pointer check rejects a partial match such as "12G4", where from_chars stops after
    // two digits.
    if (r.ec != std::errc() || r.ptr != first + 4) return fail("expected four hexadecimal digits");
    pos_ += 4;
    return true;
}

bool parser_t::unicode_escape(std::string& out) {
    uint32_t unit = 0;
    if (!hex4(unit)) return false;
    if (unit < 0x80) {
        out.push_back(static_cast<char>(unit));
        return true;
    }
    char16_t units[2] = {static_cast<char16_t>(unit), 0};
    int count = 1;
    // Characters above U+FFFF arrive as two escapes, and both halves must reach the conversion in
    // one call.
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        uint32_t low = 0;
        if (text_.substr(pos_, 2) != "\\u") return fail("a high surrogate without its low half");
        pos_ += 2;
        if (!hex4(low)) return false;
        if (low < 0xDC00 || low > 0xDFFF) return fail("a high surrogate without its low half");
        units[1] = static_cast<char16_t>(low);
        count = 2;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        return fail("a low surrogate alone");
    }
    char bytes[8];
    BOOL lost = FALSE;
    // A character the page lacks can come back as a default character with n still positive; lost
    // is what reveals it.
    const int n = WideCharToMultiByte(kTextCodePage, 0, units, count, bytes, sizeof bytes, nullptr, &lost);
    if (n <= 0 || lost) return fail("a character that code page 932 does not have");
    out.append(bytes, static_cast<size_t>(n));
    return true;
}

// Checks the JSON grammar before converting, as from_chars alone would accept forms like "1.". A
// leading zero stands alone: "01" yields 0, and run then fails on the 1.
bool parser_t::number() {
    const size_t start = pos_;
    const auto digits = [&] {
        const size_t from = pos_;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
        return pos_ > from;
    };
    const bool negative = at('-');
    if (negative) ++pos_;
    if (at('0'))
        ++pos_;
    else if (!digits())
        return fail("bad number");
    bool integer = true;
    if (at('.')) {
        ++pos_;
        integer = false;
        if (!digits()) return fail("bad number");
    }
    if (at('e') || at('E')) {
        ++pos_;
        integer = false;
        if (at('+') || at('-')) ++pos_;
        if (!digits()) return fail("bad number");
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    const auto bad = [&](std::from_chars_result r) { return r.ec != std::errc() || r.ptr != last; };
    // The spelling picks the stored type: 3 is unsigned, -3 signed, and 3.0 or 3e0 a double.
    if (!integer) {
        double value = 0;
        // Moves back to the first character so the error points at the number's start, not its
        // end.
        if (bad(std::from_chars(first, last, value))) return pos_ = start, fail("number out of range");
        current().put_f64(value);
    } else if (negative) {
        int64_t value = 0;
        if (bad(std::from_chars(first, last, value))) return pos_ = start, fail("integer out of range");
        current().put_int64(value);
    } else {
        uint64_t value = 0;
        if (bad(std::from_chars(first, last, value))) return pos_ = start, fail("integer out of range");
        current().put_uint64(value);
    }
    return true;
}

bool parser_t::literal() {
    const std::string_view rest = text_.substr(pos_);
    if (rest.starts_with("true")) {
        current().put_bool(true);
    } else if (rest.starts_with("false")) {
        current().put_bool(false);
    } else if (rest.starts_with("null")) {
        current().put_nil();
    } else {
        return fail("expected a value");
    }
    // Only the word itself is passed; in "truex" the x is left for run, which rejects it.
    pos_ += rest[0] == 'f' ? 5 : 4;
    return true;
}

}  // namespace

// On failure out is untouched and error holds the message; on success error is left alone.
bool text_to_document(std::string_view text, std::vector<uint8_t>& out, std::string& error, bool key_table) {
    parser_t parser(text);
    if (parser.run(out, key_table)) return true;
    error = parser.error();
    return false;
}

}  // namespace kdl
