// The script message box: its lines and their kinds, the log text without
// ruby groups, and which menu events close it.
#include "script/message/message_box.h"
#include "script/message/message_log.h"
#include "script/host/story_state.h"
#include "ui/framed_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace message_box_test {
namespace {

// Checks the script message box from its text to its closing. ShowMessageBox turns a string into
// menu items and a log entry, and the tests then hand events straight to MessageBoxCallback, which
// returns 1 and removes the box or returns 0 and leaves it. live() only compares the pointer with
// the list of open menus and never reads through it, so it can be asked about a box that has just
// closed. Menus, log and story state are globals, and the fixture clears them around each test.
bool live(const CMenu* menu) {
    const auto& list = FramedMenus().menus;
    return std::find(list.begin(), list.end(), menu) != list.end();
}

class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetFramedMenusForTest();
        GetMessageLog().Clear();
        Story() = StoryState{};
    }
    void TearDown() override {
        ResetFramedMenusForTest();
        GetMessageLog().Clear();
        Story() = StoryState{};
    }
};

TEST_F(MessageBoxTest, LinesSplitAtLineFeedsAndSlashesWithTheirKinds) {
    // The text splits into "a", "*b" and "+c". The two slashes at the end add no empty lines, so
    // three items remain.
    CMenu* box = ShowMessageBox("a/*b\n+c//", false, 100);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(FramedMenus().active, box);
    ASSERT_EQ(box->item_count(), 3);
    EXPECT_EQ(box->GetItem(0).text, "a");
    EXPECT_EQ(box->GetItem(0).colour, 0xFFFFFFFFu);
    EXPECT_EQ(box->GetItem(1).text, "b");
    EXPECT_EQ(box->GetItem(1).colour, 0xFF0090FFu) << "a leading * highlights";
    EXPECT_EQ(box->GetItem(2).text, "c");
    EXPECT_TRUE(box->GetItem(2).flags & CMenuItem::flag_centred) << "a leading + centres";
    EXPECT_EQ(box->flags & CMenu::flag_click_outside, 0u);
    ASSERT_EQ(GetMessageLog().count(), 1u);
    // The log gets the text without the leading marks, which only steer how the box shows a line.
    EXPECT_EQ(GetMessageLog().entry(0).lines, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(GetMessageLog().entry(0).name.empty());

    CMenu* styled = ShowMessageBox("x", true, 100);
    ASSERT_NE(styled, nullptr);
    EXPECT_NE(styled->flags & CMenu::flag_click_outside, 0u);
}

TEST_F(MessageBoxTest, RubyStaysInTheBoxAndLeavesTheLog) {
    CMenu* box = ShowMessageBox("see {word/reading} here", false, 0);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetItem(0).text, "see {word/reading} here") << "the box keeps the group";
    ASSERT_EQ(GetMessageLog().count(), 1u);
    // Only the group itself is cut out, so the spaces on both sides of it remain and stand
    // together.
    EXPECT_EQ(GetMessageLog().entry(0).lines, std::vector<std::string>{"see  here"});
    EXPECT_EQ(MessageBoxLogText("a{b"), "a") << "an open group takes the rest";
}

TEST_F(MessageBoxTest, ClosingEventsAndTheBacklogHold) {
    // For the down and wheel events the value decides: 1 closes the box and 0 does not. Decide and
    // cancel close it even with 0.
    struct Case {
        int32_t event;
        intptr_t value;
        bool closes;
    };
    const Case cases[] = {
        {CMenu::msg_decide, 0, true},  {CMenu::msg_cancel, 0, true}, {CMenu::msg_down, 1, true},
        {CMenu::msg_down, 0, false},   {CMenu::msg_wheel, 1, true},  {CMenu::msg_wheel, 0, false},
        {CMenu::msg_cursor, 0, false},
    };
    for (const Case& c : cases) {
        CMenu* box = ShowMessageBox("one/two", false, 0);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(MessageBoxCallback(box, c.event, c.value, 0), c.closes ? 1 : 0) << c.event << " " << c.value;
        EXPECT_EQ(live(box), !c.closes) << c.event << " " << c.value;
        // Boxes that their event left open are removed here, so the next case starts without them.
        ResetFramedMenusForTest();
    }

    CMenu* box = ShowMessageBox("one", false, 0);
    // An existing view object is enough to hold the box, whatever it contains.
    GetMessageLog().backlog = std::make_unique<BacklogView>();
    EXPECT_EQ(MessageBoxCallback(box, CMenu::msg_decide, 0, 0), 0) << "a click while the backlog shows";
    EXPECT_TRUE(live(box));
    GetMessageLog().backlog.reset();
    // The view is gone again, so this refusal comes from the timer alone. The same box outlasts
    // both refusals and closes once the timer is back at zero.
    Story().wheel_cooldown_timer = 0.3;
    EXPECT_EQ(MessageBoxCallback(box, CMenu::msg_decide, 0, 0), 0) << "nor while its closing cools down";
    Story().wheel_cooldown_timer = 0.0;
    EXPECT_EQ(MessageBoxCallback(box, CMenu::msg_decide, 0, 0), 1);
    EXPECT_FALSE(live(box));
}

TEST_F(MessageBoxTest, FocusGoesBackToTheMenuBefore) {
    // The first box stays open beneath the second, so there is a menu for the focus to return to.
    CMenu* first = ShowMessageBox("first", false, 0);
    CMenu* second = ShowMessageBox("second", false, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(FramedMenus().active, second);
    EXPECT_EQ(MessageBoxCallback(second, CMenu::msg_decide, 0, 0), 1);
    EXPECT_EQ(FramedMenus().active, first);
}

}  // namespace
}  // namespace message_box_test
