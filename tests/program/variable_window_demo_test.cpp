// The developer's variable window through the real program: typing
// "checkvar" into the game window while the story runs opens the "Value
// List" beside the game, listing the demo's story flags with their values;
// it is refreshed as the story steps on and closes with its window.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"

#include "engine/string.h"
#include "platform/commctrl.h"
#include "platform/win32/win32_dialog_driver.h"
#include "script/host/story_state.h"
#include "script/host/variable_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace variable_window_demo_test {

using namespace playtest;
using namespace demo_steps;

play_t type_checkvar(driver_t& d) {
    PLAY_UNTIL(d, page_waits(), 600);
    PLAY_ASSERT(RunState().windowed == 1);
    const HWND main = dunvel::startup::AppState().main_window;
    for (const char c : std::string("checkvar")) (void)PostMessageA(main, WM_CHAR, static_cast<WPARAM>(c), 1);
    PLAY_UNTIL(d, Story().debug_window != nullptr, 60);
    const HWND window = Story().debug_window;
    EXPECT_EQ(platform::modeless_dialog_windows(), std::vector<HWND>{window}) << "shown in a window of its own";
    const platform::list_view_state list = platform::dialog_list_view(GetDlgItem(window, 1202));
    std::vector<std::string> names;
    for (const std::vector<std::string>& row : list.rows) names.push_back(row.size() > 1 ? row[1] : "");
    EXPECT_EQ(names, (std::vector<std::string>{"PagesRead", "Floor", "Won", "CampVisits"}));
    PLAY_ASSERT(!list.rows.empty() && list.rows[0].size() == 5u);
    EXPECT_EQ(list.rows[0][4], dunvel::to_engine(u"読んだページ数").str());

    // The next page counts itself; the list follows as the story steps on
    // from a page the player turns (Enter, a second apart: the first may
    // only show the rest of a page still being typed).
    const auto counted = [&] { return platform::dialog_list_view(GetDlgItem(window, 1202)).rows[0][2]; };
    for (int tries = 0; tries < 8 && counted() == list.rows[0][2]; ++tries) {
        d.tap(kEnter);
        for (int i = 0; i < 60 && counted() == list.rows[0][2]; ++i) co_await d.frame();
    }
    EXPECT_NE(counted(), list.rows[0][2]) << "the list did not follow the pages read";

    (void)PostMessageA(window, WM_CLOSE, 0, 0);
    PLAY_UNTIL(d, Story().debug_window == nullptr, 60);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(platform::modeless_dialog_windows().empty());
}

class DemoVariableWindow : public demo_program_test {};

TEST_F(DemoVariableWindow, CheckvarListsTheStoryFlagsAndFollowsThem) {
    driver_t driver(&type_checkvar);
    run(driver, 60 * 60 * 2);
    EXPECT_TRUE(driver.finished());
}

}  // namespace variable_window_demo_test
