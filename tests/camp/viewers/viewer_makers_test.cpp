// The status panel's text cells and lines, the valet menus' value text
// records, and the advancer inserts of the camp's viewers.
#include "camp/viewers/viewer_makers.h"

#include "camp/viewers/figure_display.h"
#include "engine/draw_tree.h"
#include "trade_fixture.h"
#include "ui/font_text.h"
#include "ui/widget_boxes.h"

#include <gtest/gtest.h>

namespace dunvel::camp::testing {
namespace viewer_makers_test {

class ViewerMakers : public trade_fixture {};

// A cell is reused for numbers and for texts, which align differently. The counter must move when
// the alignment does and stay put when just the text changes.
TEST_F(ViewerMakers, ACellMovesItsShapeCounterOnlyWhenItsAlignmentChanges) {
    auto root = std::make_shared<draw::has_children_t>(0, 0.0f);
    auto cell = make_status_font_text(*root, 20, 10.0f, 30.0f);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->font_size, 20u);
    EXPECT_EQ(root->live_count(), 1u) << "placed in the given container";

    status_viewer_number_cell(*cell, 0);
    EXPECT_EQ(cell->text.str(), "0");
    EXPECT_EQ(cell->align_h, 1);
    // Read after the number was written, so the first change of alignment is not part of the
    // comparison.
    const int32_t shape = cell->shape_revision;
    status_viewer_text_cell(*cell, 41);
    EXPECT_EQ(cell->text.str(), "Back");
    EXPECT_EQ(cell->align_h, -1);
    EXPECT_EQ(cell->shape_revision, shape + 1);
    status_viewer_text_cell(*cell, string_t("Given"));
    EXPECT_EQ(cell->text.str(), "Given");
    EXPECT_EQ(cell->shape_revision, shape + 1) << "the same alignment moves nothing";
    // The cast wraps -5 to 4294967291, and the cell must print it as a signed number again.
    status_viewer_number_cell(*cell, uint32_t(-5));
    EXPECT_EQ(cell->text.str(), "-5");

    auto line = make_status_line(*root, 0.0f, 12.0f, 300.0f, 12.0f, 0xFF6E69F1u, 1.75f, 1.0);
    EXPECT_EQ(line->color, 0xFF6E69F1u);
    EXPECT_EQ(line->second.x, 300.0f);
    // The cell and the line share one container, hence 2 live children.
    EXPECT_EQ(root->live_count(), 2u);
}

TEST_F(ViewerMakers, AValueTextHasThreeRunsWithTheNumberInTheMiddle) {
    value_text_t record;
    // A record may be filled again, so old runs must be dropped: three runs are expected
    // afterwards, not four.
    record.runs.push_back({string_t("stale"), 0, 0, 0});
    // The two leading numbers land crosswise: 7 ends up in the second field and 9 in the first.
    make_value_text_runs(record, 7, 9, string_t("Lv "), string_t(" pts"), -12);
    ASSERT_EQ(record.runs.size(), 3u);
    EXPECT_EQ(record.runs[0].text.str(), "Lv ");
    EXPECT_EQ(record.runs[1].text.str(), "-12");
    EXPECT_EQ(record.runs[2].text.str(), " pts");
    EXPECT_EQ((std::array<int32_t, 3>{record.runs[0].align, record.runs[1].align, record.runs[2].align}),
              (std::array<int32_t, 3>{-1, 1, -1}));
    EXPECT_EQ((std::array<int32_t, 3>{record.runs[0].flags, record.runs[1].flags, record.runs[2].flags}),
              (std::array<int32_t, 3>{0, 1, 1}));
    EXPECT_EQ(record.first, 9);
    EXPECT_EQ(record.second, 7);
    EXPECT_EQ(record.built, 1);
    EXPECT_EQ(record.joined().str(), "Lv -12 pts");
}

TEST_F(ViewerMakers, EveryAdvancerInsertMovesTheChangeCounter) {
    system_t* camp = open_at(make_shop(0, {kPotion}));
    ASSERT_NE(camp, nullptr);
    // The counter is shared by the whole program and its starting value is unknown here, so the
    // test compares it with earlier readings and not with fixed numbers.
    const int before = advancer::change_counter;
    auto first = show_figure(*camp, 0x210001);
    ASSERT_TRUE(first);
    EXPECT_NE(advancer::change_counter, before);
    const int after_first = advancer::change_counter;
    // Asking again for the same figure returns the one already inserted, so the counter must stand
    // still; a different id below inserts a new one and moves it.
    EXPECT_EQ(show_figure(*camp, 0x210001), first) << "the same race while its delay runs";
    EXPECT_EQ(advancer::change_counter, after_first) << "nothing new was inserted";
    auto second = show_figure(*camp, 0x210002);
    EXPECT_NE(advancer::change_counter, after_first);
}

}  // namespace viewer_makers_test
}  // namespace dunvel::camp::testing
