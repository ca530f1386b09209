/*
 * Covers the data behind the title screen: entry names with their seen flags, the scrambled flag
 * file, page counts, balloons, item name patterns and the binary item and track records. An entry
 * lists names joined by "+", and each name owns one bit of that entry's flag byte; names flagged
 * as seen also go into a NUL-separated list, which is what the file stores. Most tests share the
 * global TitleData(), so they call ResetTitleData() where they need to prove that a value came
 * from disk. Loading flags needs a scramble code and the entries first.
 */
#include "system/title_bindings.h"
#include "title_fixture.h"

#include <random>

namespace title_data_test {

using title_fixture::bytes_t;
using title_fixture::TitleTest;

// Records have a fixed size and are padded with NULs. A text that fills its record has no NUL at
// all, and a longer one is cut.
bytes_t text_records(const std::vector<std::string>& texts) {
    bytes_t out;
    for (const std::string& t : texts) {
        bytes_t record(kTitleTextRecordSize, 0);
        std::copy_n(t.begin(), std::min(t.size(), record.size()), record.begin());
        out.insert(out.end(), record.begin(), record.end());
    }
    return out;
}

// Writes each value as four bytes, lowest first, whatever the host's byte order.
bytes_t u32s(std::initializer_list<uint32_t> values) {
    bytes_t out;
    for (uint32_t v : values)
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return out;
}

TEST_F(TitleTest, AFileFlaggedTwiceIsStoredOnceAndWrittenOnce) {
    gallery({"a+b", "c"});
    EXPECT_FALSE(std::filesystem::exists(flag_file(99)));
    EXPECT_TRUE(Title::SetMeFlag("B", true));
    ASSERT_TRUE(std::filesystem::exists(flag_file(99)));
    // With the file gone, a second write would show up as a new file.
    std::filesystem::remove(flag_file(99));
    EXPECT_TRUE(Title::SetMeFlag("b", true));
    EXPECT_FALSE(std::filesystem::exists(flag_file(99)));
    // Names match regardless of case, but the list keeps the spelling that was flagged first. The
    // name is second in "a+b", so it sets bit 1, value 2.
    EXPECT_EQ(TitleData().seen, std::string("B\0", 2));
    EXPECT_EQ(TitleData().flags, (std::vector<uint8_t>{2, 0}));
    EXPECT_TRUE(Title::FindFlag("b"));
    EXPECT_FALSE(Title::FindFlag("a"));
}

TEST_F(TitleTest, WithoutAScrambleCodeFlagsChangeButNothingIsWritten) {
    gallery({"a+b", "c"});
    // A code of 0 means that none is loaded: the flag still changes in memory, but saving is
    // refused.
    TitleData().scramble_code = 0;
    EXPECT_TRUE(Title::SetMeFlag("c", true));
    EXPECT_EQ(TitleData().flags[1], 1);
    EXPECT_FALSE(SaveTitleFlags());
    EXPECT_FALSE(std::filesystem::exists(flag_file(99)));
}

TEST_F(TitleTest, FlagFilesUnderTenBytesFlagNothingAndStay) {
    for (size_t size : {8u, 9u}) {
        // A file starts with two 32-bit words, the form and the seed. Ten bytes would be the first
        // size with room for a name and its NUL, so 8 and 9 load as "nothing seen" and the file is
        // not rewritten.
        const bytes_t full{2, 0, 0, 0, 9, 9, 9, 9, 'a'};
        const bytes_t file(full.begin(), full.begin() + std::ptrdiff_t(size));
        write_flag_file(99, file);
        TitleData().entries = {"a"};
        TitleData().scramble_code = 5;
        EXPECT_TRUE(LoadTitleFlags(99)) << size;
        EXPECT_EQ(TitleData().flags, std::vector<uint8_t>{0}) << size;
        EXPECT_EQ(read_flag_file(99), file) << size;
    }
}

TEST_F(TitleTest, FlagFileRoundTripAndAnUnterminatedTailIsNoName) {
    gallery({"a+b", "c+*d", "e"}, 0xCAFEu);
    ASSERT_TRUE(Title::SetMeFlag("c", false));
    ASSERT_TRUE(Title::SetMeFlag("a", true));
    const bytes_t written = read_flag_file(99);
    // Eight header bytes plus "c" and "a" with their NULs. The list follows the order of flagging,
    // not the order of the entries.
    ASSERT_EQ(written.size(), 8u + 4u);
    EXPECT_EQ(written[0], 2);
    // Drops the flags in memory, so the values below can only come from the file.
    ResetTitleData();
    gallery({"a+b", "c+*d", "e"}, 0xCAFEu);
    EXPECT_EQ(TitleData().flags, (std::vector<uint8_t>{1, 1, 0}));
    EXPECT_EQ(TitleData().seen, std::string("c\0a\0", 4));

    // A plain file whose last name has no NUL: only the first counts.
    write_flag_file(99, bytes_t{0, 0, 0, 0, 0, 0, 0, 0, 'b', 0, 'e', 'e'});
    ResetTitleData();
    gallery({"a+b", "c", "e"}, 1);
    EXPECT_EQ(TitleData().flags, (std::vector<uint8_t>{2, 0, 0}));
}

TEST_F(TitleTest, AnUnknownFormIsAnError) {
    // Twelve bytes, so the file is long enough and is refused for its form 3 alone.
    write_flag_file(99, u32s({3, 0, 0x61}));
    TitleData().entries = {"a"};
    TitleData().scramble_code = 5;
    EXPECT_FALSE(LoadTitleFlags(99));
    EXPECT_NE(log().find("Title: LoadFlag error."), std::string::npos);
}

TEST_F(TitleTest, FlagDataNeedsTheCodeAndTheEntries) {
    TitleData().entries = {"a"};
    TitleData().flags = {7};
    EXPECT_FALSE(LoadTitleFlags(1));
    // The old value 7 is cleared even though the load fails.
    EXPECT_TRUE(TitleData().flags.empty());
    TitleData().scramble_code = 3;
    EXPECT_TRUE(LoadTitleFlags(1));
    // There is no flag file for this number, which is not an error: each entry starts with a zero
    // flag.
    EXPECT_EQ(TitleData().flags, std::vector<uint8_t>{0});
}

TEST(TitleScramble, KnownWordsAndRoundTripsWithTails) {
    // Form 1, seed 5, code 3: v becomes 0 at word 0, then 3; word 1 takes 6.
    bytes_t payload(8, 0);
    ASSERT_TRUE(ScrambleTitleFlags(payload, 1, 5, 3));
    EXPECT_EQ(payload, (bytes_t{3, 0, 0, 0, 6, 0, 0, 0}));
    // Form 2, seed 0, code 1: the complement and the code cancel at word 0.
    bytes_t two(8, 0);
    ASSERT_TRUE(ScrambleTitleFlags(two, 2, 0, 1));
    EXPECT_EQ(two, (bytes_t{0, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_FALSE(ScrambleTitleFlags(two, 3, 0, 1));

    // A fixed seed makes the random payloads the same on each run.
    std::mt19937 random(146);
    for (uint32_t form : {1u, 2u}) {
        for (size_t tail = 0; tail < 4; ++tail) {
            bytes_t original(4 * 300 + tail);
            for (uint8_t& b : original) b = static_cast<uint8_t>(random());
            bytes_t data = original;
            ASSERT_TRUE(ScrambleTitleFlags(data, form, 0x9E3779B9u, 0x12345u));
            EXPECT_NE(data, original);
            // Scrambling works on whole 32-bit words, so the one to three bytes after the last
            // word must stay as they were.
            EXPECT_TRUE(std::equal(data.end() - std::ptrdiff_t(tail), data.end(), original.end() - std::ptrdiff_t(tail)));
            // Scrambling is its own inverse: the same form, seed and code restore the data, which
            // is why one function serves both loading and saving.
            ASSERT_TRUE(ScrambleTitleFlags(data, form, 0x9E3779B9u, 0x12345u));
            EXPECT_EQ(data, original) << "form " << form << " tail " << tail;
        }
    }
}

TEST_F(TitleTest, PagesWrapBothWays) {
    struct Case {
        int32_t page;  // -2: no page yet
        int32_t delta, expected;
    };
    // Stepping forward from no page lands on the last page, 3, and not on the first.
    const Case cases[] = {{1, -1, 3}, {3, 1, 1}, {2, 1, 3}, {2, -1, 1}, {-2, 1, 3}};
    for (const Case& c : cases) {
        ResetTitleData();
        TitleData().mode = 0;
        TitleData().page_max = {3};
        if (c.page != -2) set_title_page(c.page);
        step_title_page(c.delta);
        EXPECT_EQ(current_title_page(), c.expected) << c.page << " " << c.delta;
    }
    ResetTitleData();
    EXPECT_EQ(current_title_page(), -1);
    TitleData().mode = 1;
    // Maximums are looked up by mode, and mode 1 has -1 here, so stepping leaves the page at 2.
    TitleData().page_max = {3, -1};
    set_title_page(2);
    step_title_page(1);
    EXPECT_EQ(current_title_page(), 2);
}

TEST_F(TitleTest, LoadersKeepTheirDataWhenTheyFail) {
    data("names", text_records({"a+b", std::string(64, 'x')}));
    ASSERT_TRUE(LoadTitleNames("names"));
    EXPECT_EQ(TitleData().entries, (std::vector<std::string>{"a+b", std::string(64, 'x')}));
    // One byte short of a record: the load is refused and the two entries from before stay.
    data("short", bytes_t(63, 'y'));
    EXPECT_FALSE(LoadTitleNames("short"));
    EXPECT_FALSE(LoadTitlePages("short3"));
    EXPECT_EQ(TitleData().entries.size(), 2u);
    const std::string lines = log();
    EXPECT_NE(lines.find("Title: LoadName error."), std::string::npos);
    EXPECT_NE(lines.find("Title: LoadPage error."), std::string::npos);

    data("pages", u32s({2, uint32_t(-1)}));
    TitleData().mode = 4;
    ASSERT_TRUE(LoadTitlePages("pages"));
    EXPECT_EQ(TitleData().page_max, (std::vector<int32_t>{2, -1}));
    // Loading page counts also drops the selected mode, so a mode has to be chosen afterwards.
    EXPECT_EQ(TitleData().mode, -1);

    EXPECT_FALSE(LoadTitleScrambleCode("short3"));
    data("code", bytes_t{1, 2, 3});
    EXPECT_FALSE(LoadTitleScrambleCode("code"));
    // Three bytes are too few for the code, while of five the first four are used, lowest byte
    // first.
    data("code", bytes_t{1, 2, 3, 4, 5});
    EXPECT_TRUE(LoadTitleScrambleCode("code"));
    EXPECT_EQ(TitleData().scramble_code, 0x04030201u);

    // A missing balloon file counts as success, unlike a missing name or page file; a file with a
    // partial record still fails.
    EXPECT_TRUE(LoadTitleBalloon("none"));
    data("balloon", bytes_t(10, 'z'));
    EXPECT_FALSE(LoadTitleBalloon("balloon"));
    data("balloon", text_records({"*", "Hello"}));
    EXPECT_TRUE(LoadTitleBalloon("balloon"));
    EXPECT_EQ(TitleData().balloons, (std::vector<std::string>{"*", "Hello"}));
}

TEST_F(TitleTest, ANinthNameIsReportedAndSkippedOrStops) {
    // A flag byte has eight bits, so the ninth name has none.
    gallery({"1+2+3+4+5+6+7+8+9", "x"});
    (void)log();
    // The search for "x" has to get past the overlong entry, so that entry must not end it.
    EXPECT_TRUE(Title::SetMeFlag("x", false));
    EXPECT_TRUE(Title::SetMeFlag("8", false));
    // The eighth name takes the top bit, 1 << 7 = 0x80.
    EXPECT_EQ(TitleData().flags[0], 0x80);
    EXPECT_FALSE(Title::SetMeFlag("9", false));
    EXPECT_NE(log().find("Title: SetMeFlag error: item(\"1+2+3+4+5+6+7+8+9\") fname(\"9\")"), std::string::npos);
    EXPECT_FALSE(Title::FindFlag("9"));
    EXPECT_NE(log().find("Title: FindFlag error"), std::string::npos);
    EXPECT_FALSE(Title::SetFullCompFlag(false));
    EXPECT_NE(log().find("Title: SetFullCompFlag error: item(\"1+2+3+4+5+6+7+8+9\")"), std::string::npos);
    EXPECT_FALSE(CheckFullCompFlag());
    EXPECT_NE(log().find("Title: CheckFullCompFlag error: item("), std::string::npos);
}

TEST_F(TitleTest, FullCompletionSkipsPlaceholders) {
    gallery({"a+*b", "c"});
    EXPECT_FALSE(CheckFullCompFlag());
    // A name starting with "*" is a placeholder: it cannot be flagged, is not needed for
    // completion and never enters the seen list.
    EXPECT_FALSE(Title::SetMeFlag("*b", false));
    EXPECT_TRUE(Title::SetFullCompFlag(true));
    EXPECT_TRUE(CheckFullCompFlag());
    EXPECT_EQ(TitleData().seen, std::string("a\0c\0", 4));
    EXPECT_TRUE(std::filesystem::exists(flag_file(99)));
    // One flag byte is left for two entries, so the check stops at index 1 and reports it against
    // the size 1.
    TitleData().flags.pop_back();
    EXPECT_FALSE(CheckFullCompFlag());
    EXPECT_NE(log().find("Title: CheckFullCompFlag error: 1 < 1"), std::string::npos);
}

TEST(TitleItemName, OnlyOneIntegerConversionIsFormatted) {
    static const std::string kLong(255, 'a');
    struct Case {
        const char* pattern;
        int32_t index;
        std::optional<std::string> expected;
    };
    // Only the first integer conversion is replaced, with its flags, width and precision: "%5.3d"
    // turns 7 into "007" and pads it to five characters. Other conversions stay as text, so in
    // "50%x%d" the "%x" is kept and the "%d" becomes 9.
    const Case cases[] = {
        {"item%02d", 3, "item03"},  {"p%d_%d", 5, "p5_%d"},    {"%s%n", 7, "%s%n"},
        {"a%-3db", 4, "a4  b"},     {"%+d", 2, "+2"},         {"x%", 1, "x%"},
        {"%5.3d", 7, "  007"},      {"%i", 12, "12"},         {"50%x%d", 9, "50%x9"},
        {kLong.c_str(), 1, kLong},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatTitleItemName(c.pattern, c.index), c.expected) << c.pattern;
    // The limit applies to the result: 254 characters plus "10" make 256, one more than the 255
    // that still pass.
    EXPECT_EQ(FormatTitleItemName((std::string(254, 'a') + "%d").c_str(), 10), std::nullopt);
    EXPECT_EQ(FormatTitleItemName(std::string(256, 'a').c_str(), 1), std::nullopt);
}

TEST(TitleRecords, FieldsWithoutNulStopAtTheirEnd) {
    title_item_record_t r;
    r.id = 7;
    r.images[0] = std::string(40, 'n');
    r.script = std::string(31, 's');
    r.label = "lbl";
    r.click_id = 3;
    r.page_filter = -2;
    r.image_y[2] = 9;
    bytes_t bytes;
    r.write(bytes);
    // The first name field covers bytes 4 to 35, behind the four-byte id.
    ASSERT_EQ(bytes.size(), kTitleItemRecordSize);
    // Fill the first name field to its end without a NUL.
    std::fill(bytes.begin() + 4, bytes.begin() + 36, uint8_t('n'));
    const std::vector<title_item_record_t> parsed = ParseTitleItems(bytes);
    ASSERT_EQ(parsed.size(), 1u);
    // Exactly 32 characters: reading must stop at the field's end and not run on into the next
    // one.
    EXPECT_EQ(parsed[0].images[0], std::string(32, 'n'));
    EXPECT_EQ(parsed[0].script, std::string(31, 's'));
    EXPECT_EQ(parsed[0].label, "lbl");
    EXPECT_EQ(parsed[0].click_id, 3);
    EXPECT_EQ(parsed[0].page_filter, -2);
    EXPECT_EQ(parsed[0].image_y[2], 9);

    title_track_t t;
    t.item_id = 7;
    t.duration = 1.5f;
    t.values[3] = -2.0f;
    bytes_t track;
    t.write(track);
    track.push_back(0);  // a partial record is ignored
    const std::vector<title_track_t> tracks = ParseTitleTracks(track);
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].duration, 1.5f);
    EXPECT_EQ(tracks[0].values[3], -2.0f);
}

}  // namespace title_data_test
