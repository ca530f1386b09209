// The toolkit's shared members: item colours and their redraw marks, the
// appearance id sequence, the advancable list, the cursor appearance, the
// capture, and the grid menu's item access and layout triggers.
#include "ui/menu2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using menu2::CMenu2;
using menu2::CMenu2Item;

std::unique_ptr<CMenu2Item> item(int32_t id, int32_t state = 0) {
    auto i = std::make_unique<CMenu2Item>(id, std::to_string(id), any::CAny());
    i->state = state;
    return i;
}

TEST(menu_item, ColoursAndShadowsFromConstruction) {
    any::CAny value(int64_t(7));
    CMenu2Item white(3, "plain", std::move(value));
    EXPECT_EQ(white.color, 0xFFFFFFFFu);
    EXPECT_EQ(white.color2, 0xFFFFFFFFu);
    EXPECT_EQ(white.shadow, 0xFF7F7F7Fu);
    EXPECT_EQ(white.text, "plain");
    EXPECT_EQ(white.id, 3);
    EXPECT_EQ(white.value.kind(), any::CAny::kInt64);
    EXPECT_EQ(value.kind(), any::CAny::kEmpty);  // taken over
    EXPECT_EQ(white.extra, nullptr);

    CMenu2Item half(4, "half", 0x80FF4020, any::CAny());
    EXPECT_EQ(half.color, 0x80FF4020u);
    EXPECT_EQ(half.color2, 0x80FF4020u);
    EXPECT_EQ(half.shadow, 0x807F2010u);  // alpha kept, channels halved
}

TEST(menu_item, OnlyChangedFieldsMarkTheItem) {
    CMenu2Item i(1, "x", any::CAny());
    const int32_t start = i.revision;
    i.set_color(0xFFFFFFFF);
    EXPECT_EQ(i.revision, start) << "the same colour marks nothing";

    i.set_highlight_color();
    EXPECT_EQ(i.color, 0xFF40FF80u);
    EXPECT_EQ(i.color2, 0xFF40FF80u);
    EXPECT_EQ(i.shadow, 0xFF207F40u);
    EXPECT_EQ(i.revision, start + 3);

    // Only color2 differs: one mark.
    i.color2 = 0xFF000000;
    const int32_t before = i.revision;
    i.set_highlight_color();
    EXPECT_EQ(i.revision, before + 1);

    // The mark never lands on 0.
    i.revision = -1;
    i.set_color(0x10101010);
    EXPECT_EQ(i.revision, 3);
}

TEST(appearance, IdsRestartWhenTheLastIsGone) {
    ASSERT_EQ(menu2::CAppearance::live_count(), 0);
    {
        std::vector<std::unique_ptr<menu2::CAppearance>> made;
        for (int i = 0; i < 3; ++i) made.push_back(std::make_unique<menu2::CAppearance>());
        EXPECT_EQ(made[0]->id, 1);
        EXPECT_EQ(made[1]->id, 2);
        EXPECT_EQ(made[2]->id, 3);
        EXPECT_TRUE(made[2]->dirty);
        made.erase(made.begin());  // one gone: the sequence goes on
        made.push_back(std::make_unique<menu2::CAppearance>());
        EXPECT_EQ(made.back()->id, 4);
    }
    menu2::CAppearance next;
    EXPECT_EQ(next.id, 1);
}

TEST(cursor_appearance, PositionMarksDirtyOnlyOnChange) {
    menu2::CCursorAppearance c;
    EXPECT_TRUE(c.dirty) << "a new appearance is built before its first draw";
    c.dirty = false;
    c.set_position(0.0f, 0.0f);
    EXPECT_FALSE(c.dirty);
    c.set_position(5.0f, 0.0f);
    EXPECT_TRUE(c.dirty);
    EXPECT_EQ(c.x, 5.0f);
    c.dirty = false;
    c.set_position(5.0f, 7.0f);
    EXPECT_TRUE(c.dirty);
    EXPECT_EQ(c.y, 7.0f);
}

