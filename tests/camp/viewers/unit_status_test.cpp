/*
 * Checks the balloon pages that show a valet's level, figures and resistances, by reading back the
 * row and column of their text parts. The fixture stores one valet at level 4, opens a camp and
 * makes a balloon viewer; a test then sends a request and inspects the last page in the viewer. A
 * request returns a pair of page and figure, which the tests keep in a local while they look at
 * the page. Level previews also depend on a shared list of requests, which the fixture empties
 * before and after each test so that no reading carries over.
 */
#include "camp/viewers/unit_status.h"

#include "camp/viewers/balloon_texts.h"
#include "camp/camp_services.h"
#include "camp_fixture.h"
#include "data/bt_config.h"
#include "data/bt_text.h"
#include "data/data_test_util.h"
#include "data/game_data.h"
#include "data/sections.h"
#include "data/text_source.h"
#include "data/valets.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace dunvel::camp::testing {

namespace unit_status_test {

// Matches the id of "Slime" in the texts, which is how the tests find the name on the page.
inline constexpr int32_t kValet = 100;

inline constexpr const char* kTexts = R"json({
  "0": {"4": "->", "134": "Keys %s", "144": "Pts", "145": "", "158": "Yr", "193": "Lv", "194": "Best",
        "195": "Exp", "196": "HP", "197": "At", "198": "Df", "199": "Sp", "200": "Resist"},
  "1": {"100": "Slime"}
})json";

class status_fixture : public camp_fixture {
protected:
    void SetUp() override {
        camp_fixture::SetUp();
        folder.write("btText", datatest::document(kTexts));
        btText::reset();
        btConfig::unload();
        btText::register_with_data();
        data::reset_game_data();
        // This list outlives a test, so a request left in it would switch on previews in the next
        // one.
        level_preview_requests().clear();
        data::valet_t& v = data::valets_mut()[kValet];
        v.id = kValet;
        v.level = 4;
        // Level and best level start equal, so a test that needs another state must change the
        // stored record before it asks for a page.
        v.best_level = 4;
        system = open_camp();
        ASSERT_NE(system, nullptr);
        viewer = make_balloon_viewer(*system);
    }
    void TearDown() override {
        // The viewer goes first because it was made on the camp system, whose body is released
        // below.
        viewer.reset();
        level_preview_requests().clear();
        camp_process().release_body();
        data::reset_game_data();
        (void)data::set_text_source(nullptr);
        btText::reset();
        camp_fixture::TearDown();
    }

    struct part_t {
        int32_t row;
        double column;
        std::string text;
    };
    // Reads the last entry of the page map, so at least one page must exist; with none, the
    // reverse iterator would point at nothing. Parts that are not text, such as under-lines, are
    // left out.
    std::vector<part_t> parts() const {
        std::vector<part_t> out;
        for (const auto& part : viewer->pages.rbegin()->second.parts)
            if (auto* t = dynamic_cast<balloon_viewer_t::text_part_t*>(part.get()))
                out.push_back({t->row, t->column, t->text.str()});
        return out;
    }
    // Where the text (after the label colour) stands, or {-1, -1}.
    std::pair<int32_t, double> where(const std::string& text) const {
        for (const part_t& p : parts())
            if (p.text == text || p.text == label_colour().str() + text) return {p.row, p.column};
        return {-1, -1.0};
    }
    // Compares columns exactly, which works because the tests use literals such as 27.5 that a
    // double holds without rounding.
    size_t count_at(double column) const {
        size_t n = 0;
        for (const part_t& p : parts()) n += p.column == column;
        return n;
    }

    testsupport::data_folder folder;
    system_t* system = nullptr;
    std::shared_ptr<balloon_viewer_t> viewer;
};

}  // namespace unit_status_test

using UnitStatus = unit_status_test::status_fixture;
using unit_status_test::kValet;

TEST_F(UnitStatus, PlainSheetWritesAllLevelLines) {
    auto [page, figure] = viewer->show_status_no_handle(kValet);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(figure, nullptr);
    EXPECT_EQ(where("Slime"), std::make_pair(1, 0.0));
    EXPECT_EQ(where("Lv"), std::make_pair(5, 2.0));
    EXPECT_EQ(where("Best"), std::make_pair(9, 4.0));
    EXPECT_EQ(where("Exp"), std::make_pair(13, 2.0));
    // The resistances stand in the right half here, at column 18; the next test shows them moving
    // to the left.
    EXPECT_EQ(where("Resist"), std::make_pair(17, 18.0));
    // No change pending: no previews.
    EXPECT_EQ(count_at(27.5), 0u);
    EXPECT_EQ(count_at(34.0), 0u);
}

