// The camp proper between the first two floors, played with the keys only,
// as a newcomer does: the settings dialog opened from the configuration and
// closed with Escape, the options opened and closed, the save menu opened
// and closed with Escape without saving, then the visit left for the shop.
// Every menu the player comes back to shows its cursor on the row it was
// left on; Escape always goes back one menu and never opens the dialog
// again; the first Enter after the dialog opens the row it is on; and the
// Escape that closed the save menu is spent there: the camp proper made
// again stays, and the Escape that leaves it leaves the shop open.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"
#include "system_menu_steps.h"

#include "camp/camp_system.h"
#include "camp/facilities.h"
#include "camp/menus/config_menu.h"
#include "camp/node.h"
#include "engine/process.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "ui/grid_menu.h"

#include <gtest/gtest.h>

namespace camp_return_keys_demo_test {

using namespace playtest;
using namespace demo_steps;
using namespace system_menu_steps;
namespace camp = dunvel::camp;

// The camp's open menus, the focused one last.
int depth() {
    int n = 0;
    for (const auto& entry : camp::menu_focus_stack()) n += entry.expired() ? 0 : 1;
    return n;
}
camp::menu_node_t* focused() {
    auto& stack = camp::menu_focus_stack();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (auto node = it->lock()) return dynamic_cast<camp::menu_node_t*>(node.get());
    return nullptr;
}
// The row the focused menu shows its cursor on: -1 when it shows none.
int shown_cursor_row() {
    camp::menu_node_t* menu = focused();
    if (!menu || !menu->widget) return -1;
    menu2::CMenu2& list = menu->widget->list();
    // Only the focused menu of the front group draws its cursor.
    if (!list.IsGroupActive() || !list.focused || !list.cursor_drawable || list.cursor.row < 0 ||
        list.cursor.row >= list.row_count)
        return -1;
    return list.cursor.row;
}
// The focused menu's cursor row, shown or not.
int cursor_row() {
    camp::menu_node_t* menu = focused();
    return menu && menu->widget ? menu->widget->list().cursor.row : -1;
}
template <class Facility> bool visit_waits() {
    camp::system_t* system = camp::current_camp();
    return camp_waits() && system && dynamic_cast<Facility*>(system->facilitator_ref) != nullptr && depth() == 1;
}

int g_dialogs = 0;

// The settings dialog as a player meets it: the Enter that chose its row is
// let go while the dialog has the keyboard, and Escape there closes it.
void close_with_escape(HWND dialog, WORD) {
    ++g_dialogs;
    platform::testing::inject_modal_key(kEnter, false);
    platform::testing::inject_modal_key(kEscape, true);
    (void)SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
}

// The focused menu's cursor moved onto `row` with the arrows.
#define MOVE_TO_ROW(d, row)                                                        \
    for (int move_ = 0; move_ < 12 && cursor_row() != (row); ++move_) {            \
        d.tap(cursor_row() < (row) ? kDown : kUp);                                 \
        for (int f_ = 0; f_ < 8; ++f_) co_await (d).frame();                       \
    }                                                                              \
    PLAY_ASSERT(cursor_row() == (row))

// One key, then the frames a player takes before the next.
#define KEY(d, key)                                                                \
    d.tap(key);                                                                    \
    for (int f_ = 0; f_ < 20; ++f_) co_await (d).frame()

// Enter on the dialog's row, let go while the dialog is up; Escape's own
// release comes after the dialog closed.
#define OPEN_THE_DIALOG(d)                                                         \
    {                                                                              \
        const int opened_ = g_dialogs;                                             \
        d.press(kEnter);                                                           \
        PLAY_UNTIL(d, g_dialogs > opened_, 60);                                    \
        co_await (d).frame();                                                      \
        d.release(kEscape);                                                        \
        for (int f_ = 0; f_ < 20; ++f_) co_await (d).frame();                      \
    }

constexpr int kConfigurationRow = 1, kSaveRow = 2;
constexpr int kOptionsRow = 2, kDialogRow = 3;

play_t play_camp_keys(driver_t& d) {
    TAKE_THE_RIGHT_ROAD(d);
    PLAY_UNTIL(d, floor_with_player() != nullptr && player_may_act(), 900);
    const cell_t stairs = stairs_of_floor();
    WALK_FIGHTING_ONTO(d, stairs);
    PLAY_UNTIL(d, main_object() && !main_object()->wait_list.empty(), 120);
    for (int i = 0; i < 10; ++i) co_await d.frame();
    d.tap(kEnter);
    PLAY_UNTIL(d, visit_waits<camp::camp_t>(), 1800);
    for (int i = 0; i < 10; ++i) co_await d.frame();

    // The configuration, then its settings dialog, closed with Escape; the
    // next Escape goes back to the camp's commands.
    platform::testing::set_dialog_driver(&close_with_escape);
    MOVE_TO_ROW(d, kConfigurationRow);
    KEY(d, kEnter);
    PLAY_ASSERT(depth() == 2 && dynamic_cast<camp::config_menu_t*>(focused()));
    MOVE_TO_ROW(d, kDialogRow);
    OPEN_THE_DIALOG(d);
    EXPECT_EQ(g_dialogs, 1);
    EXPECT_EQ(depth(), 2);
    EXPECT_EQ(shown_cursor_row(), kDialogRow) << "the configuration shows where it was left";
    KEY(d, kEscape);
    EXPECT_EQ(g_dialogs, 1) << "Escape opened the settings dialog again";
    EXPECT_EQ(depth(), 1);
    EXPECT_EQ(shown_cursor_row(), kConfigurationRow) << "the commands show where they were left";

    // The dialog again; the first Enter after it opens the options, and
    // the configuration shows its cursor where it was left.
    KEY(d, kEnter);
    PLAY_ASSERT(depth() == 2);
    MOVE_TO_ROW(d, kDialogRow);
    OPEN_THE_DIALOG(d);
    EXPECT_EQ(g_dialogs, 2);
    KEY(d, kUp);
    EXPECT_EQ(shown_cursor_row(), kOptionsRow);
    KEY(d, kEnter);
    EXPECT_EQ(depth(), 3) << "the first Enter after the dialog";
    KEY(d, kEscape);
    EXPECT_EQ(depth(), 2);
    EXPECT_EQ(shown_cursor_row(), kOptionsRow) << "the configuration shows where it was left";
    KEY(d, kEscape);
    EXPECT_EQ(depth(), 1);
    EXPECT_EQ(g_dialogs, 2);
    platform::testing::set_dialog_driver(nullptr);
    PLAY_ASSERT(depth() == 1);

    // The save menu, left with Escape without saving; the camp proper comes
    // back and Escape leaves it for the shop, which stays.
    MOVE_TO_ROW(d, kSaveRow);
    KEY(d, kEnter);
    PLAY_UNTIL(d, front_is(sm::toplevel_menu_t::kind_t::save_menu), 120);
    for (int i = 0; i < 20; ++i) co_await d.frame();
    KEY(d, kEscape);
    PLAY_UNTIL(d, sm::toplevel_menus().empty(), 120);
    // Made again, the camp proper stays until the player leaves it.
    PLAY_UNTIL(d, visit_waits<camp::camp_t>(), 300);
    for (int i = 0; i < 60; ++i) co_await d.frame();
    PLAY_ASSERT(visit_waits<camp::camp_t>());
    KEY(d, kEscape);
    PLAY_UNTIL(d, visit_waits<camp::shop_t>(), 600);
    for (int i = 0; i < 60; ++i) co_await d.frame();
    EXPECT_TRUE(visit_waits<camp::shop_t>()) << "the Escape that left the camp proper closed the shop";
}

#undef MOVE_TO_ROW
#undef KEY
#undef OPEN_THE_DIALOG

class DemoCampReturnKeys : public demo_program_test {
protected:
    void SetUp() override {
        demo_program_test::SetUp();
        g_dialogs = 0;
    }
    void TearDown() override {
        platform::testing::set_dialog_driver(nullptr);
        demo_program_test::TearDown();
    }
};

TEST_F(DemoCampReturnKeys, EveryMenuComesBackAsLeftAndEveryKeyCountsOnce) {
    driver_t driver(&play_camp_keys);
    run(driver, 60 * 60 * 20);
    EXPECT_TRUE(driver.finished());
}

}  // namespace camp_return_keys_demo_test
