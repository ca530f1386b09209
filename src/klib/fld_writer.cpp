/*
 * Builds fixed-record images in memory, from raw record bytes or from a description text. A text
 * is taken line by line: lines are split into tokens, the first one with tokens becomes the field
 * list, and later ones are checked against that list and appended value by value to the caller's
 * record buffer. The parser counts records as it goes and sets the element size at the end; the
 * three-argument make_fld1 then adds the header. Faults in a text come back as false with a
 * reason, while raw records too large for the header's size field throw.
 */
#include "klib/fld_writer.h"

#include "engine/byte_io.h"
#include "klib/fld.h"

#include <charconv>
#include <limits>
#include <optional>
#include <stdexcept>

namespace kdl {

std::vector<uint8_t> make_fld1(std::span<const uint8_t> records, uint32_t element_size, uint32_t element_count) {
    // The total goes into a 32-bit header field, so it is checked before anything is allocated.
    if (records.size() > std::numeric_limits<uint32_t>::max() - fld1_header_size)
        throw std::length_error("fixed-record file past 4 GiB");
    std::vector<uint8_t> out;
    out.reserve(fld1_header_size + records.size());
    dunvel::byte_writer w(out);
    w.text("FLD1");
    w.u32(static_cast<uint32_t>(fld1_header_size + records.size()));
    w.u32(element_size);
    w.u32(element_count);
    w.bytes(records);
    return out;
}

// The division drops a partial record from the count but not from the file: 10 bytes with an
// element size of 4 give a count of 2 and still write 10 bytes. An element size of 0 gives a count
// of 0 instead of dividing by it.
std::vector<uint8_t> make_fld1(std::span<const uint8_t> records, uint32_t element_size) {
    const size_t count = element_size ? records.size() / element_size : 0;
    return make_fld1(records, element_size, static_cast<uint32_t>(count));
}

// Unlike FLD1, this header carries no element size or count, so whoever reads the image must know
// the record layout.
std::vector<uint8_t> make_fld0(std::span<const uint8_t> records) {
    if (records.size() > std::numeric_limits<uint32_t>::max() - fld0_header_size)
        throw std::length_error("fixed-record file past 4 GiB");
    std::vector<uint8_t> out;
    dunvel::byte_writer w(out);
    w.text("FLD0");
    w.u32(static_cast<uint32_t>(fld0_header_size + records.size()));
    w.bytes(records);
    return out;
}

namespace {

// Upper limit for the N of text[N] and pad[N], 1048576 bytes.
constexpr size_t kMaxFieldBytes = 1u << 20;

enum class kind_t { i8, u8, i16, u16, i32, u32, i64, u64, f32, f64, text, pad };

struct field_t {
    std::string name;
    kind_t kind;
    size_t size;
};

bool lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
// The newline is not listed because parse_fld_text cuts lines there. The carriage return is, so a
// line ending in CR LF leaves no stray token.
bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// One value of a record line: a bare word or a quoted text (escapes undone).
struct token_t {
    std::string text;
    bool quoted = false;
};

// Splits a line into tokens, stopping at a comment. False with a reason for
// an unfinished quote or a bad escape.
bool split(std::string_view line, std::vector<token_t>& out, std::string& why) {
    size_t i = 0;
    for (;;) {
        while (i < line.size() && space(line[i])) ++i;
        if (i == line.size() || line[i] == '#') return true;
        token_t t;
        // A quote opens a text only at the start of a token; inside a bare word it is an ordinary
        // character. A bare word also ends at '#', so 5#x gives the token 5.
        if (line[i] != '"') {
            while (i < line.size() && !space(line[i]) && line[i] != '#') t.text.push_back(line[i++]);
            out.push_back(std::move(t));
            continue;
        }
        t.quoted = true;
        ++i;
        for (;;) {
            if (i == line.size()) {
                why = "unfinished text";
                return false;
            }
            const char c = line[i++];
            if (c == '"') break;
            // Tested before the backslash, so that a pair such as 0x83 0x5C is copied whole. A
            // lead byte that ends the line has no partner, goes to the next branch and ends up as
            // an unfinished text.
            if (lead_byte(static_cast<unsigned char>(c)) && i < line.size()) {
                t.text.push_back(c);
                t.text.push_back(line[i++]);
            } else if (c != '\\') {
                t.text.push_back(c);
            } else if (i < line.size() && (line[i] == '"' || line[i] == '\\')) {
                t.text.push_back(line[i++]);
            } else if (i + 3 <= line.size() && line[i] == 'x') {
                // Two hex digits must follow the x: \x21 gives the byte 0x21, while \x2 right
                // before the closing quote stops from_chars one character early and is refused.
                unsigned value = 0;
                const auto r = std::from_chars(line.data() + i + 1, line.data() + i + 3, value, 16);
                if (r.ec != std::errc() || r.ptr != line.data() + i + 3) {
                    why = "bad escape \\x" + std::string(line.substr(i + 1, 2));
                    return false;
                }
                t.text.push_back(static_cast<char>(value));
                i += 3;
            } else {
                why = "bad escape in text";
                return false;
            }
        }
        out.push_back(std::move(t));
    }
}

// Reads N from a type such as text[16]: with the prefix text, the digits start at offset 5 and run
// for 8 - 4 - 2 = 2 characters. The minimum length leaves room for one digit between the brackets.
// Zero, a sign, or N above kMaxFieldBytes gives nullopt, as does another prefix, so the caller can
// try the next one.
std::optional<size_t> bracket_size(std::string_view type, std::string_view prefix) {
    if (type.size() < prefix.size() + 3 || type.substr(0, prefix.size()) != prefix || type[prefix.size()] != '[' ||
        type.back() != ']')
        return std::nullopt;
    const std::string_view digits = type.substr(prefix.size() + 1, type.size() - prefix.size() - 2);
    size_t n = 0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || n == 0 || n > kMaxFieldBytes)
        return std::nullopt;
    return n;
}

// Splits at the first colon, so a name cannot contain one, and an empty name as in :pad[4] passes.
// After a false return, out may already have its name set.
bool parse_field(std::string_view word, field_t& out) {
    const size_t colon = word.find(':');
    if (colon == std::string_view::npos) return false;
    out.name = std::string(word.substr(0, colon));
    const std::string_view type = word.substr(colon + 1);
    static constexpr struct {
        std::string_view name;
        kind_t kind;
        size_t size;
    } kScalars[] = {{"i8", kind_t::i8, 1},   {"u8", kind_t::u8, 1},   {"i16", kind_t::i16, 2}, {"u16", kind_t::u16, 2},
                    {"i32", kind_t::i32, 4}, {"u32", kind_t::u32, 4}, {"i64", kind_t::i64, 8}, {"u64", kind_t::u64, 8},
                    {"f32", kind_t::f32, 4}, {"f64", kind_t::f64, 8}};
    for (const auto& s : kScalars)
        if (type == s.name) {
            out.kind = s.kind;
            out.size = s.size;
            return true;
        }
    if (auto n = bracket_size(type, "text")) {
        out.kind = kind_t::text;
        out.size = *n;
        return true;
    }
    if (auto n = bracket_size(type, "pad")) {
        out.kind = kind_t::pad;
        out.size = *n;
        return true;
    }
    return false;
}

// An integer of the field's kind, or a reason.
bool write_integer(const field_t& f, std::string_view word, dunvel::byte_writer& w, std::string& why) {
    // from_chars takes no '+' and, for an unsigned result, no '-', so the sign is cut off here and
    // a second one fails. This comes before the 0x test, which lets -0x10 mean -16.
    std::string_view digits = word;
    const bool negative = !digits.empty() && digits[0] == '-';
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.remove_prefix(2);
        base = 16;
    }
    uint64_t magnitude = 0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    // A magnitude beyond 64 bits ends here too, with the same message as a word that is no number.
    if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size()) {
        why = "not an integer: " + std::string(word);
        return false;
    }
    const bool is_signed = f.kind == kind_t::i8 || f.kind == kind_t::i16 || f.kind == kind_t::i32 || f.kind == kind_t::i64;
    const unsigned bits = static_cast<unsigned>(f.size * 8);
    // For i8 the limits are 127 and 128, so -128 passes and 0xFF does not: hexadecimal is read as
    // a value, not as a bit pattern. u64 has its own case because shifting a 64-bit number by 64
    // is undefined. Unsigned kinds have a negative limit of 0, which lets -0 through and refuses
    // -1.
    const uint64_t positive_limit = is_signed ? (uint64_t{1} << (bits - 1)) - 1 : bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
    const uint64_t negative_limit = is_signed ? uint64_t{1} << (bits - 1) : 0;
    if (negative ? magnitude > negative_limit : magnitude > positive_limit) {
        why = "out of range: " + std::string(word);
        return false;
    }
    // Two's complement negation in unsigned arithmetic, which is defined even for the lowest i64.
    // For -7 the low byte is 0xF9 and the others are 0xFF, so an i16 is written as F9 FF.
    const uint64_t value = negative ? ~magnitude + 1 : magnitude;
    for (size_t i = 0; i < f.size; ++i) w.u8(static_cast<uint8_t>(value >> (8 * i)));
    return true;
}

