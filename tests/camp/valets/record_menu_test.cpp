/*
 * Checks the rows, numbers, width and decisions of the record menu against small tables written to
 * a data folder. Race-number rows tie a valet id to a record number, the valet map says what the
 * party owns, and a second map keeps the saved records; record_list_rows joins them into the
 * roster (0) or the list of all records (1). Tables and maps are global, so the fixture asks for
 * reloads and empties the maps around a test. The last test goes through the chooser itself, into
 * a list and back out.
 */
#include "camp/valets/record_menu.h"

#include "data/level_table.h"
#include "data/valets.h"
#include "itemlike_fixture.h"

#include <gtest/gtest.h>

namespace dunvel::camp::testing {
namespace record_menu_test {

// Valets kA and kB share record number 7; kC (number 8) and kD (number 10)
// are not owned; kE has a race-number row of another kind only.
inline constexpr int32_t kA = 0x21200001, kB = 0x21200002, kC = 0x21200003, kD = 0x21200004, kE = 0x21200005;

inline constexpr const char* kUnits =
    "id:i32 info:i32 group:i32 type:i32 spawn:i32 price:i32 stack:i32 init:i32 use_kind:i32 use_value:i32 "
    "growth:i32 p0:f32 p1:f32 p2:f32 p3:f32 p4:f32 order:i32 a:u8 b:u8 c:u8 f:u8 d:u8 e:u8 g:u8 :pad[1]\n"
    "0x21100001 0x2a 0 1 0 0x01 0 0 0 0 0 50 0 0 0 0 0 0 0 0 0 0 0 0\n"
    "0x21200001 0    0 1 0 0x01 0 0 0 0 0 50 0 0 0 0 0 0 0 0 0 0 0 0\n"
    "0x21200002 0    0 1 0 0x01 0 0 0 0 0 50 0 0 0 0 0 0 0 0 0 0 0 0\n";

// Sorted by race, then kind word.
inline constexpr const char* kRaceNumbers =
    "code:u32 unit:u32 no:i32\n"
    "0x001b0001 0x21200001 7\n"
    "0x001b0001 0x21200002 7\n"
    "0x001b0001 0x21200003 8\n"
    "0x001b0001 0x21200004 10\n"
    "0x00000004 0x21200005 11\n";

// The row index is the level: rows 0 and 1 both stand at 0 experience, row 2 at 10, row 3 at 30
// and row 4 at 60.
inline constexpr const char* kLevels = ":pad[8] exp:i32\n0\n0\n10\n30\n60\n";

// The third string of a name is its reading, the sort key of the full list. Group 1 names valets
// by id and group 9 names records by number, so the owned valet with number 7 is listed as Alpha,
// not as Seven.
inline constexpr const char* kTexts = R"json({
  "0": {"41": "Back", "73": "Records", "74": "Roster", "75": "All records", "144": "Youkon", "158": "Youriki",
        "187": "None", "194": ["Level", "", "", "Lv"]},
  "1": {"555745281": ["Alpha", "", "c"], "555745282": ["Beta", "", "a"], "555745283": "Gamma",
        "555745284": "Delta"},
  "9": {"7": ["Seven", "", "z"], "8": ["Eight", "", "b"], "9": ["Nine", "", "a"], "10": ["Ten", "", "b"],
        "11": "Eleven"}
})json";

class record_menu_fixture : public itemlike_fixture {
protected:
    void SetUp() override {
        itemlike_fixture::SetUp();
        folder.write("btUnit", datatest::fld_file(kUnits));
        folder.write("btRaceNo", datatest::fld_file(kRaceNumbers));
        folder.write("btLevel", datatest::fld_file(kLevels));
        folder.write("btText", datatest::document(kTexts));
        // The files come first and the reload requests after them, so that the next lookup reads
        // these tables and not rows kept from before.
        info::unit_table().request_reload();
        info::raceno_table().request_reload();
        info::level_table().request_reload();
        btText::reset();
        btText::register_with_data();
        data::valets_mut().clear();
        data::kdl_build_get().value.clear();
    }
    void TearDown() override {
        data::valets_mut().clear();
        data::kdl_build_get().value.clear();
        // Keeps the race numbers and levels of this folder from serving a later fixture.
        info::raceno_table().request_reload();
        info::level_table().request_reload();
        itemlike_fixture::TearDown();
    }

