/*
 * Checks the wording the balloon shows for help texts, items, passives, bonuses, effects and skill
 * lists. The fixture writes a small unit table and a text document, installs them as the data's
 * sources, then opens a camp and makes a viewer on it. Some tests call a builder and compare the
 * string or lines it returns; others let it fill a page and read that page back as "row:text"
 * parts. The page's handle must stay in scope while it is read. Expected strings are put together
 * from the short texts in kTexts, so a change there changes them too.
 */
#include "camp/viewers/balloon_texts.h"

#include "camp_fixture.h"
#include "data/bt_config.h"
#include "data/bt_text.h"
#include "data/data_test_util.h"
#include "data/game_data.h"
#include "data/text_source.h"
#include "data/unit_table.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include <string>
#include <vector>

namespace dunvel::camp::testing {

namespace balloon_texts_test {

// These are the decimal keys 33554480 (0x2000030) and 33554448 (0x2000010) in kTexts.
inline constexpr int32_t kHerb = 0x2000030, kSword = 0x2000010;

inline constexpr const char* kUnits =
    "id:i32 info:i32 group:i32 type:i32 spawn:i32 price:i32 stack:i32 init:i32 use_kind:i32 use_value:i32 "
    "growth:i32 p0:f32 p1:f32 p2:f32 p3:f32 p4:f32 order:i32 a:u8 b:u8 c:u8 f:u8 d:u8 e:u8 g:u8 :pad[1]\n"
    "0x2000030  0    0    6    0     10    9     1    0   0    0      0  0  0  0  0  0     1 0 0 0 0 0 0\n"
    "0x2000010  0    0    7    0     100   0x1f  0    0   0    0      0  0  0  0  0  0     1 0 0 0 0 0 0\n";

// A text is either a plain string or a list of variants picked by index, as in 40, where variant 0
// is the help title and variant 1 its body. The pieces are short and distinct so that a result
// shows which ids went into it: "<" in a joined line comes from 214 and "|" from 215.
inline constexpr const char* kTexts = R"json({
  "0": {"16": ["", ", "], "101": "???", "135": " [%s]", "163": "([", "203": " %d (%d%s%d)",
        "208": " res", "210": "A", "211": "B", "214": "<", "215": "|", "216": "Price",
        "231": "up %s", "232": "down %s", "241": "more %s", "242": "less %s",
        "285": "P0", "286": "P1", "316": "sees traps", "40": ["Help title", "one/two\nthree"],
        "90": ["Act", "body/x"]},
  "1": {"33554480": ["Dried Herb", "A dry herb."], "33554448": ["Sword", "", "", "blade"], "100": "Slime",
        "7": ["Burn", "", "", "@burns"], "8": ["Chill", "", "", "chills"], "11": "Fire Bolt", "12": "Ice Bolt"},
  "3": {"0": "Fire", "1": "Ice", "2": "Wind"}
})json";

class texts_fixture : public camp_fixture {
protected:
    // Both tables are written before anything is asked to reload, and the old text and
    // configuration state is dropped before the new source is registered. The strip-pattern log is
    // reset as well, since its message comes once and an earlier test could have used it up.
    void SetUp() override {
        camp_fixture::SetUp();
        folder.write("btUnit", datatest::fld_file(kUnits));
        folder.write("btText", datatest::document(kTexts));
        info::unit_table().request_reload();
        btText::reset();
        btConfig::unload();
        btText::register_with_data();
        data::reset_game_data();
        reset_strip_pattern_log();
        system = open_camp();
        ASSERT_NE(system, nullptr);
        viewer = make_balloon_viewer(*system);
    }
    // Undoes SetUp from the top down: the viewer goes before the camp it was made on, then the
    // data and its text source, and the base fixture last.
    void TearDown() override {
        viewer.reset();
        camp_process().release_body();
        data::reset_game_data();
        (void)data::set_text_source(nullptr);
        btText::reset();
        info::unit_table().request_reload();
        reset_strip_pattern_log();
        camp_fixture::TearDown();
    }