// Writes nothing when it fails. Pads do not come here, since they take no token; parse_fld_text
// writes their zeros itself.
bool write_value(const field_t& f, const token_t& t, dunvel::byte_writer& w, std::string& why) {
    if (f.kind == kind_t::text) {
        if (!t.quoted) {
            why = "a text goes in double quotes: " + t.text;
            return false;
        }
        // The length is in bytes, after escapes are undone. "Fire" in a text[16] writes 4 bytes
        // and 12 zeros.
        if (t.text.size() > f.size) {
            why = "text of " + std::to_string(t.text.size()) + " bytes in a field of " + std::to_string(f.size);
            return false;
        }
        w.text(t.text);
        w.zeros(f.size - t.text.size());
        return true;
    }
    if (t.quoted) {
        why = "a number is not quoted: \"" + t.text + "\"";
        return false;
    }
    if (f.kind == kind_t::f32 || f.kind == kind_t::f64) {
        std::string_view word = t.text;
        if (!word.empty() && word[0] == '+') word.remove_prefix(1);
        float single = 0;
        double value = 0;
        // An f32 is read straight into a float, because going through double could round twice.
        // from_chars takes no 0x prefix for floating point, so 0x10 stops after the 0 and is
        // refused.
        const auto r = f.kind == kind_t::f32 ? std::from_chars(word.data(), word.data() + word.size(), single)
                                             : std::from_chars(word.data(), word.data() + word.size(), value);
        if (word.empty() || r.ec != std::errc() || r.ptr != word.data() + word.size()) {
            why = "not a number: " + t.text;
            return false;
        }
        if (f.kind == kind_t::f32)
            w.f32(single);
        else
            w.f64(value);
        return true;
    }
    return write_integer(f, t.text, w, why);
}

}  // namespace

