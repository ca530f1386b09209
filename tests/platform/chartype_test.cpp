/*
 * Checks the character-type bits GetStringTypeExW reports for single UTF-16 units, then how it
 * treats the length argument and calls it refuses.
 */
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(CharType, ClassifiesTheFirstTypeClass) {
    struct Case {
        char16_t c;
        WORD bits;
    };
    const WORD D = C1_DEFINED;
    // Rows are compared for equality, so an extra bit fails as well as a missing one: 'A' carries
    // C1_XDIGIT and 'z' does not, 0x2192 is defined but in no class, and 0xFFFF has no bits at
    // all.
    const Case cases[] = {
        {u'A', D | C1_UPPER | C1_ALPHA | C1_XDIGIT},
        {u'z', D | C1_LOWER | C1_ALPHA},
        {u'7', D | C1_DIGIT | C1_XDIGIT},
        {u' ', D | C1_SPACE | C1_BLANK},
        {u'\t', D | C1_CNTRL | C1_SPACE | C1_BLANK},
        {u'\r', D | C1_CNTRL | C1_SPACE},
        {u'\n', D | C1_CNTRL | C1_SPACE},
        {u'\a', D | C1_CNTRL},
        {u'\0', D | C1_CNTRL},
        {0x7F, D | C1_CNTRL},
        {0x85, D | C1_CNTRL | C1_SPACE},
        {u'!', D | C1_PUNCT},
        {0x00E9, D | C1_LOWER | C1_ALPHA},
        {0x00D7, D | C1_PUNCT},
        {0x3000, D | C1_SPACE | C1_BLANK},
        {0x3001, D | C1_PUNCT},
        {0x3042, D | C1_ALPHA},
        {0x65E5, D | C1_ALPHA},
        {0xFF21, D | C1_UPPER | C1_ALPHA | C1_XDIGIT},
        {0xFF10, D | C1_DIGIT | C1_XDIGIT},
        {0x2192, D},
        {0xFFFF, 0},
    };
    for (const auto& c : cases) {
        // Starts with every bit set, so a call that succeeds without writing fails even the row
        // that expects 0.
        WORD bits = 0xFFFF;
        ASSERT_TRUE(GetStringTypeExW(0x411, CT_CTYPE1, &c.c, 1, &bits));
        EXPECT_EQ(bits, c.bits) << std::hex << static_cast<int>(c.c);
    }
}

TEST(CharType, LengthsAndErrors) {
    // One slot more than the three characters of the string, to show where a length of -1 stops
    // writing.
    std::vector<WORD> types(4, 0xEEEE);
    ASSERT_TRUE(GetStringTypeExW(0x411, CT_CTYPE1, u"a\tb", -1, types.data()));
    EXPECT_TRUE(types[1] & C1_CNTRL);
    EXPECT_EQ(types[3], 0xEEEE);  // the terminating zero is not classified
    EXPECT_FALSE(GetStringTypeExW(0x411, 2, u"a", 1, types.data()));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
    EXPECT_FALSE(GetStringTypeExW(0x411, CT_CTYPE1, u"a", 0, types.data()));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(GetStringTypeExW(0x411, CT_CTYPE1, nullptr, 1, types.data()));
}

}  // namespace
