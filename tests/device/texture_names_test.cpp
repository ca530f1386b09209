#include "device/texture_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using dunvel::device::fnv1a32;
using dunvel::device::lower_case_path;
using dunvel::device::same_texture_path;
using dunvel::device::upper_case_path;

TEST(TextureNamesTest, FnvOneA) {
    EXPECT_EQ(fnv1a32(""), 0x811C9DC5u);
    EXPECT_EQ(fnv1a32("a"), 0xE40C292Cu);
    EXPECT_EQ(fnv1a32("foobar"), 0xBF9CF968u);
}

TEST(TextureNamesTest, HashIgnoresAsciiCaseAndIsZeroForNoPath) {
    EXPECT_EQ(HashTexturePath(nullptr), 0u);
    EXPECT_EQ(HashTexturePath(""), 0u);
    EXPECT_EQ(HashTexturePath("bmp\\Frame.png"), HashTexturePath("BMP\\frame.PNG"));
    EXPECT_EQ(HashTexturePath("bmp\\frame.png"), fnv1a32("BMP\\FRAME.PNG"));
    EXPECT_NE(HashTexturePath("bmp\\frame1.png"), HashTexturePath("bmp\\frame2.png"));
    EXPECT_TRUE(same_texture_path("bmp\\Frame.png", "BMP\\frame.PNG"));
    EXPECT_FALSE(same_texture_path("bmp\\frame.png", "bmp/frame.png"));
}

TEST(TextureNamesTest, DoubleByteCharactersMapWholeAndTrailBytesStay) {
    struct Case {
        const char* path;
        const char* upper;
        const char* lower;
    };
    const Case cases[] = {
        // full-width a (82 81) becomes full-width A (82 60)
        {"\x82\x81x", "\x82\x60X", "\x82\x81x"},
        // full-width B (82 61): its trail byte is 'a' and must not be touched
        {"\x82\x61", "\x82\x61", "\x82\x61"},
        // katakana small a (83 41): trail byte 'A' survives lower-casing
        {"\x83\x41Z", "\x83\x41Z", "\x83\x41z"},
        // Greek alpha (83 BF) and Cyrillic a (84 70), o (84 80), yo (84 76)
        {"\x83\xBF\x84\x70\x84\x80\x84\x76", "\x83\x9F\x84\x40\x84\x4F\x84\x46", nullptr},
        // small Roman numeral one in both extension blocks
        {"\xEE\xEF\xFA\x40", "\x87\x54\x87\x54", nullptr},
        // half-width katakana are single bytes and stay
        {"\xB1" "a", "\xB1" "A", "\xB1" "a"},
        // a lead byte at the very end is left alone
        {"a\x82", "A\x82", "a\x82"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(upper_case_path(c.path), c.upper) << c.path;
        EXPECT_EQ(HashTexturePath(c.path), fnv1a32(c.upper)) << c.path;
        if (c.lower) {
            EXPECT_EQ(lower_case_path(c.path), c.lower) << c.path;
        }
    }
    // A path is mapped and hashed only as far as the path buffer holds.
    const std::string long_path(40000, 'b');
    EXPECT_EQ(upper_case_path(long_path), std::string(32767, 'B'));
    EXPECT_EQ(HashTexturePath(long_path.c_str()), fnv1a32(std::string(32767, 'B')));
    EXPECT_EQ(lower_case_path("Bmp\\FRAME.PNG"), "bmp\\frame.png");
}

TEST(TextureNamesTest, HashIsOfTheUpperCasePathCutAtItsLimit) {
    // The upper-case path stops at 32767 bytes; a double-byte character
    // split by the cut keeps its lead byte alone.
    for (const size_t length : {32767u, 32768u, 40000u}) {
        std::string path(length, 'a');
        path[32766] = '\x82';
        if (length > 32767) path[32767] = '\x81';
        const std::string upper = upper_case_path(path);
        ASSERT_EQ(upper.size(), std::min<size_t>(length, 32767)) << length;
        EXPECT_EQ(HashTexturePath(path.c_str()), fnv1a32(upper)) << length;
    }
}

}  // namespace