bool parse_fld_text(std::string_view text, fld_table_text_t& out, std::string& error) {
    out = {};
    std::vector<field_t> fields;
    size_t record_size = 0;
    bool declared = false;
    // Values are appended straight into out.records, so after a fault it may end in part of a
    // record; element_size is still 0 then.
    dunvel::byte_writer w(out.records);
    size_t line_number = 0;
    const auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(line_number) + ": " + why;
        return false;
    };
    while (!text.empty()) {
        ++line_number;
        const size_t newline = text.find('\n');
        const std::string_view line = text.substr(0, newline);
        // The last line may lack a newline: npos made substr take the rest, and clearing the text
        // ends the loop.
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        std::vector<token_t> tokens;
        std::string why;
        if (!split(line, tokens, why)) return fail(why);
        if (tokens.empty()) continue;
        if (!declared) {
            for (const token_t& t : tokens) {
                field_t f;
                if (t.quoted || !parse_field(t.text, f)) return fail("bad field \"" + t.text + "\" (name:type)");
                // The fields i32, f32, text[16], pad[4] and i32 add up to 4 + 4 + 16 + 4 + 4 = 32
                // bytes.
                record_size += f.size;
                fields.push_back(std::move(f));
            }
            // Keeps the sum within uint32_t for the cast to element_size at the end.
            if (record_size > std::numeric_limits<uint32_t>::max() - fld1_header_size)
                return fail("record too large");
            declared = true;
            continue;
        }
        // Counts tokens, not fields, because a pad uses up none.
        size_t next = 0;
        for (const field_t& f : fields) {
            if (f.kind == kind_t::pad) {
                w.zeros(f.size);
                continue;
            }
            if (next == tokens.size()) return fail("no value for field " + f.name);
            if (!write_value(f, tokens[next++], w, why)) return fail(f.name + ": " + why);
        }
        if (next != tokens.size()) return fail("more values than fields");
        // The same bound as in make_fld1, so a table that passes does not make it throw
        // length_error. A field is at least one byte wide, so the element count fits 32 bits as
        // well.
        if (out.records.size() > std::numeric_limits<uint32_t>::max() - fld1_header_size)
            return fail("table too large");
        ++out.element_count;
    }
    if (!declared) {
        error = "no field declaration";
        return false;
    }
    out.element_size = static_cast<uint32_t>(record_size);
    return true;
}

// When parsing fails, out is left as it was.
bool fld_text_to_file(std::string_view text, std::vector<uint8_t>& out, std::string& error) {
    fld_table_text_t table;
    if (!parse_fld_text(text, table, error)) return false;
    out = make_fld1(table.records, table.element_size, table.element_count);
    return true;
}

}  // namespace kdl
