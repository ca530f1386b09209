/*
 * Formats printf-style text with the Microsoft size and string conventions, and splits and joins
 * paths in the ANSI code page. Narrow and wide formatting share one set of templates: format_core
 * walks the format, reads each argument at the size its prefix names and appends to a growing
 * string. Numbers with flags, width or precision go through the C library in a rebuilt standard
 * format. The count, print_n and print_s templates run format_core first and differ in how they
 * report or copy the finished text. The path functions step over double-byte characters whole.
 */
#include "platform/win32/crt.h"

#include "platform/win32/win32_text.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace {

std::u16string widen(const char* s, size_t n) {
    // The conversion call treats a length of 0 as an error, so empty text is answered here. The
    // first call below measures and the second fills; a failed measurement gives an empty string.
    if (n == 0) return {};
    int len = MultiByteToWideChar(CP_THREAD_ACP, 0, s, static_cast<int>(n), nullptr, 0);
    std::u16string out(static_cast<size_t>(len > 0 ? len : 0), u'\0');
    if (len > 0) MultiByteToWideChar(CP_THREAD_ACP, 0, s, static_cast<int>(n), out.data(), len);
    return out;
}

std::string narrow(const char16_t* s, size_t n) {
    if (n == 0) return {};
    int len = WideCharToMultiByte(CP_THREAD_ACP, 0, s, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(len > 0 ? len : 0), '\0');
    if (len > 0) WideCharToMultiByte(CP_THREAD_ACP, 0, s, static_cast<int>(n), out.data(), len, nullptr, nullptr);
    return out;
}

template <class Ch> size_t length_of(const Ch* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

template <class Ch> void append_ascii(std::basic_string<Ch>& out, const char* s, size_t n) {
    // Going through unsigned char keeps a byte above 0x7F from being sign-extended when Ch is 16
    // bits wide: 0xE9 becomes 0x00E9, not 0xFFE9.
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<Ch>(static_cast<unsigned char>(s[i])));
}

// The digits of a whole number, as a conversion with no flags, width or
// precision writes them.
template <class Ch, class T> void append_digits(std::basic_string<Ch>& out, T value, int base, bool upper) {
    // 32 characters are enough for the bases used here: a 64-bit value takes at most 22 octal
    // digits, or 20 characters in decimal with its sign. to_chars writes no terminator, so the end
    // pointer carries the length.
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, value, base).ptr;
    for (char* p = digits; p != end; ++p)
        if (upper && *p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    append_ascii(out, digits, static_cast<size_t>(end - digits));
}

// One conversion in standard form, formatted by the C library into text.
template <class T> std::string c_format(const std::string& spec, T value) {
    char small[128];
    // snprintf returns the full length even when it had to cut. 127 characters still fit beside
    // the terminator; from 128 on, the text is formatted again into a string of the exact size,
    // whose extra terminator is then trimmed off.
    int n = std::snprintf(small, sizeof small, spec.c_str(), value);
    if (n < 0) return {};
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), spec.c_str(), value);
    big.resize(static_cast<size_t>(n));
    return big;
}

enum class Size { Default, Char, Short, Long32, Long64, LongDouble, Wide, Narrow };

