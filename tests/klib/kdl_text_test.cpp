/*
 * Checks the way from JSON-like text to tagged bytes and back. compile turns text into a document,
 * and read_back deserializes the bytes and dumps the tree as text. Tests compare exact bytes where
 * the choice of tag matters, and the dump where only the values do. The last test runs the
 * kdlwrite program and holds its output file against the bytes compile gives for the same text.
 */
#include "klib/kdl_text.h"

#include "klib/kdl_reader.h"
#include "support/temp_folder.h"

#include "kdl_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using kdl::test::bytes_t;
using kdl::test::hex;

// A failed parse is recorded with the parser's message but does not stop the test, so the caller
// still gets whatever out holds.
bytes_t compile(std::string_view text, bool keys = false) {
    bytes_t out;
    std::string error;
    EXPECT_TRUE(kdl::text_to_document(text, out, error, keys)) << error;
    return out;
}

std::string read_back(const bytes_t& bytes) {
    return kdl::test::dumped(kdl::deserialize(bytes.data(), bytes.data() + bytes.size()));
}

TEST(KdlText, EveryKindOfValueRoundTrips) {
    const char* text = R"( { "a" : [ 0, 1, -1, 255, 256, -129, 4294967295, 4294967296, -2147483649,
                               18446744073709551615, -9223372036854775808 ],
        "f": [0.5, -0.1, 1e3, -0.0, 2.5E-1],
        "b": [true, false, null], "s": ["", "x y", "q\"\\\/\b\f\n\r\t"], "e": {}, "l": [[], [[]]] } )";
    // The dump normalizes: 1e3 comes back as 1000, 2.5E-1 as 0.25 and -0.0 as 0. Escaped
    // characters come back raw, without backslashes.
    EXPECT_EQ(read_back(compile(text)),
              "{\"a\":[0,1,-1,255,256,-129,4294967295,4294967296,-2147483649,18446744073709551615,"
              "-9223372036854775808],\"f\":[0.5,-0.1,1000,0,0.25],\"b\":[true,false,null],"
              "\"s\":[\"\",\"x y\",\"q\"\\/\b\f\n\r\t\"],\"e\":{},\"l\":[[],[[]]]}");
}

