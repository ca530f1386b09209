// The system menu and the save and load menus through the real program: the
// player opens the system menu with its key (F6) at the story's first page,
// saves into slot 3, loads it back, copies it to slot 4 by dragging with
// Ctrl held and deletes slot 4 with the Delete key. The page's mark stays
// under the menus while its page waits beneath them. The checks read the slot
// records and the menu stack; the program closes with the load menu open.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"

#include "device/sprite.h"
#include "script/host/script_vars.h"
#include "script/message/enter_cursor.h"
#include "system/save_data.h"
#include "system/save_load_menu.h"
#include "system/toplevel_menu.h"
#include "ui/framed_menu.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace demo_system_menu_test {

using namespace playtest;
using namespace demo_steps;
namespace sm = dunvel::system_menu;

constexpr int kF6 = 0x3F, kDelete = 0x4C, kLeftCtrl = 0xE0;

std::shared_ptr<sm::save_load_menu_t> front_menu() {
    const auto& menus = sm::toplevel_menus();
    return menus.empty() ? nullptr : std::dynamic_pointer_cast<sm::save_load_menu_t>(menus.front());
}
bool front_is(sm::toplevel_menu_t::kind_t kind) {
    const auto& menus = sm::toplevel_menus();
    return !menus.empty() && menus.front()->kind() == kind;
}
HWND window() { return dunvel::startup::AppState().main_window; }
std::string title_of(int slot) { return field_text(SaveSlots()[size_t(slot)].header.title); }

// The centre of a cell of the front menu's page, in client pixels.
std::pair<int, int> centre(int column, int row) {
    const auto& m = front_menu()->metrics();
    return {int(m.grid_x + (float(column) + 0.5f) * float(m.cell_width)),
            int(m.grid_y + (float(row) + 0.5f) * float(m.cell_height))};
}

// The centre of a row of the system menu in front, in client pixels.
std::pair<int, int> row_centre(int row) {
    const RECTF r = sm::toplevel_menus().front()->widget()->GetCellRect({0, row});
    return {int((r.left + r.right) / 2.0f), int((r.top + r.bottom) / 2.0f)};
}

// The enter cursor's sprite, the page's mark, is shown.
bool mark_shown() {
    const ISprite* s = EnterCursor().sprite;
    return s && (s->play_flags & kSpriteVisible);
}

// F6 opens the system menu; a click on the row opens the save or load menu.
#define OPEN_FROM_SYSTEM_MENU(d, row, kind)                                 \
    d.tap(kF6);                                                             \
    PLAY_UNTIL(d, front_is(sm::toplevel_menu_t::kind_t::system_menu), 120); \
    co_await d.frame();                                                     \
    {                                                                       \
        const auto [rx_, ry_] = row_centre(row);                            \
        d.point(rx_, ry_);                                                  \
        co_await d.frame();                                                 \
        co_await d.frame();                                                 \
        for (int try_ = 0; try_ < 4 && !front_is(kind); ++try_) {           \
            d.click(rx_, ry_);                                              \
            for (int f_ = 0; f_ < 10 && !front_is(kind); ++f_) co_await d.frame(); \
        }                                                                   \
    }                                                                       \
    PLAY_UNTIL(d, front_is(kind), 120);                                     \
    co_await d.frame();

// Points at a cell of the front menu's page and clicks it until `done`
// holds (the window may take a first click for itself).
#define CLICK_CELL_UNTIL(d, column, row, done)                  \
    {                                                           \
        const auto [cx_, cy_] = centre(column, row);            \
        d.point(cx_, cy_);                                      \
        co_await d.frame();                                     \
        co_await d.frame();                                     \
        for (int try_ = 0; try_ < 4 && !(done); ++try_) {       \
            d.click(cx_, cy_);                                  \
            for (int f_ = 0; f_ < 10 && !(done); ++f_) co_await d.frame(); \
        }                                                       \
    }

