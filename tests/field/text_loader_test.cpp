/*
 * Feeds short texts from memory to a CTextLoader subclass and checks the tokens, error lines and
 * conversions. The base class splits the text and calls Parse with the first token; Parse pulls
 * the rest with NextToken until null, and formatted errors come back through PrintLine.
 */
#include "field/text_loader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using dunvel::field::CTextLoader;

// Collects every token; a token "!" raises an error at that point, "!end"
// raises one after the last token.
class token_collector final : public CTextLoader {
public:
    token_collector() : CTextLoader("Collector") {}
    // Tokens are copied into strings as they arrive. An error does not stop the loop or change the
    // result, so a run with errors still returns true; "!end" first drains the text so that the
    // error is reported at its very end.
    bool Parse(const char* first) override {
        parsed_null = first == nullptr;
        for (const char* t = first; t; t = NextToken()) {
            if (std::string(t) == "!") PrintError("bad %s", t);
            else if (std::string(t) == "!end") {
                while (NextToken()) {
                }
                PrintError("missing %s", "null");
                break;
            } else tokens.push_back(t);
        }
        return true;
    }
    void PrintLine(const char* line) override { lines.push_back(line); }
    bool run(const std::string& text) { return LoadFromMemory(text.data(), text.size()); }

    std::vector<std::string> tokens, lines;
    bool parsed_null = false;
};

TEST(TextLoader, SeparatorsQuotesAndComments) {
    struct Case {
        std::string text;
        std::vector<std::string> tokens;
    };
    // Runs of separators yield no empty tokens, but a quoted "" does. An unclosed quote extends to
    // the end of the text. Two slashes open a comment at the start of a token, not inside one,
    // which is why a//b stays whole.
    const Case cases[] = {
        {"one,two", {"one", "two"}},
        {"one two", {"one", "two"}},
        {"one\t\r\ntwo", {"one", "two"}},
        {",,,,", {}},
        {"\"a b,c\" d", {"a b,c", "d"}},
        {"\"\" x", {"", "x"}},
        {"\"open quote", {"open quote"}},
        {"a // rest of line\r\nb", {"a", "b"}},
        {"a\n// whole line\nb", {"a", "b"}},
        {"a\r// lone CR\rb", {"a", "b"}},
        {"a //last line", {"a"}},
        {"a//b c", {"a//b", "c"}},
        // The trail byte of a double-byte character is no separator.
        {"\x83\x5C,\x95\x5C", {"\x83\x5C", "\x95\x5C"}},
    };
    for (const Case& c : cases) {
        token_collector loader;
        EXPECT_TRUE(loader.run(c.text));
        EXPECT_EQ(loader.tokens, c.tokens) << c.text;
    }
}

TEST(TextLoader, AnEmptyOrCommentOnlyTextParsesNull) {
    for (const std::string text : {"", " \r\n,\t", "// only\r\n// comments", "//x"}) {
        // parsed_null starts false, so true also shows that Parse was called although there was no
        // token.
        token_collector loader;
        EXPECT_TRUE(loader.run(text));
        EXPECT_TRUE(loader.parsed_null) << text;
    }
}

TEST(TextLoader, ErrorLinesNameTheLoaderFileAndLine) {
    struct Case {
        std::string text;
        std::string line;
    };
    const Case cases[] = {
        {"a\rb\r! c", "Collector: error: file(*): line(3): bad !"},
        {"a\r\nb\r\n\r\n!", "Collector: error: file(*): line(4): bad !"},
        {"a\nb\n", "Collector: error: file(*): line(3): missing null"},  // after the last token: breaks + 1
    };
    for (const Case& c : cases) {
        token_collector loader;
        // A text ending in a line break has no "!" of its own, so it gets the "!end" marker in
        // front.
        const std::string text = c.text.back() == '\n' ? "!end " + c.text : c.text;
        EXPECT_TRUE(loader.run(text));
        ASSERT_EQ(loader.lines.size(), 1u) << c.text;
        EXPECT_EQ(loader.lines[0], c.line);
    }
}

TEST(TextLoader, TokenClassesAndConversions) {
    token_collector loader;
    struct Case {
        const char* token;
        bool integer, number;
    };
    // The class is judged from the first character, so "-x" passes as a number and later converts
    // to 0.
    const Case cases[] = {{".5", false, true}, {"+1", true, true}, {"-x", true, true}, {"a", false, false},
                          {"7", true, true},   {"@k", false, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(loader.IsInteger(c.token), c.integer) << c.token;
        EXPECT_EQ(loader.IsNumber(c.token), c.number) << c.token;
    }
    EXPECT_EQ(CTextLoader::ToInteger("12abc"), 12);
    EXPECT_EQ(CTextLoader::ToInteger("-7"), -7);
    // Values out of range stop at the int limits instead of wrapping.
    EXPECT_EQ(CTextLoader::ToInteger("99999999999"), 2147483647);
    EXPECT_EQ(CTextLoader::ToInteger("-99999999999"), -2147483647 - 1);
    EXPECT_EQ(CTextLoader::ToReal("1.5x"), 1.5f);
    EXPECT_EQ(CTextLoader::ToReal(".5"), 0.5f);
    EXPECT_EQ(CTextLoader::ToReal("-x"), 0.0f);
    EXPECT_EQ(CTextLoader::ToReal("2e3"), 2000.0f);
    // Reading stops at the x and keeps the 0; an exponent without digits, as in "1e", is dropped
    // the same way.
    EXPECT_EQ(CTextLoader::ToReal("0x10"), 0.0f);  // decimal only
    EXPECT_EQ(CTextLoader::ToReal("1e"), 1.0f);
}

}  // namespace
