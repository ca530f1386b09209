// The visitors over an item's passive table: the walk's repeats and early
// stop, the description kinds as records, the condition recolouring and the
// element bonus counters.
#include "camp/viewers/passive_visitors.h"

#include "camp_fixture.h"
#include "data/bt_text.h"
#include "data/data_test_util.h"
#include "data/text_source.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace dunvel::camp::testing {
namespace passive_visitors_test {

// Group "0" holds the note texts and group "1" the names. Text 258 is a list picked by position:
// the recolouring test passes 7 to reach "Poison and sleep" and 12 to reach "keeps poison", so the
// empty strings before them must stay in number.
inline constexpr const char* kTexts = R"json({
  "0": {"209": "all", "213": "foes", "221": "cursed", "231": "up %s", "232": "down %s", "235": "+%s", "236": "-%s",
        "245": "drains",
        "258": ["", "", "", "", "", "", "", "[ff8000]Poison[] and [00ff00]sleep[]", "", "", "", "",
                "[ff8000]keeps[] poison"]},
  "1": {"100": "Slime"}
})json";

// A 48-byte passive record: kind @12, target @16, count @20, flag @24,
// first value @32, second value @36.
struct record_t {
    // The bytes are zeroed by their member initialiser before this body runs, so offsets not
    // written here read as 0. The kind is kept twice, in the bytes for the code under test and as
    // a plain field for the tests to pass on; changing one later would not change the other.
    record_t(int32_t kind, int32_t target, float first, float second, int32_t count = 0) : kind(kind) {
        put(0, 0x2000001);
        put(12, kind);
        put(16, target);
        put(20, count);
        std::memcpy(bytes.data() + 32, &first, 4);
        std::memcpy(bytes.data() + 36, &second, 4);
    }
    // Copying bytes writes the integer without needing an aligned address. There is no bounds
    // check, so an offset plus 4 must stay within 48.
    void put(size_t at, int32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
    info::passiveinf_t row() const { return info::passiveinf_t(bytes.data()); }
    int32_t kind;
    std::array<uint8_t, 48> bytes{};
};

class fixture : public camp_fixture {
protected:
    // The text document has to be in the folder before the text data is reset and registered, so
    // that the tests read these texts and not ones left by an earlier test.
    void SetUp() override {
        camp_fixture::SetUp();
        folder.write("btText", datatest::document(kTexts));
        btText::reset();
        btText::register_with_data();
    }
    void TearDown() override {
        (void)data::set_text_source(nullptr);
        btText::reset();
        camp_fixture::TearDown();
    }
    // Flattens the counted notes to strings such as "cursed*2", so one comparison covers the text,
    // its count and the order.
    static std::vector<std::string> texts(const counted_lines_t& notes) {
        std::vector<std::string> out;
        for (const auto& [text, count] : notes.entries) out.push_back(text.str() + "*" + std::to_string(count));
        return out;
    }

    testsupport::data_folder folder;
};

}  // namespace passive_visitors_test

using PassiveVisitors = passive_visitors_test::fixture;
using passive_visitors_test::record_t;

TEST_F(PassiveVisitors, TheWalkRepeatsHeldRecordsAndStopsOnTrue) {
    // Same kind but different targets, which makes these two distinct records of one kind.
    const record_t a(21, 0, 0, 0), b(21, 1, 0, 0);
    data::passive_table_t table;
    data::add_passive_row(table, a.row(), 2);
    data::add_passive_row(table, b.row(), 1);
    ASSERT_TRUE(data::passive_table_contains(info::passive{21}, table));
    EXPECT_FALSE(data::passive_table_contains(info::passive{8}, table));

    int visits = 0;
    // Returning false asks for the next record, so the walk runs to its end: two visits for the
    // record held twice and one for the other, 3 in total. The walk then reports false, as no
    // visitor call accepted a record.
    EXPECT_FALSE(data::table_has_passive(info::passive{21}, table, [&](const info::passiveinf_t&) {
        ++visits;
        return false;
    }));
    EXPECT_EQ(visits, 3);
    visits = 0;
    EXPECT_TRUE(data::table_has_passive(info::passive{21}, table, [&](const info::passiveinf_t&) {
        ++visits;
        return true;
    }));
    EXPECT_EQ(visits, 1);

    // One record held twice: one note counted twice.
    data::passive_table_t twice;
    data::add_passive_row(twice, a.row(), 2);
    counted_lines_t notes;
    const int32_t cursed = 221;
    EXPECT_FALSE(data::table_has_passive(info::passive{21}, twice, count_note_visitor(cursed, notes)));
    EXPECT_EQ(texts(notes), (std::vector<std::string>{"cursed*2"}));
}