TEST_F(UnitStatus, StoredMinusOneDropsTheBestLevelAndMovesResistances) {
    auto request = std::make_shared<bool>(true);
    level_preview_requests().push_back(request);
    // A level of -1 removes the "Best" line. "Exp" then moves up into its row, from 13 to 9, and
    // the resistances go from row 17, column 18 to row 18, column 2.
    data::valets_mut()[kValet].level = -1;
    auto [page, figure] = viewer->show_status_no_handle(kValet);
    EXPECT_EQ(where("Best"), std::make_pair(-1, -1.0));
    EXPECT_EQ(where("Resist"), std::make_pair(18, 2.0));
    EXPECT_EQ(where("Exp"), std::make_pair(9, 2.0));
}

// Read as a build-up counts it (the build-up list asks for previews in the
// camp), a raise reaches the new level and its figures are previewed; with
// no such reading (over a floor) the record keeps its level and figures, so
// only the new level is written. The record's level state is left as it was.
TEST_F(UnitStatus, ALevelPreviewWritesTheNewValues) {
    for (const bool build_up_reading : {true, false}) {
        // The test keeps its own reference to the request for the whole pass, and the list is
        // emptied at the end so that the second pass sees just its own reading.
        auto request = std::make_shared<bool>(build_up_reading);
        level_preview_requests().push_back(request);
        // Copies just the level part of the record. The comparison below casts back to that part,
        // so it checks that asking for a preview did not change the stored level state.
        const data::level_state_t before = data::valets().value.at(kValet);
        auto [page, figure] = viewer->show_level_preview(kValet, 2, 1);
        // Columns 27.5 and 34 hold the previewed figures, four in each when the build-up reading
        // is on. The new level itself stands at column 3 in both passes.
        EXPECT_EQ(count_at(27.5), build_up_reading ? 4u : 0u) << build_up_reading;
        EXPECT_EQ(count_at(34.0), build_up_reading ? 4u : 0u) << build_up_reading;
        EXPECT_EQ(count_at(3.0), 1u) << "the new level, " << build_up_reading;
        EXPECT_TRUE(static_cast<const data::level_state_t&>(data::valets().value.at(kValet)) == before);
        // The under-line is added after the texts, so it is the last part of the page.
        const auto& line = *viewer->pages.rbegin()->second.parts.back();
        const auto* under = dynamic_cast<const balloon_viewer_t::under_line_part_t*>(&line);
        ASSERT_NE(under, nullptr);
        EXPECT_EQ(under->line, 9);
        level_preview_requests().clear();
    }
}

// Both an id of 0 and an id without a stored record give a null page, so a caller has to test the
// page before using it.
TEST_F(UnitStatus, NoRecordNoPage) {
    auto [page, figure] = viewer->show_status_no_handle(0);
    EXPECT_EQ(page, nullptr);
    auto [page2, figure2] = viewer->show_status_no_handle(12345);
    EXPECT_EQ(page2, nullptr);
}

TEST_F(UnitStatus, ShortcutDigitsOnlyForPlayerTen) {
    const std::pair<int32_t, int32_t> target{0x2000010, 3};
    // The first number goes into the low 32 bits and the second into the high 32. The casts
    // through unsigned keep a sign bit from spreading into the other half.
    const int64_t packed = int64_t((uint64_t(uint32_t(3)) << 32) | uint32_t(0x2000010));
    auto& shortcuts = data::kdl_shortcuts_get().value;
    shortcuts = {};
    // Slots count from 0 and keys from 1, so slot 2 is key 3, and slot 9, the tenth, is key 0. One
    // target may sit in several slots, and its keys are listed in slot order.
    shortcuts[2] = packed;
    shortcuts[9] = packed;
    data::set_ivalue(0, 10);
    EXPECT_EQ(shortcut_digits(*viewer, &target).str(), "Keys 3, 0");
    data::set_ivalue(0, 11);
    EXPECT_EQ(shortcut_digits(*viewer, &target).str(), "");
    data::set_ivalue(0, 10);
    // Same first number but a different second one, so both halves of the packed value have to
    // match.
    const std::pair<int32_t, int32_t> other{0x2000010, 4};
    EXPECT_EQ(shortcut_digits(*viewer, &other).str(), "");
}

