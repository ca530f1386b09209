// The toolkit's shared members: item colours and their redraw marks, the
// appearance id sequence, the advancable list, the cursor appearance, the
// capture, and the grid menu's item access and layout triggers.
#include "ui/menu2.h"

#include "ui/appearances.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using menu2::CMenu2Item;

// Checks the rules that menu items, appearances, the advancable list and the capture keep about
// their own state, by building objects and reading their fields. An item's revision and an
// appearance's dirty flag are the redraw marks, and their setters move them only when a value
// really changes. The live appearance count, the advancable list and the current capture are
// shared by the whole program, so the tests depend on a known starting point and leave nothing
// behind.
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
    EXPECT_EQ(white.layout, nullptr);
    EXPECT_EQ(white.shadow_color, 0u);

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
    // One step for each of color, color2 and shadow, so a later call that finds only one of them
    // different adds one.
    EXPECT_EQ(i.revision, start + 3);

    // Only color2 differs: one mark.
    i.color2 = 0xFF000000;
    const int32_t before = i.revision;
    i.set_highlight_color();
    EXPECT_EQ(i.revision, before + 1);

    // The mark never lands on 0.
    i.revision = -1;
    // Three fields change, so the revision takes three steps from -1: past 0 to 1, then 2, then 3.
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
    // The vector has gone with its block, so the live count is zero and numbering starts afresh;
    // while others were still alive above, the freed id 1 was not reused.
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
    EXPECT_EQ(cursor->cell_column, -1);
    EXPECT_EQ(cursor->cell_row, -1);
    EXPECT_EQ(cursor->colours[0], 0xFF0000A0u);
    EXPECT_EQ(cursor->colours[1], 0x000000A0u);
    EXPECT_EQ(cursor->width, 160.0f);
    EXPECT_EQ(cursor->height, 160.0f);
    EXPECT_EQ(cursor->dest_blend, 2);
    EXPECT_EQ(cursor->clock, 0.0);
    cursor->Advance(0.25);
    cursor->Advance(0.5);
    EXPECT_EQ(cursor->clock, 0.75);

    // Sets the change counter to its largest 32-bit value, so the removal on the next line wraps
    // it; a plain increment would give 0.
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
    // Holds no ownership, so its expiry after release shows that mine's reference, the only one,
    // was dropped.
    std::weak_ptr<void> balloon = mine.balloon;
    menu2::CWidgets::capture() = &other;
    mine.release();
    EXPECT_EQ(menu2::CWidgets::capture(), &other);
    EXPECT_EQ(mine.id, -1);
    EXPECT_EQ(mine.data, 0);
    EXPECT_TRUE(balloon.expired());

    // The shared pointer goes back to null in this half, which also keeps it from outliving the
    // two local captures.
    menu2::CWidgets::capture() = &mine;
    mine.release();
    EXPECT_EQ(menu2::CWidgets::capture(), nullptr);
}

}  // namespace