play_t play_menus(driver_t& d) {
    READ_PAGES_UNTIL(d, GetScriptVar("PagesRead") >= 1);
    PLAY_UNTIL(d, page_waits(), 600);

    // Save into slot 3: the system menu's first item, then the cell. The
    // page's mark stays under the menus while the page waits beneath them.
    PLAY_UNTIL(d, mark_shown(), 120);
    OPEN_FROM_SYSTEM_MENU(d, 0, sm::toplevel_menu_t::kind_t::save_menu);
    PLAY_ASSERT(front_menu()->current_page() == 0);
    for (int f = 0; f < 30; ++f) {
        co_await d.frame();
        PLAY_ASSERT(!mark_shown());
    }
    CLICK_CELL_UNTIL(d, 0, 3, SaveSlots()[3].used);
    PLAY_UNTIL(d, SaveSlots()[3].used, 120);
    // The notice that the game was saved goes with any decision.
    PLAY_UNTIL(d, front_is(sm::toplevel_menu_t::kind_t::message_box), 120);
    for (int try_ = 0; try_ < 4 && !sm::toplevel_menus().empty(); ++try_) {
        co_await d.frame();
        d.tap(kEnter);
        for (int f_ = 0; f_ < 10 && !sm::toplevel_menus().empty(); ++f_) co_await d.frame();
    }
    PLAY_UNTIL(d, sm::toplevel_menus().empty(), 120);
    const std::string saved = title_of(3);

    // Load it: the second item, the cell, and "yes" to the question.
    PLAY_UNTIL(d, page_waits(), 600);
    OPEN_FROM_SYSTEM_MENU(d, 1, sm::toplevel_menu_t::kind_t::load_menu);
    CLICK_CELL_UNTIL(d, 0, 3, front_is(sm::toplevel_menu_t::kind_t::message_box));
    PLAY_UNTIL(d, front_is(sm::toplevel_menu_t::kind_t::message_box), 120);
    co_await d.frame();
    d.tap(kY);
    PLAY_UNTIL(d, SaveState().last_loaded_slot == 3, 300);
    PLAY_UNTIL(d, sm::toplevel_menus().empty(), 300);

    // Copy it to slot 4: dragged with Ctrl held from slot 3 onto slot 4.
    PLAY_UNTIL(d, page_waits(), 600);
    OPEN_FROM_SYSTEM_MENU(d, 1, sm::toplevel_menu_t::kind_t::load_menu);
    const auto [x0, y0] = centre(0, 3);
    const auto [x1, y1] = centre(0, 4);
    d.press(kLeftCtrl);
    d.point(x0, y0);
    co_await d.frame();
    platform::testing::inject_mouse_button(window(), 1, true, x0, y0);
    co_await d.frame();
    for (int step = 1; step <= 4; ++step) {
        d.point(x0 + 8 * step, y0 + (y1 - y0) * step / 4);
        co_await d.frame();
    }
    d.point(x1, y1);
    co_await d.frame();
    platform::testing::inject_mouse_button(window(), 1, false, x1, y1);
    co_await d.frame();
    d.release(kLeftCtrl);
    PLAY_UNTIL(d, SaveSlots()[4].used, 120);
    PLAY_ASSERT(title_of(4) == saved);
    PLAY_ASSERT(front_menu() != nullptr && front_menu()->action_state() == 0);

    // Delete slot 4: the pointer on it puts the cursor there, Delete asks.
    d.point(x1, y1);
    co_await d.frame();
    co_await d.frame();
    d.tap(kDelete);
    PLAY_UNTIL(d, front_is(sm::toplevel_menu_t::kind_t::message_box), 120);
    co_await d.frame();
    d.tap(kY);
    PLAY_UNTIL(d, !SaveSlots()[4].used, 120);
    PLAY_ASSERT(SaveSlots()[3].used);
}

// The notice that the game was saved, closed with Enter over a page that
// waits for the player: the press that closes the notice is used up there,
// and the page beneath stays until the next press.
play_t play_save_notice(driver_t& d) {
    READ_PAGES_UNTIL(d, GetScriptVar("PagesRead") >= 2);
    PLAY_UNTIL(d, page_waits(), 600);
    const int32_t read = GetScriptVar("PagesRead");
    OPEN_FROM_SYSTEM_MENU(d, 0, sm::toplevel_menu_t::kind_t::save_menu);
    CLICK_CELL_UNTIL(d, 0, 2, SaveSlots()[2].used);
    PLAY_UNTIL(d, front_is(sm::toplevel_menu_t::kind_t::message_box), 120);
    for (int f = 0; f < 10; ++f) co_await d.frame();
    d.tap(kEnter);
    PLAY_UNTIL(d, sm::toplevel_menus().empty(), 60);
    for (int f = 0; f < 60; ++f) {
        co_await d.frame();
        PLAY_ASSERT(page_waits() && FramedMenus().active == nullptr && GetScriptVar("PagesRead") == read);
    }
    // The next press turns it.
    d.tap(kEnter);
    PLAY_UNTIL(d, FramedMenus().active != nullptr, 300);
}

