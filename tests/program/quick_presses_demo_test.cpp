// Quick presses in the camp's lists and the story's choice, through the
// program: a key pressed and let go between two frames (as a quick finger or
// a key tool does) is one press, and presses a few frames apart each move the
// cursor one row, in the belongings as in the shop's Sell list and in the
// road's choice.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"

#include "camp/camp_system.h"
#include "camp/menus/itemlike_menu.h"
#include "camp/node.h"
#include "data/item_list.h"
#include "data/sections.h"
#include "data/unit_table.h"
#include "ui/framed_menu.h"

#include <gtest/gtest.h>

#include <string>

namespace quick_presses_demo_test {

using namespace playtest;
using namespace demo_steps;
namespace camp = dunvel::camp;
namespace data = dunvel::data;

constexpr int32_t kHerb = 0x2000301;

camp::menu_node_t* front_menu() {
    auto& stack = camp::menu_focus_stack();
    return stack.empty() ? nullptr : dynamic_cast<camp::menu_node_t*>(stack.back().lock().get());
}
bool camp_open() { return CProcess::IsTopProcess("Camp") && front_menu() != nullptr; }
int cursor_row() {
    camp::menu_node_t* menu = front_menu();
    return menu && menu->widget ? menu->widget->list().cursor.row : -1;
}

#define WAIT(d, n) for (int wait_ = 0; wait_ < (n); ++wait_) co_await (d).frame()

// `count` times `burst` presses of `key`, each pressed and let go between
// two frames (a burst: all of them between the same two frames, as when a
// frame takes longer than the presses), the bursts `apart` frames apart; the
// rows `row()` moved.
#define QUICK_PRESSES(d, key, row, count, burst, apart, moved) \
    {                                                          \
        const int from_ = (row)();                             \
        for (int press_ = 0; press_ < (count); ++press_) {     \
            for (int b_ = 0; b_ < (burst); ++b_) {             \
                (d).press(key);                                \
                (d).release(key);                              \
            }                                                  \
            WAIT(d, apart);                                    \
        }                                                      \
        WAIT(d, 10);                                           \
        (moved) = (row)() - from_;                             \
    }
#define QUICK_DOWNS(d, count, burst, apart, moved) QUICK_PRESSES(d, kDown, cursor_row, count, burst, apart, moved)

std::string g_report;

play_t play(driver_t& d) {
    TAKE_THE_RIGHT_ROAD(d);
    PLAY_UNTIL(d, floor_with_player() != nullptr && player_may_act(), 900);
    WAIT(d, 10);
    // Fourteen herbs in fourteen places: a list long enough for every press to move.
    {
        data::item_list_t& items = data::items_mut();
        items.records.clear();
        for (int i = 0; i < 14; ++i) {
            data::item_t herb(dunvel::info::find_unitinf(kHerb), 2);
            herb.count_or_owner = 1;
            items.records.push_back(herb);
        }
        items.limit = 20;
    }
    for (int open = 0; open < 6 && !camp_open(); ++open) {
        d.tap(kEscape);
        WAIT(d, 20);
    }
    PLAY_UNTIL(d, camp_open(), 120);
    WAIT(d, 10);

    // The belongings.
    {
        camp::menu_node_t* commands = front_menu();
        dunvel::advance_info in;
        in.accept_input = 1;
        commands->decide(nullptr, any::CAny(int64_t(33)), in, false);
    }
    PLAY_UNTIL(d, dynamic_cast<camp::itemlike_menu_t*>(front_menu()) != nullptr, 60);
    WAIT(d, 10);
    struct {
        int count, burst, apart;
    } const cases[] = {{3, 1, 11}, {2, 2, 11}, {1, 3, 30}};
    for (const auto& c : cases) {
        int moved = 0;
        QUICK_DOWNS(d, c.count, c.burst, c.apart, moved);
        if (moved != c.count * c.burst)
            g_report += std::to_string(c.count) + " x " + std::to_string(c.burst) + " Downs: " + std::to_string(moved) +
                        " rows; ";
    }
}

// The road's choice: its cursor row, -1 while no choice waits.
int choice_row() {
    const CMenu* choice = FramedMenus().active;
    return choice ? choice->cursor : -1;
}

play_t play_the_choice(driver_t& d) {
    READ_PAGES_UNTIL(d, FramedMenus().active != nullptr);
    // The old bridge takes the cursor too: three rows, so that a lost press
    // leaves the cursor short of where the presses take it.
    for (const auto& item : FramedMenus().active->items) item->flags &= ~CMenuItem::flag_disabled;
    WAIT(d, 10);
    PLAY_ASSERT(choice_row() == 0);
    struct {
        int key, count, burst, apart, rows;
    } const cases[] = {{kDown, 2, 1, 11, 2}, {kUp, 1, 2, 11, -2}, {kDown, 1, 2, 30, 2}, {kUp, 2, 1, 30, -2}};
    for (const auto& c : cases) {
        int moved = 0;
        QUICK_PRESSES(d, c.key, choice_row, c.count, c.burst, c.apart, moved);
        if (moved != c.rows)
            g_report += (c.key == kDown ? "Down " : "Up ") + std::to_string(c.count) + " x " +
                        std::to_string(c.burst) + ": " + std::to_string(moved) + " rows; ";
    }
    // A held Down let go and pressed again between two frames: a second press.
    d.press(kDown);
    WAIT(d, 2);
    d.release(kDown);
    d.press(kDown);
    WAIT(d, 2);
    d.release(kDown);
    WAIT(d, 10);
    if (choice_row() != 2) g_report += "held Down pressed again: row " + std::to_string(choice_row()) + "; ";
}

class QuickPresses : public demo_program_test {};

TEST_F(QuickPresses, EachQuickDownMovesTheListOneRow) {
    driver_t driver(&play);
    run(driver, 60 * 90);
    EXPECT_TRUE(driver.finished());
    EXPECT_EQ(g_report, "");
}

TEST_F(QuickPresses, EachQuickArrowMovesTheStorysChoiceOneRow) {
    g_report.clear();
    driver_t driver(&play_the_choice);
    run(driver, 60 * 60);
    EXPECT_TRUE(driver.finished());
    EXPECT_EQ(g_report, "");
}

}  // namespace quick_presses_demo_test
