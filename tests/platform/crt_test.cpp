/*
 * Checks C runtime functions in their Windows dialect: printf-style formatting, path splitting and
 * joining, and the random sequence. Formatting is reached in two ways: through platform::format,
 * whose result is compared as a string, and through small variadic wrappers that pass a va_list
 * on, which expose return values and buffer limits. The path test feeds the parts from
 * _splitpath_s back into _makepath_s. The random test depends on call order, since each expected
 * number follows from the earlier calls on its thread.
 */
#include "platform/win32/crt.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

namespace {

TEST(Crt, WindowsDialectConversions) {
    EXPECT_EQ(platform::format("%I64d|%lld|%I32i", INT64_C(-5000000000), INT64_C(7), -3), "-5000000000|7|-3");
    // An l prefix means 32 bits here, as on Windows, even where the host's long is wider.
    EXPECT_EQ(platform::format("%lu %ld", uint32_t{4294967295u}, int32_t{-1}), "4294967295 -1");
    // In a narrow format %S and %ls take UTF-16 strings and convert them to double-byte text:
    // U+3042 becomes the bytes 82 A0.
    EXPECT_EQ(platform::format("%s|%S|%ls", "a", u"\u3042", u"b"), "a|\x82\xA0|b");
    EXPECT_EQ(platform::format("%5s|%-3s|%.2s", "ab", "c", "xyz"), "   ab|c  |xy");
    EXPECT_EQ(platform::format("%08x %X %.3f %g", 255u, 0xABCu, 1.5, 0.1), "000000ff ABC 1.500 0.1");
    EXPECT_EQ(platform::format("%s %c%%", static_cast<const char*>(nullptr), 'z'), "(null) z%");
    // In a wide format the roles swap: %s takes a UTF-16 string, while %S and %hs take narrow
    // ones, with 82 A0 converted back to U+3042.
    EXPECT_EQ(platform::format(u"%s|%S|%hs|%d|%c", u"w", "\x82\xA0", "n", 42, u'\u3042'), u"w|\u3042|n|42|\u3042");
}

// Whole numbers written with no flags, width or precision have the C
// library's digits, for every size prefix, both ends of each range, and in
// wide formats too; with any of them the C library's form stands.
TEST(Crt, WholeNumbersHaveTheCLibrarysDigits) {
    // The values sit around the edges of each size, so a wrong narrowing shows: under hh, 256
    // prints as 0 and -129 as 127, and under h, 65536 prints as 0.
    const long long values[] = {0, 1, -1, 9, 10, 255, 256, -129, 65535, 65536, INT_MAX, INT_MIN, UINT_MAX,
                                INT64_C(-5000000000), LLONG_MAX, LLONG_MIN};
    const char* const conversions[] = {"d", "i", "u", "o", "x", "X"};
    auto c_library = [](const std::string& spec, auto value) {
        char buf[64];
        std::snprintf(buf, sizeof buf, spec.c_str(), value);
        return std::string(buf);
    };
    for (const long long v : values) {
        for (const std::string c : conversions) {
            const bool is_signed = c == "d" || c == "i";
            // The 32-bit forms see only the low half of a larger value: -5000000000 becomes
            // 3589934592 unsigned and -705032704 signed.
            const auto u = static_cast<unsigned>(v);
            const auto i = static_cast<int>(v);
            const std::string n32 = is_signed ? c_library("%" + c, i) : c_library("%" + c, u);
            const std::string n16 =
                is_signed ? c_library("%h" + c, i) : c_library("%h" + c, u);
            const std::string n8 = is_signed ? c_library("%hh" + c, i) : c_library("%hh" + c, u);
            const std::string n64 = is_signed ? c_library("%ll" + c, v)
                                              : c_library("%ll" + c, static_cast<unsigned long long>(v));
            const std::string padded = is_signed ? c_library("%-5" + c, i) : c_library("%-5" + c, u);
            SCOPED_TRACE(c + " " + std::to_string(v));
            if (is_signed) {
                EXPECT_EQ(platform::format(("%" + c).c_str(), i), n32);
                // Expected to match the plain 32-bit text, not the C library's own %l, whose size
                // depends on the host.
                EXPECT_EQ(platform::format(("%l" + c).c_str(), i), n32);
                EXPECT_EQ(platform::format(("%I32" + c).c_str(), i), n32);
                EXPECT_EQ(platform::format(("%h" + c).c_str(), i), n16);
                EXPECT_EQ(platform::format(("%hh" + c).c_str(), i), n8);
                EXPECT_EQ(platform::format(("%-5" + c).c_str(), i), padded);
            } else {
                EXPECT_EQ(platform::format(("%" + c).c_str(), u), n32);
                EXPECT_EQ(platform::format(("%l" + c).c_str(), u), n32);
                EXPECT_EQ(platform::format(("%I32" + c).c_str(), u), n32);
                EXPECT_EQ(platform::format(("%h" + c).c_str(), u), n16);
                EXPECT_EQ(platform::format(("%hh" + c).c_str(), u), n8);
                EXPECT_EQ(platform::format(("%-5" + c).c_str(), u), padded);
            }
            EXPECT_EQ(platform::format(("%ll" + c).c_str(), v), n64);
            EXPECT_EQ(platform::format(("%I64" + c).c_str(), v), n64);
            EXPECT_EQ(platform::format(("%z" + c).c_str(), v), n64);
            // The brackets show that literal text around the conversion survives. The expected
            // digits are ASCII, so they can be widened one char at a time.
            const std::u16string wide = platform::format((u"<%ll" + std::u16string(1, char16_t(c[0])) + u">").c_str(), v);
            EXPECT_EQ(wide, u"<" + std::u16string(n64.begin(), n64.end()) + u">");
        }
    }
}

// The functions under test take a va_list, so this and the next three wrappers build one from
// ordinary arguments and return the result unchanged.
int call_s(char* buf, size_t size, size_t count, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = _vsnprintf_s(buf, size, count, fmt, ap);
    va_end(ap);
    return r;
}

int call_n(char* buf, size_t count, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = _vsnprintf(buf, count, fmt, ap);
    va_end(ap);
    return r;
}

int call_c(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = _vscprintf(fmt, ap);
    va_end(ap);
    return r;
}

int call_wc(const char16_t* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = _vscwprintf(fmt, ap);
    va_end(ap);
    return r;
}

// Formats are refused (-1) rather than misread: a width or precision beyond
// an int, a '*' width of INT_MIN, and in wide formats a non-ASCII character
// where the conversion letter belongs (no argument is consumed for it: the
// calls below pass none, so a misread would read past them).
TEST(Crt, FormatsThatCannotBeHonouredAreRefused) {
    EXPECT_EQ(call_c("%2147483648d", 1), -1);
    EXPECT_EQ(call_c("%99999999999999999999d", 1), -1);
    EXPECT_EQ(call_c("%4294967301d", 1), -1) << "wraps to 5 in 32 bits";
    EXPECT_EQ(call_c("%.2147483648s", "abc"), -1);
    EXPECT_EQ(call_c("%*d", INT_MIN, 1), -1);
    EXPECT_EQ(call_c("%12d", 1), 12);
    EXPECT_EQ(call_c("%.2147483647s", "abc"), 3) << "the largest precision is an int";
    // A negative '*' width means left-justified, so -3 gives "5" and two spaces; a negative '*'
    // precision counts as none, so "xy" stays whole.
    EXPECT_EQ(platform::format("%*d|%*d|%.*s", -3, 5, 2, 7, -1, "xy"), "5  | 7|xy");
    // The low byte of each of these characters is an ASCII conversion letter, for example 0x0173
    // ends in 0x73, 's'. Code that cut the character to eight bits would accept the format and
    // fetch an argument.
    for (const char16_t* f : {u"%\u0173", u"a%\u0164", u"%\u0e6e", u"%l\u0153", u"%5\u0163", u"%\u3053"})
        EXPECT_EQ(call_wc(f), -1) << std::u16string(f).size();
    EXPECT_EQ(platform::format(u"%s\u0173", u"w"), u"w\u0173");
    EXPECT_EQ(call_c("%\xe9"), -1);
}

TEST(Crt, BoundsAndResults) {
    char buf[8];
    // With _TRUNCATE the text is cut to what fits: seven characters and the terminating zero in
    // eight bytes. The cut is reported as -1.
    EXPECT_EQ(call_s(buf, sizeof buf, _TRUNCATE, "%s", "0123456789"), -1);
    EXPECT_STREQ(buf, "0123456");
    // Here the count is the limit, not the buffer: three digits are kept and a zero follows them.
    EXPECT_EQ(call_s(buf, sizeof buf, 3, "%d", 12345), -1);
    EXPECT_STREQ(buf, "123");
    EXPECT_EQ(call_s(buf, sizeof buf, _TRUNCATE, "%d", 12), 2);
    EXPECT_STREQ(buf, "12");
    EXPECT_EQ(call_n(buf, 4, "%s", "abcdef"), -1);
    // _vsnprintf fills all four bytes and leaves no room for a terminating zero, so the buffer is
    // compared by length and not as a C string.
    EXPECT_EQ(std::string(buf, 4), "abcd");
    EXPECT_EQ(call_c("%s-%d", "abc", 10), 6);
    EXPECT_EQ(call_c("%"), -1);  // a cut-off conversion
}

TEST(PathParts, SplitAndJoinAreDoubleByteAware) {
    struct Case {
        const char* path;
        const char *drive, *dir, *fname, *ext;
    };
    // Only the last dot starts the extension ("rock.tar" and ".x"), and a dot in a folder name
    // starts none.
    const Case cases[] = {
        {"C:\\mesh\\map\\field01.x", "C:", "\\mesh\\map\\", "field01", ".x"},
        {"mesh/rock.tar.x", "", "mesh/", "rock.tar", ".x"},
        {"noext", "", "", "noext", ""},
        {"dir.d\\name", "", "dir.d\\", "name", ""},
        // 0x5C is the trail byte of the double-byte characters here, no separator.
        {"\x83\x5C\x95\x5C\\\x94\x5C.x", "", "\x83\x5C\x95\x5C\\", "\x94\x5C", ".x"},
        {"\x83\x5C.txt", "", "", "\x83\x5C", ".txt"},
    };
    for (const Case& c : cases) {
        char drive[_MAX_DRIVE], dir[_MAX_DIR], fname[_MAX_FNAME], ext[_MAX_EXT];
        ASSERT_EQ(_splitpath_s(c.path, drive, sizeof drive, dir, sizeof dir, fname, sizeof fname, ext, sizeof ext), 0)
            << c.path;
        EXPECT_STREQ(drive, c.drive) << c.path;
        EXPECT_STREQ(dir, c.dir) << c.path;
        EXPECT_STREQ(fname, c.fname) << c.path;
        EXPECT_STREQ(ext, c.ext) << c.path;
        char joined[512];
        // The split parts keep their colon, trailing separator and dot, so joining adds nothing
        // and must give back the exact input.
        ASSERT_EQ(_makepath_s(joined, sizeof joined, drive, dir, fname, ext), 0);
        EXPECT_STREQ(joined, c.path);
    }
    char joined[64];
    // Bare parts get the missing colon, separator and dot added.
    EXPECT_EQ(_makepath_s(joined, sizeof joined, "D", "a\\b", "c", "txt"), 0);
    EXPECT_STREQ(joined, "D:a\\b\\c.txt");
    // A folder ending in a double-byte character whose trail byte is 0x5C
    // still gets its separator.
    EXPECT_EQ(_makepath_s(joined, sizeof joined, nullptr, "\x95\x5C", "c", ".x"), 0);
    EXPECT_STREQ(joined, "\x95\x5C\\c.x");
    // "long.txt" needs nine bytes with its zero. The buffer still holds the previous path, so the
    // empty string below shows that failure clears it.
    EXPECT_EQ(_makepath_s(joined, 4, nullptr, nullptr, "long", "txt"), ERANGE_CRT);
    EXPECT_STREQ(joined, "");
    char small[2];
    // Parts passed as null with size 0 are skipped. The folder "a\" needs three bytes with its
    // zero, one more than small has.
    EXPECT_EQ(_splitpath_s("a\\b.x", nullptr, 0, small, sizeof small, nullptr, 0, nullptr, 0), ERANGE_CRT);
    EXPECT_STREQ(small, "");
}

// The runtime's sequence from its first state (1), not glibc's; each thread
// starts from 1 on its own.
TEST(Crt, RandFollowsTheWindowsSequencePerThread) {
    // Seeds explicitly, since another test may already have drawn numbers on this thread.
    platform::crt_srand(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int value : expected) EXPECT_EQ(platform::crt_rand(), value);
    int other_first = -1;
    // The join makes the result ready to read. Had the threads shared one state, the new one would
    // have received the sixth number, 15724, instead of 41.
    std::thread([&] { other_first = platform::crt_rand(); }).join();
    EXPECT_EQ(other_first, 41);
    EXPECT_EQ(platform::crt_rand(), 15724);  // this thread's state went on
    platform::crt_srand(0);
    EXPECT_EQ(platform::crt_rand(), 38);  // 2531011 >> 16
    for (int i = 0; i < 1000; ++i) {
        const int n = platform::crt_rand();
        ASSERT_GE(n, 0);
        ASSERT_LE(n, platform::CRT_RAND_MAX);
    }
}

}  // namespace