// The question in front lights its last button, "no": the cursor stands on
// it, drawn, in the menu that has the keys.
bool question_lights_no() {
    const auto& menus = sm::toplevel_menus();
    if (menus.empty() || menus.front()->kind() != sm::toplevel_menu_t::kind_t::message_box) return false;
    const auto& w = menus.front()->widget();
    const int32_t rows = int32_t(menus.front()->menu.items.size());
    return w && w->cursor.row == rows - 1 && w->cursor_drawable && w->focused && w->IsGroupActive();
}

// A quick Delete (pressed and let go between two frames) on a used slot of
// the load menu asks for the deletion, and the question lights "no" as the
// load question does; "yes" deletes the slot.
play_t play_quick_delete(driver_t& d) {
    READ_PAGES_UNTIL(d, GetScriptVar("PagesRead") >= 1);
    PLAY_UNTIL(d, page_waits(), 600);
    OPEN_FROM_SYSTEM_MENU(d, 0, sm::toplevel_menu_t::kind_t::save_menu);
    CLICK_CELL_UNTIL(d, 0, 3, SaveSlots()[3].used);
    PLAY_UNTIL(d, front_is(sm::toplevel_menu_t::kind_t::message_box), 120);
    for (int try_ = 0; try_ < 4 && !sm::toplevel_menus().empty(); ++try_) {
        co_await d.frame();
        d.tap(kEnter);
        for (int f_ = 0; f_ < 10 && !sm::toplevel_menus().empty(); ++f_) co_await d.frame();
    }
    PLAY_UNTIL(d, sm::toplevel_menus().empty(), 120);

    // The load question lights "no"; "no" keeps the slot.
    PLAY_UNTIL(d, page_waits(), 600);
    OPEN_FROM_SYSTEM_MENU(d, 1, sm::toplevel_menu_t::kind_t::load_menu);
    CLICK_CELL_UNTIL(d, 0, 3, front_is(sm::toplevel_menu_t::kind_t::message_box));
    PLAY_UNTIL(d, front_is(sm::toplevel_menu_t::kind_t::message_box), 120);
    for (int f = 0; f < 5; ++f) co_await d.frame();
    EXPECT_TRUE(question_lights_no()) << "the load question";
    d.tap(kEscape);
    PLAY_UNTIL(d, front_is(sm::toplevel_menu_t::kind_t::load_menu), 120);

    // A quick Delete on slot 3.
    const auto [x, y] = centre(0, 3);
    d.point(x, y);
    co_await d.frame();
    co_await d.frame();
    d.press(kDelete);
    d.release(kDelete);
    PLAY_UNTIL(d, front_is(sm::toplevel_menu_t::kind_t::message_box), 30);
    for (int f = 0; f < 5; ++f) co_await d.frame();
    EXPECT_TRUE(question_lights_no()) << "the delete question";
    d.tap(kY);
    PLAY_UNTIL(d, !SaveSlots()[3].used, 120);
}

// Suites of their own: the program starts once per process.
class DemoSystemMenu : public demo_program_test {};
class DemoQuickDelete : public demo_program_test {};
class DemoSaveNotice : public demo_program_test {};

TEST_F(DemoSystemMenu, SaveLoadCopyAndDeleteThroughTheMenus) {
    driver_t driver(&play_menus);
    run(driver, 60 * 120);
    EXPECT_TRUE(driver.finished());
}

TEST_F(DemoSaveNotice, TheEnterThatClosesTheNoticeLeavesThePageBeneath) {
    driver_t driver(&play_save_notice);
    run(driver, 60 * 120);
    EXPECT_TRUE(driver.finished());
}

}  // namespace demo_system_menu_test

namespace demo_system_menu_test {

TEST_F(DemoQuickDelete, AQuickDeleteAsksAndTheQuestionLightsNo) {
    driver_t driver(&play_quick_delete);
    run(driver, 60 * 120);
    EXPECT_TRUE(driver.finished());
}

}  // namespace demo_system_menu_test
