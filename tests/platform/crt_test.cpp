#include "platform/win32/crt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(Crt, WindowsDialectConversions) {
    EXPECT_EQ(platform::format("%I64d|%lld|%I32i", INT64_C(-5000000000), INT64_C(7), -3), "-5000000000|7|-3");
    EXPECT_EQ(platform::format("%lu %ld", uint32_t{4294967295u}, int32_t{-1}), "4294967295 -1");
    EXPECT_EQ(platform::format("%s|%S|%ls", "a", u"\u3042", u"b"), "a|\x82\xA0|b");
    EXPECT_EQ(platform::format("%5s|%-3s|%.2s", "ab", "c", "xyz"), "   ab|c  |xy");
    EXPECT_EQ(platform::format("%08x %X %.3f %g", 255u, 0xABCu, 1.5, 0.1), "000000ff ABC 1.500 0.1");
    EXPECT_EQ(platform::format("%s %c%%", static_cast<const char*>(nullptr), 'z'), "(null) z%");
    EXPECT_EQ(platform::format(u"%s|%S|%hs|%d|%c", u"w", "\x82\xA0", "n", 42, u'\u3042'), u"w|\u3042|n|42|\u3042");
}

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

TEST(Crt, BoundsAndResults) {
    char buf[8];
    EXPECT_EQ(call_s(buf, sizeof buf, _TRUNCATE, "%s", "0123456789"), -1);
    EXPECT_STREQ(buf, "0123456");
    EXPECT_EQ(call_s(buf, sizeof buf, 3, "%d", 12345), -1);
    EXPECT_STREQ(buf, "123");
    EXPECT_EQ(call_s(buf, sizeof buf, _TRUNCATE, "%d", 12), 2);
    EXPECT_STREQ(buf, "12");
    EXPECT_EQ(call_n(buf, 4, "%s", "abcdef"), -1);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    EXPECT_EQ(call_c("%s-%d", "abc", 10), 6);
    EXPECT_EQ(call_c("%"), -1);  // a cut-off conversion
}

}  // namespace