TEST_F(PassiveVisitors, DescriptionKindsAsRecords) {
    constexpr int32_t kNone = INT32_MIN;
    struct Case {
        record_t record;
        std::vector<std::string> notes;
    };
    // The second value is a rate shown as a percentage, and its sign picks the text: 0.25 gives
    // "up 25%", -0.125 gives "down 13%". The flat value follows, so 1.5 rounds to the 2 in "up
    // 25%2". For kind 63 the lowest integer as target reads "all", and for kind 79 a note needs a
    // first value of 0 together with a second of -1.
    const Case cases[] = {
        // p rounds to 0: the flat part alone, as a percentage.
        {record_t(8, 1, 3.0f, 0.0f), {"up 3%*1"}},
        // -12.5 rounds away from zero.
        {record_t(8, 1, 0.0f, -0.125f), {"down 13%*1"}},
        {record_t(8, 1, 1.5f, 0.25f), {"up 25%2*1"}},
        {record_t(63, 100, 0.0f, 0.5f), {"+Slime*1"}},
        {record_t(63, kNone, 0.0f, -0.5f), {"-all*1"}},
        // A target without a name adds nothing.
        {record_t(63, 101, 0.0f, 0.5f), {}},
        {record_t(79, 0, 0.0f, 0.0f), {}},
        {record_t(79, 0, 0.0f, -1.0f), {"drains*1"}},
        {record_t(79, 0, -1.0f, -1.0f), {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // A fresh table and fresh notes per case keep one record's text from counting towards the
        // next.
        data::passive_table_t table;
        data::add_passive_row(table, c.record.row(), 1);
        counted_lines_t notes;
        const int32_t kind = c.record.kind;
        EXPECT_FALSE(data::table_has_passive(info::passive{uint32_t(kind)}, table, note_visitor(kind, notes)));
        EXPECT_EQ(texts(notes), c.notes) << i;
    }
}

TEST_F(PassiveVisitors, ConditionTextsAreRecolouredBySign) {
    const record_t held(62, 0x24000014, 0, 0), other(62, 0x24000001, 0, 0);
    data::passive_table_t table;
    data::add_passive_row(table, held.row(), 1);
    data::add_passive_row(table, other.row(), 1);
    counted_lines_t notes;
    // The same table is walked once per known condition, and the notes gather over the whole loop.
    // With two records in the table a single line must come out, so a condition whose text is
    // absent leaves no blank entry.
    for (const condition_note_t& c : condition_notes)
        (void)data::table_has_passive(info::passive{62}, table, condition_visitor(c.condition, -1, c.text, 7, notes));
    // Both tags of the text become red; the other condition's text is missing.
    EXPECT_EQ(texts(notes), (std::vector<std::string>{"[ff0000]Poison[] and [ff0000]sleep[]*1"}));

    // With sign 0 the text keeps its own colour tag, unlike the -1 above that turned the tags red.
    counted_lines_t kept;
    (void)data::table_has_passive(info::passive{62}, table, condition_visitor(0x24000014, 0, 258, 12, kept));
    EXPECT_EQ(texts(kept), (std::vector<std::string>{"[ff8000]keeps[] poison*1"}));
    // A tag's old content does not matter, since "[1]" is replaced just like a full colour, while
    // the closing "[]" stays as it is. Sign 1 gives blue.
    EXPECT_EQ(recolour_tags(string_t("[ff8000]a[] [1]b"), 1).str(), "[0000ff]a[] [0000ff]b");
}

TEST_F(PassiveVisitors, ElementBonusesSkipTargetsWithoutACounter) {
    // The target is the index into three counters. Targets 7 and -1 lie outside them and must be
    // skipped, not written out of bounds; the record with count 2 has a valid target, 1, but still
    // adds nothing.
    const record_t fire(5, 0, 0.0f, 0.257f, 1), wind(5, 2, 0.0f, -0.1f, 1), stray(5, 7, 0.0f, 0.5f, 1),
        below(5, -1, 0.0f, 0.5f, 1), plural(5, 1, 0.0f, 0.5f, 2);
    data::passive_table_t table;
    for (const record_t* r : {&fire, &wind, &stray, &below, &plural}) data::add_passive_row(table, r->row(), 1);
    std::array<int64_t, 3> counters{};
    EXPECT_FALSE(data::table_has_passive(info::passive{5}, table, equipment_bonus_visitor(counters)));
    // The rate becomes whole percent by dropping the fraction: 0.257 gives 25, where rounding
    // would give 26, and -0.1 gives -10.
    EXPECT_EQ(counters, (std::array<int64_t, 3>{25, 0, -10}));
}

}  // namespace dunvel::camp::testing
