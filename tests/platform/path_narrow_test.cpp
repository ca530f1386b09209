/*
 * Checks the narrow path functions with tables of inputs and expected results. Two rules run
 * through the tests: a 0x5C byte that is the second half of a double-byte character does not
 * separate folders, and a result must fit in MAX_PATH places together with its terminating zero.
 */
#include "platform/win32/win32_path_narrow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace path_narrow_test {

TEST(PathNarrow, CanonicalizeAndCombine) {
    // A leading ".." stays in a relative result but is dropped at a root, so "\root" with
    // "..\..\x" gives "\x". A rooted file replaces the folder yet keeps its drive, as in "C:\abs".
    const struct {
        const char* folder;
        const char* file;
        const char* joined;
    } cases[] = {
        {"data\\fig\\", "", "data\\fig\\"},
        {"data\\fig\\", "..\\anim", "data\\anim"},
        {"data/fig/", "../anim/", "data\\anim\\"},
        {"data\\fig", ".\\a\\.\\b", "data\\fig\\a\\b"},
        {"", "", ""},
        {"", "..\\x", "..\\x"},
        {"\\root\\fig", "\\abs", "\\abs"},
        {"C:\\fig", "\\abs", "C:\\abs"},
        {"\\root", "..\\..\\x", "\\x"},
        {"a\\b", "\\\\server\\share", "\\\\server\\share"},
        // A trail byte 0x5C is no separator: "表" is 0x95 0x5C.
        {"\x95\x5C", "x", "\x95\x5C\\x"},
    };
    for (const auto& c : cases) {
        char out[MAX_PATH] = {};
        ASSERT_NE(PathCombineA(out, c.folder, c.file), nullptr) << c.folder << " + " << c.file;
        EXPECT_STREQ(out, c.joined) << c.folder << " + " << c.file;
    }
    char out[MAX_PATH] = {};
    // The leading slash is kept as given, while the later separator comes out as a backslash.
    EXPECT_TRUE(PathCanonicalizeA(out, "/a/./b/../c"));
    EXPECT_STREQ(out, "/a\\c");
}

TEST(PathNarrow, LongResultsFail) {
    // Starts as "x" so that the empty result below shows a failed join clears the buffer.
    char out[MAX_PATH] = "x";
    const std::string long_folder(300, 'f');
    EXPECT_EQ(PathCombineA(out, long_folder.c_str(), "a"), nullptr);
    EXPECT_STREQ(out, "");
    const std::string fits(MAX_PATH - 1, 'f');
    ASSERT_NE(PathCombineA(out, fits.c_str(), ""), nullptr) << "259 characters and the zero fit";
    // 258 characters leave index 258 for the separator and 259 for the zero, which is where the
    // returned pointer lands.
    const std::string exactly(MAX_PATH - 2, 'f');
    ASSERT_NE(PathCombineA(out, exactly.c_str(), ""), nullptr);
    EXPECT_EQ(PathAddBackslashA(out), out + MAX_PATH - 1) << "the separator takes the last place before the zero";
    EXPECT_EQ(PathAddBackslashA(out), out + MAX_PATH - 1) << "already ends in one";
    std::string full(MAX_PATH - 1, 'g');
    std::vector<char> buffer(full.begin(), full.end());
    buffer.push_back(0);
    EXPECT_EQ(PathAddBackslashA(buffer.data()), nullptr);
    EXPECT_FALSE(PathCanonicalizeA(out, std::string(MAX_PATH, 'h').c_str()));
}

TEST(PathNarrow, FileNameExtensionAndFolder) {
    const struct {
        const char* path;
        const char* name;
        const char* without_extension;
        const char* folder;
    } cases[] = {
        {"a\\b\\c.png", "c.png", "a\\b\\c", "a\\b"},
        {"a/b.x/c", "c", "a/b.x/c", "a/b.x"},
        {"c.tar.gz", "c.tar.gz", "c.tar", ""},
        {"\\c.txt", "c.txt", "\\c", "\\"},
        {"a\\b\\", "b\\", "a\\b\\", "a\\b"},
        {"\x95\x5C.png", "\x95\x5C.png", "\x95\x5C", ""},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(PathFindFileNameA(c.path), c.name) << c.path;
        char buffer[MAX_PATH];
        // The two removers edit in place, so each starts from a fresh copy.
        std::strcpy(buffer, c.path);
        PathRemoveExtensionA(buffer);
        EXPECT_STREQ(buffer, c.without_extension) << c.path;
        std::strcpy(buffer, c.path);
        PathRemoveFileSpecA(buffer);
        EXPECT_STREQ(buffer, c.folder) << c.path;
    }
}

}  // namespace path_narrow_test
