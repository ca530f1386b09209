// The camp's menus through the real program, walked with each of the three
// devices a player has: the keyboard (the arrows, Enter and Escape), the
// mouse (a left click on a row, a right click anywhere to go back) and a pad
// (its cross, A and B). In the camp between the first two floors: the camp
// proper's belongings and its configuration with the options and the key
// configuration, the shop's lists and the barn's companion lists; on the
// second floor, the camp opened with Escape and its skill and deviltry
// lists. Each menu opens with each device and closes with the same device,
// back to the menu it was opened from; each visit is left with a device.
// The visits between floors show a label on every command row.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"

#include "camp/camp_system.h"
#include "camp/facilities.h"
#include "camp/node.h"
#include "engine/process.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "script/host/script_vars.h"
#include "ui/framed_menu.h"
#include "ui/grid_menu.h"
#include "ui/menu2.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>

namespace camp_devices_demo_test {

using namespace playtest;
using namespace demo_steps;
namespace battle = dunvel::battle;
namespace camp = dunvel::camp;

enum class device_t { keys, mouse, pad };
constexpr device_t kDevices[] = {device_t::keys, device_t::mouse, device_t::pad};

int g_pad = -1;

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
int cursor_row() {
    camp::menu_node_t* menu = focused();
    return menu && menu->widget ? menu->widget->list().cursor.row : -1;
}
// The row under the focused menu's cursor is one to choose: it carries a
// value, where a menu's heading carries none.
bool cursor_on_a_choice() {
    camp::menu_node_t* menu = focused();
    if (!menu || !menu->widget) return false;
    const int at = menu->widget->list().cursor.row;
    int row = 0;
    bool choice = false;
    menu->widget->for_each_row([&](const any::CAny& v, menu2::CMenu2Item&, menu2::CMenu2Item*) {
        if (row++ != at) return true;
        choice = v.kind() != any::CAny::kEmpty;
        return false;
    });
    return choice;
}
// The centre of a row of the focused menu, in client pixels.
std::pair<int, int> row_centre(int row) {
    const RECTF r = focused()->widget->list().GetCellRect({0, row});
    return {int((r.left + r.right) / 2.0f), int((r.top + r.bottom) / 2.0f)};
}

// Every row of the focused menu shows a label.
bool rows_labelled() {
    camp::menu_node_t* menu = focused();
    if (!menu || !menu->widget) return false;
    menu2::CMenu2& list = menu->widget->list();
    for (int32_t row = 0; row < list.row_count; ++row) {
        const menu2::CMenu2Item* item = list.EditItem({0, row});
        if (!item || item->text.empty()) return false;
    }
    return list.row_count > 0;
}

template <class Facility> bool visit_waits() {
    camp::system_t* system = camp::current_camp();
    return camp_waits() && system && dynamic_cast<Facility*>(system->facilitator_ref) != nullptr && depth() == 1;
}

XINPUT_GAMEPAD pad_state(WORD buttons) {
    XINPUT_GAMEPAD state{};
    state.wButtons = buttons;
    return state;
}

// The pad's buttons held for a few frames, then let go.
#define PAD_TAP(d, buttons)                                                       \
    platform::testing::set_fake_game_controller(g_pad, pad_state(buttons));       \
    for (int pad_f_ = 0; pad_f_ < 3; ++pad_f_) co_await (d).frame();              \
    platform::testing::set_fake_game_controller(g_pad, pad_state(0));             \
    for (int pad_f_ = 0; pad_f_ < 3; ++pad_f_) co_await (d).frame()

// The focused menu's cursor moved onto `row` by the device's cross or arrows,
// then the row chosen; the mouse points at the row and clicks it.
#define CHOOSE_ROW(d, device, row)                                                                \
    if ((device) == device_t::mouse) {                                                            \
        const auto [cx_, cy_] = row_centre(row);                                                  \
        (d).point(cx_, cy_);                                                                      \
        co_await (d).frame();                                                                     \
        co_await (d).frame();                                                                     \
        (d).click(cx_, cy_);                                                                      \
    } else {                                                                                      \
        for (int move_ = 0; move_ < 12 && cursor_row() != (row); ++move_) {                       \
            const bool down_ = cursor_row() < (row);                                              \
            if ((device) == device_t::keys) {                                                     \
                (d).tap(down_ ? kDown : kUp);                                                     \
            } else {                                                                              \
                PAD_TAP(d, down_ ? XINPUT_GAMEPAD_DPAD_DOWN : XINPUT_GAMEPAD_DPAD_UP);            \
            }                                                                                     \
            for (int f_ = 0; f_ < 8; ++f_) co_await (d).frame();                                  \
        }                                                                                         \
        PLAY_ASSERT(cursor_row() == (row));                                                       \
        if ((device) == device_t::keys) {                                                         \
            (d).tap(kEnter);                                                                      \
        } else {                                                                                  \
            PAD_TAP(d, XINPUT_GAMEPAD_A);                                                         \
        }                                                                                         \
    }

// The device's way back: Escape, a right click, B.
#define GO_BACK(d, device)                                                        \
    if ((device) == device_t::keys) {                                             \
        (d).tap(kEscape);                                                         \
    } else if ((device) == device_t::mouse) {                                     \
        (d).click(640, 700, 3);                                                   \
    } else {                                                                      \
        PAD_TAP(d, XINPUT_GAMEPAD_B);                                             \
    }

// Chooses the row of the focused menu until a menu opens over it.
#define OPEN_ROW(d, device, row)                                                                   \
    {                                                                                               \
        const int below_ = depth();                                                                 \
        for (int try_ = 0; try_ < 3 && depth() <= below_; ++try_) {                                 \
            CHOOSE_ROW(d, device, row);                                                             \
            for (int f_ = 0; f_ < 20 && depth() <= below_; ++f_) co_await (d).frame();              \
        }                                                                                           \
        EXPECT_GT(depth(), below_) << "row " << (row) << " by device " << int(device);             \
        if (depth() <= below_) co_return;                                                           \
        for (int f_ = 0; f_ < 10; ++f_) co_await (d).frame();                                       \
    }

// Goes back from the focused menu until `depth() == to`.
#define BACK_TO(d, device, to)                                                                     \
    for (int try_ = 0; try_ < 3 && depth() > (to); ++try_) {                                        \
        GO_BACK(d, device);                                                                         \
        for (int f_ = 0; f_ < 20 && depth() > (to); ++f_) co_await (d).frame();                     \
    }                                                                                               \
    EXPECT_EQ(depth(), (to)) << "back by device " << int(device);                                   \
    if (depth() != (to)) co_return;                                                                 \
    for (int f_ = 0; f_ < 10; ++f_) co_await (d).frame()

// Opens the row's menu with each device and closes it with the same one.
#define EACH_DEVICE_OPENS_AND_CLOSES(d, row)                                       \
    for (const device_t device_ : kDevices) {                                      \
        const int at_ = depth();                                                   \
        OPEN_ROW(d, device_, row);                                                 \
        BACK_TO(d, device_, at_);                                                  \
    }

// Leaves the visit in front (its command menu focused) with the device.
#define LEAVE_VISIT(d, device)                                                     \
    for (int try_ = 0; try_ < 3 && depth() > 0; ++try_) {                          \
        GO_BACK(d, device);                                                        \
        for (int f_ = 0; f_ < 30 && depth() > 0; ++f_) co_await (d).frame();       \
    }                                                                              \
    PLAY_UNTIL(d, !camp_waits(), 120)

play_t play_camp_menus(driver_t& d) {
    TAKE_THE_RIGHT_ROAD(d);
    PLAY_UNTIL(d, floor_with_player() != nullptr && player_may_act(), 900);
    const cell_t stairs = stairs_of_floor();
    WALK_FIGHTING_ONTO(d, stairs);
    PLAY_UNTIL(d, main_object() && !main_object()->wait_list.empty(), 120);
    for (int i = 0; i < 10; ++i) co_await d.frame();
    d.tap(kEnter);

    // The camp proper: the belongings (row 0); the configuration (row 1)
    // with its key configuration (row 1) and options (row 2).
    PLAY_UNTIL(d, visit_waits<camp::camp_t>(), 1800);
    for (int i = 0; i < 10; ++i) co_await d.frame();
    EXPECT_TRUE(rows_labelled());
    EACH_DEVICE_OPENS_AND_CLOSES(d, 0);
    // Each opens with its cursor, and so the pointer sent to it, on its
    // first choice, not on its heading.
    for (const device_t device : kDevices) {
        OPEN_ROW(d, device, 1);
        if (device == device_t::keys) {
            EXPECT_TRUE(cursor_on_a_choice()) << "the configuration";
        }
        for (const int row : {1, 2}) {
            OPEN_ROW(d, device, row);
            if (device == device_t::keys) {
                EXPECT_TRUE(cursor_on_a_choice()) << "row " << row << " of the configuration";
            }
            BACK_TO(d, device, 2);
        }
        BACK_TO(d, device, 1);
    }
    LEAVE_VISIT(d, device_t::keys);

    // The shop: selling (row 0), buying (row 1) and the belongings (row 2).
    PLAY_UNTIL(d, visit_waits<camp::shop_t>(), 600);
    for (int i = 0; i < 10; ++i) co_await d.frame();
    EXPECT_TRUE(rows_labelled());
    for (const int row : {0, 1, 2}) {
        EACH_DEVICE_OPENS_AND_CLOSES(d, row);
    }
    LEAVE_VISIT(d, device_t::mouse);

    // The barn: the companions' build-up (row 0), youkon (row 1) and
    // youriki (row 2).
    PLAY_UNTIL(d, visit_waits<camp::barn_t>(), 600);
    for (int i = 0; i < 10; ++i) co_await d.frame();
    EXPECT_TRUE(rows_labelled());
    for (const int row : {0, 1, 2}) {
        EACH_DEVICE_OPENS_AND_CLOSES(d, row);
    }
    LEAVE_VISIT(d, device_t::pad);
    PASS_THE_CAMP_UNTIL(d, floor_with_player() != nullptr && player_may_act());
    EXPECT_EQ(GetScriptVar("CampVisits"), 3);

    // The camp over the second floor (Escape): the skills (row 2), from
    // which the shortcuts are registered, and the deviltry (row 3).
    d.tap(kEscape);
    PLAY_UNTIL(d, visit_waits<camp::camp_t>(), 120);
    for (int i = 0; i < 10; ++i) co_await d.frame();
    for (const int row : {2, 3}) {
        EACH_DEVICE_OPENS_AND_CLOSES(d, row);
    }
    LEAVE_VISIT(d, device_t::pad);
    PLAY_UNTIL(d, player_may_act(), 600);
}

#undef PAD_TAP
#undef CHOOSE_ROW
#undef GO_BACK
#undef OPEN_ROW
#undef BACK_TO
#undef EACH_DEVICE_OPENS_AND_CLOSES
#undef LEAVE_VISIT

class DemoCampDevices : public demo_program_test {
protected:
    void SetUp() override {
        demo_program_test::SetUp();
        g_pad = platform::testing::attach_fake_game_controller("pad");
    }
    void TearDown() override {
        if (g_pad >= 0) platform::testing::detach_fake_pad(g_pad);
        g_pad = -1;
        demo_program_test::TearDown();
    }
};

TEST_F(DemoCampDevices, EveryMenuOpensAndClosesWithKeysMouseAndPad) {
    ASSERT_GE(g_pad, 0);
    driver_t driver(&play_camp_menus);
    run(driver, 60 * 60 * 20);
    EXPECT_TRUE(driver.finished());
}

}  // namespace camp_devices_demo_test
