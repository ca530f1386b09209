/*
 * Checks the btText table: texts found by group, id and variant, the wording of fixed questions,
 * the sharing of equal strings, and the warnings for bad files. The first text lookup loads the
 * file, and good or failed, that result stays until reset. Tests therefore write the file first
 * and call reset whenever they want it read again. The last test connects the table to the data
 * layer, which can run without it.
 */
#include "data/bt_text.h"

#include "engine/hook_slot.h"
#include "support/battle_test_util.h"
#include "data/dungeon_state.h"
#include "data/text_source.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using battletest::document;
using dunvel::string_t;
namespace btText = dunvel::btText;

class BtTextTest : public ::testing::Test {
protected:
    void SetUp() override { btText::reset(); }
    void TearDown() override { btText::reset(); }

    void write(std::string_view json, bool key_table = false) { data.write("btText", document(json, key_table)); }

    testsupport::data_folder data;
};

// Goes through text_or, so a missing group, id or variant reads as an empty string.
std::string text(int32_t group, int32_t id, int32_t variant = 0) { return btText::text_or(group, id, variant).str(); }

TEST_F(BtTextTest, TextsAndVariantsByGroupAndId) {
    // Runs the same cases on both ways of storing strings in the file. The reset in the loop is
    // needed because the second turn would otherwise read the table of the first.
    for (bool key_table : {false, true}) {
        SCOPED_TRACE(key_table ? "texts as key references" : "texts inline");
        btText::reset();
        write(R"({"2": {"15": "plain", "16": ["A", "B"], "17": ["only"], "18": [], "19": [null, 5, "x"]},
                  " 0": {"+7": "seven", "-3": "minus", "x": "zero"}})",
              key_table);
        // Keys are parsed as numbers: " 0" is group 0, "+7" is id 7, and "x" falls to id 0. In a
        // list, null becomes an empty text and 5 becomes "5". A variant outside the list, -1
        // included, is empty.
        const struct {
            int32_t group, id, variant;
            const char* expected;
        } cases[] = {
            {2, 15, 0, "plain"}, {2, 15, 1, ""},    {2, 16, 0, "A"},  {2, 16, 1, "B"},  {2, 16, 2, ""},
            {2, 16, -1, ""},     {2, 17, 0, "only"}, {2, 17, 1, ""},   {2, 18, 0, ""},   {2, 19, 0, ""},
            {2, 19, 1, "5"},     {2, 19, 2, "x"},   {0, 7, 0, "seven"}, {0, -3, 0, "minus"}, {0, 0, 0, "zero"},
            {1, 15, 0, ""},      {3, 0, 0, ""},
        };
        for (const auto& c : cases)
            EXPECT_EQ(text(c.group, c.id, c.variant), c.expected) << c.group << "," << c.id << "," << c.variant;
        EXPECT_EQ(btText::table().at(2).variants.at(16).size(), 2u);
        // A list of one is kept as a plain text with no variants, and an empty list leaves no
        // entry at all.
        EXPECT_EQ(btText::table().at(2).variants.count(17), 0u);
        EXPECT_EQ(btText::table().at(2).texts.count(18), 0u);
        EXPECT_EQ(data.take_log(), "") << "an empty list is no fault";
    }
}

// A fixed word is the content's when it has one, else the program's own; its
// places are filled once, from the left, and never read again in what filled
// them.
TEST_F(BtTextTest, FixedWordsAreTheContentsWordingWithTheirPlacesFilledOnce) {
    using btText::fixed_word;
    write(R"({"11": {"38": "Delete {0} \"{1}\"?", "46": "{2}{9}{0", "47": "{0}"}})");
    // "ボ" is 83 7B in code page 932: its second byte is a brace.
    const std::string bo = "\x83\x7b";
    // In the first case the argument "Road {1}" is inserted and not filled again. In the second,
    // {2} takes "c", {9} has no argument and disappears, and the unclosed "{0" stays. The last has
    // no wording in the file, so the program's own is used, and its two-byte character must not be
    // split at the brace.
    const struct {
        fixed_word word;
        std::string fixed;
        std::vector<std::string> args;
        std::string expected;
    } cases[] = {
        {fixed_word::delete_question, "x", {"003", "Road {1}"}, "Delete 003 \"Road {1}\"?"},
        {fixed_word::overwrite_question, "x", {"a", "b", "c"}, "c{0"},
        {fixed_word::load_question, "x", {}, ""},
        {fixed_word::copy_question, bo + "0}{0}", {"A"}, bo + "0}A"},
    };
    for (const auto& c : cases) {
        // The views borrow the strings held in cases, which outlive the loop.
        const std::vector<std::string_view> views(c.args.begin(), c.args.end());
        std::string filled;
        // The arguments are written as braced lists, whose length is fixed when compiling, so a
        // switch picks the call for 0 to 3 of them.
        switch (views.size()) {
            case 0: filled = btText::fixed_text(c.word, c.fixed.c_str(), {}).str(); break;
            case 1: filled = btText::fixed_text(c.word, c.fixed.c_str(), {views[0]}).str(); break;
            case 2: filled = btText::fixed_text(c.word, c.fixed.c_str(), {views[0], views[1]}).str(); break;
            default: filled = btText::fixed_text(c.word, c.fixed.c_str(), {views[0], views[1], views[2]}).str(); break;
        }
        EXPECT_EQ(filled, c.expected) << int(c.word);
    }
    EXPECT_EQ(btText::fixed_text(fixed_word::saved, "fixed").str(), "fixed") << "no wording: the program's own";
}