    // The page's text parts as "row:text".
    static std::vector<std::string> parts_of(const balloon_viewer_t::page_t& page) {
        // Parts of another kind, such as an underline, fail the cast and are left out, so the
        // result can be shorter than page.parts.
        std::vector<std::string> out;
        for (const auto& part : page.parts)
            if (auto* t = dynamic_cast<balloon_viewer_t::text_part_t*>(part.get()))
                out.push_back(std::to_string(t->row) + ":" + t->text.str());
        return out;
    }
    // Pages are kept in key order and a new page gets a key above the largest, so the last entry
    // is the newest. At least one page must exist, as rbegin() of an empty map may not be
    // dereferenced.
    const balloon_viewer_t::page_t& newest() const { return viewer->pages.rbegin()->second; }

    static passive_note_t note(int32_t kind, int32_t target, float w1, float w2, int32_t p1 = 0) {
        passive_note_t n;
        n.kind = kind;
        n.target = target;
        n.w1 = w1;
        n.w2 = w2;
        n.p1 = p1;
        return n;
    }
    // Joins each line with its count as "text*count", so that a wrong count fails the comparison
    // as well as a wrong word.
    static std::vector<std::string> lines(const counted_passives_t& passives) {
        counted_lines_t out;
        passive_note_lines(passives, 0, 0, out);
        std::vector<std::string> texts;
        for (const auto& [text, count] : out.entries) texts.push_back(text.str() + "*" + std::to_string(count));
        return texts;
    }

    testsupport::data_folder folder;
    system_t* system = nullptr;
    std::shared_ptr<balloon_viewer_t> viewer;
};

}  // namespace balloon_texts_test

using BalloonTexts = balloon_texts_test::texts_fixture;
using balloon_texts_test::kHerb;

TEST_F(BalloonTexts, HelpBodySplitsButNotItsTitle) {
    // The title keeps its slash and takes row 1. The body starts 4 rows on, at 5; the slash moves
    // on by 4 to 9 and the line break by 1 to 10.
    auto handle = show_text(*viewer, string_t("T/itle"), string_t("one/two\nthree"), false, false);
    EXPECT_EQ(parts_of(newest()), (std::vector<std::string>{"1:T/itle", "5:one", "9:two", "10:three"}));
    // The first page is still alive here, but this one has the larger key and so is what newest()
    // returns.
    auto by_id = show_text_id(*viewer, 40);
    EXPECT_EQ(parts_of(newest()), (std::vector<std::string>{"1:Help title", "5:one", "9:two", "10:three"}));
}

TEST_F(BalloonTexts, UnidentifiedItemShowsTitlePriceAndHintOnly) {
    data::item_t herb(info::find_unitinf(kHerb), 2);
    // Bits 0x18 hold the identification state: both are cleared, then 0x08 is set for an
    // unidentified item. The next test sets 0x10 for an identified one.
    herb.flags = (herb.flags & ~0x18u) | 0x08u;  // not identified
    // The last argument is the id of the hint text. It is 216, the same text as the price label,
    // so "Price" appears twice in the parts: coloured as the label, then plain as the hint.
    auto handle = show_item_status(*viewer, herb, 0, 216);
    const auto parts = parts_of(newest());
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0].substr(0, 2), "1:");
    EXPECT_EQ(parts[1], "17:[3f7f3f]Price");
    EXPECT_EQ(parts[2].substr(0, 3), "17:");
    EXPECT_EQ(parts[3], "17:Price");
}

// An identified item's title carries its second name (variant 3 of its
// name entry) in text 135's brackets, and no brackets when it has none.
TEST_F(BalloonTexts, IdentifiedTitleBracketsOnlyASecondName) {
    // The herb's name entry has two variants and so no variant 3, while the sword's has "blade"
    // there, which text 135, " [%s]", turns into " [blade]".
    const std::pair<int32_t, const char*> cases[] = {{kHerb, "1:Dried Herb"}, {balloon_texts_test::kSword, "1:Sword [blade]"}};
    for (const auto& [id, title] : cases) {
        data::item_t item(info::find_unitinf(id), 2);
        item.flags = (item.flags & ~0x18u) | 0x10u;
        auto handle = show_item_status(*viewer, item, 0, 0);
        const auto parts = parts_of(newest());
        ASSERT_FALSE(parts.empty()) << id;
        EXPECT_EQ(parts.front(), title) << id;
    }
}