TEST(advancable, StandardCursorRegistersAndLeavesOnce) {
    menu2::CAdvancables& list = menu2::CAdvancables::instance();
    const size_t before = list.size();
    auto cursor = std::make_unique<menu2::CStandardCursorAppearance>();
    ASSERT_TRUE(list.Contains(cursor.get()));
    EXPECT_EQ(list.size(), before + 1);
    EXPECT_FALSE(list.Add(cursor.get())) << "an entry is held once";
    EXPECT_EQ(cursor->reserved[0], -1);
    EXPECT_EQ(cursor->reserved[1], -1);
    EXPECT_EQ(cursor->color, 0xFF0000A0u);
    EXPECT_EQ(cursor->width, 160);
    EXPECT_EQ(cursor->height, 160);
    EXPECT_EQ(cursor->mode, 2);
    EXPECT_EQ(cursor->time, 0.0);
    for (float s : cursor->scale) EXPECT_EQ(s, 1.0f);
    cursor->Advance(0.25);
    cursor->Advance(0.5);
    EXPECT_EQ(cursor->time, 0.75);

    list.set_counters_for_test(list.pass_counter(), 0xFFFFFFFFu);
    cursor.reset();
    EXPECT_EQ(list.change_counter(), 1u) << "the counter skips 0";
    EXPECT_EQ(list.size(), before);
}

TEST(capture, ReleaseFreesOnlyItsOwnCapture) {
    menu2::capture_t mine, other;
    mine.id = 4;
    mine.data = 9;
    mine.balloon = std::make_shared<int>(1);
    std::weak_ptr<void> balloon = mine.balloon;
    menu2::CWidgets::capture() = &other;
    mine.release();
    EXPECT_EQ(menu2::CWidgets::capture(), &other);
    EXPECT_EQ(mine.id, -1);
    EXPECT_EQ(mine.data, 0);
    EXPECT_TRUE(balloon.expired());

    menu2::CWidgets::capture() = &mine;
    mine.release();
    EXPECT_EQ(menu2::CWidgets::capture(), nullptr);
}

class grid_menu : public testing::Test {
protected:
    void SetUp() override {
        m.column_count = 2;
        for (int i = 0; i < 12; ++i) m.items.push_back(item(i));
        for (int r = 0; r < 6; ++r) m.row_labels.push_back(item(100 + r));
        m.Relayout = [this](CMenu2& menu) {
            calls.push_back("relayout");
            if (relayouts_left_stale > 0) {
                --relayouts_left_stale;
            } else {
                menu.flags &= ~CMenu2::flag_items_stale;
            }
        };
        m.UpdateScroll = [this](CMenu2& menu) {
            calls.push_back("scroll");
            menu.flags &= ~(CMenu2::flag_group_stale | CMenu2::flag_scroll_stale);
        };
        m.RecomputeCursorCell = [this](CMenu2&) { calls.push_back("cursor"); };
    }

    CMenu2 m;
    std::vector<std::string> calls;
    int relayouts_left_stale = 0;
};

TEST_F(grid_menu, ItemAccessMarksTheLayoutAndStaysInside) {
    EXPECT_EQ(m.item_at(0)->id, 0);
    EXPECT_EQ(m.item_at(11)->id, 11);
    EXPECT_EQ(m.item_at(12), nullptr);
    EXPECT_EQ(m.item_at(size_t(-1)), nullptr);

    EXPECT_EQ(m.items_end() - m.items_begin(), 12);
    EXPECT_EQ(m.flags, CMenu2::flag_cursor_stale | CMenu2::flag_items_touched);
}

TEST_F(grid_menu, LayoutStepsRunOnTheirBits) {
    struct Case {
        uint32_t flags;
        int left_stale;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {0, 0, {}},
        {CMenu2::flag_items_stale, 0, {"relayout"}},
        {CMenu2::flag_items_stale, 1, {"relayout", "relayout"}},
        {CMenu2::flag_items_stale, 5, {"relayout", "relayout"}},
        {CMenu2::flag_group_stale, 0, {"scroll"}},
        {CMenu2::flag_scroll_stale, 0, {"scroll"}},
        {CMenu2::flag_items_stale | CMenu2::flag_scroll_stale | CMenu2::flag_cursor_stale, 0,
         {"relayout", "scroll", "cursor"}},
    };
    for (const Case& c : cases) {
        calls.clear();
        m.flags = c.flags;
        relayouts_left_stale = c.left_stale;
        m.update_layout();
        EXPECT_EQ(calls, c.calls) << std::hex << c.flags << " " << c.left_stale;
        EXPECT_FALSE(m.flags & CMenu2::flag_cursor_stale);
    }
}