TEST(ResistanceGrades, RatesToGrades) {
    // The rates are the records' single-precision values.
    struct Case {
        float positive, negative;
        int32_t grade;
    };
    // 0.795 and 0.79 stand on either side of the step from grade 1 to grade 2. A negative rate
    // lowers the grade, -0.3 to -1 and -0.8 to -2, while -0.005 is too small to leave 0.
    const Case cases[] = {{1.0f, 0.0f, 3},   {0.795f, 0.0f, 2}, {0.79f, 0.0f, 1},  {0.0f, -0.005f, 0},
                          {0.0f, -0.8f, -2}, {0.0f, -0.3f, -1}, {0.0f, 0.0f, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(resistance_grade(c.positive, c.negative), c.grade) << c.positive << " " << c.negative;
}

// Each request of the balloon viewer: whether it keeps the figure, the
// under-line it asks for (thickness 2.5 under the level, youkon or youriki
// figures) and what it previews.
TEST_F(UnitStatus, EachRequestFillsItsOwnArguments) {
    // A gain of 2 in the second of four places, passed by address to the youkon requests.
    const std::array<int32_t, 4> added{0, 2, 0, 0};
    const int32_t gain = 1;
    const std::pair<int32_t, int32_t> row{0x2000010, 0};
    struct Case {
        const char* name;
        // The request is stored as a call and made inside the loop, so its page is the last one in
        // the viewer at the moment it is checked.
        std::function<unit_status_t()> ask;
        bool figure;
        int32_t line;  // the under-line's row, -1 none
        double start;
    };
    // The last argument moves the under-line: in the youkon change it starts at column 75, in the
    // plain status at 57. The level preview puts it at row 9 instead of row 1.
    const std::vector<Case> cases = {
        {"status", [&] { return viewer->show_status(kValet, 3); }, true, 1, 57.0},
        {"status without handle", [&] { return viewer->show_status_no_handle(kValet); }, false, -1, 0.0},
        {"row status", [&] { return viewer->show_row_status(kValet, row); }, true, -1, 0.0},
        {"level preview", [&] { return viewer->show_level_preview(kValet, 2, 1); }, true, 9, 2.0},
        {"rank preview", [&] { return viewer->show_rank_preview(kValet, &gain, 3); }, true, 1, 57.0},
        {"youkon change", [&] { return viewer->show_youkon_change(kValet, &added, 1, 3); }, true, 1, 75.0},
        {"youkon reset", [&] { return viewer->show_youkon_reset(kValet, &added, 0); }, true, -1, 0.0},
    };
    for (const Case& c : cases) {
        const unit_status_t sheet = c.ask();
        ASSERT_NE(sheet.first, nullptr) << c.name;
        EXPECT_EQ(sheet.second != nullptr, c.figure) << c.name;
        const auto& page_parts = viewer->pages.rbegin()->second.parts;
        const auto* under = dynamic_cast<const balloon_viewer_t::under_line_part_t*>(page_parts.back().get());
        if (c.line < 0) {
            // An under-line would be the last part, so finding another type there shows that none
            // was asked for.
            EXPECT_EQ(under, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(under, nullptr) << c.name;
        EXPECT_EQ(under->line, c.line) << c.name;
        EXPECT_EQ(under->start, c.start) << c.name;
        EXPECT_EQ(under->thickness, 2.5f) << c.name;
        EXPECT_EQ(under->colour, 0xFF4937ECu) << c.name;
    }
    // The youkon change previews its figures; a level preview its new values.
    auto change = viewer->show_youkon_change(kValet, &added, 1, 3);
    EXPECT_GT(count_at(75.0) + count_at(89.0), 0u);
    // Without a pending request that reads as a build-up, the level preview would leave column 34
    // empty and the count of 4 below would fail.
    auto request = std::make_shared<bool>(true);
    level_preview_requests().push_back(request);
    auto preview = viewer->show_level_preview(kValet, 2, 0);
    EXPECT_EQ(count_at(34.0), 4u);
    level_preview_requests().clear();
    // A plain status asked for after a preview must start clean, with none of the preview's
    // figures carried over.
    auto plain = viewer->show_status(kValet, 0);
    EXPECT_EQ(count_at(34.0), 0u);
}

TEST_F(UnitStatus, AnUnderLineNeedsAPage) {
    // A null page is ignored: no part is added, and no page is made to hold one.
    viewer->add_under_line(nullptr, 1, 2.5f, 1.0, 2.0);
    EXPECT_TRUE(viewer->pages.empty());
}

}  // namespace dunvel::camp::testing