TEST_F(BalloonTexts, RepeatedNotesAndTheirSeparators) {
    counted_lines_t out;
    out.add(string_t("a"));
    out.add(string_t("b"));
    out.add(string_t("a"));
    out.add(string_t());
    // The two "a" are written side by side at the place of the first, ahead of "b", and the empty
    // text adds nothing. "<" opens the line and "|" stands between the entries, three in this
    // case.
    EXPECT_EQ(out.joined().str(), "<a|a|b");
}

TEST_F(BalloonTexts, PassiveDescriptionBuilders) {
    struct Case {
        counted_passives_t passives;
        std::vector<std::string> lines;
    };
    // For kind 8 with target 1, a rate of 0.104 is cut to 10% and put into "up %s"; a rate of -0.2
    // gives "down 20%" with the 3 of w1 following as -3; and without a rate, w1 = -4 gives "down
    // 4%". Target 2 yields no line. For kind 105 the two amounts make separate lines: w1 = 5 gives
    // "more A", w2 = -0.1 gives "less B".
    const Case cases[] = {
        {{{note(8, 2, 0.0f, 0.104f), 1}}, {}},
        {{{note(8, 1, 0.0f, 0.104f), 1}}, {"up 10%*1"}},
        {{{note(8, 1, 3.0f, -0.2f), 1}}, {"down 20%-3*1"}},
        {{{note(8, 1, -4.0f, 0.0f), 1}}, {"down 4%*1"}},
        {{{note(105, 0, 5.0f, -0.1f), 1}}, {"more A*1", "less B*1"}},
        // A passive counted twice is handed over twice.
        {{{note(105, 0, 5.0f, 0.0f), 2}}, {"more A*2"}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(lines(cases[i].passives), cases[i].lines) << i;
}

TEST_F(BalloonTexts, BonusSummaryGroupsEqualElements) {
    bonus_source_t source;
    source.has_info = true;
    source.descriptor = 0x8;  // amount 0 adds to parameter 0
    source.amounts = {3.0f, 0.0f, 0.0f, 0.0f};
    // Three passives, equal but for their element 0, 1 or 2. Beside a parameter bonus their names
    // run together in front of a single "res+20%".
    for (int32_t e = 0; e < 3; ++e) source.passives.push_back({note(5, e, 0.0f, 0.2f, 1), 1});
    EXPECT_EQ(bonus_summary_of(source).str(), "P0+3 FireIceWind res+20% ");
    // Without a parameter bonus the elements stand one by one.
    source.amounts = {};
    EXPECT_EQ(bonus_summary_of(source).str(), "Fire res+20% Ice res+20% Wind res+20% ");
    // An element target outside 0 to 2 is ignored.
    source.passives = {{note(5, 7, 0.0f, 0.5f, 1), 1}, {note(5, -1, 0.0f, 0.5f, 1), 1}};
    EXPECT_EQ(bonus_summary_of(source).str(), "");
}

TEST_F(BalloonTexts, EqualEffectsMergeWithDoubledCounts) {
    effect_record_t r;
    r.kind = 3;
    r.subtype = 1;
    // The handle is bound along with the page because the page would expire without it, even
    // though the test does not use it by name.
    auto [handle, page] = viewer->open_page();
    const std::vector<effect_record_t> three(3, r);
    // The three equal records come out as one line marked x6, twice their number. The result is
    // the next free row: the line stands at row 1 and a text moves on by 4, giving 5.
    EXPECT_EQ(effect_lines(*viewer, page, three, 0x80, false, nullptr), 5);
    EXPECT_EQ(parts_of(*page), (std::vector<std::string>{"1:([3f7f3f]P0[]x100%)x6"}));
}

// An attack row as the skill table stores it: whole numbers at bytes 32 to
// 51 (the damage class 1 at 32, a strength of 0 at 48), the multiplier 1.0
// and the addend at 52 and 56. The help reads the reals, never the whole
// numbers as rates: no "()x0%".
TEST_F(BalloonTexts, AnAttackRowsHelpReadsItsMultiplierAndAddend) {
    // Builds one 88-byte row in which everything not put stays zero, the strength at 48 included.
    // memcpy writes 4 bytes at a time at plain byte offsets, so no alignment or type rule is
    // broken; every value handed to put must be 4 bytes wide.
    const auto row_of = [](float multiplier, float addend) {
        std::array<uint8_t, 88> b{};
        const auto put = [&b](size_t at, const void* v) { std::memcpy(b.data() + at, v, 4); };
        const int32_t kind = 2, physical = 1;
        put(28, &kind);
        put(32, &physical);
        put(52, &multiplier);
        put(56, &addend);
        return b;
    };
    // The multiplier shows as a percentage, 1.5 as x150%, and the addend as "+2". A multiplier of
    // 1.0 is left out when there is an addend, but is written as x100% when there would otherwise
    // be nothing to say.
    const struct {
        float multiplier, addend;
        const char* text;
    } cases[] = {{1.0f, 0.0f, "[ff4020]P1[]x100%"}, {1.0f, 2.0f, "[ff4020]P1[]+2"}, {1.5f, 0.0f, "[ff4020]P1[]x150%"}};
    for (const auto& c : cases) {
        // The row is kept in a named array so that it outlives the record made from it and the
        // description taken from that record.
        const auto bytes = row_of(c.multiplier, c.addend);
        const effect_record_t r = effect_record_of(info::skillinf_t(bytes.data()));
        EXPECT_EQ(effect_description(r, false, false).str(), c.text) << c.multiplier << " " << c.addend;
    }
}

TEST_F(BalloonTexts, NamedSkillsExpandOneLevelOnly) {
    effect_record_t fire;
    fire.kind = 3;
    fire.subtype = 2;
    effect_record_t loop;
    loop.kind = 84;
    loop.skill = 5;
    int calls = 0;
    // Skill 5 names itself again: it is expanded once, its inner link kept as a record.
    const effect_lookup_t lookup = [&](int32_t skill) -> std::optional<std::vector<effect_record_t>> {
        ++calls;
        if (skill != 5) return std::nullopt;
        return std::vector<effect_record_t>{fire, loop};
    };
    auto [handle, page] = viewer->open_page();
    (void)effect_lines(*viewer, page, {loop}, 0, false, lookup);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(parts_of(*page), (std::vector<std::string>{"1:[ff4020]P1[]x100%"}));
}

TEST_F(BalloonTexts, InvalidFilterLeavesLinesAndLogsOnce) {
    (void)folder.take_log();
    EXPECT_EQ(strip_pattern(string_t("a[b]c")).str(), "a[b]c");
    EXPECT_EQ(strip_pattern(string_t("d")).str(), "d");
    const std::string log = folder.take_log();
    size_t count = 0;
    // Searching on from one character past each hit counts every occurrence. Two texts went
    // through strip_pattern, but the message must be there once.
    for (size_t at = log.find("no valid pattern"); at != std::string::npos; at = log.find("no valid pattern", at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << log;
}

TEST_F(BalloonTexts, SkillListSkipsSkillsAnEarlierNoteNamed) {
    skill_list_source_t source;
    source.unit_kind = 100;
    // Skill 11 is learnt at level 1 and grants burn (7); skill 7 has a row of its own
    // and a rank header row.
    source.rows = {{11, 1, 99}, {7, 1, 99}, {7, 0x7FFF, 2}, {12, 5, 99}};
    source.available_now = {11, 7};
    source.available_then = {11, 7};
    passive_note_t burn = note(40, 0, 0.0f, 0.0f);
    // Ties the passive to skill 7, whose name entry supplies the words in the brackets after "Fire
    // Bolt".
    burn.granting = 7;
    source.unit_passives = {burn};
    // Notes are asked for on skill 11 alone, so "Burn" stands without one.
    source.notes_wanted = [](int32_t skill) { return skill == 11; };
    const auto list = skill_list_of(source, string_t("[3f7fff]"));
    std::vector<std::string> texts;
    for (const auto& e : list) texts.push_back(std::to_string(e.available) + ":" + e.text.str());
    EXPECT_EQ(texts, (std::vector<std::string>{"1:Fire Bolt(burns)", "1:Burn", "0:???"}));
}

}  // namespace dunvel::camp::testing
