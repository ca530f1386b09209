/*
 * Checks how battle messages are put together from btText. begin_message copies a template from
 * group 2 into a message_t and strips its window codes, and the fill functions then replace tags
 * such as <unit> with names from group 1, wrapped in a colour code and "[]". The message carries
 * state between calls: its text, a count of item fills, and which parts are still template. A fill
 * therefore depends on the ones before it, and begin_message starts afresh.
 */
#include "data/bt_message.h"

#include "data/bt_text.h"
#include "support/battle_test_util.h"

#include <gtest/gtest.h>

namespace {

using battletest::document;
using battletest::engine;
namespace btText = dunvel::btText;
using btText::message_t;

std::string narrow(const message_t& m) { return btText::narrow_text(m).str(); }

class BtMessageTest : public ::testing::Test {
protected:
    void SetUp() override {
        btText::reset();
        // Group 1 is keyed by the decimal form of the ids used below: 16777217 is 0x01000001 and
        // 268435461 is 0x10000005, so the top byte is the type. Texts 2 and 5 of group 2 carry
        // window codes, and text 7 of group 1 looks like replacement patterns.
        data.write("btText", document(R"({
            "1": {"10": "Hero", "21": "Slime", "20": "Guide",
                  "16777217": "Pit", "33554433": "Potion", "50331650": "Ether",
                  "268435461": "Fire", "301989893": "Ice", "285212672": "Nine",
                  "150994944": "Bad", "7": "Cost $1 $& $$ $` $' <unit>"},
            "2": {"1": "<unit> hits <unit>!", "2": ["<w1>x<d><s5>", "<wAlt> <unit>"],
                  "3": "<item> and <item2>", "4": "<trap> <skill> <num> <str> <col>",
                  "5": "<w>a<i12>b<d<>c<w"}})"));
    }
    void TearDown() override { btText::reset(); }