TEST_F(BtTextTest, EqualTextsShareOneBody) {
    write(R"({"1": {"1": "Slime", "2": ["Slime", "Bat"]}, "2": {"5": "Bat"}})");
    const string_t& a = btText::text(1, 1);
    const string_t& b = btText::text(1, 2);
    const string_t& bat = btText::text_or(1, 2, 1);
    ASSERT_EQ(a.str(), "Slime");
    // Comparing body() tests identity and not just equal characters. Sharing also crosses groups
    // and joins a list variant with a plain text.
    EXPECT_EQ(a.body(), b.body());
    EXPECT_EQ(bat.body(), btText::text(2, 5).body());
}

TEST_F(BtTextTest, BadFileRootGroupAndValueAreWarned) {
    struct Case {
        const char* name;
        const char* json;  // null: no file
        const char* warning;
    };
    const Case cases[] = {
        {"missing file", nullptr, "btText load error."},
        {"root is a list", R"(["x"])", "btText unknown root type."},
        {"group is no map", R"({"1": "x", "2": {"3": "kept"}})", "btText unknown group type."},
        {"value is a number", R"({"2": {"17": 5, "3": "kept"}})", "btText unknown value type. 17"},
        {"value is a map", R"({"2": {"18": {"a": 1}, "3": "kept"}})", "btText unknown value type. 18"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        btText::reset();
        // Removes the file left by the previous case, so that the null entry really runs without
        // one.
        data.remove("btText");
        if (c.json) write(c.json);
        // Empties the log before the lookup, so the warning found below comes from this load.
        data.take_log();
        // A bad group or value costs just itself: where the JSON contains "kept", text 3 of group
        // 2 must still be found.
        EXPECT_EQ(text(2, 3), std::string(c.json && std::string_view(c.json).find("kept") != std::string_view::npos ? "kept" : ""));
        const std::string log = data.take_log();
        EXPECT_NE(log.find(std::string("): warning: ") + c.warning + "\r\n"), std::string::npos) << log;
    }
}

TEST_F(BtTextTest, FailedLoadWaitsForResetAndResetReloads) {
    EXPECT_EQ(text(2, 1), "");
    write(R"({"2": {"1": "first"}})");
    EXPECT_EQ(text(2, 1), "") << "a failed load is not retried before a reset";
    data.take_log();
    btText::reset();
    EXPECT_EQ(text(2, 1), "first");
    write(R"({"2": {"1": "second"}})");
    EXPECT_EQ(text(2, 1), "first");
    btText::reset();
    // Reading table() does not load anything, so it is empty after reset although the file exists.
    // The text lookup on the next line does the loading.
    EXPECT_TRUE(btText::table().empty());
    EXPECT_EQ(text(2, 1), "second");
    EXPECT_EQ(data.take_log(), "");
}

TEST_F(BtTextTest, DataLayerReadsTheTableOnceRegistered) {
    write(R"({"0": {"257": ["a", "b", "c", "d", "e", "Sword seal"]}, "1": {"5": "Gate"}})");
    // Starts the data layer without a text source, so the first name falls back to the number in
    // hex.
    const dunvel::scoped_hook text_source_hook(&dunvel::data::set_text_source, nullptr);
    EXPECT_STREQ(dunvel::data::seal_kind_name(1), "0x00000001");
    btText::register_with_data();
    // Kind 1 is the sixth variant of text 257 in group 0.
    EXPECT_STREQ(dunvel::data::seal_kind_name(1), "Sword seal");
    // 0x29000005 finds text 5 of group 1, so the top byte takes no part in the lookup.
    EXPECT_STREQ(dunvel::data::id_short_text(0x29000005), "Gate");
}

}  // namespace
