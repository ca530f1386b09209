// The stand-in system menu: the key opens three framed rows in a group of
// their own, the yes/no and notice boxes open in front with the cursor on
// their first button, and choices and cancels close what they should.
#include "app/window/system_menu_standin.h"

#include "support/fake_menu_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using dunvel::app::standin_system_menu_t;

// CWidgets is a singleton, so its contents would carry over from one test to the next; the fixture
// resets it before and after each test.
class system_menu_standin : public ::testing::Test {
protected:
    void SetUp() override {
        menu2::CWidgets::GetInstance().reset_for_test();
        standin.report = [this](const std::string& line) { lines.push_back(line); };
    }
    void TearDown() override {
        // Members are destroyed in reverse order, so lines goes before standin, whose report
        // callback appends to it. Closing here happens while lines still exists.
        standin.close();
        menu2::CWidgets::GetInstance().reset_for_test();
    }

    // Declared ahead of standin, so both fakes are built before it and outlive it.
    dunvel::testing_support::fake_text_services fonts;
    dunvel::testing_support::fake_menu_shell shell;
    standin_system_menu_t standin;
    std::vector<std::string> lines;
};

TEST_F(system_menu_standin, KeyOpensThreeRowsAndChoicesOpenTheBoxes) {
    ASSERT_TRUE(standin.toggle());
    ASSERT_TRUE(standin.is_open());
    EXPECT_EQ(standin.menu->GetCurrentGroupSize(), 3);
    EXPECT_EQ(menu2::CWidgets::GetInstance().front(), standin.menu.get());

    standin.menu->PerformInput(menu2::INPUT_DOWN, false, false);
    standin.menu->PerformInput(menu2::INPUT_DECIDE, false, false);
    ASSERT_NE(standin.box, nullptr);
    EXPECT_EQ(menu2::CWidgets::GetInstance().front(), standin.box.get()) << "the box is in front";
    EXPECT_EQ(standin.box->cursor.row, 1) << "the cursor skips the text row";
    // The yes/no box has its text at row 0 and buttons at rows 1 and 2, so going up from 1 must
    // land on 2, not 0.
    standin.box->PerformInput(menu2::INPUT_UP, false, false);
    EXPECT_EQ(standin.box->cursor.row, 2) << "up from the first button wraps past the text";
    standin.box->PerformInput(menu2::INPUT_DECIDE, false, false);
    EXPECT_EQ(standin.box, nullptr);

    // The menu cursor stayed on the row chosen before, so one more step down reaches the notice
    // row.
    standin.menu->PerformInput(menu2::INPUT_DOWN, false, false);
    standin.menu->PerformInput(menu2::INPUT_DECIDE, false, false);
    ASSERT_NE(standin.box, nullptr);
    EXPECT_EQ(standin.box->GetCurrentGroupSize(), 2) << "text and OK";
    standin.box->PerformInput(menu2::INPUT_CANCEL, false, false);
    EXPECT_EQ(standin.box, nullptr);

    standin.menu->PerformInput(menu2::INPUT_CANCEL, false, false);
    EXPECT_FALSE(standin.is_open());
    // The comparison is exact: opening either box adds no line, and neither does the notice's
    // cancel beyond "box cancelled".
    EXPECT_EQ(lines, (std::vector<std::string>{"opened", "no", "box cancelled", "closed"}));
}

TEST_F(system_menu_standin, KeyAgainClosesEverything) {
    ASSERT_TRUE(standin.toggle());
    standin.menu->PerformInput(menu2::INPUT_DOWN, false, false);
    standin.menu->PerformInput(menu2::INPUT_DECIDE, false, false);
    ASSERT_NE(standin.box, nullptr);
    // With a box still open, one toggle closes box and menu together and returns false.
    EXPECT_FALSE(standin.toggle());
    EXPECT_EQ(standin.box, nullptr);
    EXPECT_TRUE(menu2::CWidgets::GetInstance().empty());
}

}  // namespace