// Reads a run of decimal digits; false when the number does not fit an int
// (the whole format is refused then, as a width that large could never be
// written).
template <class Ch> bool read_count(const Ch*& f, int& value) {
    value = 0;
    while (*f >= Ch('0') && *f <= Ch('9')) {
        const int digit = static_cast<int>(*f++ - Ch('0'));
        // Checked before multiplying, so the int never overflows. With 214748364 read so far, a 7
        // passes because (INT_MAX - 7) / 10 is 214748364, while an 8 lowers the limit to 214748363
        // and is refused.
        if (value > (INT_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

// The flags, width and precision of a conversion, written back as a format.
std::string conversion_spec(const std::string& flags, int width, int precision) {
    // A negative width or precision means none was given. Flags "-", width 8 and precision 3 give
    // "%-8.3"; the caller adds the length prefix and the letter.
    std::string made = "%" + flags;
    if (width >= 0) made += std::to_string(width);
    if (precision >= 0) made += "." + std::to_string(precision);
    return made;
}

// The size prefix of a conversion (hh, h, l, ll, w, L, z, t, j, I, I32, I64).
template <class Ch> Size read_size(const Ch*& f) {
    Size size = Size::Default;
    if (*f == Ch('h')) {
        ++f;
        size = Size::Short;
        if (*f == Ch('h')) { ++f; size = Size::Char; }
    } else if (*f == Ch('l')) {
        ++f;
        // A Win32 long has 32 bits whatever the host's long is, so format_core reads such a number
        // as an int.
        size = Size::Long32;
        if (*f == Ch('l')) { ++f; size = Size::Long64; }
    } else if (*f == Ch('w')) {
        ++f;
        size = Size::Long32;  // %wc, %ws: wide; as `l` for numbers
    } else if (*f == Ch('L')) {
        ++f;
        size = Size::LongDouble;
    } else if (*f == Ch('z') || *f == Ch('t') || *f == Ch('j')) {
        ++f;
        // These sizes are read as 64-bit values, so the caller must pass arguments of that width.
        size = Size::Long64;
    } else if (*f == Ch('I')) {
        ++f;
        if (f[0] == Ch('6') && f[1] == Ch('4')) { f += 2; size = Size::Long64; }
        else if (f[0] == Ch('3') && f[1] == Ch('2')) { f += 2; size = Size::Long32; }
        else size = Size::Long64;
    }
    return size;
}

// The text of a %c conversion: %c is the format's own character type; %C,
// %lc and %wc the other (or wide).
template <class Ch> std::basic_string<Ch> char_body(Ch conv, Size size, int v) {
    constexpr bool wide = sizeof(Ch) == 2;
    // In a wide format %c appends the unit as it is and %hc converts a single byte through the
    // code page. In a narrow format %c copies the byte, while %C and %lc convert a UTF-16 unit,
    // which may yield more than one byte.
    const bool wideArg = wide ? (conv == Ch('c') && size != Size::Short) || (conv == Ch('C') && size == Size::Long32)
                              : (conv == Ch('C') && size != Size::Short) || size == Size::Long32;
    std::basic_string<Ch> body;
    if constexpr (wide) {
        if (wideArg) body.push_back(static_cast<char16_t>(v));
        else {
            char b = static_cast<char>(v);
            body = widen(&b, 1);
        }
    } else {
        if (wideArg) {
            char16_t w = static_cast<char16_t>(v);
            body = narrow(&w, 1);
        } else body.push_back(static_cast<char>(v));
    }
    return body;
}

// Whether a %s conversion's argument is wide text: %hs never, %ls and %ws
// always, else %s in a wide format and %S in a narrow one.
template <class Ch> bool wide_string_argument(Ch conv, Size size) {
    if (size == Size::Short) return false;
    if (size == Size::Long32) return true;
    return sizeof(Ch) == 2 ? conv == Ch('s') : conv == Ch('S');
}

// Appends the formatted text to `out` and returns false at the first conversion it refuses,
// leaving in `out` what was made before it. It consumes `ap`, so callers pass a copy. Arguments
// must be read in format order at exactly the promised size, or each later one is misread.
template <class Ch> bool format_core(std::basic_string<Ch>& out, const Ch* f, va_list ap) {
    constexpr bool wide = sizeof(Ch) == 2;
    while (*f) {
        if (*f != Ch('%')) {
            out.push_back(*f++);
            continue;
        }
        ++f;
        if (*f == Ch('%')) {
            out.push_back(*f++);
            continue;
        }
        // Zeros are taken here as flags, before the width is read: "%08d" gives the flag 0 and the
        // width 8.
        std::string flags;
        while (*f == Ch('-') || *f == Ch('+') || *f == Ch(' ') || *f == Ch('#') || *f == Ch('0')) flags.push_back(static_cast<char>(*f++));
        int width = -1;
        if (*f == Ch('*')) {
            width = va_arg(ap, int);
            if (width < 0) {
                // A negative width left-justifies; INT_MIN has no magnitude in an int.
                if (width == INT_MIN) return false;
                // A width argument of -8 becomes the flag '-' and the width 8, as standard printf
                // does.
                flags.push_back('-');
                width = -width;
            }
            ++f;
        } else if (*f >= Ch('0') && *f <= Ch('9')) {
            if (!read_count(f, width)) return false;
        }
        int precision = -1;
        if (*f == Ch('.')) {
            ++f;
            // A dot without digits means precision 0, so "%.s" writes no text. A negative
            // precision from '*' stays negative and so counts as not given.
            precision = 0;
            if (*f == Ch('*')) {
                precision = va_arg(ap, int);
                ++f;
            } else if (!read_count(f, precision)) {
                return false;
            }
        }
        const Size size = read_size(f);
        const Ch conv = *f;
        // Conversions are ASCII letters: a wide character is never taken for
        // the letter of its low byte.
        if (!conv || static_cast<uint32_t>(conv) > 0x7F) return false;
        ++f;

        // Plain numbers are appended straight to `out` below; `s` then stays empty and the append
        // after it adds nothing.
        const bool plain = flags.empty() && width < 0 && precision < 0;
        // Made only for a conversion that is not plain.
        const auto spec = [&] { return conversion_spec(flags, width, precision); };
        // Pads characters, strings and pointers, which do not go through the C library's own width
        // handling. It fills with spaces only, on the right with '-', else on the left: "%6s" with
        // "abc" gives three spaces and "abc". The width counts units of the output, so a
        // double-byte character in narrow text counts as two.
        auto pad = [&](std::basic_string<Ch> body) {
            const bool left = flags.find('-') != std::string::npos;
            if (width >= 0 && body.size() < static_cast<size_t>(width)) {
                std::basic_string<Ch> fill(static_cast<size_t>(width) - body.size(), Ch(' '));
                body = left ? body + fill : fill + body;
            }
            out += body;
        };

        switch (static_cast<char>(conv)) {
        case 'd':
        case 'i': {
            std::string s;
            if (size == Size::Long64) {
                const long long v = va_arg(ap, long long);
                if (plain) append_digits(out, v, 10, false);
                else s = c_format(spec() + "lld", v);
            } else {
                int v = va_arg(ap, int);
                // Small integers arrive promoted to int, so they are read as int and then cut to
                // their size: %hd of 70000 prints 4464.
                if (size == Size::Short) v = static_cast<short>(v);
                if (size == Size::Char) v = static_cast<signed char>(v);
                if (plain) append_digits(out, v, 10, false);
                else s = c_format(spec() + "d", v);
            }
            append_ascii(out, s.data(), s.size());
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            std::string s;
            const char c = static_cast<char>(conv);
            const int base = c == 'u' ? 10 : c == 'o' ? 8 : 16;
            if (size == Size::Long64) {
                const unsigned long long v = va_arg(ap, unsigned long long);
                if (plain) append_digits(out, v, base, c == 'X');
                else s = c_format(spec() + "ll" + c, v);
            } else {
                unsigned v = va_arg(ap, unsigned);
                if (size == Size::Short) v = static_cast<unsigned short>(v);
                // The same cut for unsigned values: %hhu of 300 prints 44.
                if (size == Size::Char) v = static_cast<unsigned char>(v);
                if (plain) append_digits(out, v, base, c == 'X');
                else s = c_format(spec() + c, v);
            }
            append_ascii(out, s.data(), s.size());
            break;
        }
        case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A': {
            std::string s;
            const char c = static_cast<char>(conv);
            // Reading a long double as a double, or the reverse, would take the wrong argument, so
            // the L prefix decides. A float needs no case of its own, as it is promoted to double.
            if (size == Size::LongDouble) s = c_format(spec() + "L" + c, va_arg(ap, long double));
            else s = c_format(spec() + c, va_arg(ap, double));
            append_ascii(out, s.data(), s.size());
            break;
        }
        case 'p': {
            // Pointers are written as 16 upper-case hexadecimal digits without 0x, so 0x1234
            // becomes 0000000000001234. Of the flags, width and precision, only '-' and the width
            // have an effect, through pad.
            std::string s = c_format(std::string("%016llX"), static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(va_arg(ap, void*))));
            std::basic_string<Ch> body;
            append_ascii(body, s.data(), s.size());
            pad(body);
            break;
        }
        // The pointer is taken so that the arguments after it stay in step, but nothing is stored
        // through it.
        case 'n':
            (void)va_arg(ap, void*);
            break;
        case 'c':
        case 'C': {
            pad(char_body(conv, size, va_arg(ap, int)));
            break;
        }
        case 's':
        case 'S': {
            std::basic_string<Ch> body;
            if (wide_string_argument(conv, size)) {
                const char16_t* s = va_arg(ap, const char16_t*);
                if (!s) s = u"(null)";
                size_t n = length_of(s);
                // The precision limits units of the argument before conversion, whereas the width
                // applies to the converted text. It cuts the null text too: "%.3s" of a null
                // pointer writes "(nu".
                if (precision >= 0 && static_cast<size_t>(precision) < n) n = static_cast<size_t>(precision);
                if constexpr (wide) body.assign(s, n);
                else body = narrow(s, n);
            } else {
                const char* s = va_arg(ap, const char*);
                if (!s) s = "(null)";
                size_t n = std::strlen(s);
                if (precision >= 0 && static_cast<size_t>(precision) < n) n = static_cast<size_t>(precision);
                if constexpr (wide) body = widen(s, n);
                else body.assign(s, n);
            }
            if (plain) out += body;
            else pad(std::move(body));
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

// Answers the length the text would have, without a terminator, by formatting it in full; -1 for a
// null or refused format.
template <class Ch> int count(const Ch* format, va_list args) {
    if (!format) return -1;
    std::basic_string<Ch> out;
    va_list ap;
    // format_core may advance the list it is given, so it works on a copy and the caller's list
    // stays usable. The functions below do the same.
    va_copy(ap, args);
    bool ok = format_core(out, format, ap);
    va_end(ap);
    return ok ? static_cast<int>(out.size()) : -1;
}

// The older contract, in which `count` is the whole buffer and a terminator is written only if
// there is room. With a count of 5, "hell" is terminated, "hello" fills the buffer without a zero
// and returns 5, and "hello!" stores "hello" and returns -1. A null buffer is accepted only with a
// count of 0.
template <class Ch> int print_n(Ch* buffer, size_t count, const Ch* format, va_list args) {
    if (!format || (!buffer && count)) return -1;
    std::basic_string<Ch> out;
    va_list ap;
    va_copy(ap, args);
    bool ok = format_core(out, format, ap);
    va_end(ap);
    if (!ok) return -1;
    if (out.size() > count) {
        std::copy(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(count), buffer);
        return -1;
    }
    std::copy(out.begin(), out.end(), buffer);
    if (out.size() < count) buffer[out.size()] = Ch(0);
    return static_cast<int>(out.size());
}

// The bounded contract: once the arguments are valid, the buffer ends in a zero, even after a
// refused format, which leaves it empty. Cut text returns -1 but keeps what fitted.
template <class Ch> int print_s(Ch* buffer, size_t size, size_t count, const Ch* format, va_list args) {
    if (!buffer || size == 0 || !format) return -1;
    std::basic_string<Ch> out;
    va_list ap;
    va_copy(ap, args);
    bool ok = format_core(out, format, ap);
    va_end(ap);
    if (!ok) {
        buffer[0] = Ch(0);
        return -1;
    }
    // One unit is kept for the terminator. With a size of 8 and _TRUNCATE, "0123456789" is stored
    // as "0123456"; a count of 3 would lower the limit to "012".
    size_t limit = size - 1;
    if (count != _TRUNCATE && count < limit) limit = count;
    const bool cut = out.size() > limit;
    size_t n = cut ? limit : out.size();
    std::copy(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n), buffer);
    buffer[n] = Ch(0);
    return cut ? -1 : static_cast<int>(n);
}

}  // namespace

int _vscprintf(const char* format, va_list args) { return count(format, args); }
int _vscwprintf(const char16_t* format, va_list args) { return count(format, args); }
int _vsnprintf(char* buffer, size_t count, const char* format, va_list args) { return print_n(buffer, count, format, args); }
int _vsnwprintf(char16_t* buffer, size_t count, const char16_t* format, va_list args) { return print_n(buffer, count, format, args); }
int _vsnprintf_s(char* buffer, size_t size, size_t count, const char* format, va_list args) {
    return print_s(buffer, size, count, format, args);
}
int _vsnwprintf_s(char16_t* buffer, size_t size, size_t count, const char16_t* format, va_list args) {
    return print_s(buffer, size, count, format, args);
}

int _snprintf_s(char* buffer, size_t size, size_t count, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int r = _vsnprintf_s(buffer, size, count, format, ap);
    va_end(ap);
    return r;
}

int _snwprintf_s(char16_t* buffer, size_t size, size_t count, const char16_t* format, ...) {
    va_list ap;
    va_start(ap, format);
    int r = _vsnwprintf_s(buffer, size, count, format, ap);
    va_end(ap);
    return r;
}

namespace platform {

// A null format gives empty text. A refused conversion is not reported: the text made before it is
// returned, so "abc%y" gives "abc".
std::string vformat(const char* format, va_list args) {
    std::string out;
    if (!format) return out;
    va_list ap;
    va_copy(ap, args);
    format_core(out, format, ap);
    va_end(ap);
    return out;
}

std::u16string vformat(const char16_t* format, va_list args) {
    std::u16string out;
    if (!format) return out;
    va_list ap;
    va_copy(ap, args);
    format_core(out, format, ap);
    va_end(ap);
    return out;
}

std::string format(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string s = vformat(format, ap);
    va_end(ap);
    return s;
}

std::u16string format(const char16_t* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::u16string s = vformat(format, ap);
    va_end(ap);
    return s;
}

}  // namespace platform

namespace {

// In a double-byte code page such as 932, the second byte of a character can equal '\\'. The path
// functions ask this first so that such a byte is not taken for a separator.
bool lead_byte(char c) { return IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(c)) != 0; }

// Copies [first, last) into an output of `size` bytes with its zero; false
// when it does not fit.
bool put_part(const char* first, const char* last, char* out, size_t size) {
    // A null output means the caller does not want this part, which counts as success.
    if (!out) return true;
    const size_t n = static_cast<size_t>(last - first);
    if (n + 1 > size) return false;
    std::memcpy(out, first, n);
    out[n] = '\0';
    return true;
}

}  // namespace

// Cuts the path at three points into adjoining parts, so that put together they give the path
// again. "C:\\dir\\file.tar.gz" splits into "C:", "\\dir\\", "file.tar" and ".gz": the folder
// keeps its last separator and the extension its dot.
errno_t _splitpath_s(const char* path, char* drive, size_t driveSize, char* dir, size_t dirSize, char* fname,
                     size_t fnameSize, char* ext, size_t extSize) {
    if (!path) return EINVAL_CRT;
    const char* p = path;
    const char* drive_end = p;
    if (p[0] != '\0' && !lead_byte(p[0]) && p[1] == ':') drive_end = p + 2;
    // The last separator and the last '.', walking whole characters.
    const char* last_sep = nullptr;
    const char* last_dot = nullptr;
    const char* end = drive_end;
    while (*end) {
        // A lead byte right before the terminator counts as a single byte; skipping two there
        // would run past the end.
        if (lead_byte(*end) && end[1] != '\0') {
            end += 2;
            continue;
        }
        if (*end == '\\' || *end == '/') last_sep = end;
        else if (*end == '.') last_dot = end;
        ++end;
    }
    const char* name_start = last_sep ? last_sep + 1 : drive_end;
    // A dot before the last separator belongs to a folder: "a.b\\c" has the name "c" and no
    // extension.
    const char* ext_start = last_dot && last_dot >= name_start ? last_dot : end;
    const bool ok = put_part(path, drive_end, drive, driveSize) && put_part(drive_end, name_start, dir, dirSize) &&
                    put_part(name_start, ext_start, fname, fnameSize) && put_part(ext_start, end, ext, extSize);
    if (ok) return 0;
    // If one part does not fit, the outputs already written are emptied as well, so no caller sees
    // half a result.
    for (auto [out, size] : {std::pair{drive, driveSize}, {dir, dirSize}, {fname, fnameSize}, {ext, extSize}})
        if (out && size) out[0] = '\0';
    return ERANGE_CRT;
}

errno_t _makepath_s(char* path, size_t size, const char* drive, const char* dir, const char* fname, const char* ext) {
    if (!path || size == 0) return EINVAL_CRT;
    // Assembled apart from `path`, which is written only at the end, so an input may point into
    // the output buffer.
    std::string out;
    if (drive && *drive) {
        // Only the first character counts, so "C" and "C:" both give "C:".
        out += drive[0];
        out += ':';
    }
    if (dir && *dir) {
        out += dir;
        // The folder's last whole character decides whether a separator follows.
        bool ends_in_sep = false;
        for (const char* c = dir; *c;) {
            const bool lead = lead_byte(*c) && c[1] != '\0';
            // Set again for each character, so the last one decides. A double-byte character never
            // counts as a separator, even if its second byte equals '\\'.
            ends_in_sep = !lead && (*c == '\\' || *c == '/');
            c += lead ? 2 : 1;
        }
        if (!ends_in_sep) out += '\\';
    }
    if (fname) out += fname;
    if (ext && *ext) {
        // "txt" and ".txt" give the same result.
        if (*ext != '.') out += '.';
        out += ext;
    }
    // The terminator needs room too; a path that does not fit is refused whole rather than cut.
    if (out.size() + 1 > size) {
        path[0] = '\0';
        return ERANGE_CRT;
    }
    std::memcpy(path, out.c_str(), out.size() + 1);
    return 0;
}
