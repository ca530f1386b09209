// What a play asks of the system menu and the save and load menus, and how
// it clicks their rows and slots: shared by the plays that save, load and go
// back to the title through them.
//
// Main thread only, while the program runs.
#pragma once

#include "play_driver.h"

#include "system/save_load_menu.h"
#include "system/toplevel_menu.h"

#include <memory>
#include <utility>

namespace system_menu_steps {

namespace sm = dunvel::system_menu;

// The menu in front is of this kind.
inline bool front_is(sm::toplevel_menu_t::kind_t kind) {
    const auto& menus = sm::toplevel_menus();
    return !menus.empty() && menus.front()->kind() == kind;
}

// The save or load menu in front, or none.
inline std::shared_ptr<sm::save_load_menu_t> front_slots() {
    const auto& menus = sm::toplevel_menus();
    return menus.empty() ? nullptr : std::dynamic_pointer_cast<sm::save_load_menu_t>(menus.front());
}

// The centre of a cell of the save or load menu in front, in client pixels.
inline std::pair<int, int> cell_centre(int column, int row) {
    const auto& m = front_slots()->metrics();
    return {int(m.grid_x + (float(column) + 0.5f) * float(m.cell_width)),
            int(m.grid_y + (float(row) + 0.5f) * float(m.cell_height))};
}

// The centre of a row of the system menu in front, in client pixels.
inline std::pair<int, int> row_centre(int row) {
    const RECTF r = sm::toplevel_menus().front()->widget()->GetCellRect({0, row});
    return {int((r.left + r.right) / 2.0f), int((r.top + r.bottom) / 2.0f)};
}

}  // namespace system_menu_steps

// Points at the target and clicks it until `done` holds (the window may
// take a first click for itself).
#define CLICK_UNTIL(d, at, done)                                                   \
    {                                                                              \
        const auto [cx_, cy_] = (at);                                              \
        d.point(cx_, cy_);                                                         \
        co_await d.frame();                                                        \
        co_await d.frame();                                                        \
        for (int try_ = 0; try_ < 4 && !(done); ++try_) {                          \
            d.click(cx_, cy_);                                                     \
            for (int f_ = 0; f_ < 10 && !(done); ++f_) co_await d.frame();         \
        }                                                                          \
    }