TEST_F(grid_menu, CursorPlacementAndVisibility) {
    m.cursor = std::make_shared<menu2::CStandardCursorAppearance>();
    auto* cursor = static_cast<menu2::CStandardCursorAppearance*>(m.cursor.get());
    m.cell_width = 40.0f;
    m.cell_height = 20.0f;
    m.origin = {100.0f, 50.0f};
    m.first_visible = {1, 2};
    m.RecomputeCursorCell = [](CMenu2& menu) { menu.cursor_cell = {3, 5}; };
    m.column_count = 4;
    for (int i = 12; i < 24; ++i) m.items.push_back(item(i));
    m.focused = true;
    m.flags = CMenu2::flag_cursor_stale;
    cursor->time = 2.0;

    EXPECT_EQ(m.cursor_position(), (menu2::GridT{3, 5}));
    EXPECT_EQ(m.cursor_pixel.x, 180.0f);
    EXPECT_EQ(m.cursor_pixel.y, 110.0f);
    EXPECT_EQ(cursor->x, 180.0f);
    EXPECT_EQ(cursor->time, 0.0) << "a move starts the animation over";
    EXPECT_TRUE(m.cursor_visible);

    // The same place again: the animation runs on.
    cursor->time = 2.0;
    m.flags = CMenu2::flag_cursor_stale;
    m.update_layout();
    EXPECT_EQ(cursor->time, 2.0);

    // A disabled item, or a menu without focus, hides the cursor.
    m.item_at(23)->state = CMenu2Item::state_disabled;
    m.flags = CMenu2::flag_cursor_stale;
    m.update_layout();
    EXPECT_FALSE(m.cursor_visible);
    m.item_at(23)->state = 0;
    m.focused = false;
    m.flags = CMenu2::flag_cursor_stale;
    m.update_layout();
    EXPECT_FALSE(m.cursor_visible);

    // Without the cursor bit nothing is recomputed.
    m.focused = true;
    m.update_layout();
    EXPECT_FALSE(m.cursor_visible);
}

TEST_F(grid_menu, ScrollBarFollowsTheMenu) {
    int notified = 0;
    m.scroll_bar = std::make_shared<menu2::scroll_bar_t>();
    m.scroll_bar->notify = [&] { ++notified; };
    m.scrollable = true;
    m.scroll_style = 2;
    m.flags = CMenu2::flag_cursor_stale;
    m.update_layout();
    EXPECT_TRUE(m.scroll_bar->visible);
    EXPECT_EQ(m.scroll_bar->style, 2);
    EXPECT_EQ(notified, 2);
    m.flags = CMenu2::flag_cursor_stale;
    m.update_layout();
    EXPECT_EQ(notified, 2) << "nothing changed";
    m.scrollable = false;
    m.flags = CMenu2::flag_cursor_stale;
    m.update_layout();
    EXPECT_FALSE(m.scroll_bar->visible);
    EXPECT_EQ(notified, 3);
}

TEST_F(grid_menu, CurrentFocusedAndPointedItems) {
    m.RecomputeCursorCell = [](CMenu2& menu) { menu.cursor_cell = {1, 2}; };
    m.flags = CMenu2::flag_cursor_stale;
    EXPECT_EQ(m.current_item()->id, 5);
    EXPECT_EQ(m.focused_item()->id, 5);

    // No current column: the row's label.
    m.RecomputeCursorCell = [](CMenu2& menu) { menu.cursor_cell = {-1, 2}; };
    m.flags = CMenu2::flag_cursor_stale;
    EXPECT_EQ(m.focused_item()->id, 102);

    m.cell_width = 40.0f;
    m.cell_height = 20.0f;
    m.origin = {100.0f, 50.0f};
    m.first_visible = {0, 1};
    EXPECT_EQ(m.item_at_point(145.0f, 55.0f)->id, 3);  // cell (1, 1)
    EXPECT_EQ(m.item_at_point(99.0f, 55.0f), nullptr);
    EXPECT_EQ(m.item_at_point(185.0f, 55.0f), nullptr) << "past the last column";
    EXPECT_EQ(m.item_at_point(100.0f, 50.0f + 20.0f * 6), nullptr) << "past the last row";
}

}  // namespace
