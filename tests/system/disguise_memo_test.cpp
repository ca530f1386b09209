/*
 * Decodes short byte sequences in several encodings and compares each result with the UTF-16 text
 * expected for it, then loads a file from a temporary folder to check the path-based reader. A
 * byte order mark selects the encoding, and bytes without one are expected to decode as
 * double-byte Japanese text.
 */
#include "system/disguise_memo.h"

#include "platform/testing.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace disguise_memo_test {

using bytes_t = std::vector<uint8_t>;
using dunvel::system_menu::decode_disguise_memo;
using dunvel::system_menu::load_disguise_memo;

bytes_t bytes(std::initializer_list<int> values) {
    bytes_t out;
    for (int v : values) out.push_back(uint8_t(v));
    return out;
}

struct Case {
    const char* name;
    bytes_t file;
    std::u16string text;
};

// The UTF-32 mark FF FE 00 00 begins with the UTF-16 mark FF FE, so the longer one has to be
// recognised first. Trailing bytes too few for a unit are dropped, and 0x110000, one past the last
// code point, becomes U+FFFD.
TEST(DisguiseMemo, EveryEncodingGivesTheSameText) {
    // "aあ" and U+1F600 (a surrogate pair in UTF-16) where the encoding holds it.
    const Case cases[] = {
        {"empty", {}, u""},
        {"utf-8", bytes({0xEF, 0xBB, 0xBF, 'a', 0xE3, 0x81, 0x82}), u"a\u3042"},
        {"utf-16 le", bytes({0xFF, 0xFE, 'a', 0, 0x42, 0x30}), u"a\u3042"},
        {"utf-16 be", bytes({0xFE, 0xFF, 0, 'a', 0x30, 0x42}), u"a\u3042"},
        {"utf-16 odd length", bytes({0xFF, 0xFE, 'a', 0, 0x42, 0x30, 0x7A}), u"a\u3042"},
        {"utf-16 be odd length", bytes({0xFE, 0xFF, 0, 'a', 0x30}), u"a"},
        {"utf-32 le", bytes({0xFF, 0xFE, 0, 0, 'a', 0, 0, 0, 0x00, 0xF6, 0x01, 0}), u"a\U0001F600"},
        {"utf-32 be", bytes({0, 0, 0xFE, 0xFF, 0, 0, 0, 'a', 0, 0x01, 0xF6, 0x00, 0, 0}), u"a\U0001F600"},
        {"utf-32 beyond the code points", bytes({0xFF, 0xFE, 0, 0, 0, 0, 0x11, 0}), u"\uFFFD"},
        {"ansi", bytes({'a', 0x82, 0xA0}), u"a\u3042"},
        {"one byte", bytes({'z'}), u"z"},
        {"bom only", bytes({0xFF, 0xFE}), u""},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_disguise_memo(c.file), c.text) << c.name;
}

TEST(DisguiseMemo, AFileIsReadWholeAndAMissingOneIsEmpty) {
    testsupport::temp_folder folder;
    folder.write("memo.txt", bytes({0xFE, 0xFF, 0x30, 0x42, 0x30, 0x44}));
    EXPECT_EQ(load_disguise_memo(folder.wide("memo.txt").c_str()), u"\u3042\u3044");
    // Debug output from the missing-file read is captured and discarded, so this test checks the
    // empty result alone.
    platform::testing::capture_debug_output(true);
    EXPECT_EQ(load_disguise_memo(folder.wide("none.txt").c_str()), u"");
    (void)platform::testing::take_debug_output();
    platform::testing::capture_debug_output(false);
    EXPECT_EQ(load_disguise_memo(nullptr), u"");
}

}  // namespace disguise_memo_test