    static void add_valet(int32_t id, int32_t level) {
        data::valet_t& record = data::valets_mut()[id];
        record.id = id;
        record.level = level;
        record.best_level = level;
    }

    // A plain copy of what a row shows; the defaulted equality lets a whole list be compared in
    // one expectation.
    struct row_t {
        std::string name;
        int32_t state;
        std::string text;
        bool operator==(const row_t&) const = default;
    };
    static std::vector<row_t> rows_of(const std::vector<std::unique_ptr<record_menu_t::data_t>>& rows) {
        std::vector<row_t> out;
        for (const auto& row : rows) out.push_back({row->name().str(), row->state, row->value_text()->str()});
        return out;
    }
    // Three right-aligned columns of 8 make the 24-character value field: for 5, 0, 0 there are
    // seven spaces before the 5.
    static std::string numbers(int32_t a, int32_t b, int32_t c) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%8d%8d%8d", a, b, c);
        return buffer;
    }
};

TEST_F(record_menu_fixture, RosterGreysTheRacesThePartyDoesNotOwn) {
    system_t* system = open_in(false);
    ASSERT_NE(system, nullptr);
    add_valet(kA, 5);
    // "None" (4 characters) in the 24-character field: 13 spaces, then 7.
    const std::string none = std::string(13, ' ') + "None" + std::string(7, ' ');
    // Beta keeps a row of its own although it shares number 7 with Alpha, since the roster goes by
    // valet and not by number. kE, whose race row has another code, is absent. Alpha's state is 1
    // here but 2 in the full list.
    EXPECT_EQ(rows_of(record_list_rows(system, 0)),
              (std::vector<row_t>{{"Alpha", 1, numbers(5, 0, 0)},
                                  {"Beta", 0, none},
                                  {"Gamma", 0, none},
                                  {"Delta", 0, none}}));
    record_menu_t::active_data_t grey(system, kC, record_menu_t::not_recorded);
    EXPECT_EQ(grey.colour(true), 0xFF808080u);
    EXPECT_EQ(record_menu_t::active_data_t(system, kA, record_menu_t::recorded).colour(true), 0xFFFFFFFFu);
    EXPECT_EQ(record_menu_t::active_data_t(system, kA, record_menu_t::owned).colour(true), 0xFFFFFF00u);
}

TEST_F(record_menu_fixture, RecordListHasEachNumberOnceSortedByReading) {
    system_t* system = open_in(false);
    ASSERT_NE(system, nullptr);
    add_valet(kB, 3);
    add_valet(kA, 5);  // the map's order puts kA first: it keeps number 7
    auto& saved = data::kdl_build_get().value;
    // If these saved values were taken, the row would read 4, 1 and 3 instead of the living
    // valet's 5, 0 and 0.
    saved[7] = {1000, 1, 0, 0, 1, 1, 1};  // the owned valets' number: not listed again
    // Experience 30 gives level 3, the 12 is shown as it is, and the last three values add up to
    // 6. No race row has number 9, so the saved entry alone brings it into the list.
    saved[9] = {30, 12, 0, 0, 1, 2, 3};
    // Number 0 gets no row, even with an entry in the map.
    saved[0] = {0, 0, 0, 0, 0, 0, 0};
    const std::string none = std::string(13, ' ') + "None" + std::string(7, ' ');
    // Readings: Nine "a", Eight "b", Ten "b" (table order kept), Alpha "c".
    EXPECT_EQ(rows_of(record_list_rows(system, 1)),
              (std::vector<row_t>{{"Nine", 1, numbers(3, 12, 6)},
                                  {"Eight", 0, none},
                                  {"Ten", 0, none},
                                  {"Alpha", 2, numbers(5, 0, 0)}}));
}

