/*
 * Feeds JSON text to the parser and checks three things: the value tree reached through GetRoot,
 * the message from GetParseError, and the number of allocator blocks still live. Accepted input is
 * judged by its values and refused input by its error, since a failed parse replaces the root with
 * an error description. Lookups, text dumps and document creation and deletion are then tested on
 * small parsed documents. Block counts must be taken after the documents are gone, so scopes and
 * delete calls come before them.
 */
#include "framework_support.h"

#include "morph2d/framework/morph_json.h"

#include <cmath>
#include <functional>
#include <string>

namespace {

using morph2d_test::test_options;
using Utils::Value;

class MorphJsonTest : public morph2d_test::FrameworkTest {
protected:
    // The length is passed separately from the pointer, so the string's terminating zero is not
    // counted as input.
    static bool parse(MorphJson& json, const std::string& text) {
        return json.ParseBytes(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
    }
};

TEST_F(MorphJsonTest, DocumentsTolerantlyReadOrRefused) {
    // Each row uses either error or check. Refused rows leave check empty, and calling an empty
    // std::function would throw, so the loop must test error first.
    struct row {
        std::string text;
        const char* error;  // null when the document is accepted
        std::function<bool(Value&)> check;
    };
    // The inner lambda captures n by value because it outlives the call to size_is that created
    // it.
    auto size_is = [](int32_t n) { return [n](Value& root) { return root.GetSize() == n; }; };
    // Integer reads clamp at the int32 limits, so -3e9 gives INT32_MIN and 1e999 gives INT32_MAX.
    // 2147483520 is the largest float below 2^31, so it survives a trip through float exactly. The
    // last two rows fix the nesting limit: 256 open brackets pass and 257 fail.
    const row rows[] = {
        {"[]", nullptr, [](Value& r) { return r.IsArray() && r.GetSize() == 0; }},
        {"{}", nullptr, [](Value& r) { return r.IsMap() && r.GetSize() == 0; }},
        {"[1,]", nullptr, [](Value& r) { return r.GetSize() == 1 && r[0].ToFloat() == 1.0f; }},
        {"{\"a\":1,}", nullptr, [](Value& r) { return r.GetSize() == 1 && r["a"].ToInt() == 1; }},
        {"[1 2]", nullptr, size_is(1)},
        {" \t\r\n{ \"k\" : [ true , false , null , \"s\" ] }", nullptr,
         [](Value& r) {
             Value& k = r["k"];
             return k.GetSize() == 4 && k[0].Equals(true) && k[1].Equals(false) && k[2].IsNull() &&
                    k[3].Equals("s");
         }},
        {"[txyz]", nullptr, [](Value& r) { return r[0].IsBoolean() && r[0].ToBoolean(false); }},
        {"[tru", "parse true", nullptr},
        {"[fals", "parse false", nullptr},
        {"[nul", "parse null", nullptr},
        {"[\"a\\u0041\"]", "parse string/unicode escape not supported", nullptr},
        {"[\"a\\qb\"]", nullptr, [](Value& r) { return r[0].Equals("ab"); }},
        {"[\"\\\"\\/\\\\\\b\\f\\n\\r\\t\"]", nullptr, [](Value& r) { return r[0].Equals("\"/\\\b\f\n\r\t"); }},
        {"[\"abc", "parse string/illegal end", nullptr},
        {"[\"abc\\", "parse string/illegal end", nullptr},
        {"[-1.5e2]", nullptr, [](Value& r) { return r[0].ToFloat() == -150.0f; }},
        {"[.5]", nullptr, [](Value& r) { return r[0].ToFloat() == 0.5f; }},
        {"[-7.9]", nullptr, [](Value& r) { return r[0].ToInt() == -7; }},
        {"[1e999]", nullptr, [](Value& r) { return std::isinf(r[0].ToFloat()) && r[0].ToInt() == INT32_MAX; }},
        {"[-3e9, 2147483520, 0]", nullptr,
         [](Value& r) { return r[0].ToInt() == INT32_MIN && r[1].ToInt() == 2147483520 && r[2].ToInt() == 0; }},
        {"{\"a\":1,\"b\":2,\"a\":3}", nullptr,
         [](Value& r) {
             // A repeated key keeps its first place in the key order but takes the last value: a,
             // b, a gives two keys, with "a" first and equal to 3.
             return r.GetSize() == 2 && (*r.GetKeys())[0] == "a" && r["a"].ToFloat() == 3.0f;
         }},
        {"[,1]", "illegal ',' position", nullptr},
        {"{:}", "illegal ':' position", nullptr},
        {"{\"a\" 1}", "':' not found", nullptr},
        {"{\"a\" }:1}", "illegal '}' position", nullptr},
        {"{\"a\":1", "illegal end of parseObject", nullptr},
        {"{\"a\":1, ", "':' not found", nullptr},
        {"{ ", "key not found", nullptr},
        {"{", "illegal end of parseObject", nullptr},
        {"[1", "illegal end of parseObject", nullptr},
        {"   ", "illegal end of value", nullptr},
        {"", "illegal end of value", nullptr},
        {std::string(300, '['), "nesting too deep", nullptr},
        {std::string(256, '[') + std::string(256, ']'), nullptr, size_is(1)},
        {std::string(257, '[') + std::string(257, ']'), "nesting too deep", nullptr},
    };
    for (const auto& r : rows) {
        // Taken before the document exists, so the difference at the end of the pass belongs to
        // this row alone.
        const long live = morph2d_test::test_allocator().live;
        {
            MorphJson json;
            const bool ok = parse(json, r.text);
            // The nesting rows run to 514 characters, so failure messages show only the start.
            const std::string shown = r.text.substr(0, 40);
            if (r.error) {
                EXPECT_FALSE(ok) << shown;
                EXPECT_STREQ(json.GetParseError(), r.error) << shown;
                EXPECT_TRUE(json.GetRoot().IsString()) << shown;
            } else {
                // A fatal assertion, because check must not walk the tree of a failed parse. The
                // fallback text avoids streaming a null error pointer.
                ASSERT_TRUE(ok) << shown << ": " << (json.GetParseError() ? json.GetParseError() : "");
                EXPECT_TRUE(r.check(json.GetRoot())) << shown;
            }
        }
        // Refused rows are counted too, so a parse that stops midway must still release the values
        // it had built.
        EXPECT_EQ(morph2d_test::test_allocator().live, live) << r.text.substr(0, 40);
    }
}

TEST_F(MorphJsonTest, TheErrorNamesTheLineAndCreateGivesNullWithNothingKept) {
    {
        MorphJson json;
        EXPECT_FALSE(parse(json, "[1,\n2,\n,]"));
        EXPECT_STREQ(json.GetRoot().ToRawText(), "Json parse error : @line 3\n");
    }
    EXPECT_EQ(take_log(), std::vector<std::string>{"[MPH][I]Json parse error : @line 3\n\n"});

    // The text ends inside a literal, within a map in an array in a map, so values at several
    // levels are unfinished when parsing fails.
    const std::string bad = "{\"a\":[1,2,{\"b\":tr";
    EXPECT_EQ(MorphJson::Create(reinterpret_cast<const uint8_t*>(bad.data()), static_cast<uint32_t>(bad.size())),
              nullptr);
    test_options().loggingLevel = MorphLogLevel_Warning;  // the Info line is dropped
    EXPECT_EQ(MorphJson::Create(reinterpret_cast<const uint8_t*>(bad.data()), static_cast<uint32_t>(bad.size())),
              nullptr);
    take_log();
    EXPECT_EQ(blocks_since_start(live_at_start), 0);
}

TEST_F(MorphJsonTest, AClosingBracketFirstGivesAnUnsharedEmptyError) {
    MorphJson json;
    EXPECT_FALSE(parse(json, " ]"));
    // Failure can come without a message, so the return value, not GetParseError, tells whether
    // parsing succeeded.
    EXPECT_EQ(json.GetParseError(), nullptr);
    EXPECT_TRUE(json.GetRoot().IsError());
    EXPECT_FALSE(json.GetRoot().IsShared());
    EXPECT_STREQ(json.GetRoot().ToRawText(), "");
}

TEST_F(MorphJsonTest, NumbersNeverReadPastTheEndOfTheData) {
    // The bytes after the given size are digits too; only "12" is the data.
    const char bytes[] = "123456";
    MorphJson json;
    // A reader that ran on to the terminator would give 123456 instead of 12.
    ASSERT_TRUE(json.ParseBytes(reinterpret_cast<const uint8_t*>(bytes), 2));
    EXPECT_EQ(json.GetRoot().ToFloat(), 12.0f);

    // Longer than any stack copy: converted from a block of its own.
    const std::string long_number = "[1." + std::string(1000, '0') + "5]";
    ASSERT_TRUE(parse(json, long_number));
    // The 5 sits in the 1001st decimal place, far below float precision, so the result is exactly
    // 1.
    EXPECT_EQ(json.GetRoot()[0].ToFloat(), 1.0f);
}

TEST_F(MorphJsonTest, LookupsThatMissGiveSharedNullAndErrorValues) {
    MorphJson json;
    ASSERT_TRUE(parse(json, "{\"list\":[1,2],\"name\":\"x\"}"));
    Value& root = json.GetRoot();
    EXPECT_EQ(root.GetSize(), 2);  // builds the key list

    EXPECT_TRUE(root.At("missing").IsNull());
    EXPECT_EQ(root.GetMap()->GetSize(), 2);
    // Looking up a missing key by mphString adds an entry, taking the map from 2 to 3, while the
    // literal lookup above left it at 2. The order of these checks therefore matters.
    EXPECT_TRUE(root.At(mphString("missing")).IsNull());
    EXPECT_EQ(root.GetMap()->GetSize(), 3);
    EXPECT_EQ(root.GetSize(), 2);  // the key list is kept as first built

    Value& mismatch = root.At(0);
    EXPECT_TRUE(mismatch.IsError());
    EXPECT_STREQ(mismatch.ToRawText(), "Error:type mismatch");
    // The list holds two elements, so index 2 is the first one past the end.
    Value& out_of_bounds = root["list"][2];
    EXPECT_STREQ(out_of_bounds.ToRawText(), "Error:index out of bounds");
    EXPECT_STREQ(root["list"][-1].ToRawText(), "Error:index out of bounds");

    // Chained misses end in the readers' defaults.
    EXPECT_EQ(root["none"]["deeper"][3].ToFloat(7.5f), 7.5f);
    EXPECT_EQ(root["name"].ToInt(4), 4);
    // The failed number read above must leave the stored string as it was.
    EXPECT_TRUE(root["name"].IsString());
    EXPECT_STREQ(root["name"].ToRawText(), "x");

    // A non-array answers the shared empty list, or the given default.
    EXPECT_EQ(root["name"].GetArray(), Value::EmptyArray);
    EXPECT_EQ(root["name"].GetArray()->GetSize(), 0);
    mphVector<Value*> mine;
    // The caller's list comes back by pointer, not as a copy.
    EXPECT_EQ(root["name"].GetArray(&mine), &mine);
    EXPECT_EQ(root["list"].GetArray()->GetSize(), 2);
}

TEST_F(MorphJsonTest, ContainersDumpAsIndentedText) {
    MorphJson json;
    ASSERT_TRUE(parse(json, "{\"a\":[1,\"x\"],\"b\":true}"));
    EXPECT_STREQ(json.GetRoot()["a"].ToRawText(), "[\n\t1.000000\n\tx\n]\n");
    // A nested container is not indented further, and its own final newline plus the entry's
    // leaves a blank line.
    EXPECT_STREQ(json.GetRoot().ToRawText(), "{\n\ta : [\n\t1.000000\n\tx\n]\n\n\tb : true\n}\n");
}

TEST_F(MorphJsonTest, ADocumentFreesEveryValueItOwns) {
    const std::string text = "{\"Version\":3,\"Curves\":[{\"Id\":\"A\",\"Segments\":[0,1,null,2]},{\"x\":{}}]}";
    MorphJson* json = MorphJson::Create(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
    ASSERT_NE(json, nullptr);
    EXPECT_EQ(json->GetRoot()["Curves"][0]["Segments"].GetSize(), 4);
    // The std::string operand makes this compare characters; two char pointers would be compared
    // by address.
    EXPECT_EQ(json->GetRoot()["Curves"][0]["Id"].ToRawText(), std::string("A"));
    // Deleting the document also frees its tree, so no Value reference obtained from it may be
    // used afterwards.
    MorphJson::Delete(json);
    MorphJson::Delete(nullptr);
    EXPECT_EQ(blocks_since_start(live_at_start), 0);
}

}  // namespace