TEST(KdlText, IntegersAreUnsignedUnlessNegativeAndFloatsKeepTheirPrecision) {
    struct Case {
        const char* text;
        bytes_t values;  // inside the root list
    };
    // The minus sign picks the signed type even for zero: -0 gives 0x04, 0 gives 0x05. A fraction
    // takes four bytes if a float holds it exactly, as with 0.5, and eight if not, as with 0.1.
    const Case cases[] = {
        {"[0]", {0x05}},
        {"[200]", {0x15, 200}},
        {"[-1]", {0x14, 0xFF}},
        {"[-0]", {0x04}},
        {"[4294967295]", {0x35, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"[0.5]", {0x36, 0x00, 0x00, 0x00, 0x3F}},
        {"[0.1]", {0x46, 0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F}},
        {"[0.0]", {0x06}},
        {"[true, null]", {0x03, 0x01}},
    };
    for (const Case& c : cases) {
        const bytes_t doc = compile(c.text);
        bytes_t want = {0x08};
        want.insert(want.end(), c.values.begin(), c.values.end());
        want.push_back(0x80);
        EXPECT_EQ(hex(doc), hex(want)) << c.text;
    }
}

TEST(KdlText, KeyTableStoresEachShortTextOnce) {
    const bytes_t doc = compile(R"({"hp": "mp", "mp": "hp"})", true);
    // Entries are numbered from zero in order of first use. Entry 0 needs no index byte (0x0B),
    // entry 1 takes one (0x1B 0x01), so the four texts read 0, 1, 1, 0.
    EXPECT_EQ(hex(doc), hex({0x00, 0x02, 'h', 'p', 0x02, 'm', 'p', 0x00,  // the key table
                             0x09, 0x0B, 0x1B, 0x01, 0x1B, 0x01, 0x0B, 0x80}));
    EXPECT_EQ(read_back(doc), R"({"hp":"mp","mp":"hp"})");
}

TEST(KdlText, CodePage932TextPassesThroughAndEscapesAreWrittenInIt) {
    // 0x83 0x5C is one character whose trail byte is a backslash.
    const std::string sjis = "\x83\x5C\x82\xA0";
    EXPECT_EQ(read_back(compile("[\"" + sjis + "\"]")), "[\"" + sjis + "\"]");
    // The expected literal is split before the A because \xA0A would be read as one hexadecimal
    // escape.
    EXPECT_EQ(read_back(compile(R"(["\u3042\u0041"])")), "[\"\x82\xA0" "A\"]");
    EXPECT_EQ(read_back(compile("{\"" + sjis + "\": 1}")), "{\"" + sjis + "\":1}");
}

TEST(KdlText, DeepNestingNeedsNoStack) {
    const size_t depth = 200000;
    const std::string text = std::string(depth, '[') + std::string(depth, ']');
    // Every list costs one opening and one closing byte, as no tag follows a close for it to merge
    // with. A parser that recursed once per level could run out of stack here.
    const bytes_t doc = compile(text);
    ASSERT_EQ(doc.size(), 2 * depth);
    EXPECT_EQ(doc.front(), 0x08);
    EXPECT_EQ(doc.back(), 0x80);
}

TEST(KdlText, ReportsWhereTheTextGoesWrong) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Syntax errors point at the character where parsing stopped: in "[01]" the zero is a whole
    // number, so the 1 in column 3 is the surprise. Range errors point back at the number's first
    // character, and surrogate errors just past the escape.
    const Case cases[] = {
        {"", "line 1, column 1: no document"},
        {"  3", "line 1, column 3: the root must be an object or an array"},
        {"[1,]", "line 1, column 4: expected a value"},
        {"[1 2]", "line 1, column 4: expected ',' or ']'"},
        {"{\"a\" 1}", "line 1, column 6: expected ':'"},
        {"{1: 2}", "line 1, column 2: expected a key in double quotes"},
        {"[\n  tru]", "line 2, column 3: expected a value"},
        {"[\"abc", "line 1, column 6: unfinished text"},
        {"[\"\\q\"]", "line 1, column 4: unknown escape \\q"},
        {"[\"\\u12\"]", "line 1, column 5: expected four hexadecimal digits"},
        {"[\"\\ud83d\\ude00\"]", "line 1, column 15: a character that code page 932 does not have"},
        {"[\"\\ud83d\"]", "line 1, column 9: a high surrogate without its low half"},
        {"[\"\\ude00\"]", "line 1, column 9: a low surrogate alone"},
        {"[01]", "line 1, column 3: expected ',' or ']'"},
        {"[1.]", "line 1, column 4: bad number"},
        {"[-]", "line 1, column 3: bad number"},
        {"[18446744073709551616]", "line 1, column 2: integer out of range"},
        {"[-9223372036854775809]", "line 1, column 2: integer out of range"},
        {"[1e999]", "line 1, column 2: number out of range"},
        {"[1] x", "line 1, column 5: text after the end of the document"},
        {"[[1]", "line 1, column 5: expected ',' or ']'"},
    };
    for (const Case& c : cases) {
        bytes_t out;
        std::string error;
        EXPECT_FALSE(kdl::text_to_document(c.text, out, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

std::string run(const std::string& command) {
    return std::to_string(std::system((command + " >/dev/null 2>&1").c_str()));
}

TEST(KdlWriteTool, WritesTheSameFileAsTheLibraryAndRefusesBadArguments) {
    const std::filesystem::path tool = std::filesystem::path(DV_BINARY_DIR) / "tools" / "kdlwrite";
    // Without this stop a missing tool would also give a nonzero status, and the refusals below
    // would pass for the wrong reason.
    ASSERT_TRUE(std::filesystem::exists(tool)) << "build the kdlwrite tool first";
    testsupport::temp_folder dir;
    const std::string text = R"({"names": ["a", "a"], "n": -3})";
    dir.write("doc.json", text);
    const std::string in = (dir.path() / "doc.json").string();
    const std::string out = (dir.path() / "doc.dat").string();
    // Both rounds write the same doc.dat, so the second also shows that an existing file is
    // replaced.
    for (bool keys : {false, true}) {
        EXPECT_EQ(run(tool.string() + (keys ? " --keys " : " ") + in + " " + out), "0");
        const std::string written = dir.read("doc.dat");
        EXPECT_EQ(hex(bytes_t(written.begin(), written.end())), hex(compile(text, keys)));
        EXPECT_EQ(read_back(bytes_t(written.begin(), written.end())), R"({"names":["a","a"],"n":-3})");
    }
    EXPECT_NE(run(tool.string()), "0");
    EXPECT_NE(run(tool.string() + " --nope " + in + " " + out), "0");
    EXPECT_NE(run(tool.string() + " " + (dir.path() / "none.json").string() + " " + out), "0");
    dir.write("bad.json", "[1,");
    EXPECT_NE(run(tool.string() + " " + (dir.path() / "bad.json").string() + " " + out), "0");
}

}  // namespace
