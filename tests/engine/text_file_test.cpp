/*
 * Checks how raw bytes become UTF-16 text, first in memory through a table of encodings, then
 * through a file saved and read back from a temporary directory.
 */
#include "engine/text_file.h"

#include "engine/savefile.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace text_file_test {

// One decoding example; the name is printed when it fails.
struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::u16string text;
};

// "aあ" in every encoding the reader knows; the system code page is 932.
const Case kCases[] = {
    {"utf8 signature", {0xEF, 0xBB, 0xBF, 'a', 0xE3, 0x81, 0x82}, u"a\u3042"},
    {"utf16le signature kept", {0xFF, 0xFE, 'a', 0, 0x42, 0x30}, u"\uFEFFa\u3042"},
    {"utf16be swapped", {0xFE, 0xFF, 0, 'a', 0x30, 0x42}, u"\uFEFFa\u3042"},
    {"utf16 odd byte dropped", {0xFF, 0xFE, 'a', 0, 0x42}, u"\uFEFFa"},
    {"utf32le mark skipped", {0xFF, 0xFE, 0, 0, 'a', 0x82, 0xA0}, u"a\u3042"},
    {"utf32be mark skipped", {0, 0, 0xFE, 0xFF, 'a'}, u"a"},
    {"code page 932", {'a', 0x82, 0xA0, '\r', '\n'}, u"a\u3042\r\n"},
    {"empty", {}, u""},
};

// The UTF-8 signature is dropped, but a UTF-16 one stays as U+FEFF. After a UTF-32 mark the rest
// is read as code page 932. FF FE 00 00 also begins with the UTF-16 mark, so the longer mark has
// to win.
TEST(TextFile, DecodesByTheLeadingSignature) {
    for (const Case& c : kCases) EXPECT_EQ(dunvel::text_file::decode(c.bytes), c.text) << c.name;
}

TEST(TextFile, ReadsAWholeFileAndAMissingOneIsEmpty) {
    const auto dir = std::filesystem::temp_directory_path() / "text_file_test";
    std::filesystem::create_directories(dir);
    const std::u16string path = (dir / "t.txt").u16string();
    const uint8_t bytes[] = {0xEF, 0xBB, 0xBF, 'x', '\n', 'y'};
    ASSERT_TRUE(SaveFileBuffer(path.c_str(), bytes, sizeof bytes, false));
    // The lone line feed survives: reading does not normalize newlines.
    EXPECT_EQ(ReadTextFileW(path.c_str()), u"x\ny");
    EXPECT_EQ(ReadTextFileW((dir / "missing.txt").u16string().c_str()), u"");
    EXPECT_EQ(ReadTextFileW(nullptr), u"");
    std::filesystem::remove_all(dir);
}

}  // namespace text_file_test
