/*
 * Expands conversions in one pass from left to right, copying plain text and taking the arguments
 * in order. Each conversion is parsed by hand into flags, width and letter, turned into a piece of
 * text, then padded and appended.
 */
#include "data/text_format.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace dunvel::btText {

string_t fill_text(const string_t& format, std::initializer_list<text_arg_t> args) {
    const std::vector<text_arg_t> list(args);
    size_t next = 0;
    const char* s = format.c_str();
    const size_t n = std::strlen(s);
    std::string out;
    for (size_t i = 0; i < n;) {
        if (s[i] != '%') {
            out.push_back(s[i++]);
            continue;
        }
        if (i + 1 < n && s[i + 1] == '%') {
            out.push_back('%');
            i += 2;
            continue;
        }
        // %[flags][width]conversion
        size_t j = i + 1;
        // Only '-' and '0' have an effect; the other flags are accepted and skipped.
        bool left = false, zero = false;
        for (; j < n && std::strchr("-+ #0", s[j]); ++j) {
            if (s[j] == '-') left = true;
            if (s[j] == '0') zero = true;
        }
        size_t width = 0;
        // The cap ends the width after at most 9999, so a long run of digits can't overflow it or
        // ask for huge padding.
        for (; j < n && s[j] >= '0' && s[j] <= '9' && width < 1000; ++j) width = width * 10 + static_cast<size_t>(s[j] - '0');
        // What was scanned is copied without using up an argument, and the loop resumes at the
        // unknown character: "%5q" comes out unchanged.
        if (j >= n || !std::strchr("sdiuxX", s[j])) {
            out.append(s + i, j - i);
            i = j;
            continue;
        }
        std::string piece;
        if (next < list.size()) {
            const text_arg_t& arg = list[next];
            if (s[j] == 's') {
                piece = std::holds_alternative<std::string>(arg) ? std::get<std::string>(arg) : std::to_string(std::get<int64_t>(arg));
            } else if (s[j] == 'x' || s[j] == 'X') {
                // Hexadecimal of the low 32 bits: the icon codes of "{%02x}" tags.
                if (std::holds_alternative<int64_t>(arg)) {
                    char hex[16];
                    std::snprintf(hex, sizeof hex, s[j] == 'x' ? "%x" : "%X",
                                  static_cast<unsigned>(static_cast<uint32_t>(std::get<int64_t>(arg))));
                    piece = hex;
                }
            } else {
                piece = std::holds_alternative<int64_t>(arg) ? std::to_string(std::get<int64_t>(arg)) : std::string();
            }
        }
        // Counted even when the argument is absent or of the wrong type, so later conversions keep
        // their own arguments.
        ++next;
        if (piece.size() < width) {
            // Zeros go after a minus sign: "%05d" with -42 gives "-0042", and "%02x" with 10 gives
            // "0a".
            const size_t pad = width - piece.size();
            if (left) piece.append(pad, ' ');
            else if (zero && s[j] != 's') piece.insert(piece[0] == '-' ? 1 : 0, pad, '0');
            else piece.insert(0, pad, ' ');
        }
        out += piece;
        i = j + 1;
    }
    return string_t(out.c_str());
}

}  // namespace dunvel::btText