    testsupport::data_folder data;
};

TEST_F(BtMessageTest, TemplatesLoseTheirWindowCodes) {
    message_t m;
    // A stale count is set on purpose, to show that begin_message puts it back to 0.
    m.item_count = 5;
    // "<w1>" leaves its inner "1", while "<d>" and "<s5>" vanish whole.
    EXPECT_EQ(narrow(btText::begin_message(m, 2, 0)), "1x");
    EXPECT_EQ(m.item_count, 0);
    EXPECT_EQ(narrow(btText::begin_message(m, 2, 1)), "Alt <unit>");
    // "<w>" has nothing inside, so it goes with the short tags; an unclosed "<w" stays.
    EXPECT_EQ(narrow(btText::begin_message(m, 5, 0)), "a<i12>bc<w");
    EXPECT_EQ(narrow(btText::begin_message(m, 99, 0)), "");
    EXPECT_EQ(narrow(btText::fill_num(m, 3)), "") << "a missing template stays empty";
}

TEST_F(BtMessageTest, OneFillReplacesEveryTagOfItsKind) {
    message_t m;
    btText::begin_message(m, 1, 0);
    // The id picks the colour as well as the name: 21 comes out in ff8000 and 20 in 80ffff.
    EXPECT_EQ(narrow(btText::fill_kind_text(m, 21)), "[ff8000]Slime[] hits [ff8000]Slime[]!");
    btText::begin_message(m, 1, 0);
    EXPECT_EQ(narrow(btText::fill_kind_text(m, 20)), "[80ffff]Guide[] hits [80ffff]Guide[]!");
    btText::begin_message(m, 1, 0);
    EXPECT_EQ(narrow(btText::fill_tag_text_id(m, 10, u"[123456]")), "[123456]Hero[] hits [123456]Hero[]!");
}

TEST_F(BtMessageTest, ItemFillsTakeItemThenItem2) {
    message_t m;
    btText::begin_message(m, 3, 0);
    // item_count chooses the tag. At 0 the name goes to <item>; after that it goes to <item2>. The
    // third call finds no tag to fill but still raises the count to 3.
    btText::fill_id_name(m, 0x02000001);
    EXPECT_EQ(m.item_count, 1);
    btText::fill_id_name(m, 0x03000002);
    EXPECT_EQ(narrow(m), "[ffff40]Potion[] and [ffff40]Ether[]");
    btText::fill_id_name(m, 0x02000001);
    EXPECT_EQ(narrow(m), "[ffff40]Potion[] and [ffff40]Ether[]") << "no <item2> is left";
    EXPECT_EQ(m.item_count, 3);

    btText::begin_message(m, 3, 0);
    // Filling <item2> first must not use up the turn of <item>, or the next fill would look for
    // the wrong tag.
    btText::fill_tag(m, btText::kTagItem2, u"second", nullptr);
    EXPECT_EQ(m.item_count, 0) << "kind 3 leaves the counter alone";
    btText::fill_tag(m, btText::kTagItem, u"first", nullptr);
    EXPECT_EQ(narrow(m), "first and second");
}

TEST_F(BtMessageTest, NamesByTypeByteNumbersAndStrings) {
    message_t m;
    btText::begin_message(m, 4, 0);
    // The top byte selects both tag and colour: 0x01 fills <trap>, while 0x10 and 0x12 fill
    // <skill>.
    btText::fill_id_name(m, 0x01000001);
    btText::fill_id_name(m, 0x10000005);
    btText::fill_num(m, -42);
    btText::fill_tag(m, btText::kTagStr, u"s", nullptr);
    btText::fill_col(m, u"[00ff00]");
    EXPECT_EQ(narrow(m), "[40ff40]Pit[] [ff80ff]Fire[] -42 s [00ff00]");

    btText::begin_message(m, 4, 0);
    btText::fill_id_name(m, 0x12000005);
    EXPECT_EQ(narrow(m), "<trap> [ff80ff]Ice[] <num> <str> <col>");
    // 0x09000000 and 0x11000000 do have names in group 1, so it is their type byte and not a
    // missing text that leaves the message unchanged.
    for (uint32_t unnamed : {0x09000000u, 0x11000000u, 0x21000001u}) {
        btText::begin_message(m, 4, 0);
        btText::fill_id_name(m, unnamed);
        EXPECT_EQ(narrow(m), "<trap> <skill> <num> <str> <col>") << std::hex << unnamed;
    }
    btText::begin_message(m, 4, 0);
    btText::fill_text_plain(m, 0x09000000);
    EXPECT_EQ(narrow(m), "<trap> [ff80ff]Bad[] <num> <str> <col>") << "the plain fill ignores the type byte";
    // Kinds 8 and -1 match no tag and change nothing. A null colour text empties <col>, and a null
    // string with a colour leaves just "[ff0000][]" in place of <str>.
    btText::fill_tag(m, 8, u"x", nullptr);
    btText::fill_tag(m, -1, u"x", nullptr);
    btText::fill_col(m, nullptr);
    btText::fill_tag(m, btText::kTagStr, nullptr, u"[ff0000]");
    EXPECT_EQ(narrow(m), "<trap> [ff80ff]Bad[] <num> [ff0000][] ");
}

// Names are inserted as they are: no replacement pattern, no format, no
// rescan of inserted text, no length limit.
TEST_F(BtMessageTest, FilledTextIsInsertedLiterally) {
    message_t m;
    btText::begin_message(m, 1, 0);
    // The inserted name contains "<unit>" itself. Had it been read again, the next unit fill would
    // have put "%s%n" into the middle of the name.
    btText::fill_tag_text_id(m, 7, nullptr);
    const std::string name = "Cost $1 $& $$ $` $' <unit>";
    EXPECT_EQ(narrow(m), name + " hits " + name + "!");
    btText::fill_tag(m, btText::kTagUnit, u"%s%n", nullptr);
    EXPECT_EQ(narrow(m), name + " hits " + name + "!") << "the tag inside the name is not the template's";

    const std::u16string long_name(5000, u'a');
    btText::begin_message(m, 1, 0);
    btText::fill_tag(m, btText::kTagUnit, long_name.c_str(), u"[ff8000]");
    const std::string expected = "[ff8000]" + std::string(5000, 'a') + "[]";
    EXPECT_EQ(narrow(m), expected + " hits " + expected + "!");
}

// Tags inside names are text: each fill reads only the template's own text,
// so names full of tags neither multiply nor get filled by later fills.
TEST_F(BtMessageTest, TagsInsideNamesStayAsTheyAre) {
    message_t m;
    m.text = u"<unit><unit>|<skill>|<u<num>";
    btText::fill_tag(m, btText::kTagUnit, u"<skill><skill><num>", u"[c]");
    btText::fill_tag(m, btText::kTagSkill, u"<unit><num><col>", nullptr);
    // Filling <num> with "nit>" right after the template's "<u" spells "<unit>" across the edge.
    // The late unit fill must pass over it, because part of that tag came from a name.
    btText::fill_tag(m, btText::kTagNum, u"nit>", nullptr);
    btText::fill_tag(m, btText::kTagUnit, u"late", nullptr);
    btText::fill_tag(m, btText::kTagCol, u"<skill>", nullptr);
    EXPECT_EQ(m.text, u"[c]<skill><skill><num>[][c]<skill><skill><num>[]|<unit><num><col>|<unit>")
        << "a tag made across a name's edge is not the template's either";

    // Each unit name holds four skill tags, each skill name four unit tags:
    // before, every fill multiplied the tags of the one before it.
    m.text.clear();
    for (int i = 0; i < 8; ++i) m.text += u"<unit><skill>";
    const std::u16string unit_name = u"<skill><skill><skill><skill>";
    const std::u16string skill_name = u"<unit><unit><unit><unit>";
    // The first round fills the sixteen template tags. The other five must change nothing, so the
    // text keeps its length instead of growing with each round.
    for (int round = 0; round < 6; ++round) {
        btText::fill_tag(m, btText::kTagUnit, unit_name.c_str(), nullptr);
        btText::fill_tag(m, btText::kTagSkill, skill_name.c_str(), nullptr);
    }
    std::u16string expected;
    for (int i = 0; i < 8; ++i) expected += unit_name + skill_name;
    EXPECT_EQ(m.text, expected);

    btText::begin_message(m, 1, 0);
    btText::fill_tag(m, btText::kTagUnit, u"<unit>", nullptr);
    btText::fill_tag(m, btText::kTagUnit, u"x", nullptr);
    EXPECT_EQ(narrow(m), "<unit> hits <unit>!");
    // Assigning text directly drops the record of what was inserted, so this <unit> can be filled
    // although an equal tag was just refused.
    m.text = u"<unit>?";
    btText::fill_tag(m, btText::kTagUnit, u"y", nullptr);
    EXPECT_EQ(narrow(m), "y?") << "a text set directly is all template";
}

TEST_F(BtMessageTest, JapaneseTextRoundTripsThroughTheMessage) {
    // Replaces the fixture's file, and the reset after it makes sure the next text comes from the
    // new one.
    data.write("btText", document("{\"1\": {\"21\": \"\\u30b9\\u30e9\\u30a4\\u30e0\"}, \"2\": {\"1\": \"<unit>\\u306e\\u653b\\u6483\"}}"));
    btText::reset();
    message_t m;
    btText::begin_message(m, 1, 0);
    btText::fill_kind_text(m, 21);
    EXPECT_EQ(m.text, u"[ff8000]スライム[]の攻撃");
    // m.text holds UTF-16, but narrow gives the engine's byte encoding, so the UTF-8 literal is
    // converted by engine before the comparison.
    EXPECT_EQ(narrow(m), engine(u8"[ff8000]スライム[]の攻撃"));
}

}  // namespace