TEST_F(record_menu_fixture, RecordLevelCountsTheLevelRowsReached) {
    // The level is the last row whose experience is reached: 9 stays at 1 and 10 gives 2. Negative
    // experience still gives 1, and a huge amount stops at 4, the last row.
    const std::pair<int32_t, int32_t> cases[] = {{-5, 1}, {0, 1}, {9, 1}, {10, 2}, {30, 3}, {59, 3}, {60, 4},
                                                 {1000000, 4}};
    for (const auto& [exp, level] : cases) EXPECT_EQ(record_level(exp), level) << exp;
    // A null record falls back to level 1 and zeros, even when the row's state says recorded.
    record_menu_t::inactive_data_t bare(nullptr, 8, record_menu_t::recorded, nullptr);
    EXPECT_EQ(bare.values(), (std::array<int32_t, 3>{1, 0, 0}));
}

TEST_F(record_menu_fixture, WidthFollowsTheLongestNameAtLeastSixteen) {
    system_t* system = open_in(false);
    ASSERT_NE(system, nullptr);
    record_menu_t::plugin_t roster(system, 0);
    // Fits 10 units per character: 16 for the name and 24 for the values make 400, and a name
    // width of 20 makes 440.
    EXPECT_EQ(roster.width(), 400);
    EXPECT_EQ(roster.title().str(), "Roster");
    // The headings fill the same three columns of 8 as the values; "Lv" is the fourth string of
    // text 194.
    EXPECT_EQ(roster.page_text()->str(), "      Lv Youriki  Youkon");
    record_menu_t::plugin_t all(system, 1);
    EXPECT_EQ(all.title().str(), "All records");
    all.name_width = 20;
    EXPECT_EQ(all.width(), 440);
}

TEST_F(record_menu_fixture, ChooserOpensAListAndAnyRowClosesIt) {
    system_t* system = open_in(false);
    ASSERT_NE(system, nullptr);
    add_valet(kA, 5);
    auto menu = make_record_menu(*system, {});
    ASSERT_TRUE(menu && menu->widget);
    EXPECT_EQ(row_texts(*menu->widget), (std::vector<std::string>{"Roster", "All records", "Back"}));
    EXPECT_EQ(row_kinds(*menu->widget), "74,75,41");

    advance_info input;
    input.accept_input = 1;
    sound.played.clear();
    menu->decide(nullptr, any::CAny(int64_t(record_menu_t::records_id)), input, false);
    EXPECT_EQ(sound.played, (std::vector<std::string>{"se001"}));
    auto& stack = menu_focus_stack();
    ASSERT_FALSE(stack.empty());
    // The focus stack holds weak pointers, so its top, the list just opened, has to be locked
    // before use.
    auto* list = dynamic_cast<itemlike_menu_t*>(stack.back().lock().get());
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->widget);
    // Alpha comes last in the full list, while the roster would end with Delta, so this row proves
    // which list was opened. The widget's text has no leading spaces, hence substr(7).
    EXPECT_EQ(row_texts(*list->widget).back(), "Alpha|" + numbers(5, 0, 0).substr(7));

    record_menu_t::active_data_t row(system, kA, record_menu_t::owned);
    sound.played.clear();
    // The row is made apart from the list, so this checks its answer alone: the decide sound and
    // the request to close.
    EXPECT_EQ(row.decide(*list, nullptr, input, false), menu_node_t::close_menu);
    EXPECT_EQ(sound.played, (std::vector<std::string>{"se001"}));

    sound.played.clear();
    input.accept_input = 1;
    menu->decide(nullptr, any::CAny(int64_t(record_menu_t::back_id)), input, false);
    EXPECT_EQ(sound.played, (std::vector<std::string>{"se002"}));
    // Back takes the menu from its owner; the local pointer still holds it, so it can be asked.
    EXPECT_FALSE(menu->suicider::node_t::owner());
}

}  // namespace record_menu_test
}  // namespace dunvel::camp::testing
